#!/usr/bin/env python3
"""Time from a network change to the engine's new registration at the test
peer, over many cycles of each kind of change: the registration's address
replaced by another, a new default route, and a resume signalled on a
private system bus. Needs root (network namespaces). Prints one line per
kind with the median and the longest time; exits 1 when one is above the
3 s the engine promises.

    reregister_bench.py --iaxcli build/engine/tools/iaxcli [--cycles 20]
"""

import argparse
import contextlib
import os
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
LOOPBACK = os.path.join(ROOT, "engine", "tests", "loopback")
sys.path.insert(0, LOOPBACK)

import loophelp  # noqa: E402,F401  (puts the test peer on the path)
import netns  # noqa: E402
from peerlib import JsonProcess, Peer  # noqa: E402
from test_networks import (BUS_PYTHON, LOGIND_STAND_IN,  # noqa: E402
                           start_private_system_bus, stop)

PROMISE_S = 3.0
GAP_S = 2.5  # between cycles: each change is measured on its own


def client(iaxcli, wrap, server, env=None):
    argv = list(wrap) + [iaxcli, "--audio", "null", "--port", "0",
                         "--duration", "3600000", "--register",
                         "alice:s3cret@" + server]
    return JsonProcess(argv, name="iaxcli",
                       env=dict(os.environ, KALVANE_AUDIO_DRIVER="null",
                                **(env or {})))


def registered(count, prefix=""):
    return lambda e: (e.get("event") == "registered" and
                      e.get("count") == count and
                      e.get("addr", "").startswith(prefix))


@contextlib.contextmanager
def registered_over_veth(tag, iaxcli):
    """An engine in one namespace registered at a peer in the other; yields
    the namespaces and the peer."""
    net = netns.Pair(tag)
    try:
        peer = Peer(["--user", "alice:s3cret", "--refresh", "300",
                     "--any-address"], host=netns.V6[1], wrap=net.wrap(net.b))
        cli = client(iaxcli, net.wrap(net.a),
                     "[%s]:%d" % (netns.V6[1], peer.port))
        try:
            peer.wait_for(registered(1), 10)
            yield net, peer
        finally:
            cli.close()
            peer.close()
    finally:
        net.remove()


def address_changes(iaxcli, cycles):
    times = []
    with registered_over_veth("b", iaxcli) as (net, peer):
        here, spare = netns.V6[0], netns.SPARE_V6
        for n in range(cycles):
            time.sleep(GAP_S)
            net.ip(net.a, "addr", "add", spare + "/64", "dev", net.dev_a,
                   "nodad")
            start = time.monotonic()
            net.ip(net.a, "addr", "del", here + "/64", "dev", net.dev_a)
            peer.wait_for(registered(n + 2, spare), 10, scaled=False)
            times.append(time.monotonic() - start)
            here, spare = spare, here
    return times


def default_routes(iaxcli, cycles):
    times = []
    with registered_over_veth("d", iaxcli) as (net, peer):
        for n in range(cycles):
            time.sleep(GAP_S)
            start = time.monotonic()
            net.ip(net.a, "-6", "route", "add", "default", "via",
                   netns.V6[1], "dev", net.dev_a)
            peer.wait_for(registered(n + 2), 10, scaled=False)
            times.append(time.monotonic() - start)
            time.sleep(GAP_S)
            net.ip(net.a, "-6", "route", "del", "default")
    return times


def resumes(iaxcli, cycles):
    workdir = tempfile.mkdtemp(prefix="kalvane-bench-bus-")
    daemon, address = start_private_system_bus(workdir)
    logind = subprocess.Popen([BUS_PYTHON, "-c", LOGIND_STAND_IN, address],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True)
    times = []
    try:
        peer = Peer(["--user", "alice:s3cret", "--refresh", "300"])
        cli = client(iaxcli, (), peer.address,
                     env={"DBUS_SYSTEM_BUS_ADDRESS": address})
        try:
            peer.wait_for(registered(1), 10)
            for n in range(cycles):
                time.sleep(GAP_S)
                start = time.monotonic()
                logind.stdin.write("wake\n")
                logind.stdin.flush()
                peer.wait_for(registered(n + 2), 10, scaled=False)
                times.append(time.monotonic() - start)
        finally:
            cli.close()
            peer.close()
    finally:
        stop(logind)
        stop(daemon)
    return times


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--iaxcli", required=True)
    ap.add_argument("--cycles", type=int, default=20)
    args = ap.parse_args()
    why = netns.missing_privilege()
    if why:
        print("skipped: " + why)
        return 0
    ok = True
    for name, run in (("address replaced", address_changes),
                      ("new default route", default_routes),
                      ("resume signal", resumes)):
        try:
            times = run(args.iaxcli, args.cycles)
        except unittest.SkipTest as e:
            print("%s: skipped: %s" % (name, e))
            continue
        worst = max(times)
        ok = ok and worst < PROMISE_S
        print("%-18s %3d cycles   median %.3f s   fastest %.3f s   "
              "longest %.3f s  %s" % (name, len(times),
                                      statistics.median(times), min(times),
                                      worst, "ok" if worst < PROMISE_S
                                      else "ABOVE 3 s"), flush=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
