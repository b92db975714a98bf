"""Two engines in separate processes call each other peer to peer."""

import os
import shutil
import socket
import sys
import tempfile
import unittest

from loophelp import (ACTIVE, COMPLETE, IAXPEER_DIR, OUTGOING, RINGING,
                      JsonProcess, LoopbackCase, read_samples,
                      rms, state_is, text_with, write_tone)


class TwoEnginesTest(LoopbackCase):
    def connect(self):
        self.a = self.cli("--callerid", "Anna,101", name="engine-a")
        self.b = self.cli("--answer", "200", "--accept-direct",
                          name="engine-b")
        self.a.cmd("call :@127.0.0.1:%d/102" % self.b.port)
        self.a.wait_for(state_is(0, ACTIVE | OUTGOING | RINGING), 10)
        ring = self.b.wait_for(state_is(has=ACTIVE | RINGING,
                                        lacks=OUTGOING), 10)
        self.assertEqual((ring["remote"], ring["remote_name"], ring["local"]),
                         ("101", "Anna", "102"))
        up_a = self.a.wait_for(state_is(0, ACTIVE | OUTGOING | COMPLETE,
                                        RINGING), 10)
        up_b = self.b.wait_for(state_is(ring["call"], ACTIVE | COMPLETE,
                                        RINGING), 10)
        self.assertTrue(up_a["format"], "no format agreed")
        self.assertEqual(up_a["format"], up_b["format"])
        return ring["call"]

    def test_ring_answer_features_and_hangup_by_caller(self):
        call_b = self.connect()
        self.a.cmd("dtmf 123")
        self.a.cmd("hold 0")
        self.a.cmd("unhold 0")
        for engine, call in ((self.a, 0), (self.b, call_b)):
            engine.expect_none(state_is(call, lacks=ACTIVE), 0.3)
        self.a.cmd("hangup")
        self.a.wait_for(state_is(0, lacks=ACTIVE), 10)
        self.b.wait_for(state_is(call_b, lacks=ACTIVE), 10)

    def test_transfer_by_callee_makes_the_caller_redial(self):
        call_b = self.connect()
        self.b.cmd("transfer %d 3000" % call_b)
        self.a.wait_for(text_with("3000"), 10)
        # The old leg ends and the caller's new call rings at B for 3000.
        self.b.wait_for(state_is(call_b, lacks=ACTIVE), 10)
        again = self.b.wait_for(
            lambda e: state_is(has=ACTIVE | RINGING, lacks=OUTGOING)(e) and
            e["local"] == "3000", 10)
        self.assertEqual(again["remote"], "101")
        self.a.wait_for(lambda e: state_is(0, ACTIVE | OUTGOING)(e) and
                        e["remote"].endswith("3000"), 10)

    def test_client_tells_the_port_it_bound(self):
        taken = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
        self.addCleanup(taken.close)
        taken.bind(("::", 0))
        busy = taken.getsockname()[1]
        for asked in (0, busy):  # any port; one in use, so another is taken
            with self.subTest(asked=asked):
                b = self.cli("--answer", "100", "--accept-direct",
                             port=asked, name="engine-b")
                self.assertNotIn(b.port, (0, busy))
                a = self.cli(name="engine-a")
                a.cmd("call :@127.0.0.1:%d/102" % b.port)
                b.wait_for(state_is(has=ACTIVE | RINGING, lacks=OUTGOING), 10)
                self.stop_processes()

    def test_direct_calls_are_refused_unless_allowed_but_a_called_peer_may_call_back(self):
        a = self.cli("--callerid", "Anna,101", name="engine-a")
        b = self.cli("--callerid", "Bert,102", name="engine-b")
        a.cmd("call :@127.0.0.1:%d/102" % b.port)
        a.wait_for(text_with("rejected", "Direct calls not accepted"), 10)
        b.wait_for(text_with("Refused a call from", "Preferences"), 10)
        b.expect_none(state_is(has=ACTIVE | RINGING, lacks=OUTGOING), 0.5)
        a.wait_for(state_is(0, lacks=ACTIVE), 10)
        # B refused A, but A called B: B may call A back.
        b.cmd("call :@127.0.0.1:%d/101" % a.port)
        ring = a.wait_for(state_is(has=ACTIVE | RINGING, lacks=OUTGOING), 10)
        self.assertEqual(ring["remote"], "102")

    def test_hangup_by_callee(self):
        call_b = self.connect()
        self.b.cmd("hangup %d" % call_b)
        self.b.wait_for(state_is(call_b, lacks=ACTIVE), 10)
        self.a.wait_for(state_is(0, lacks=ACTIVE), 10)


    def test_call_and_voice_through_an_impaired_path(self):
        workdir = tempfile.mkdtemp(prefix="kalvane-relay-")
        self.addCleanup(shutil.rmtree, workdir, True)
        mic = os.path.join(workdir, "mic.raw")
        heard = os.path.join(workdir, "heard.raw")
        write_tone(mic, 4.0)
        self.b = self.cli("--answer", "100", "--accept-direct",
                          "--audio", "file", "--audio-out",
                          heard, name="engine-b")
        relay = JsonProcess(
            [sys.executable, os.path.join(IAXPEER_DIR, "relay.py"),
             "--target", "127.0.0.1:%d" % self.b.port, "--loss", "5", "--dup", "2",
             "--reorder", "2", "--delay", "20", "--jitter", "15", "--seed",
             "11", "--duration", "60"], name="relay")
        self.processes.append(relay)
        relay_port = relay.wait_for({"event": "listening"})["port"]
        self.a = self.cli("--audio", "file", "--audio-in", mic,
                          "--hangup-after", "2500", name="engine-a")
        self.a.cmd("call :@127.0.0.1:%d/102" % relay_port)
        self.a.wait_for(state_is(0, ACTIVE | OUTGOING | COMPLETE), 20)
        self.a.wait_for(state_is(0, lacks=ACTIVE), 20)
        self.b.wait_for(state_is(lacks=ACTIVE), 20)
        relay.send("quit")
        stats = relay.wait_for({"event": "stats"})
        self.assertGreater(stats["up"]["lost"], 0, stats)
        self.b.close()
        self.assertGreater(rms(read_samples(heard)), 300,
                           "B played (almost) nothing of A's tone")


if __name__ == "__main__":
    unittest.main()
