#!/usr/bin/env python3
"""20 starts of the engine on PortAudio with the microphone and the speaker
on different devices, through a private PulseAudio reached by ALSA's pulse
plugin (tools/test-audio.sh). Each start is a fresh process (pa_start_probe)
that plays a sound so the media clock runs, as in a call, and prints the CPU
share of its busiest thread.

    pa_starts_bench.py [--build build] [--starts 20] [--max-percent 5]

Two device pairs: the server's default source and sink, and the layout of
the mouth-to-ear measurement (microphone from a remapped channel of an idle
8 kHz null sink, speaker on a null sink of its own) with idle sinks suspended
as a desktop does, where the source starves.
Exits 1 when any start has a thread above --max-percent of a core.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
SCRIPT = os.path.join(ROOT, "tools", "test-audio.sh")

MEASUREMENT_LAYOUT = [
    # As on a desktop: an idle sink is suspended, and so is its monitor.
    "module-suspend-on-idle timeout=1",
    "module-null-sink sink_name=mix format=s16le rate=8000 channels=2 "
    "channel_map=front-left,front-right",
    "module-remap-source source_name=srcA master=mix.monitor channels=1 "
    "master_channel_map=front-left channel_map=mono remix=no",
    "module-null-sink sink_name=sinkA format=s16le rate=8000 channels=1",
]


def probe_path(build):
    return os.path.join(build, "engine", "benchmarks", "idle", "pa_start_probe")


def run_starts(args, env, label):
    worst = 0.0
    figures = []
    for i in range(args.starts):
        out = subprocess.run([probe_path(args.build), "--input", "pulse", "--output", "default",
                              "--seconds", str(args.seconds)],
                             env=env, capture_output=True, text=True, timeout=60)
        try:
            line = json.loads(out.stdout.strip().splitlines()[-1])
        except (ValueError, IndexError):
            print("%s start %d: no figures (%s)" % (label, i + 1, out.stderr.strip()[-200:]))
            worst = float("inf")
            continue
        if "error" in line:
            print("%s start %d: %s" % (label, i + 1, line["error"]))
            worst = float("inf")
            continue
        figures.append(line["busiest_thread_percent"])
        worst = max(worst, line["busiest_thread_percent"])
        print("%s start %2d: busiest thread %6.2f %%  all threads %6.2f %%  levels %4.1f/s%s" % (
            label, i + 1, line["busiest_thread_percent"], line["all_threads_percent"],
            line["level_reports_per_s"],
            "  (microphone rested: it sent nothing)" if line.get("microphone_rested") else ""))
        sys.stdout.flush()
    if figures:
        figures.sort()
        print("%s: busiest thread median %.2f %%, worst %.2f %% over %d starts" % (
            label, figures[len(figures) // 2], worst, len(figures)))
    return worst


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--starts", type=int, default=20)
    ap.add_argument("--seconds", type=float, default=3)
    ap.add_argument("--max-percent", type=float, default=5.0)
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)

    audio = tempfile.mkdtemp(prefix="kalvane-pa-starts-")
    subprocess.run(["bash", SCRIPT, "start", audio], check=True)
    try:
        if not os.path.exists(os.path.join(audio, "env")):
            print("skipped: " + open(os.path.join(audio, "unavailable")).read().strip())
            return 0
        env = dict(os.environ)
        for line in open(os.path.join(audio, "env")):
            key, _, value = line.strip().partition("=")
            env[key] = value
        # PortAudio itself, not the sound-server driver the engine would take.
        env["KALVANE_AUDIO_DRIVER"] = "portaudio"
        env["JACK_NO_START_SERVER"] = "1"
        worst = run_starts(args, env, "default pair")
        for module in MEASUREMENT_LAYOUT:
            name, _, options = module.partition(" ")
            subprocess.run(["pactl", "load-module", name] + options.split(), env=env,
                           check=True, stdout=subprocess.DEVNULL)
        env["PULSE_SOURCE"], env["PULSE_SINK"] = "srcA", "sinkA"
        worst = max(worst, run_starts(args, env, "starved source"))
    finally:
        subprocess.run(["bash", SCRIPT, "stop", audio])
        shutil.rmtree(audio, ignore_errors=True)
    ok = worst <= args.max_percent
    print("worst busiest thread %.2f %% of a core: %s" % (
        worst, "ok" if ok else "ABOVE %.1f %%" % args.max_percent))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
