#!/usr/bin/env python3
"""A UDP impairment relay for media tests, on loopback only.

    relay.py --target 127.0.0.1:5000 --loss 5 --dup 1 --reorder 2 \
             --delay 40 --jitter 20 --seed 7 --duration 30

Datagrams that reach the relay's port go to the target; what the target
sends back goes to the last client address. Each datagram may be lost,
duplicated, held back behind the next one (reordered), and is delayed by
delay +- jitter ms. Prints {"event":"listening","port":N} first and a
"stats" line at the end; stops after --duration seconds, on stdin EOF or on
a {"cmd":"quit"} line (--no-stdin: only the duration ends it).
"""

import argparse
import heapq
import json
import os
import random
import select
import socket
import sys
import time


def parse_addr(text):
    host, _, port = text.rpartition(":")
    return host.strip("[]"), int(port)


class Relay:
    def __init__(self, opts):
        self.opts = opts
        self.rng = random.Random(opts.seed)
        host = opts.target[0]
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self.front = socket.socket(family, socket.SOCK_DGRAM)
        self.front.bind((opts.host, opts.port))
        self.back = socket.socket(family, socket.SOCK_DGRAM)
        self.back.bind((opts.host, 0))
        for sock in (self.front, self.back):
            # Bursts of media must not overflow the kernel's queue.
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        self.client = None
        self.queue = []  # (due, seq, sock, data, addr)
        self.seq = 0
        self.held = {}  # direction -> datagram waiting to be swapped
        self.stats = {d: dict(received=0, sent=0, lost=0, duplicated=0,
                              reordered=0) for d in ("up", "down")}

    def emit(self, event, **fields):
        sys.stdout.write(json.dumps(dict(event=event, **fields),
                                    sort_keys=True) + "\n")
        sys.stdout.flush()

    def delay(self):
        jitter = self.opts.jitter
        ms = self.opts.delay + (self.rng.uniform(-jitter, jitter)
                                if jitter else 0)
        return max(ms, 0) / 1000.0

    def schedule(self, direction, sock, data, addr, extra=0.0):
        self.seq += 1
        heapq.heappush(self.queue, (time.monotonic() + self.delay() + extra,
                                    self.seq, direction, sock, data, addr))

    def impair(self, direction, sock, data, addr):
        stats = self.stats[direction]
        stats["received"] += 1
        if self.rng.uniform(0, 100) < self.opts.loss:
            stats["lost"] += 1
            return
        copies = 1
        if self.rng.uniform(0, 100) < self.opts.dup:
            stats["duplicated"] += 1
            copies = 2
        held = self.held.pop(direction, None)
        if held is None and self.rng.uniform(0, 100) < self.opts.reorder:
            stats["reordered"] += 1
            # Held until the next datagram of this direction has gone, or
            # at most 200 ms.
            self.held[direction] = (sock, data, addr, copies,
                                    time.monotonic() + 0.2)
            return
        for _ in range(copies):
            self.schedule(direction, sock, data, addr)
        if held is not None:
            self.release(direction, held, extra=0.001)

    def release(self, direction, held, extra=0.0):
        sock, data, addr, copies, _ = held
        for _ in range(copies):
            self.schedule(direction, sock, data, addr, extra)

    def run(self):
        self.emit("listening", port=self.front.getsockname()[1])
        deadline = time.monotonic() + self.opts.duration
        stdin_fd = None if self.opts.no_stdin else sys.stdin.fileno()
        running = True
        while running and time.monotonic() < deadline:
            timeout = 0.01
            if self.queue:
                timeout = max(0.0, min(timeout,
                                       self.queue[0][0] - time.monotonic()))
            fds = [self.front, self.back] + (
                [stdin_fd] if stdin_fd is not None else [])
            ready, _, _ = select.select(fds, [], [], timeout)
            for sock in ready:
                if sock is stdin_fd:
                    chunk = os.read(stdin_fd, 4096)
                    if not chunk or b"quit" in chunk:
                        running = False
                    continue
                try:
                    data, addr = sock.recvfrom(65535)
                except ConnectionRefusedError:
                    continue
                if sock is self.front:
                    self.client = addr
                    self.impair("up", self.back, data, self.opts.target)
                elif self.client is not None:
                    self.impair("down", self.front, data, self.client)
            now = time.monotonic()
            for direction, held in list(self.held.items()):
                if held[4] <= now:
                    del self.held[direction]
                    self.release(direction, held)
            while self.queue and self.queue[0][0] <= now:
                _, _, direction, sock, data, addr = heapq.heappop(self.queue)
                try:
                    sock.sendto(data, addr)
                    self.stats[direction]["sent"] += 1
                except OSError:
                    pass
        self.emit("stats", **self.stats)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.
                                     RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--target", type=parse_addr, required=True)
    parser.add_argument("--loss", type=float, default=0.0, help="percent")
    parser.add_argument("--dup", type=float, default=0.0, help="percent")
    parser.add_argument("--reorder", type=float, default=0.0,
                        help="percent")
    parser.add_argument("--delay", type=float, default=0.0, help="ms")
    parser.add_argument("--jitter", type=float, default=0.0, help="ms")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--duration", type=float, default=60.0,
                        help="seconds")
    parser.add_argument("--no-stdin", action="store_true")
    opts = parser.parse_args(argv)
    for host in (opts.host, opts.target[0]):
        if not (host.startswith("127.") or host in ("::1", "localhost")):
            parser.error("the relay works on loopback only")
    Relay(opts).run()


if __name__ == "__main__":
    main()
