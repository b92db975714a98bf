#!/usr/bin/env python3
"""Idle cost: wake-ups and CPU per second of an idle iaxcli and of the idle
program (build/kalvane under Xvfb), each with an account registered at the
test peer, measured from /proc over --seconds.

    idle_bench.py --build build [--seconds 60] [--audio null|pulse|portaudio|all]
                  [--only iaxcli|program] [--max-wakeups 5] [--max-cpu-ms 0.3]
                  [--server pulseaudio|pipewire] [--other-stream]

With pulse the programs use their own sound-server driver on a private
PulseAudio server (tools/test-audio.sh; PipeWire's pipewire-pulse with
--server pipewire); with portaudio they reach the same server through ALSA's
pulse plugin. With --other-stream another program opens a stream on an idle
sink of the server and closes it again once a second meanwhile, as a
desktop's sounds do. Prints one line per run and per busy thread; exits 1
when a figure is above its target.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "iaxpeer"))
sys.path.insert(0, HERE)

from peerlib import JsonProcess, Peer  # noqa: E402
import proc_sample  # noqa: E402

USER, SECRET = "bench", "s3cret"
SETTLE_S = 5  # start-up work (device probing, first registration) ends first


class SoundServer:
    """A private PulseAudio for sound-card runs; an empty environment else."""

    def __init__(self, audio, kind="pulseaudio", other_stream=False):
        self.dir = None
        self.env = {}
        self.other = None
        if audio == "null":
            return
        self.dir = tempfile.mkdtemp(prefix="kalvane-idle-audio-")
        script = os.path.join(ROOT, "tools", "test-audio.sh")
        subprocess.run(["bash", script, "start", self.dir], check=True,
                       env=dict(os.environ, KALVANE_SOUND_SERVER=kind))
        env_file = os.path.join(self.dir, "env")
        if not os.path.exists(env_file):
            reason = open(os.path.join(self.dir, "unavailable")).read().strip()
            raise RuntimeError("no sound server: " + reason)
        for line in open(env_file):
            key, _, value = line.strip().partition("=")
            self.env[key] = value
        if other_stream:
            self.other = OtherStream(dict(os.environ, **self.env))

    def close(self):
        if self.other:
            self.other.stop()
        if self.dir:
            subprocess.run(["bash", os.path.join(ROOT, "tools", "test-audio.sh"), "stop",
                            self.dir])
            shutil.rmtree(self.dir, ignore_errors=True)


class OtherStream:
    """Another program's stream on an idle sink of its own, opened for half a
    second and closed again, once a second."""

    def __init__(self, env):
        self.env = env
        subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=other",
                        "sink_properties=device.description=Other"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.done.is_set():
            p = subprocess.Popen(["pacat", "--playback", "-d", "other", "/dev/zero"],
                                 env=self.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
            self.done.wait(0.5)
            p.kill()
            p.wait()
            self.done.wait(0.5)

    def stop(self):
        self.done.set()
        self.thread.join()


def report(label, figures, args):
    ok = (figures["wakeups_per_s"] <= args.max_wakeups and
          figures["cpu_ms_per_s"] <= args.max_cpu_ms)
    print("%-22s %6.2f wake-ups/s  %7.3f ms CPU/s  over %.0f s  %s" % (
        label, figures["wakeups_per_s"], figures["cpu_ms_per_s"], figures["seconds"],
        "ok" if ok else "ABOVE TARGET"))
    for t in figures["threads"]:
        if t["wakeups_per_s"] >= 0.05 or t["cpu_ms_per_s"] >= 0.005:
            print("    thread %-16s %6.2f wake-ups/s  %7.3f ms CPU/s" % (
                t["name"], t["wakeups_per_s"], t["cpu_ms_per_s"]))
    sys.stdout.flush()
    return ok


def label_of(args, audio):
    if audio == "null":
        return ""
    return " on %s%s" % (args.server, ", another stream" if args.other_stream else "")


def audio_env(audio, server):
    env = dict(os.environ)
    env.update(server.env)
    env["KALVANE_AUDIO_DRIVER"] = audio
    return env


def iaxcli_path(build):
    path = os.path.join(build, "engine", "tools", "iaxcli")
    if os.path.exists(path):
        return path
    raise RuntimeError("iaxcli is not built in " + build)


def bench_iaxcli(args, peer, audio, server):
    cli = JsonProcess([iaxcli_path(args.build), "--port", "0",
                       "--audio", "null" if audio == "null" else "soundcard",
                       "--register", "%s:%s@127.0.0.1:%d" % (USER, SECRET, peer.port),
                       "--duration", str(int((args.seconds + 60) * 1000))],
                      env=audio_env(audio, server))
    try:
        peer.wait_for({"event": "registered", "user": USER}, 20)
        time.sleep(SETTLE_S)
        figures = proc_sample.measure(cli.proc.pid, args.seconds)
        return report("iaxcli (%s%s)" % (audio, label_of(args, audio)), figures, args)
    finally:
        cli.close()


class Display:
    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self.name = ":" + os.read(r, 32).decode().strip()
        os.close(r)

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def bench_program(args, peer, audio, server):
    home = tempfile.mkdtemp(prefix="kalvane-idle-home-")
    with open(os.path.join(home, ".Kalvane"), "w") as f:
        f.write("[Accounts/bench]\nHost=127.0.0.1:%d\nUsername=%s\nPassword=%s\n" % (
            peer.port, USER, SECRET))
    display = Display()
    env = audio_env(audio, server)
    env.update({"HOME": home, "DISPLAY": display.name, "NO_AT_BRIDGE": "1",
                "GDK_BACKEND": "x11"})
    log = open(os.path.join(home, "kalvane.log"), "w")
    prog = subprocess.Popen([os.path.join(args.build, "kalvane")], cwd=ROOT, env=env,
                            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    try:
        peer.wait_for({"event": "registered", "user": USER}, 30)
        time.sleep(SETTLE_S)
        figures = proc_sample.measure(prog.pid, args.seconds)
        return report("program (%s%s)" % (audio, label_of(args, audio)), figures, args)
    finally:
        prog.terminate()
        try:
            prog.wait(10)
        except subprocess.TimeoutExpired:
            prog.kill()
            prog.wait()
        display.close()
        shutil.rmtree(home, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--audio", choices=["null", "pulse", "portaudio", "all"],
                    default="all")
    ap.add_argument("--only", choices=["iaxcli", "program"])
    ap.add_argument("--max-wakeups", type=float, default=5.0)
    ap.add_argument("--max-cpu-ms", type=float, default=0.3)
    ap.add_argument("--server", choices=["pulseaudio", "pipewire"], default="pulseaudio")
    ap.add_argument("--other-stream", action="store_true")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)

    audios = ["null", "pulse", "portaudio"] if args.audio == "all" else [args.audio]
    ok = True
    for audio in audios:
        try:
            server = SoundServer(audio, args.server, args.other_stream)
        except RuntimeError as e:
            print("%s: skipped, %s" % (audio, e))
            continue
        try:
            # Refreshes every 60 s, as a server usually grants.
            with Peer(["--user", "%s:%s" % (USER, SECRET), "--refresh", "60",
                       "--duration", str(int(args.seconds * 4 + 300))]) as peer:
                if args.only in (None, "iaxcli"):
                    ok &= bench_iaxcli(args, peer, audio, server)
                if args.only in (None, "program"):
                    ok &= bench_program(args, peer, audio, server)
        finally:
            server.close()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
