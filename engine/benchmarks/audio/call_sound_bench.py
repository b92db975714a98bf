#!/usr/bin/env python3
"""Silent and stalled calls: many short two-engine calls on the native sound
server driver, on a private PulseAudio and on a private PipeWire
(pipewire-pulse), with the callee's speaker recorded.

Caller A's microphone hears a steady tone (a source remapped from a null sink
that a tone plays into); callee B plays into a null sink of its own whose
monitor is recorded from one second after the call is up. A call is silent
when B's speaker never carries the tone, stalled when it stops for longer
than --max-gap-ms after it started. Prints each call that is not clean and
one line per server; exits 1 when any call was silent or stalled.

    call_sound_bench.py [--calls 50] [--seconds 3] [--servers pulseaudio,pipewire]
                        [--iaxcli PATH]
"""

import argparse
import math
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "audio"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "loopback"))

import pulsehelp  # noqa: E402
from loophelp import ACTIVE, COMPLETE, Cli, state_is, write_tone  # noqa: E402

ULAW = 4
WINDOW = 160  # samples: 20 ms at 8 kHz
HEARD = 1000.0  # RMS of a window that carries the tone (sent at 9000 peak)


def modules():
    desc = "device.description="
    null = "load-module module-null-sink format=s16le rate=8000 channels=1 sink_name="
    return [
        null + "feedA sink_properties=%sfeedA" % desc,
        "load-module module-remap-source source_name=micA master=feedA.monitor "
        "channels=1 source_properties=%smicA" % desc,
        null + "sinkA sink_properties=%ssinkA" % desc,
        null + "sinkB sink_properties=%ssinkB" % desc,
        null + "hush sink_properties=%shush" % desc,
        "load-module module-remap-source source_name=micB master=hush.monitor "
        "channels=1 source_properties=%smicB" % desc,
    ]


def engine(server, devices, extra, name):
    saved = dict(os.environ)
    os.environ.update(server.env)
    try:
        return Cli("--audio", "pulse", "--filters", "0", "--formats", "%d,%d" % (ULAW, ULAW),
                   "--devices", devices, *extra, name=name, duration_ms=60000)
    finally:
        os.environ.clear()
        os.environ.update(saved)


def windows_heard(samples):
    out = []
    for i in range(0, len(samples) - WINDOW + 1, WINDOW):
        w = samples[i:i + WINDOW]
        out.append(math.sqrt(sum(s * s for s in w) / WINDOW) > HEARD)
    return out


def judge(heard, max_gap_ms):
    """'silent', 'stalled' or 'ok', and the longest silence in ms: the call
    is a second old when the recording starts, so a late start counts too."""
    if not any(heard):
        return "silent", len(heard) * 20
    gap = run = 0
    for h in heard:
        run = 0 if h else run + 1
        gap = max(gap, run)
    return ("stalled" if gap * 20 > max_gap_ms else "ok"), gap * 20


def call(server, devices_a, devices_b):
    """Engines A and B on those devices, A calling B; returns (a, b) once
    the call is up. `hold` gets them as they start, to be closed also when
    the call fails."""
    hold = []
    try:
        hold.append(engine(server, devices_b, ("--answer", "0", "--accept-direct"), "b"))
        hold.append(engine(server, devices_a, (), "a"))
        b, a = hold
        a.cmd("call :@127.0.0.1:%d/200" % b.port)
        b.wait_for(state_is(has=ACTIVE | COMPLETE), 20)
        a.wait_for(state_is(0, ACTIVE | COMPLETE), 20)
        return a, b
    except BaseException:
        for p in hold:
            p.close()
        raise


def one_call(server, workdir, seconds, index):
    a, b = call(server, "micA,sinkA,sinkA", "micB,sinkB,sinkB")
    try:
        time.sleep(1.0)  # the streams start
        path = os.path.join(workdir, "call-%d.raw" % index)
        rec = server.record("sinkB.monitor", path)
        time.sleep(seconds)
        server.stop_recording(rec)
        samples = pulsehelp.read_samples(path)
        os.unlink(path)
        return samples[len(samples) // 20:]  # the recorder's own start
    finally:
        a.close()
        b.close()


def run_server(kind, args, workdir):
    try:
        server = pulsehelp.sound_server(modules(), kind)
    except pulsehelp.Unavailable as why:
        print("%-10s skipped: %s" % (kind, why))
        return None
    try:
        tone = os.path.join(workdir, "tone.raw")
        write_tone(tone, args.calls * (args.seconds + 6) + 60, hz=500, level=9000)
        server.play("feedA", tone)
        for sink in ("sinkA", "sinkB", "hush"):
            server.keep_running(sink)
        bad = 0
        gaps = []
        for i in range(args.calls):
            verdict, gap = judge(windows_heard(one_call(server, workdir, args.seconds, i)),
                                 args.max_gap_ms)
            gaps.append(gap)
            if verdict != "ok":
                bad += 1
                print("%-10s call %d: %s (longest gap %d ms)" % (kind, i + 1, verdict, gap))
                sys.stdout.flush()
        gaps.sort()
        print("%-10s %d calls: %d silent or stalled; longest gap median %d ms, worst %d ms" % (
            kind, args.calls, bad, gaps[len(gaps) // 2], gaps[-1]))
        sys.stdout.flush()
        return bad
    finally:
        server.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--calls", type=int, default=50)
    ap.add_argument("--seconds", type=float, default=3.0)
    ap.add_argument("--max-gap-ms", type=int, default=300)
    ap.add_argument("--servers", default="pulseaudio,pipewire")
    ap.add_argument("--iaxcli", default=os.environ.get("IAXCLI", ""))
    args = ap.parse_args()
    # Sanitizer builds run many times slower: the bounds grow with them.
    scale = min(max(float(os.environ.get("KALVANE_TIMEOUT_SCALE", "1") or 1), 1.0), 10.0)
    args.max_gap_ms = int(args.max_gap_ms * scale)
    if args.iaxcli:
        import loophelp
        loophelp.IAXCLI = args.iaxcli
    workdir = tempfile.mkdtemp(prefix="kalvane-calls-")
    results = [run_server(kind, args, workdir) for kind in args.servers.split(",")]
    if all(r is None for r in results):
        return 77
    return 1 if any(r for r in results) else 0


if __name__ == "__main__":
    sys.exit(main())
