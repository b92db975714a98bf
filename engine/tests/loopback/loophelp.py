"""Shared pieces of the loopback tests: the engine as an iaxcli process and
the IAX2 test peer, both on free loopback ports.

ctest sets IAXCLI (the client binary) and IAXPEER_DIR (tests/iaxpeer).
"""

import array
import math
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
IAXPEER_DIR = os.environ.get(
    "IAXPEER_DIR", os.path.normpath(os.path.join(HERE, "..", "..", "..",
                                                 "tests", "iaxpeer")))
sys.path.insert(0, IAXPEER_DIR)

from peerlib import JsonProcess, Peer, WaitTimeout, matches  # noqa: E402,F401

IAXCLI = os.environ.get("IAXCLI", "")

ACTIVE, OUTGOING, RINGING, COMPLETE, SELECTED = 0x02, 0x04, 0x08, 0x10, 0x20


def write_tone(path, seconds, hz=440.0, level=8000):
    """Raw 16-bit samples at 8000 per second, as the file audio driver reads."""
    samples = array.array("h", (int(level * math.sin(2 * math.pi * hz * n /
                                                     8000.0))
                                for n in range(int(8000 * seconds))))
    with open(path, "wb") as out:
        out.write(samples.tobytes())


def read_samples(path):
    samples = array.array("h")
    with open(path, "rb") as src:
        samples.frombytes(src.read())
    return samples


def rms(samples):
    return math.sqrt(sum(s * s for s in samples) / len(samples)) \
        if samples else 0.0


def frames_above(samples, level, frame=160):
    """How many whole 20 ms frames (at 8 kHz) are louder than `level` RMS:
    how long a sound was heard, whatever silence came before or after it."""
    return sum(1 for i in range(0, len(samples) - frame + 1, frame)
               if rms(samples[i:i + frame]) > level)


def state_is(call=None, has=0, lacks=0):
    """Predicate for an iaxcli state event."""
    def check(event):
        if event.get("event") != "state":
            return False
        if call is not None and event.get("call") != call:
            return False
        state = event.get("state", 0)
        return (state & has) == has and not (state & lacks)
    return check


def text_with(*words):
    def check(event):
        return event.get("event") == "text" and all(
            word in event.get("message", "") for word in words)
    return check


class Cli(JsonProcess):
    """The engine, through the command-line client."""

    def __init__(self, *args, port=0, duration_ms=90000, name="iaxcli",
                 wrap=(), env=None):
        if not IAXCLI or not os.access(IAXCLI, os.X_OK):
            raise unittest.SkipTest("IAXCLI does not name the client binary")
        # wrap: a command that runs the client, e.g. in a network namespace.
        argv = list(wrap) + [IAXCLI, "--audio", "null", "--port", str(port),
                             "--duration", str(duration_ms)] + list(args)
        env = dict(os.environ, KALVANE_AUDIO_DRIVER="null", **(env or {}))
        super().__init__(argv, name=name, env=env)
        try:
            # The port it bound: with port 0 a free one.
            self.port = self.wait_for({"event": "ready"}, 15)["port"]
        except BaseException:
            self.close()
            raise

    def cmd(self, line):
        self.send_line(line)

    def close(self, timeout=8.0):
        return super().close(timeout)


class LoopbackCase(unittest.TestCase):
    """Starts processes and stops them after the test, also on failure."""

    def setUp(self):
        self.processes = []

    def tearDown(self):
        self.stop_processes()

    def stop_processes(self):
        """Ends this case's processes (also between the rows of a table)."""
        for proc in reversed(self.processes):
            proc.close()
        # Whatever a test checks, the peer's own protocol checks must hold.
        faults = [e for proc in self.processes if isinstance(proc, Peer)
                  for e in proc.events
                  if e.get("event") in ("violation", "malformed")]
        self.processes = []
        if faults:
            self.fail("the test peer saw protocol faults:\n  " +
                      "\n  ".join(str(e) for e in faults))

    def peer(self, *args, **kw):
        peer = Peer(list(args), **kw)
        self.processes.append(peer)
        return peer

    def cli(self, *args, **kw):
        cli = Cli(*args, **kw)
        self.processes.append(cli)
        return cli
