"""Drive JSON-line processes (the test peer, the command-line client) from tests.

    with Peer(["--user", "alice:secret"]) as peer:
        peer.wait_for({"event": "registered", "user": "alice"}, 10)
        peer.send("hangup", call=5)

Events are kept; wait_for() returns the first not yet taken event that
matches, so a test may wait for events in any order.
"""

import json
import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(HERE, "iaxpeer.py")
# Sanitizer stages run everything slower and scale every bounded wait.
WAIT_SCALE = max(1, int(os.environ.get("KALVANE_TIMEOUT_SCALE", "1") or 1))


class WaitTimeout(AssertionError):
    pass


def matches(event, want):
    """want: a callable, or a dict whose items must all be in the event.

    A dict value that is itself a dict matches a nested subset (for "ies").
    """
    if callable(want):
        return bool(want(event))
    for key, value in want.items():
        if key not in event:
            return False
        if isinstance(value, dict) and isinstance(event[key], dict):
            if not matches(event[key], value):
                return False
        elif event[key] != value:
            return False
    return True


class JsonProcess:
    """A child process that prints JSON lines and reads JSON-line commands."""

    def __init__(self, argv, name=None, env=None, stderr=None):
        self.name = name or os.path.basename(argv[0])
        self.argv = argv
        self.events = []
        self.taken = set()
        self.other = []  # stdout lines that were not JSON
        self._lock = threading.Condition()
        self._eof = False
        self.proc = subprocess.Popen(
            argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=stderr if stderr is not None else subprocess.PIPE,
            env=env, bufsize=0)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self._stderr_lines = []
        if self.proc.stderr is not None:
            threading.Thread(target=self._read_stderr, daemon=True).start()

    def _read(self):
        for raw in iter(self.proc.stdout.readline, b""):
            line = raw.decode("utf-8", "replace").strip()
            if not line:
                continue
            try:
                event = json.loads(line)
            except ValueError:
                with self._lock:
                    self.other.append(line)
                continue
            if not isinstance(event, dict):
                continue
            with self._lock:
                self.events.append(event)
                self._lock.notify_all()
            if os.environ.get("PEERLIB_TRACE"):
                sys.stderr.write("%s> %s\n" % (self.name, line))
        with self._lock:
            self._eof = True
            self._lock.notify_all()

    def _read_stderr(self):
        for raw in iter(self.proc.stderr.readline, b""):
            self._stderr_lines.append(raw.decode("utf-8", "replace").rstrip())
            if os.environ.get("PEERLIB_TRACE"):
                sys.stderr.write("%s! %s" % (self.name, raw.decode(
                    "utf-8", "replace")))

    def stderr_text(self):
        return "\n".join(self._stderr_lines)

    def send_line(self, text):
        try:
            self.proc.stdin.write((text + "\n").encode())
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError) as err:
            raise AssertionError("%s no longer reads commands: %s" %
                                 (self.name, err))

    def send(self, cmd, **fields):
        fields["cmd"] = cmd
        self.send_line(json.dumps(fields))

    def find(self, want, take=True):
        with self._lock:
            for index, event in enumerate(self.events):
                if index not in self.taken and matches(event, want):
                    if take:
                        self.taken.add(index)
                    return event
        return None

    def all(self, want):
        with self._lock:
            return [e for e in self.events if matches(e, want)]

    def wait_for(self, want, timeout=10.0, what=None, scaled=True):
        """The first untaken event matching want; WaitTimeout otherwise."""
        if scaled:
            timeout *= WAIT_SCALE
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for index, event in enumerate(self.events):
                    if index not in self.taken and matches(event, want):
                        self.taken.add(index)
                        return event
                left = deadline - time.monotonic()
                if left <= 0 or (self._eof and self.proc.poll() is not None):
                    break
                self._lock.wait(min(left, 0.2))
        tail = "\n  ".join(json.dumps(e) for e in self.events[-25:])
        raise WaitTimeout(
            "%s: no event %s within %.1f s%s.\n last events:\n  %s%s" %
            (self.name, what or want, timeout,
             " (process ended, rc=%s)" % self.proc.poll()
             if self.proc.poll() is not None else "", tail,
             "\n stderr:\n  " + self.stderr_text()[-2000:]
             if self._stderr_lines else ""))

    def expect_none(self, want, seconds):
        """Asserts that no untaken matching event arrives within seconds."""
        try:
            # Not scaled: a longer look for what must not come only makes
            # a slow run see more.
            event = self.wait_for(want, seconds, scaled=False)
        except WaitTimeout:
            return
        raise AssertionError("%s: unexpected event %s" %
                             (self.name, json.dumps(event)))

    def close(self, timeout=5.0):
        if self.proc.poll() is None:
            try:
                self.send("quit")
            except AssertionError:
                pass
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.terminate()
                try:
                    self.proc.wait(2)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
        self._reader.join(2)
        for pipe in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if pipe is not None:
                try:
                    pipe.close()
                except OSError:
                    pass
        return self.proc.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Peer(JsonProcess):
    """The IAX2 test peer on a free loopback port."""

    def __init__(self, args=(), host="127.0.0.1", name="iaxpeer", wrap=(),
                 port=0):
        # wrap: a command that runs the peer, e.g. in a network namespace.
        argv = list(wrap) + [sys.executable, PEER, "--host", host, "--port",
                             str(port)] + list(args)
        super().__init__(argv, name=name)
        try:
            self.port = self.wait_for({"event": "listening"}, 10)["port"]
        except BaseException:
            self.close()
            raise
        self.host = host

    def add_rule(self, action, **fields):
        """A drop or dup fault rule, in force once this returns."""
        self.send(action, **fields)
        self.wait_for({"event": "rule", "action": action})

    @property
    def address(self):
        if ":" in self.host:
            return "[%s]:%d" % (self.host, self.port)
        return "%s:%d" % (self.host, self.port)
