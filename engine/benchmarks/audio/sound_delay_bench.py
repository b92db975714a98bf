#!/usr/bin/env python3
"""Mouth-to-ear delay between two engines through a real sound server.

A private PulseAudio holds one stereo null sink `mix`: its left channel feeds
caller A's microphone, callee B plays into its right channel. Clicks played
into the left channel and `mix.monitor` recorded as one stereo file put what A
hears and what B plays on one timeline; each click's delay, right behind
left, is the one-way delay. Runs a u-law call per run for the native sound
server driver and for PortAudio (through ALSA's pulse plugin), prints every
run's median delay and the median of the runs, then the CPU each driver costs
per second of call against the file driver. Each driver runs with the
microphone filters off and with the program's default set (noise reduction,
analog gain control, comfort noise), or the sets --filter-sets names.

    sound_delay_bench.py [--runs N] [--seconds S] [--iaxcli PATH] [--quick]
                         [--filter-sets off,default,MASK...]
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "audio"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "loopback"))

import pulsehelp  # noqa: E402
from loophelp import (ACTIVE, COMPLETE, Cli, read_samples,  # noqa: E402
                      state_is, write_tone)

ULAW = 4
CLICK_EVERY_MS = 400
CLICK_MS = 10
THRESHOLD = 2500
# The microphone filters by name: off, and what the program starts with.
FILTER_SETS = {"off": 0, "default": 1 | 8 | 16, "default+echo": 1 | 4 | 8 | 16}


def server_modules():
    mono = "channels=1 channel_map=mono remix=no"
    desc = "device.description="
    return [
        "load-module module-null-sink sink_name=mix format=s16le rate=8000 "
        "channels=2 channel_map=front-left,front-right",
        "load-module module-remap-sink sink_name=mixL master=mix "
        "master_channel_map=front-left %s sink_properties=%smixL" % (mono, desc),
        "load-module module-remap-sink sink_name=mixR master=mix "
        "master_channel_map=front-right %s sink_properties=%smixR" % (mono, desc),
        "load-module module-remap-source source_name=srcA master=mix.monitor "
        "master_channel_map=front-left %s source_properties=%ssrcA" % (mono, desc),
        "load-module module-null-sink sink_name=sinkA format=s16le rate=8000 "
        "channels=1 sink_properties=%ssinkA" % desc,
        "load-module module-null-sink sink_name=sinkB format=s16le rate=8000 "
        "channels=1 sink_properties=%ssinkB" % desc,
        # B's microphone: a quiet source (the monitor of a silent sink).
        "load-module module-remap-source source_name=quiet master=sinkB.monitor "
        "channels=1 source_properties=%squiet" % desc,
    ]


def write_clicks(path, seconds):
    import array
    import math
    samples = array.array("h", [0] * int(8000 * seconds))
    period = 8000 * CLICK_EVERY_MS // 1000
    for start in range(4000, len(samples) - period, period):
        for n in range(8000 * CLICK_MS // 1000):
            samples[start + n] = int(20000 * math.sin(2 * math.pi * 1000 * n / 8000))
    with open(path, "wb") as out:
        out.write(samples.tobytes())


def onsets(channel):
    """Sample positions where a click starts."""
    found, last = [], -10 ** 9
    gap = 8000 * (CLICK_EVERY_MS // 2) // 1000
    for i, v in enumerate(channel):
        if abs(v) > THRESHOLD and i - last > gap:
            found.append(i)
        if abs(v) > THRESHOLD:
            last = i
    return found


def delays_ms(stereo):
    left, right = stereo[0::2], stereo[1::2]
    heard, played = onsets(left), onsets(right)
    out = []
    for t in heard:
        later = [p for p in played if t <= p < t + 8000]
        if later:
            out.append((later[0] - t) * 1000.0 / 8000)
    return out


def engine(driver, server, devices, extra=(), name="engine", filters=0):
    args = ["--audio", driver, "--filters", str(filters), "--formats",
            "%d,%d" % (ULAW, ULAW)] + list(extra)
    env_keep = dict(os.environ)
    os.environ.update(server.env)
    if driver == "portaudio":
        # ALSA's pulse plugin takes its devices from the environment.
        os.environ["PULSE_SOURCE"], os.environ["PULSE_SINK"] = devices[0], devices[1]
    elif driver == "pulse":
        args += ["--devices", "%s,%s,%s" % (devices[0], devices[1], devices[1])]
    try:
        return Cli(*args, name=name, duration_ms=120000)
    finally:
        os.environ.clear()
        os.environ.update(env_keep)


def call(a, b):
    a.cmd("call :@127.0.0.1:%d/200" % b.port)
    b.wait_for(state_is(has=ACTIVE | COMPLETE), 20)
    a.wait_for(state_is(0, ACTIVE | COMPLETE), 20)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def thread_seconds(pid):
    """CPU seconds of each thread of a process, by thread id."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                name = f.read().strip()
        except OSError:
            continue
        out[tid] = (name, (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"))
    return out


def delay_run(driver, server, workdir, seconds, index, filters):
    b = engine(driver, server, ("quiet", "mixR"), ("--answer", "0", "--accept-direct"), "b",
               filters)
    a = engine(driver, server, ("srcA", "sinkA"), (), "a", filters)
    try:
        call(a, b)
        time.sleep(1.5)  # past the streams' start
        clicks = os.path.join(workdir, "clicks.raw")
        write_clicks(clicks, seconds)
        rec_path = os.path.join(workdir, "run-%s-%d.raw" % (driver, index))
        rec = server.record("mix.monitor", rec_path, channels=2)
        time.sleep(0.3)
        player = server.play("mixL", clicks)
        player.wait(seconds + 20)
        time.sleep(1.0)
        server.stop_recording(rec)
        d = delays_ms(read_samples(rec_path))
        latency = [e["message"] for p in (a, b) for e in p.events
                   if e.get("event") == "text" and "latency" in e.get("message", "")]
        return d, latency
    finally:
        a.close()
        b.close()


def cpu_run(driver, server, workdir, seconds):
    extra_a, extra_b = (), ("--answer", "0", "--accept-direct")
    if driver == "file":
        tone = os.path.join(workdir, "tone.raw")
        write_tone(tone, seconds + 10)
        extra_a = ("--audio-in", tone, "--audio-out", os.devnull)
        extra_b += ("--audio-in", tone, "--audio-out", os.devnull)
    b = engine(driver, server, ("quiet", "mixR"), extra_b, "b")
    a = engine(driver, server, ("srcA", "sinkA"), extra_a, "a")
    try:
        call(a, b)
        time.sleep(1.0)
        start = (cpu_seconds(a.proc.pid) + cpu_seconds(b.proc.pid), time.monotonic())
        threads = thread_seconds(b.proc.pid)
        time.sleep(seconds)
        used = cpu_seconds(a.proc.pid) + cpu_seconds(b.proc.pid) - start[0]
        took = time.monotonic() - start[1]
        after = thread_seconds(b.proc.pid)
        busiest = sorted(((after[t][1] - threads[t][1]) / took * 1000.0, after[t][0])
                         for t in after if t in threads)[-3:]
        per_thread = ", ".join("%s %.1f" % (n, ms) for ms, n in reversed(busiest))
        return used / took / 2 * 1000.0, per_thread  # ms per engine
    finally:
        a.close()
        b.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--seconds", type=float, default=8.0)
    ap.add_argument("--iaxcli", default=os.environ.get("IAXCLI", ""))
    ap.add_argument("--drivers", default="pulse,portaudio")
    ap.add_argument("--filter-sets", default="off,default",
                    help="filter sets, by name (%s) or mask" % ", ".join(FILTER_SETS))
    ap.add_argument("--quick", action="store_true",
                    help="one short run of the pulse driver, no CPU figures")
    args = ap.parse_args()
    if args.iaxcli:
        import loophelp
        loophelp.IAXCLI = args.iaxcli
    drivers = args.drivers.split(",")
    filter_sets = args.filter_sets.split(",")
    if args.quick:
        args.runs, args.seconds, drivers = 1, 4.0, ["pulse"]
    try:
        server = pulsehelp.PulseServer(server_modules())
    except pulsehelp.Unavailable as why:
        print("skipped: %s" % why)
        return 77
    workdir = tempfile.mkdtemp(prefix="kalvane-delay-")
    try:
        for sink in ("mix", "sinkA", "sinkB"):
            server.keep_running(sink)
        ok = True
        for driver in drivers:
            for name in filter_sets:
                label = "%s/%s" % (driver, name)
                filters = FILTER_SETS[name] if name in FILTER_SETS else int(name)
                medians = []
                for i in range(args.runs):
                    d, latency = delay_run(driver, server, workdir, args.seconds, i, filters)
                    if not d:
                        print("%-17s run %d: no click came through" % (label, i + 1))
                        ok = False
                        continue
                    medians.append(statistics.median(d))
                    print("%-17s run %d: one-way delay median %.1f ms (min %.1f, max %.1f, "
                          "%d clicks)%s" % (label, i + 1, medians[-1], min(d), max(d), len(d),
                                            "; " + " / ".join(latency) if latency else ""))
                    sys.stdout.flush()
                if medians:
                    print("%-17s median of %d runs: %.1f ms; worst run %.1f ms" %
                          (label, len(medians), statistics.median(medians), max(medians)))
        if not args.quick:
            for driver in ("file", "pulse", "portaudio"):
                ms, threads = cpu_run(driver, server, workdir, 20.0)
                print("%-9s CPU per second of call: %.2f ms per engine "
                      "(callee's busiest threads, ms/s: %s)" % (driver, ms, threads))
                sys.stdout.flush()
        return 0 if ok else 1
    finally:
        server.stop()


if __name__ == "__main__":
    sys.exit(main())
