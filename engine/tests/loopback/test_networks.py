"""The engine on networks that change: IPv6 on loopback and between two
network namespaces (registration, a call with voice, an encrypted call),
host names with both kinds of address or only AAAA, SRV records from a
local DNS server, an address that changes under a registration and a call,
a new default route, a resume signalled on a private system bus, and the
local port. The namespace cases need root and say so when skipped. Each
case prints how long the engine took to register again."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from loophelp import (ACTIVE, COMPLETE, IAXPEER_DIR, LoopbackCase,
                      read_samples, rms, state_is, text_with, write_tone)
import iaxwire as w
import netns
from peerlib import WAIT_SCALE

# What the engine promises after a network change, on a plain build; a
# sanitizer build runs slower by the scale it sets.
WITHIN = 3.0 * WAIT_SCALE

ENCRYPTED = 0x100
ULAW = 4
# python3-dbus comes with the system's own interpreter.
BUS_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") \
    else sys.executable


def figure(what, seconds):
    """A measured time, for the report of the run."""
    print("FIGURE %s: %.3f s" % (what, seconds), file=sys.stderr, flush=True)


def registered_from(prefix, count=None):
    def check(event):
        return (event.get("event") == "registered" and
                event.get("addr", "").startswith(prefix) and
                (count is None or event.get("count") == count))
    return check


class CallsOverIpv6:
    """Registration, a call with voice both ways and an encrypted call,
    between an engine and a peer at `server_host` (IPv6)."""

    def exercise(self, server_host, peer_wrap=(), cli_wrap=(), any_address=False):
        workdir = tempfile.mkdtemp(prefix="kalvane-v6-")
        self.addCleanup(shutil.rmtree, workdir, True)
        mic = os.path.join(workdir, "mic.raw")
        speaker = os.path.join(workdir, "speaker.raw")
        heard = os.path.join(workdir, "heard.ulaw")
        write_tone(mic, 6.0)
        extra = ["--any-address"] if any_address else []
        server = self.peer("--user", "alice:s3cret", "--on-new", "answer",
                           "--formats", "4", "--prefer", "4",
                           "--encryption", "offer", *extra,
                           host=server_host, wrap=peer_wrap)
        address = "[%s]:%d" % (server_host, server.port)
        engine = self.cli("--audio", "file", "--audio-in", mic,
                          "--audio-out", speaker, "--formats", "4,4",
                          "--register", "alice:s3cret@" + address,
                          wrap=cli_wrap)
        reg = server.wait_for({"event": "registered", "user": "alice"}, 10)
        self.assertTrue(reg["addr"].startswith(server_host.rsplit(":", 1)[0])
                        or ":" in reg["addr"], reg)
        engine.wait_for({"event": "registration", "result": "ack"}, 10)
        # The engine asks for encryption and this peer offers it: the call
        # is encrypted, call token and all, and carries voice both ways.
        engine.cmd("call alice:s3cret@%s/200" % address)
        server.wait_for({"event": "calltoken_ok"}, 10)
        server.wait_for({"event": "encrypted"}, 10)
        up = engine.wait_for(state_is(0, ACTIVE | COMPLETE), 15)
        self.assertTrue(up["state"] & ENCRYPTED, up)
        server.send("record", file=heard)
        server.send("send_voice", tone=1000, frames=50)
        server.wait_for({"event": "voice_sent", "frames": 50}, 15)
        engine.cmd("hangup")
        end = server.wait_for({"event": "call_end"}, 10)
        self.assertGreater(end["rx_mini"], 20, end)
        self.assertFalse(server.all({"event": "undecryptable"}))
        with open(heard, "rb") as f:
            got = [w.ulaw_decode(b) for b in f.read()]
        self.assertGreater(rms(got), 1000, "the engine sent silence")
        # A call in the clear as well: the same account told never to ask.
        engine.cmd("security alice:s3cret@%s off" % address)
        engine.cmd("call alice:s3cret@%s/201" % address)
        up = engine.wait_for(state_is(0, ACTIVE | COMPLETE), 15)
        self.assertFalse(up["state"] & ENCRYPTED, up)
        server.send("send_voice", tone=700, frames=50)
        server.wait_for({"event": "voice_sent", "frames": 50}, 15)
        engine.cmd("hangup")
        server.wait_for({"event": "call_end"}, 10)
        engine.close()
        self.assertGreater(rms(read_samples(speaker)), 500,
                           "the peer's voice was not played by the engine")


class Ipv6Loopback(LoopbackCase, CallsOverIpv6):
    def test_registration_calls_and_encryption_on_v6_loopback(self):
        self.exercise("::1")


class NamespaceCase(LoopbackCase):
    TAG = "n"

    def setUp(self):
        super().setUp()
        self.net = netns.Pair(self.TAG)
        self.addCleanup(self.net.remove)

    def in_a(self, **files):
        return self.net.wrap(self.net.a, **files)

    def in_b(self, **files):
        return self.net.wrap(self.net.b, **files)


class BetweenNamespaces(NamespaceCase, CallsOverIpv6):
    TAG = "v"

    def test_registration_calls_and_encryption_over_a_veth_pair(self):
        self.exercise(netns.V6[1], peer_wrap=self.in_b(),
                      cli_wrap=self.in_a(), any_address=True)

    def test_dual_stack_and_aaaa_only_names(self):
        hosts = self.net.file("hosts", (
            "127.0.0.1 localhost\n"
            "%s pbx.test\n%s pbx.test\n%s v6only.test\n"
            % (netns.V4[1], netns.V6[1], netns.V6[1])))
        # "::" in the server's namespace: one socket for both families.
        server = self.peer("--user", "alice:s3cret", "--on-new", "answer",
                           "--any-address", host="::", wrap=self.in_b())
        engine = self.cli("--register",
                          "alice:s3cret@v6only.test:%d" % server.port,
                          wrap=self.in_a(hosts=hosts))
        reg = server.wait_for({"event": "registered"}, 10)
        self.assertEqual(reg["addr"].rsplit(":", 1)[0], netns.V6[0], reg)
        engine.cmd("call alice:s3cret@pbx.test:%d/200" % server.port)
        new = server.wait_for({"event": "call_new"}, 10)
        engine.wait_for(state_is(0, ACTIVE | COMPLETE), 10)
        # Both kinds of address: IPv4 is tried first, as before.
        self.assertIn(netns.V4[0], new["addr"], new)
        engine.cmd("hangup")
        server.wait_for({"event": "call_end"}, 10)


class NamesLookedUpAgain(NamespaceCase):
    TAG = "r"

    def test_every_refresh_looks_the_name_up_and_a_lost_name_keeps_its_address(self):
        hosts = self.net.file("hosts", "%s pbx.test\n" % netns.V4[1])

        def point(line):
            # Rewritten in place: the bind mount shows the new content.
            with open(hosts, "w") as out:
                out.write(line)

        server = self.peer("--user", "alice:s3cret", "--refresh", "10",
                           "--any-address", host="::", wrap=self.in_b())
        engine = self.cli("--register",
                          "alice:s3cret@pbx.test:%d" % server.port,
                          wrap=self.in_a(hosts=hosts))
        server.wait_for(registered_from("::ffff:" + netns.V4[0], 1), 10)
        point("%s pbx.test\n" % netns.V6[1])
        # The refresh is due at three quarters of the 10 s granted.
        server.wait_for(registered_from(netns.V6[0], 2), 12)
        point("")  # the name is gone
        server.wait_for(registered_from(netns.V6[0], 3), 12)
        server.wait_for(registered_from(netns.V6[0], 4), 12)
        kept = engine.all(text_with("no longer resolves"))
        self.assertEqual(len(kept), 1, kept)
        self.assertIn("[%s]:%d" % (netns.V6[1], server.port),
                      kept[0]["message"])
        self.assertFalse(engine.all({"event": "registration",
                                     "result": "timeout"}))


class ServiceRecords(NamespaceCase):
    TAG = "s"

    def test_registration_and_calls_follow_the_srv_record(self):
        if not shutil.which("dnsmasq"):
            self.skipTest("dnsmasq is not installed (tools/install-deps.sh)")
        chosen = self.peer("--user", "alice:s3cret", "--on-new", "answer",
                           wrap=self.in_a(), name="chosen")
        backup = self.peer("--user", "alice:s3cret", wrap=self.in_a(),
                           name="backup")
        # Priority 10 before 20; weights only share within one priority.
        dns = subprocess.Popen(
            self.in_a() + [
                "dnsmasq", "--no-daemon", "--conf-file=/dev/null",
                "--no-resolv", "--no-hosts", "--user=root",
                "--listen-address=127.0.0.1", "--bind-interfaces",
                "--port=53", "--pid-file=",
                "--srv-host=_iax._udp.pbx.test,iax1.pbx.test,%d,10,100"
                % chosen.port,
                "--srv-host=_iax._udp.pbx.test,iax2.pbx.test,%d,20,100"
                % backup.port,
                "--host-record=iax1.pbx.test,127.0.0.1",
                "--host-record=iax2.pbx.test,127.0.0.1"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(stop, dns)
        resolv = self.net.file("resolv.conf", "nameserver 127.0.0.1\n")
        time.sleep(0.3)
        self.assertIsNone(dns.poll(), dns.stderr.read() if dns.poll() else "")
        start = time.monotonic()
        engine = self.cli("--register", "alice:s3cret@pbx.test",
                          wrap=self.in_a(resolv=resolv))
        reg = chosen.wait_for({"event": "registered"}, 10)
        figure("register through SRV", time.monotonic() - start)
        self.assertEqual(reg["user"], "alice")
        engine.cmd("call alice:s3cret@pbx.test/200")
        chosen.wait_for({"event": "call_new"}, 10)
        engine.wait_for(state_is(0, ACTIVE | COMPLETE), 10)
        engine.cmd("hangup")
        chosen.wait_for({"event": "call_end"}, 10)
        self.assertFalse(backup.all({"event": "frame"}),
                         "the record of priority 20 was tried first")


class NetworkChanges(NamespaceCase):
    TAG = "c"

    def start_registered(self, *cli_args):
        self.server = self.peer("--user", "alice:s3cret", "--on-new",
                                "answer", "--any-address", "--refresh", "300",
                                host=netns.V6[1], wrap=self.in_b())
        self.address = "[%s]:%d" % (netns.V6[1], self.server.port)
        self.engine = self.cli("--register", "alice:s3cret@" + self.address,
                               *cli_args, wrap=self.in_a())
        self.server.wait_for(registered_from(netns.V6[0], 1), 10)
        self.engine.wait_for({"event": "registration", "result": "ack"}, 10)

    def test_address_change_registers_again_and_ends_the_call(self):
        self.start_registered()
        self.engine.cmd("call alice:s3cret@%s/200" % self.address)
        self.engine.wait_for(state_is(0, ACTIVE | COMPLETE), 10)
        # The new address first, then the old one goes: as a laptop that
        # moved to another network.
        self.net.ip(self.net.a, "addr", "add", netns.SPARE_V6 + "/64", "dev",
                    self.net.dev_a, "nodad")
        start = time.monotonic()
        self.net.ip(self.net.a, "addr", "del", netns.V6[0] + "/64", "dev",
                    self.net.dev_a)
        self.server.wait_for(registered_from(netns.SPARE_V6, 2), WITHIN,
                             scaled=False)
        took = time.monotonic() - start
        figure("register again after the address changed", took)
        self.assertLess(took, WITHIN)
        ended = self.engine.wait_for(text_with("the network changed"), 5)
        self.assertEqual(ended["call"], 0, ended)
        self.engine.wait_for(state_is(0, lacks=ACTIVE), 5)
        # The registration goes on from the new address; nothing else
        # followed (no storm).
        time.sleep(2.5)
        self.assertEqual(len(self.server.all(registered_from(""))), 2,
                         "registered again and again after one change")

    def test_a_call_stays_on_its_address_when_the_route_prefers_another(self):
        self.start_registered()
        self.engine.cmd("call alice:s3cret@%s/200" % self.address)
        self.engine.wait_for(state_is(0, ACTIVE | COMPLETE), 10)
        new = self.server.wait_for({"event": "call_new"}, 1)
        self.assertTrue(new["addr"].startswith(netns.V6[0]), new)
        self.net.ip(self.net.a, "addr", "add", netns.SPARE_V6 + "/64", "dev",
                    self.net.dev_a, "nodad")
        # From now on the routing table picks the new address for the
        # server: the registration moves, the call does not.
        self.net.ip(self.net.a, "-6", "route", "replace",
                    netns.V6[1] + "/128", "dev", self.net.dev_a, "src",
                    netns.SPARE_V6)
        self.server.wait_for(registered_from(netns.SPARE_V6, 2), WITHIN,
                             scaled=False)
        self.engine.cmd("dtmf 7")
        self.server.wait_for({"event": "dtmf", "digit": "7"}, 5)
        self.engine.cmd("hangup")
        self.server.wait_for({"event": "hangup"}, 5)
        self.assertFalse(self.server.all({"event": "stray_frame"}))
        self.assertFalse(self.engine.all(text_with("Call ended")))

    def test_new_default_route_registers_again_at_once(self):
        self.start_registered()
        start = time.monotonic()
        self.net.ip(self.net.a, "-6", "route", "add", "default", "via",
                    netns.V6[1], "dev", self.net.dev_a)
        self.server.wait_for(registered_from(netns.V6[0], 2), WITHIN,
                             scaled=False)
        took = time.monotonic() - start
        figure("register again after a new default route", took)
        self.assertLess(took, WITHIN)

    def test_network_back_registers_at_once(self):
        self.start_registered()
        # Offline: the only address goes (the Wi-Fi dropped) ...
        self.net.ip(self.net.a, "addr", "del", netns.V6[0] + "/64", "dev",
                    self.net.dev_a)
        time.sleep(1.0)
        # ... and comes back: the server hears from us at once, not at the
        # next retry.
        start = time.monotonic()
        self.net.ip(self.net.a, "addr", "add", netns.V6[0] + "/64", "dev",
                    self.net.dev_a, "nodad")
        self.server.wait_for(registered_from(netns.V6[0], 2), WITHIN,
                             scaled=False)
        took = time.monotonic() - start
        figure("register again when the network is back", took)
        self.assertLess(took, WITHIN)

    def test_a_flapping_address_is_debounced(self):
        self.start_registered()
        spare = netns.SPARE_V6 + "/64"
        start = time.monotonic()
        for _ in range(10):
            self.net.ip(self.net.a, "addr", "add", spare, "dev",
                        self.net.dev_a, "nodad")
            self.net.ip(self.net.a, "addr", "del", spare, "dev",
                        self.net.dev_a)
            time.sleep(0.1)
        time.sleep(max(0.0, 3.5 - (time.monotonic() - start)))
        # The registration's own address never went: nothing to redo.
        self.assertEqual(len(self.server.all(registered_from(""))), 1)


def stop(process):
    """Ends a helper process and closes its pipes."""
    if process.poll() is None:
        process.terminate()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(5)
    for pipe in (process.stdin, process.stdout, process.stderr):
        if pipe:
            pipe.close()


def start_private_system_bus(workdir):
    """A dbus-daemon standing in for the system bus; returns (process,
    address)."""
    config = os.path.join(workdir, "bus.conf")
    socket_path = os.path.join(workdir, "system_bus_socket")
    with open(config, "w") as out:
        out.write("""<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="signal"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
""" % socket_path)
    daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + config,
                               "--nofork", "--print-address"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)
    address = daemon.stdout.readline().strip()
    if not address:
        stop(daemon)
        raise unittest.SkipTest("dbus-daemon did not start: " +
                                daemon.stderr.read())
    return daemon, address


LOGIND_STAND_IN = """
import sys, time, dbus, dbus.lowlevel
bus = dbus.bus.BusConnection(sys.argv[1])
bus.request_name("org.freedesktop.login1")
for line in sys.stdin:
    msg = dbus.lowlevel.SignalMessage("/org/freedesktop/login1",
        "org.freedesktop.login1.Manager", "PrepareForSleep")
    msg.append(line.strip() == "sleep", signature="b")
    bus.send_message(msg)
    bus.flush()
    print("sent", flush=True)
"""


class Resume(LoopbackCase):
    def test_resume_signal_registers_again_and_ends_calls_gone_silent(self):
        for tool in ("dbus-daemon",):
            if not shutil.which(tool):
                self.skipTest("%s is not installed" % tool)
        if subprocess.run([BUS_PYTHON, "-c", "import dbus"],
                          capture_output=True).returncode != 0:
            self.skipTest("python3-dbus is not installed")
        workdir = tempfile.mkdtemp(prefix="kalvane-bus-")
        self.addCleanup(shutil.rmtree, workdir, True)
        daemon, address = start_private_system_bus(workdir)
        self.addCleanup(stop, daemon)
        logind = subprocess.Popen([BUS_PYTHON, "-c", LOGIND_STAND_IN,
                                   address], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(stop, logind)

        def signal(what):
            logind.stdin.write(what + "\n")
            logind.stdin.flush()
            self.assertEqual(logind.stdout.readline().strip(), "sent")

        server = self.peer("--user", "alice:s3cret", "--on-new", "answer",
                           "--refresh", "300")
        engine = self.cli("--register", "alice:s3cret@" + server.address,
                          env={"DBUS_SYSTEM_BUS_ADDRESS": address})
        server.wait_for({"event": "registered", "count": 1}, 10)
        engine.cmd("call alice:s3cret@%s/200" % server.address)
        engine.wait_for(state_is(0, ACTIVE | COMPLETE), 10)
        time.sleep(0.5)  # the engine's bus connection is up by now
        signal("sleep")  # going to sleep changes nothing by itself
        server.expect_none({"event": "registered", "count": 2}, 0.5)
        def pings():
            return len(server.all(lambda e: e.get("event") == "frame" and
                                  e.get("subclass") == "PING"))

        before = pings()
        start = time.monotonic()
        signal("wake")
        server.wait_for({"event": "registered", "count": 2}, WITHIN,
                        scaled=False)
        figure("register again after a resume", time.monotonic() - start)
        # The call asks the far end at once whether it is still there.
        server.wait_for(lambda e: pings() > before, 2)
        # The call answers the PING it gets at once: it stays.
        engine.expect_none(text_with("Call ended"), 6.5)
        # A peer that stopped answering while we slept: its call goes.
        server.send("down")
        signal("wake")
        ended = engine.wait_for(text_with("since the computer woke up"), 12)
        self.assertEqual(ended["call"], 0, ended)


FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"


class ClockJump(LoopbackCase):
    def test_wall_clock_jump_without_a_bus_registers_again(self):
        if not os.path.exists(FAKETIME):
            self.skipTest("libfaketime is not installed (tools/install-deps.sh)")
        workdir = tempfile.mkdtemp(prefix="kalvane-clock-")
        self.addCleanup(shutil.rmtree, workdir, True)
        offset = os.path.join(workdir, "offset")
        with open(offset, "w") as out:
            out.write("+0\n")
        server = self.peer("--user", "alice:s3cret", "--refresh", "300")
        try:
            # The wall clock moves on the file's word; the monotonic clock
            # is left alone, as a suspend leaves it.
            engine = self.cli(
                "--register", "alice:s3cret@" + server.address,
                env={"LD_PRELOAD": FAKETIME, "FAKETIME_TIMESTAMP_FILE": offset,
                     "FAKETIME_NO_CACHE": "1", "DONT_FAKE_MONOTONIC": "1",
                     "DBUS_SYSTEM_BUS_ADDRESS":
                         "unix:path=" + os.path.join(workdir, "no-bus")})
        except AssertionError as e:
            if "ASan" in str(e) or "runtime" in str(e):
                self.skipTest("this build cannot take a preloaded clock")
            raise
        server.wait_for({"event": "registered", "count": 1}, 10)
        engine.wait_for({"event": "registration", "result": "ack"}, 10)
        start = time.monotonic()
        with open(offset, "w") as out:
            out.write("+1h\n")
        # The clocks are compared every four seconds.
        server.wait_for({"event": "registered", "count": 2}, 4 + WITHIN,
                        scaled=False)
        figure("register again after a wall-clock jump (clock check every 4 s)",
               time.monotonic() - start)
        engine.wait_for(text_with("woke up"), 5)


class LocalPort(LoopbackCase):
    def test_taken_port_falls_back_and_says_which(self):
        first = self.cli()
        second = self.cli(port=first.port)
        notice = second.wait_for(text_with("in use", "using port"), 5)
        self.assertNotEqual(second.port, first.port)
        self.assertIn("port %d is in use; using port %d"
                      % (first.port, second.port), notice["message"])
        server = self.peer("--user", "alice:s3cret")
        second.cmd("register alice:s3cret@" + server.address)
        reg = server.wait_for({"event": "registered"}, 10)
        self.assertTrue(reg["addr"].endswith(":%d" % second.port), reg)


if __name__ == "__main__":
    unittest.main()
