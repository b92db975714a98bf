#!/usr/bin/env python3
"""Mouth-to-ear delay between two engines through a real sound server, on a
private PulseAudio and on a private PipeWire (pipewire-pulse) side by side.

Each server holds one stereo null sink `mix`: its left channel feeds
caller A's microphone, callee B plays into its right channel. Clicks played
into the left channel and `mix.monitor` recorded as one stereo file put what A
hears and what B plays on one timeline; each click's delay, right behind
left, is the one-way delay. Runs a u-law call per run for the native sound
server driver and for PortAudio (through ALSA's pulse plugin), prints every
run's median delay and the median of the runs, then the CPU each driver costs
per second of call against the file driver. Each server's own share of the
path is measured too (a plain client from A's microphone straight to B's
speaker). With both servers it ends with each driver's figures side by side,
as measured and beyond each server's own path, and PipeWire's graph quantum,
and fails when the native driver on PipeWire adds more than one quantum more
than on PulseAudio.

Each driver runs with the microphone filters off and with the program's
default set (noise reduction, analog gain control, comfort noise), or the
sets --filter-sets names.

    sound_delay_bench.py [--runs N] [--seconds S] [--iaxcli PATH] [--quick]
                         [--servers pulseaudio,pipewire] [--drivers pulse,portaudio]
                         [--filter-sets off,default,default+echo,MASK...]
"""

import argparse
import json
import os
import statistics
import subprocess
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


# The microphone filters by name: off, and what the program starts with.
FILTER_SETS = {"off": 0, "default": 1 | 8 | 16, "default+echo": 1 | 4 | 8 | 16}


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


def clicks_through(server, workdir, seconds, name, probe=lambda: None):
    """Plays clicks into A's microphone with whatever carries them to B's
    speaker already running; each click's delay, and what `probe` saw."""
    clicks = os.path.join(workdir, "clicks.raw")
    write_clicks(clicks, seconds)
    rec_path = os.path.join(workdir, "run-%s.raw" % name)
    rec = server.record("mix.monitor", rec_path, channels=2)
    time.sleep(0.3)
    player = server.play("mixL", clicks)
    seen = probe()  # while everything runs
    player.wait(seconds + 20)
    time.sleep(1.0)
    server.stop_recording(rec)
    return delays_ms(read_samples(rec_path)), seen


def delay_run(driver, server, workdir, seconds, index, probe=lambda: None, filters=0):
    b = engine(driver, server, ("quiet", "mixR"), ("--answer", "0", "--accept-direct"), "b",
               filters)
    a = engine(driver, server, ("srcA", "sinkA"), (), "a", filters)
    try:
        call(a, b)
        time.sleep(1.5)  # past the streams' start
        d, seen = clicks_through(server, workdir, seconds, "%s-%d" % (driver, index), probe)
        latency = [e["message"] for p in (a, b) for e in p.events
                   if e.get("event") == "text" and "latency" in e.get("message", "")]
        return d, latency + [seen]
    finally:
        a.close()
        b.close()


def server_path_runs(server, args, workdir):
    """The server's own share of the path: a plain client records A's
    microphone and plays it straight into B's speaker, with one-frame (20 ms)
    buffers like ours. What the engines add is the rest. On PipeWire the
    remapped devices the clicks pass through are nodes of their own, each a
    quantum or more; on PulseAudio they cost nothing."""
    medians = []
    pacat = ["pacat", "--latency-msec=20", "--rate=8000", "--channels=1", "--format=s16le",
             "--raw", "-d"]
    for i in range(args.runs):
        rec = subprocess.Popen(pacat[:1] + ["--record"] + pacat[1:] + ["srcA"], env=server.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        play = subprocess.Popen(pacat[:1] + ["--playback"] + pacat[1:] + ["mixR"],
                                env=server.env, stdin=rec.stdout, stderr=subprocess.DEVNULL)
        rec.stdout.close()
        try:
            time.sleep(1.5)
            d, _ = clicks_through(server, workdir, args.seconds, "server-%d" % i)
        finally:
            for proc in (rec, play):
                proc.kill()
                proc.wait()
        if d:
            medians.append(statistics.median(d))
    if medians:
        print("%-10s %-9s median of %d runs: %.1f ms (a plain client from A's microphone "
              "straight to B's speaker)" % (server.kind, "server", len(medians),
                                            statistics.median(medians)))
        sys.stdout.flush()
    return medians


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


def quantum_ms(server):
    """PipeWire's graph quantum while streams run: the shortest latency its
    nodes ask for (node.latency, e.g. 256/48000), in ms; None elsewhere."""
    if server.kind != "pipewire":
        return None
    try:
        dump = json.loads(subprocess.run(["pw-dump"], env=server.env, capture_output=True,
                                         text=True, timeout=10).stdout)
    except (OSError, ValueError, subprocess.TimeoutExpired):
        return None
    best = None
    for obj in dump:
        props = ((obj.get("info") or {}).get("props") or {})
        frames, _, rate = str(props.get("node.latency", "")).partition("/")
        if frames.isdigit() and rate.isdigit() and int(rate):
            ms = int(frames) * 1000.0 / int(rate)
            best = ms if best is None else min(best, ms)
    return best


def delay_runs(server, driver, args, workdir, filter_set="off"):
    """Runs of one driver on one server with one filter set: the median of
    each run's delays, and the quantum seen during the last run."""
    medians, quantum = [], None
    filters = FILTER_SETS[filter_set] if filter_set in FILTER_SETS else int(filter_set)
    driver_label = driver if filter_set == "off" else "%s/%s" % (driver, filter_set)
    for i in range(args.runs):
        d, latency = delay_run(driver, server, workdir, args.seconds, i,
                               lambda: quantum_ms(server), filters)
        q = latency.pop()
        quantum = q if q is not None else quantum
        if not d:
            print("%-10s %-9s run %d: no click came through" %
                  (server.kind, driver_label, i + 1))
            continue
        medians.append(statistics.median(d))
        print("%-10s %-9s run %d: one-way delay median %.1f ms (min %.1f, max %.1f, "
              "%d clicks)%s" % (server.kind, driver_label, i + 1, medians[-1], min(d), max(d), len(d),
                                "; " + " / ".join(latency) if latency else ""))
        sys.stdout.flush()
    if medians:
        print("%-10s %-9s median of %d runs: %.1f ms; worst run %.1f ms" %
              (server.kind, driver_label, len(medians), statistics.median(medians), max(medians)))
    return medians, quantum


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--seconds", type=float, default=8.0)
    ap.add_argument("--iaxcli", default=os.environ.get("IAXCLI", ""))
    ap.add_argument("--drivers", default="pulse,portaudio")
    ap.add_argument("--servers", default="pulseaudio,pipewire")
    ap.add_argument("--filter-sets", default="off,default",
                    help="filter sets, by name (%s) or mask" % ", ".join(FILTER_SETS))
    ap.add_argument("--quick", action="store_true",
                    help="one short run of the pulse driver, no CPU figures")
    args = ap.parse_args()
    if args.iaxcli:
        import loophelp
        loophelp.IAXCLI = args.iaxcli
    drivers = args.drivers.split(",")
    if args.quick:
        args.runs, args.seconds, drivers = 1, 4.0, ["pulse"]
    workdir = tempfile.mkdtemp(prefix="kalvane-delay-")
    results = {}  # (server, driver): medians
    quantum = None
    ok, ran = True, False
    for kind in args.servers.split(","):
        try:
            server = pulsehelp.sound_server(server_modules(), kind)
        except pulsehelp.Unavailable as why:
            print("%-10s skipped: %s" % (kind, why))
            continue
        ran = True
        try:
            for sink in ("mix", "sinkA", "sinkB"):
                server.keep_running(sink)
            if not args.quick:
                results[(kind, "server")] = server_path_runs(server, args, workdir)
            for driver in drivers:
                for filter_set in args.filter_sets.split(","):
                    medians, q = delay_runs(server, driver, args, workdir, filter_set)
                    quantum = q if q is not None else quantum
                    if filter_set == "off":
                        results[(kind, driver)] = medians
                    ok &= len(medians) == args.runs
            if not args.quick:
                for driver in ("file", "pulse", "portaudio"):
                    ms, threads = cpu_run(driver, server, workdir, 20.0)
                    print("%-10s %-9s CPU per second of call: %.2f ms per engine "
                          "(callee's busiest threads, ms/s: %s)" % (kind, driver, ms, threads))
                    sys.stdout.flush()
        finally:
            server.stop()
    if not ran:
        return 77
    own_pa, own_pw = results.get(("pulseaudio", "server")), results.get(("pipewire", "server"))
    for driver in drivers:
        pa, pw = results.get(("pulseaudio", driver)), results.get(("pipewire", driver))
        if not pa or not pw:
            continue
        a, b = statistics.median(pa), statistics.median(pw)
        print("%-9s side by side: PulseAudio %.1f ms, PipeWire %.1f ms (%+.1f ms)" % (
            driver, a, b, b - a))
        if not own_pa or not own_pw:
            continue
        # What the engines add beyond the server's own path: the servers'
        # own paths through these devices differ by more than any client can
        # make up, and a desktop's microphone is no remapped monitor.
        ea, eb = a - statistics.median(own_pa), b - statistics.median(own_pw)
        line = "%-9s beyond the server's own path: PulseAudio %.1f ms, PipeWire %.1f ms " \
               "(%+.1f ms)" % (driver, ea, eb, eb - ea)
        if quantum:
            within = eb - ea <= quantum
            line += "; one PipeWire quantum is %.1f ms: %s" % (
                quantum, "within it" if within else "MORE THAN ONE QUANTUM BEHIND")
            if driver == "pulse" and not args.quick:
                ok &= within
        print(line)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
