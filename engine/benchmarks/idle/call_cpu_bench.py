#!/usr/bin/env python3
"""CPU per second of call: two iaxcli engines in a call on loopback, same
codec, on the file driver and on the sound card drivers through a private
PulseAudio (tools/test-audio.sh): the native sound-server driver ("pulse")
and PortAudio through ALSA's pulse plugin ("portaudio"). Prints each engine's
CPU ms per second of call, its busiest threads, and each sound driver's ratio
to the file driver. With --rounds N the drivers take turns N times, so that a
machine loaded by others weighs on all of them alike; the ranges are printed.

    call_cpu_bench.py [--build build] [--iaxcli PATH] [--seconds 10] [--format 4]
                      [--drivers file,pulse] [--rounds 1] [--threads 3]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "iaxpeer"))
sys.path.insert(0, HERE)

from peerlib import JsonProcess  # noqa: E402
import proc_sample  # noqa: E402
from idle_bench import iaxcli_path  # noqa: E402

SCRIPT = os.path.join(ROOT, "tools", "test-audio.sh")


def one_call(args, audio, env, work):
    cli = args.iaxcli or iaxcli_path(args.build)
    fmt = "%d,%d" % (args.format, args.format)
    common = ["--audio", audio, "--formats", fmt, "--filters", "0",
              "--duration", str(int((args.seconds + 30) * 1000))]
    if audio == "file":
        common_b = common + ["--audio-out", os.path.join(work, "b_out.raw")]
        common_a = common + ["--audio-out", os.path.join(work, "a_out.raw")]
    else:
        common_a = common_b = common
    b = JsonProcess([cli, "--port", "0", "--answer", "0", "--accept-direct"] + common_b,
                    name="B", env=env)
    a = None
    try:
        port = b.wait_for({"event": "ready"}, 30)["port"]
        a = JsonProcess([cli, "--port", "0", "--call", "127.0.0.1:%d/100" % port] + common_a,
                        name="A", env=env)
        a.wait_for(lambda e: e.get("event") == "state" and "complete" in e.get("flags", []), 30)
        time.sleep(2)  # streams open, jitter buffers settle
        return proc_sample.measure_many([a.proc.pid, b.proc.pid], args.seconds)
    finally:
        for p in (a, b):
            if p:
                p.close()


def show_threads(fig, count):
    # Wake-ups with, in brackets, those the thread waited for itself (the
    # rest are preemptions by other programs); per 20 ms frame for the loop.
    parts = ["%s %.1f ms/s %.0f/s (%.0f/s own%s)" % (
        t["name"], t["cpu_ms_per_s"], t["wakeups_per_s"], t["own_wakeups_per_s"],
        ", %.2f a frame" % (t["own_wakeups_per_s"] / 50) if t["name"] == "pulse-loop" else "")
        for t in fig["threads"][:count]]
    return "; ".join(parts)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--iaxcli", default="", help="the iaxcli to run (default: found in --build)")
    ap.add_argument("--format", type=int, default=4, help="IAXC_FORMAT_* bit (4: u-law)")
    ap.add_argument("--drivers", default="file,pulse,portaudio",
                    help="comma-separated: file, pulse, portaudio")
    ap.add_argument("--rounds", type=int, default=1, help="times each driver runs, in turn")
    ap.add_argument("--threads", type=int, default=3, help="busiest threads shown per engine")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    drivers = [d for d in args.drivers.split(",") if d]

    work = tempfile.mkdtemp(prefix="kalvane-call-cpu-")
    audio_dir = os.path.join(work, "audio")
    results = {d: [] for d in drivers}  # driver -> [per round: [caller, callee]]
    try:
        env = dict(os.environ)
        env.pop("KALVANE_AUDIO_DRIVER", None)
        sound_env = None
        if any(d != "file" for d in drivers):
            subprocess.run(["bash", SCRIPT, "start", audio_dir], check=True)
            if os.path.exists(os.path.join(audio_dir, "env")):
                sound_env = dict(env)
                for line in open(os.path.join(audio_dir, "env")):
                    key, _, value = line.strip().partition("=")
                    sound_env[key] = value
                sound_env["JACK_NO_START_SERVER"] = "1"
            else:
                print("sound drivers: skipped, no sound server")
        for _ in range(args.rounds):
            for d in drivers:
                if d == "file":
                    results[d].append(one_call(args, "file", env, work))
                elif sound_env is not None:
                    results[d].append(one_call(args, d, sound_env, work))
    finally:
        if any(d != "file" for d in drivers):
            subprocess.run(["bash", SCRIPT, "stop", audio_dir])
        shutil.rmtree(work, ignore_errors=True)

    for i, runs in enumerate(zip(*[results[d] for d in drivers if results[d]])):
        print("round %d" % (i + 1))
        for d, per_pid in zip([d for d in drivers if results[d]], runs):
            for name, fig in zip(("caller", "callee"), per_pid):
                print("  %-9s %-6s %7.3f ms CPU per s of call  %6.1f wake-ups/s  | %s"
                      % (d, name, fig["cpu_ms_per_s"], fig["wakeups_per_s"],
                         show_threads(fig, args.threads)))
    if results.get("file"):
        base = [sum(f["cpu_ms_per_s"] for f in r) / 2 for r in results["file"]]
        for d in drivers:
            if d == "file" or not results[d]:
                continue
            ms = [sum(f["cpu_ms_per_s"] for f in r) / 2 for r in results[d]]
            ratios = [m / max(b, 1e-6) for m, b in zip(ms, base)]
            print("%s / file, mean of both engines per round: %s  (range %.2f-%.2fx)"
                  % (d, " ".join("%.2fx" % r for r in ratios), min(ratios), max(ratios)))
        print("file ms/s per engine: %s" % " ".join("%.1f" % b for b in base))
        for d in drivers:
            if d != "file" and results[d]:
                print("%s ms/s per engine: %s" % (
                    d, " ".join("%.1f" % (sum(f["cpu_ms_per_s"] for f in r) / 2)
                                for r in results[d])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
