#!/usr/bin/env python3
"""CPU per second of call: two iaxcli engines in a call on loopback, same
codec, once on the file driver and once on PortAudio through a private
PulseAudio (ALSA's pulse plugin, tools/test-audio.sh). Prints each engine's
CPU ms per second of call and the sound card's ratio to the file driver.

    call_cpu_bench.py [--build build] [--seconds 10] [--format 4]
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
    cli = iaxcli_path(args.build)
    fmt = "%d,%d" % (args.format, args.format)
    common = ["--audio", audio, "--formats", fmt, "--filters", "0",
              "--duration", str(int((args.seconds + 30) * 1000))]
    if audio == "file":
        common_b = common + ["--audio-out", os.path.join(work, "b_out.raw")]
        common_a = common + ["--audio-out", os.path.join(work, "a_out.raw")]
    else:
        common_a = common_b = common
    b = JsonProcess([cli, "--port", "0", "--answer", "0"] + common_b, name="B", env=env)
    a = None
    try:
        port = b.wait_for({"event": "ready"}, 10)["port"]
        a = JsonProcess([cli, "--port", "0", "--call", "127.0.0.1:%d/100" % port] + common_a,
                        name="A", env=env)
        a.wait_for(lambda e: e.get("event") == "state" and "complete" in e.get("flags", []), 15)
        time.sleep(2)  # streams open, jitter buffers settle
        pa = proc_sample.measure_many([a.proc.pid, b.proc.pid], args.seconds)
        return pa
    finally:
        for p in (a, b):
            if p:
                p.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--format", type=int, default=4, help="IAXC_FORMAT_* bit (4: u-law)")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)

    work = tempfile.mkdtemp(prefix="kalvane-call-cpu-")
    audio_dir = os.path.join(work, "audio")
    results = {}
    try:
        env = dict(os.environ)
        env.pop("KALVANE_AUDIO_DRIVER", None)
        results["file"] = one_call(args, "file", env, work)
        subprocess.run(["bash", SCRIPT, "start", audio_dir], check=True)
        if os.path.exists(os.path.join(audio_dir, "env")):
            for line in open(os.path.join(audio_dir, "env")):
                key, _, value = line.strip().partition("=")
                env[key] = value
            env["JACK_NO_START_SERVER"] = "1"
            results["portaudio"] = one_call(args, "soundcard", env, work)
        else:
            print("portaudio: skipped, no sound server")
    finally:
        subprocess.run(["bash", SCRIPT, "stop", audio_dir])
        shutil.rmtree(work, ignore_errors=True)
    for driver, per_pid in results.items():
        for name, fig in zip(("caller", "callee"), per_pid):
            print("%-9s %-6s %7.3f ms CPU per s of call  %6.1f wake-ups/s  busiest thread %5.2f %%"
                  % (driver, name, fig["cpu_ms_per_s"], fig["wakeups_per_s"],
                     fig["threads"][0]["cpu_ms_per_s"] / 10.0 if fig["threads"] else 0))
    if "portaudio" in results:
        for i, name in enumerate(("caller", "callee")):
            ratio = results["portaudio"][i]["cpu_ms_per_s"] / max(
                results["file"][i]["cpu_ms_per_s"], 1e-6)
            print("%s: sound card / file driver = %.2fx" % (name, ratio))
    return 0


if __name__ == "__main__":
    sys.exit(main())
