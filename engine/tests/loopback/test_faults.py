"""Calls through faults: lost and repeated frames, a peer that falls silent,
frames the engine does not know."""

import random
import socket
import struct
import unittest

from loophelp import (ACTIVE, COMPLETE, RINGING, LoopbackCase, state_is,
                      text_with)

FREE = state_is(lacks=ACTIVE)


class FaultTest(LoopbackCase):
    def start(self, *peer_args):
        self.server = self.peer("--user", "alice:s3cret", "--on-new", "ring",
                                *peer_args)
        self.engine = self.cli()

    def call(self):
        self.engine.cmd("call alice:s3cret@%s/200" % self.server.address)

    def answer(self):
        self.server.wait_for({"event": "accepted"}, 15)
        self.server.send("answer")
        return self.engine.wait_for(state_is(0, ACTIVE | COMPLETE), 15)

    def test_lost_frames_are_retransmitted(self):
        cases = [  # fault rule for the peer
            {"cmd": "drop", "dir": "in", "type": "IAX", "subclass": "NEW"},
            {"cmd": "drop", "dir": "in", "type": "IAX", "subclass": "AUTHREP"},
            {"cmd": "drop", "dir": "out", "type": "IAX", "subclass": "AUTHREQ"},
            {"cmd": "drop", "dir": "out", "type": "CONTROL",
             "subclass": "RINGING"},
            {"cmd": "drop", "dir": "in", "type": "DTMF", "count": 2},
        ]
        for rule in cases:
            with self.subTest(rule=rule):
                self.start()
                fields = dict(rule)
                self.server.add_rule(fields.pop("cmd"), **fields)
                self.call()
                self.engine.wait_for(state_is(0, ACTIVE | RINGING), 20)
                self.answer()
                self.engine.cmd("dtmf 7")
                self.server.wait_for({"event": "dtmf", "digit": "7"}, 20)
                self.assertTrue(self.server.all({"event": "fault"}),
                                "the fault rule never matched")
                self.stop_processes()

    def test_gap_is_repaired_in_order(self):
        self.start()
        self.call()
        self.answer()
        self.server.add_rule("drop", dir="in", type="DTMF", count=1)
        self.engine.cmd("dtmf 12")
        self.server.wait_for({"event": "gap"}, 10)
        first = self.server.wait_for({"event": "dtmf"}, 10)
        second = self.server.wait_for({"event": "dtmf"}, 10)
        self.assertEqual((first["digit"], second["digit"]), ("1", "2"),
                         "digits must arrive in the order they were sent")

    def test_repeated_frames_are_recognised(self):
        self.start()
        for subclass in ("ACCEPT", "AUTHREQ"):
            self.server.add_rule("dup", type="IAX", subclass=subclass)
        self.server.add_rule("dup", type="CONTROL", subclass="RINGING")
        self.server.add_rule("dup", type="CONTROL", subclass="ANSWER")
        self.server.add_rule("dup", type="DTMF", count=-1)
        self.call()
        self.answer()
        self.server.send("send_dtmf", digits="9", begin=False)
        self.engine.cmd("dtmf 3")
        self.server.wait_for({"event": "dtmf", "digit": "3"}, 10)
        # One AUTHREP only: the repeated AUTHREQ was taken as a repeat.
        self.server.expect_none({"event": "duplicate", "subclass": "AUTHREP"},
                                0.5)
        self.assertEqual(len(self.server.all({"event": "authrep"})), 1)
        self.assertTrue(self.server.all({"event": "fault", "action": "dup"}))
        self.engine.expect_none(FREE, 1.0)

    def test_silent_peer_ends_the_call_after_retransmissions(self):
        # (Withholding only the ACKs is not enough: the peer's other frames
        # acknowledge implicitly through their ISeqno.)
        self.start()
        self.call()
        self.answer()
        self.server.send("down")
        self.server.wait_for({"event": "down"})  # before the digit reaches it
        self.engine.cmd("dtmf 1")
        self.engine.wait_for(state_is(0, lacks=ACTIVE), 45)
        self.engine.wait_for(lambda e: e.get("event") == "text" and
                             "lost" in e["message"], 5)
        repeats = self.server.all({"event": "ignored", "type": "DTMF"})
        self.assertGreaterEqual(len(repeats), 2, repeats)
        self.assertTrue(all(r["retrans"] for r in repeats[1:]))

    def acked(self, ftype, subclass):
        """Waits for the peer's frame of that type and subclass (as the peer
        names them) to be acknowledged."""
        return self.server.wait_for({"event": "acked", "type": ftype,
                                     "subclass": subclass}, 15)

    def test_unknown_frames_do_not_end_the_call(self):
        self.start()
        self.call()
        self.answer()
        self.server.send("send", type="IAX", subclass="0x7e")
        unsupported = self.server.wait_for({"event": "unsupport"}, 10)
        self.assertEqual(unsupported["subclass"], 0x7E)
        self.server.send("send", type="CONTROL", subclass="0xff")
        self.server.send("send", type="CONTROL", subclass=99)
        self.server.send("send", type=0x55, subclass=1)
        for ftype, subclass in (("IAX", 0x7E), ("CONTROL", 99), (0x55, 1)):
            self.acked(ftype, subclass)
        self.engine.cmd("dtmf 4")
        self.server.wait_for({"event": "dtmf", "digit": "4"}, 10)
        self.engine.expect_none(FREE, 1.0)
        self.assertFalse(self.server.all({"event": "retransmit_failed"}))

    def test_frames_with_broken_elements_are_acknowledged_and_ignored(self):
        cases = [  # subclass sent, as the peer reports it, broken IE block
            ("TRANSFER", "TRANSFER", "01ff3132"),  # element past the frame
            ("PING", "PING", "2e"),                 # element header cut short
            ("0x7e", 0x7E, "0105"),                 # unknown subclass too
        ]
        self.start()
        self.call()
        self.answer()
        for subclass, reported, payload in cases:
            with self.subTest(subclass=subclass):
                self.server.send("send", type="IAX", subclass=subclass,
                                 payload_hex=payload)
                self.acked("IAX", reported)
        self.engine.wait_for(text_with("malformed"), 10)
        # The sequence went on past them: what follows is taken.
        self.server.send("send", type="TEXT", subclass=0,
                         payload_hex=b"still here".hex())
        self.engine.wait_for(text_with("still here"), 10)
        self.engine.cmd("dtmf 5")
        self.server.wait_for({"event": "dtmf", "digit": "5"}, 10)
        for nothing in ("transfer", "unsupport", "pong", "retransmit_failed"):
            self.assertFalse(self.server.all({"event": nothing}), nothing)
        self.engine.expect_none(FREE, 1.0)

    def test_garbage_datagrams_are_ignored(self):
        self.server = self.peer("--user", "alice:s3cret", "--on-new", "ring")
        self.engine = self.cli("--register",
                               "alice:s3cret@" + self.server.address)
        reg = self.server.wait_for({"event": "registered"}, 15)
        host, _, port = reg["addr"].rpartition(":")
        rng = random.Random(5456)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
            for n in range(600):
                kind = n % 4
                if kind == 0:  # random bytes of any length
                    data = bytes(rng.getrandbits(8)
                                 for _ in range(rng.randint(0, 64)))
                elif kind == 1:  # full frame header cut short
                    data = bytes([0x80 | rng.getrandbits(7)]) + bytes(
                        rng.getrandbits(8) for _ in range(rng.randint(1, 11)))
                elif kind == 2:  # IAX frame with random IEs, unknown call
                    data = struct.pack("!HHIBBBB", 0x8000 | rng.randint(1, 9),
                                       rng.randint(0, 0x7FFF), n, 0, 0, 6,
                                       rng.randint(0, 0x2A)) + bytes(
                        rng.getrandbits(8) for _ in range(rng.randint(0, 40)))
                else:  # mini frames for calls that do not exist
                    data = struct.pack("!HH", rng.randint(1, 0x7FFF), n) + \
                        bytes(160)
                sock.sendto(data, (host, int(port)))
        self.engine.cmd("call alice:s3cret@%s/200" % self.server.address)
        self.server.wait_for({"event": "accepted"}, 10)
        self.server.send("answer")
        self.engine.wait_for(state_is(0, ACTIVE | COMPLETE), 10)
        self.assertIsNone(self.engine.proc.poll(), "the engine died")


if __name__ == "__main__":
    unittest.main()
