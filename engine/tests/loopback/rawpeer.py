"""A raw UDP endpoint for the hostile-network tests: sends hand-made IAX2
frames from any loopback address and collects what comes back. Loopback
only, bounded in count and time."""

import ipaddress
import socket
import time

from loophelp import IAXPEER_DIR  # noqa: F401  (puts iaxwire on the path)
import iaxwire as w  # noqa: E402


def loopback(host):
    if not ipaddress.ip_address(host).is_loopback:
        raise ValueError("hostile tests talk to loopback only, not %s" % host)
    return host


class RawPeer:
    def __init__(self, host="127.0.0.1", port=0):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        self.sock.bind((loopback(host), port))
        self.address = self.sock.getsockname()

    def close(self):
        self.sock.close()

    def send(self, to, data):
        self.sock.sendto(data, (loopback(to[0]), to[1]))

    def receive(self, timeout):
        """(frame, sender) or None after `timeout` seconds."""
        self.sock.settimeout(max(timeout, 0.001))
        try:
            data, sender = self.sock.recvfrom(4096)
        except (socket.timeout, BlockingIOError):
            return None
        return w.decode(data), sender

    def collect(self, seconds):
        """Every frame received during `seconds`."""
        frames, end = [], time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return frames
            got = self.receive(left)
            if got:
                frames.append(got[0])

    def collect_at_least(self, count, timeout, then=0.0):
        """Frames until `count` have come (or `timeout`), then `then` more
        seconds of whatever else arrives."""
        frames, end = [], time.monotonic() + timeout
        while len(frames) < count:
            left = end - time.monotonic()
            if left <= 0:
                break
            got = self.receive(left)
            if got:
                frames.append(got[0])
        return frames + (self.collect(then) if then else [])

    def wait_frame(self, predicate, timeout):
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return None
            got = self.receive(left)
            if got and predicate(got[0]):
                return got[0]


def iax(frame, name):
    return frame.full and frame.type == w.IAX and frame.subclass == w.SUB[name]


def new_frame(scall, number="100", name="Caller", num="2001", token=b"",
              ts=3):
    """A NEW as a softphone sends it (ulaw), with a CALLTOKEN IE."""
    ies = [("VERSION", 2), ("CALLED_NUMBER", number), ("CALLING_NUMBER", num),
           ("CALLING_NAME", name), ("FORMAT", 4), ("CAPABILITY", 4)]
    payload = w.encode_ies(ies) + bytes([0x36, len(token)]) + token
    return w.encode_full(scall, 0, ts, 0, 0, w.IAX, w.SUB["NEW"], payload)


def poke_frame(scall, ts=7):
    return w.encode_full(scall, 0, ts, 0, 0, w.IAX, w.SUB["POKE"],
                         bytes([0x36, 0]))
