"""A private sound server for sound tests and benchmarks: PulseAudio, or
PipeWire with pipewire-pulse (KALVANE_SOUND_SERVER=pipewire, or
sound_server("pipewire", ...)); its own socket and runtime folder, modules
of the caller's choice, and helpers to play into and record from its sinks.
Nothing here touches a desktop's own server."""

import array
import math
import os
import shutil
import signal
import subprocess
import tempfile
import time

RATE = 8000
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                      "..", "tools", "test-audio.sh")


class Unavailable(Exception):
    """The machine cannot run a private sound server."""


class PulseServer:
    def __init__(self, modules, workdir=None):
        """modules: lines of a PulseAudio script after the socket module,
        e.g. 'load-module module-null-sink sink_name=a'."""
        for tool in ("pulseaudio", "pactl", "pacat"):
            if not shutil.which(tool):
                raise Unavailable(tool + " is not installed")
        self.dir = workdir or tempfile.mkdtemp(prefix="kalvane-pulse-")
        self.socket = os.path.join(self.dir, "run", "native")
        self.modules = list(modules)
        self.env = dict(os.environ,
                        XDG_RUNTIME_DIR=os.path.join(self.dir, "run"),
                        PULSE_RUNTIME_PATH=os.path.join(self.dir, "run"),
                        PULSE_SERVER="unix:" + self.socket,
                        HOME=os.path.join(self.dir, "home"))
        for key in ("PULSE_SINK", "PULSE_SOURCE"):
            self.env.pop(key, None)
        self.proc = None
        self.helpers = []
        self.start()

    def start(self):
        os.makedirs(os.path.join(self.dir, "run"), mode=0o700, exist_ok=True)
        os.makedirs(os.path.join(self.dir, "home"), exist_ok=True)
        script = os.path.join(self.dir, "server.pa")
        with open(script, "w") as out:
            out.write("load-module module-native-protocol-unix "
                      "auth-anonymous=1 socket=%s\n" % self.socket)
            out.write("\n".join(self.modules) + "\n")
        log = open(os.path.join(self.dir, "pulse.log"), "ab")
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
             "--disallow-exit", "--use-pid-file=no", "--system=false",
             "-F", script], env=self.env, stdout=log, stderr=log,
            stdin=subprocess.DEVNULL)
        log.close()
        # A test killed by its timeout must not leave the server running.
        subprocess.run(["bash", SCRIPT, "end-with", str(os.getpid()),
                        str(self.proc.pid)], check=True)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.pactl_ok("info"):
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.1)
        self.kill()
        raise Unavailable("PulseAudio did not start (see %s/pulse.log)" %
                          self.dir)

    def pactl_ok(self, *args):
        return subprocess.run(["pactl"] + list(args), env=self.env,
                              stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def pactl(self, *args):
        return subprocess.run(["pactl"] + list(args), env=self.env,
                              check=True, capture_output=True,
                              text=True).stdout.strip()

    def load(self, *args):
        """Loads a module; returns its index for unload()."""
        return int(self.pactl("load-module", *args))

    def unload(self, index):
        self.pactl("unload-module", str(index))

    def keep_running(self, sink):
        """A silent stream, so that a null sink's clock runs."""
        self.helpers.append(subprocess.Popen(
            ["pacat", "--playback", "--latency-msec=20", "--rate=8000",
             "--channels=1", "--format=s16le", "-d", sink, "/dev/zero"],
            env=self.env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL))

    def play(self, sink, path, channels=1):
        proc = subprocess.Popen(
            ["pacat", "--playback", "--latency-msec=20", "--rate=8000",
             "--channels=%d" % channels, "--format=s16le", "--raw", "-d",
             sink, path], env=self.env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.helpers.append(proc)
        return proc

    def record(self, source, path, channels=1):
        """Starts recording raw 16-bit samples; stop it with stop_recording()."""
        out = open(path, "wb")
        proc = subprocess.Popen(
            ["pacat", "--record", "--latency-msec=20", "--rate=8000",
             "--channels=%d" % channels, "--format=s16le", "--raw", "-d",
             source], env=self.env, stdout=out, stderr=subprocess.DEVNULL)
        out.close()
        self.helpers.append(proc)
        return proc

    @staticmethod
    def stop_recording(proc):
        proc.send_signal(signal.SIGINT)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()

    def kill(self):
        """Ends the server at once, as a crash would."""
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc = None

    def stop(self):
        for proc in self.helpers:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.helpers = []
        self.kill()


class PipeWireServer(PulseServer):
    """PipeWire, wireplumber and pipewire-pulse on a session bus of their
    own (tools/test-audio.sh stack); the module lines are loaded through
    pipewire-pulse as a desktop's programs would."""

    kind = "pipewire"

    def __init__(self, modules, workdir=None):
        for tool in ("pipewire", "wireplumber", "pipewire-pulse"):
            if not shutil.which(tool):
                raise Unavailable(tool + " is not installed")
        PulseServer.__init__(self, modules,
                             workdir or tempfile.mkdtemp(prefix="kalvane-pw-"))

    def start(self):
        subprocess.run(["bash", SCRIPT, "stack", self.dir, str(os.getpid())],
                       check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        env_file = os.path.join(self.dir, "env")
        if not os.path.exists(env_file):
            with open(os.path.join(self.dir, "unavailable")) as why:
                raise Unavailable(why.read().strip())
        with open(env_file) as lines:
            for line in lines:
                key, _, value = line.strip().partition("=")
                self.env[key] = value
        self.socket = self.env["PULSE_SERVER"][len("unix:"):]
        self.proc = True  # the stack runs; kill() ends it
        for line in self.modules:
            words = line.split()
            if words:
                self.pactl(*words)

    def wireplumber_pid(self):
        try:
            with open(os.path.join(self.dir, "wireplumber.pid")) as f:
                return int(f.read())
        except (OSError, ValueError):
            return None

    def kill(self):
        if self.proc:
            subprocess.run(["bash", SCRIPT, "stop", self.dir])
        self.proc = None


PulseServer.kind = "pulseaudio"
SERVERS = {"pulseaudio": PulseServer, "pipewire": PipeWireServer}


def server_kind():
    return os.environ.get("KALVANE_SOUND_SERVER") or "pulseaudio"


def sound_server(modules, kind=None, workdir=None):
    """A private server of `kind` (default: KALVANE_SOUND_SERVER, else
    PulseAudio) with `modules` loaded."""
    return SERVERS[kind or server_kind()](modules, workdir)


def read_samples(path):
    samples = array.array("h")
    with open(path, "rb") as src:
        data = src.read()
    samples.frombytes(data[:len(data) // 2 * 2])
    return samples


def rms(samples):
    return math.sqrt(sum(s * s for s in samples) / len(samples)) \
        if samples else 0.0


def tone_rms(samples, hz):
    """RMS of the `hz` part of the samples alone (a Goertzel filter)."""
    if not samples:
        return 0.0
    coeff = 2 * math.cos(2 * math.pi * hz / RATE)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + coeff * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - coeff * s1 * s2
    return math.sqrt(max(power, 0.0)) * 2 / len(samples) / math.sqrt(2)


def recorded_rms(server, source, seconds, hz=None):
    """Level of what `source` carries over the next `seconds`; with `hz`,
    of that tone only."""
    path = os.path.join(server.dir, "probe-%s.raw" % source)
    proc = server.record(source, path)
    time.sleep(seconds)
    server.stop_recording(proc)
    samples = read_samples(path)
    samples = samples[len(samples) // 4:]  # past the stream's start
    return tone_rms(samples, hz) if hz else rms(samples)
