#!/usr/bin/env python3
"""A chosen microphone that ends and comes back in a call: gaps in what the
far end hears and the microphone latency the engine reports afterwards.

Callee B's chosen microphone hears a steady tone; it is a `pw-loopback`
source on a private PipeWire (a remapped source on PulseAudio), ended and
started again mid-call. Caller A plays what B sends into a null sink whose
monitor is recorded from the moment the source is back. Prints per run the
longest gap after the first second back and the last microphone latency B
reported; exits 1 when a gap is over --max-gap-ms or the latency over
--max-latency-ms.

    mic_return_bench.py [--runs 10] [--server pipewire|pulseaudio] [--iaxcli PATH]
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "audio"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "loopback"))

import pulsehelp  # noqa: E402
from loophelp import text_with, write_tone  # noqa: E402
from call_sound_bench import call, windows_heard  # noqa: E402

DESC = "device.description="


def modules():
    null = "load-module module-null-sink format=s16le rate=8000 channels=1 sink_name="
    return [
        null + "farA sink_properties=%sfarA" % DESC,
        null + "sinkB sink_properties=%ssinkB" % DESC,
        null + "hush sink_properties=%shush" % DESC,
        "load-module module-remap-source source_name=micA master=hush.monitor "
        "channels=1 source_properties=%smicA" % DESC,
    ]


class LoopMic:
    """The chosen microphone, made and ended as a whole, with its tone."""

    def __init__(self, server, tone):
        self.server, self.tone = server, tone
        self.proc = self.player = self.module = None

    def make(self):
        env = self.server.env
        if self.server.kind == "pipewire":
            self.proc = subprocess.Popen(
                ["pw-loopback", "--capture-props",
                 "media.class=Audio/Sink node.name=loopfeed node.description=Loop-Feed "
                 "audio.position=[MONO]",
                 "--playback-props",
                 "media.class=Audio/Source node.name=loopmic node.description=Loop-Mic "
                 "audio.position=[MONO]"],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        else:
            self.server.load(*("module-null-sink sink_name=loopfeed format=s16le rate=8000 "
                               "channels=1 sink_properties=%sLoop-Feed" % DESC).split())
            self.module = self.server.load(*(
                "module-remap-source source_name=loopmic master=loopfeed.monitor "
                "channels=1 source_properties=%sLoop-Mic" % DESC).split())
        deadline = time.monotonic() + 10
        while "loopfeed" not in self.server.pactl("list", "short", "sinks"):
            if time.monotonic() > deadline:
                raise RuntimeError("the loop microphone did not appear")
            time.sleep(0.05)
        self.player = self.server.play("loopfeed", self.tone)

    def end(self):
        if self.player and self.player.poll() is None:
            self.player.kill()
            self.player.wait()
        if self.proc:
            self.proc.terminate()
            self.proc.wait(5)
            self.proc = None
        if self.module is not None:
            self.server.unload(self.module)
            self.module = None


def latencies(b, since):
    out = []
    for e in b.events[since:]:
        m = re.search(r"Sound latency: microphone (\d+) ms", e.get("message", ""))
        if m:
            out.append(int(m.group(1)))
    return out


def one_run(server, mic, workdir, seconds):
    mic.make()
    try:
        a, b = call(server, "micA,farA,farA", "Loop-Mic,sinkB,sinkB")
    except BaseException:
        mic.end()
        raise
    try:
        time.sleep(3.0)
        before = latencies(b, 0)
        mic.end()
        b.wait_for(text_with("Loop-Mic", "gone"), 10)
        time.sleep(1.0)
        since = len(b.events)
        path = os.path.join(workdir, "far.raw")
        rec = server.record("farA.monitor", path)
        mic.make()
        b.wait_for(text_with("Loop-Mic", "back in use"), 10)
        time.sleep(seconds + 1.0)
        server.stop_recording(rec)
        heard = windows_heard(pulsehelp.read_samples(path))
        after = latencies(b, since)
        if True not in heard:
            return None, before, after
        start = heard.index(True) + 50  # the first second back
        gap = run = 0
        for h in heard[start:]:
            run = 0 if h else run + 1
            gap = max(gap, run)
        return gap * 20, before, after
    finally:
        a.close()
        b.close()
        mic.end()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--seconds", type=float, default=5.0)
    ap.add_argument("--server", default="pipewire")
    ap.add_argument("--max-gap-ms", type=int, default=40)
    ap.add_argument("--max-latency-ms", type=int, default=50)
    ap.add_argument("--iaxcli", default=os.environ.get("IAXCLI", ""))
    args = ap.parse_args()
    # Sanitizer builds run many times slower: the bounds grow with them.
    scale = min(max(float(os.environ.get("KALVANE_TIMEOUT_SCALE", "1") or 1), 1.0), 10.0)
    args.max_gap_ms = int(args.max_gap_ms * scale)
    args.max_latency_ms = int(args.max_latency_ms * scale)
    if args.iaxcli:
        import loophelp
        loophelp.IAXCLI = args.iaxcli
    try:
        server = pulsehelp.sound_server(modules(), args.server)
    except pulsehelp.Unavailable as why:
        print("skipped: %s" % why)
        return 77
    workdir = tempfile.mkdtemp(prefix="kalvane-mic-return-")
    tone = os.path.join(workdir, "tone.raw")
    write_tone(tone, 60, hz=500, level=9000)
    ok = True
    try:
        for sink in ("farA", "sinkB", "hush"):
            server.keep_running(sink)
        mic = LoopMic(server, tone)
        for i in range(args.runs):
            gap, before, after = one_run(server, mic, workdir, args.seconds)
            good = (gap is not None and gap <= args.max_gap_ms and bool(after) and
                    after[-1] <= args.max_latency_ms)
            ok &= good
            print("%s run %2d: longest gap after the first second back %s; microphone "
                  "latency before %s ms, after %s ms  %s" % (
                      args.server, i + 1, "none heard" if gap is None else "%d ms" % gap,
                      before, after, "ok" if good else "FAULT"))
            sys.stdout.flush()
    finally:
        server.stop()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
