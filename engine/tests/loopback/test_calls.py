"""Calls between the engine and the test peer, both directions."""

import unittest

from loophelp import (ACTIVE, COMPLETE, OUTGOING, RINGING, LoopbackCase,
                      state_is, text_with)

FREE = state_is(lacks=ACTIVE)


class OutgoingCallTest(LoopbackCase):
    """The engine calls the peer, which challenges with MD5."""

    def start(self, *peer_args, calls=2):
        self.server = self.peer("--user", "alice:s3cret", "--require-calltoken",
                                *peer_args)
        self.engine = self.cli("--calls", str(calls), "--callerid",
                               "Alice Example,1001")
        self.dial = "alice:s3cret@%s/200" % self.server.address

    def place(self):
        self.engine.cmd("call " + self.dial)
        self.engine.wait_for({"event": "call_sent", "call": 0})
        self.new = self.server.wait_for({"event": "call_new"}, 10)
        self.server.wait_for({"event": "authrep", "ok": True}, 10)

    def answered(self):
        self.place()
        self.server.wait_for({"event": "accepted"})
        self.server.send("answer")
        return self.engine.wait_for(state_is(0, ACTIVE | COMPLETE), 10)

    def test_ringing_then_answered_with_fields(self):
        self.start("--on-new", "ring")
        self.place()
        ies = self.new["ies"]
        expected = {"CALLED_NUMBER": "200", "USERNAME": "alice",
                    "VERSION": 2, "CALLING_NAME": "Alice Example",
                    "CALLING_NUMBER": "1001"}
        for name, value in expected.items():
            self.assertEqual(ies.get(name), value, name)
        self.assertIn("CALLTOKEN", ies)
        self.assertTrue(ies.get("CAPABILITY", 0) & 0x04,
                        "u-law missing from CAPABILITY")
        self.assertNotIn("PASSWORD", ies)
        ringing = self.engine.wait_for(
            state_is(0, ACTIVE | OUTGOING | RINGING), 10)
        self.server.send("answer")
        up = self.engine.wait_for(state_is(0, ACTIVE | OUTGOING | COMPLETE,
                                           RINGING), 10)
        for event in (ringing, up):
            self.assertEqual(event["remote"], "200")
            self.assertEqual(event["remote_name"],
                             self.dial.split("@", 1)[1])  # no credentials
            self.assertEqual(event["local"], "Alice Example")
            self.assertEqual(event["local_context"], "default")
        self.assertEqual(up["format"], 0x04)
        self.server.wait_for({"event": "answered_sent"})

    def test_hangup_from_the_engine(self):
        self.start()
        self.answered()
        self.engine.cmd("hangup")
        hangup = self.server.wait_for({"event": "hangup"}, 10)
        self.assertEqual(hangup["code"], 16)
        self.engine.wait_for(state_is(0, lacks=ACTIVE), 10)

    def test_cancel_while_ringing(self):
        self.start("--on-new", "ring")
        self.place()
        self.engine.wait_for(state_is(0, ACTIVE | RINGING), 10)
        self.engine.cmd("hangup")
        self.server.wait_for({"event": "hangup"}, 10)
        self.engine.wait_for(state_is(0, lacks=ACTIVE), 10)

    def test_hangup_from_the_peer(self):
        self.start()
        self.answered()
        self.server.send("hangup", code=16)
        self.engine.wait_for(state_is(0, lacks=ACTIVE), 10)
        self.engine.wait_for(text_with("ended"), 5)

    def test_refusals_end_the_call_with_a_reason(self):
        cases = [  # peer command, fields, words of the engine's text
            ("busy", {}, ["Busy"]),
            ("congestion", {}, ["Congestion"]),
            ("reject", {"cause": "Number not in service", "code": 1},
             ["Number not in service"]),
        ]
        for command, fields, words in cases:
            with self.subTest(command=command):
                self.start("--on-new", "ring")
                self.place()
                self.engine.wait_for(state_is(0, RINGING), 10)
                self.server.send(command, **fields)
                self.engine.wait_for(state_is(0, lacks=ACTIVE), 10)
                self.engine.wait_for(text_with(*words), 5)
                self.stop_processes()

    def test_codec_negotiation(self):
        cases = [  # formats the peer takes, format agreed (0: refused)
            ("0x2", 0x2), ("0x8", 0x8), ("0x200", 0x200), ("0x100", 0)]
        for formats, agreed in cases:
            with self.subTest(formats=formats):
                self.start("--formats", formats, "--prefer", formats,
                           "--on-new", "answer")
                self.engine.cmd("call " + self.dial)
                if agreed:
                    up = self.engine.wait_for(state_is(0, ACTIVE | COMPLETE),
                                              10)
                    self.assertEqual(up["format"], agreed)
                else:
                    self.server.wait_for({"event": "reject_sent",
                                          "code": 58}, 10)
                    self.engine.wait_for(state_is(0, lacks=ACTIVE), 10)
                    self.engine.wait_for(text_with("codec"), 5)
                self.stop_processes()

    def test_plaintext_only_server_takes_the_call_with_a_warning(self):
        self.start("--plaintext")
        self.engine.cmd("call " + self.dial)
        self.server.wait_for({"event": "authrep", "ok": True,
                              "method": "plaintext"}, 10)
        warning = self.engine.wait_for(text_with("plaintext"), 10)
        self.assertNotIn("s3cret", warning["message"])

    def test_wrong_password_fails_the_call(self):
        self.start()
        self.engine.cmd("call alice:nope@%s/200" % self.server.address)
        self.server.wait_for({"event": "authrep", "ok": False}, 10)
        self.engine.wait_for(state_is(0, lacks=ACTIVE), 10)
        for event in self.engine.events:
            if event.get("event") == "text":
                self.assertNotIn("nope", event["message"])

    def test_dtmf_quelch_and_transfer_reach_the_peer(self):
        self.start()
        self.answered()
        self.engine.cmd("dtmf 12#*")
        for digit in "12#*":
            self.server.wait_for({"event": "dtmf", "digit": digit}, 10)
        self.engine.cmd("hold 0")
        quelch = self.server.wait_for({"event": "quelch"}, 10)
        self.assertTrue(quelch["moh"], "QUELCH without MUSICONHOLD")
        self.engine.cmd("unhold 0")
        self.server.wait_for({"event": "unquelch"}, 10)
        self.engine.cmd("transfer 0 3000")
        transfer = self.server.wait_for({"event": "transfer"}, 10)
        self.assertEqual(transfer["number"], "3000")

    def test_transfer_from_the_server_redials(self):
        self.start()
        self.answered()
        self.server.send("transfer", number="300")
        self.engine.wait_for(text_with("300"), 10)
        again = self.server.wait_for(
            lambda e: e.get("event") == "call_new" and
            e["ies"].get("CALLED_NUMBER") == "300", 10)
        self.assertEqual(again["ies"].get("USERNAME"), "alice")
        self.server.wait_for({"event": "authrep", "ok": True}, 10)

    def test_engine_answers_ping_lagrq_and_txreq(self):
        self.start()
        self.answered()
        self.server.send("ping")
        pong = self.server.wait_for({"event": "pong"}, 10)
        self.server.send("lagrq")
        lagrp = self.server.wait_for({"event": "lagrp"}, 10)
        for reply in (pong, lagrp):
            self.assertTrue(reply["echoed"], "reply must echo the request's "
                            "timestamp: %s" % reply)
        self.server.send("send", type="IAX", subclass="TXREQ",
                         ies={"TRANSFERID": 7, "CALLNO": 99})
        self.server.wait_for({"event": "frame", "subclass": "TXREJ"}, 10)
        self.engine.expect_none(FREE, 0.5)

    def test_refused_call_token_ends_the_call(self):
        self.server = self.peer("--user", "alice:s3cret", "--calltoken",
                                "refuse")
        self.engine = self.cli()
        self.engine.cmd("call alice:s3cret@%s/200" % self.server.address)
        self.server.wait_for({"event": "calltoken_bad"}, 10)
        self.engine.wait_for(state_is(0, lacks=ACTIVE), 10)
        self.engine.wait_for(lambda e: e.get("event") == "text" and
                             e["call"] == 0, 5)

    def test_scripted_client_run(self):
        self.server = self.peer("--user", "alice:s3cret", "--on-new", "answer")
        dial = "alice:s3cret@%s/200" % self.server.address
        self.engine = self.cli("--call", dial, "--dtmf", "12", "--hold",
                               "--transfer", "3000", "--hangup-after", "1500")
        for digit in "12":
            self.server.wait_for({"event": "dtmf", "digit": digit}, 10)
        self.server.wait_for({"event": "quelch", "moh": True}, 10)
        self.server.wait_for({"event": "transfer", "number": "3000"}, 10)
        self.server.wait_for({"event": "hangup", "code": 16}, 10)
        self.engine.wait_for(state_is(0, lacks=ACTIVE), 10)

    def test_no_free_call_appearance(self):
        self.start(calls=1)
        self.place()
        self.engine.cmd("call " + self.dial)
        self.engine.wait_for(text_with("No free call appearances"), 10)
        self.engine.wait_for({"event": "call_sent", "call": -1})


class IncomingCallTest(LoopbackCase):
    """The peer calls the engine, registered as alice."""

    def start(self, calls=2):
        self.server = self.peer("--user", "alice:s3cret")
        self.engine = self.cli("--calls", str(calls), "--register",
                               "alice:s3cret@%s" % self.server.address)
        self.engine.wait_for({"event": "registration", "result": "ack"}, 15)

    def ring_in(self):
        self.server.send("call", to="alice", number="1001",
                         name="Front Desk", num="2001", context="intercom")
        return self.engine.wait_for(state_is(has=ACTIVE | RINGING,
                                             lacks=OUTGOING), 10)

    def test_incoming_rings_and_is_answered_by_select(self):
        self.start()
        ring = self.ring_in()
        self.assertEqual((ring["remote"], ring["remote_name"], ring["local"],
                          ring["local_context"]),
                         ("2001", "Front Desk", "1001", "intercom"))
        accepted = self.server.wait_for({"event": "accepted"}, 10)
        self.assertEqual(accepted["format"] & (accepted["format"] - 1), 0,
                         "ACCEPT must name exactly one format")
        self.server.wait_for({"event": "ringing"}, 10)
        self.engine.cmd("answer %d" % ring["call"])
        self.server.wait_for({"event": "answered"}, 10)
        up = self.engine.wait_for(state_is(ring["call"], ACTIVE | COMPLETE,
                                           RINGING), 10)
        self.assertEqual(up["format"], accepted["format"])
        self.server.send("send_dtmf", digits="5")
        self.server.send("hangup")
        self.engine.wait_for(state_is(ring["call"], lacks=ACTIVE), 10)

    def test_caller_gives_up_while_ringing(self):
        self.start()
        ring = self.ring_in()
        self.server.send("hangup")
        self.engine.wait_for(state_is(ring["call"], lacks=ACTIVE), 10)

    def test_incoming_codec_negotiation(self):
        cases = [(0x2, 0x2), (0x2 | 0x4, None), (0x100, 0)]
        for offered, agreed in cases:
            with self.subTest(offered=offered):
                self.start()
                self.server.send("call", to="alice", number="1001",
                                 format=offered & -offered, capability=offered)
                if agreed == 0:
                    rejected = self.server.wait_for({"event": "rejected"}, 10)
                    self.assertEqual(rejected["code"], 58)
                else:
                    accepted = self.server.wait_for({"event": "accepted"}, 10)
                    fmt = accepted["format"]
                    self.assertTrue(fmt & offered and not fmt & (fmt - 1),
                                    "ACCEPT names one offered format: %s" %
                                    accepted)
                    if agreed:
                        self.assertEqual(fmt, agreed)
                self.stop_processes()

    def test_incoming_rejected_when_no_appearance_is_free(self):
        self.start(calls=1)
        self.ring_in()
        self.server.send("call", to="alice", number="1002", name="Second",
                         num="2002")
        rejected = self.server.wait_for({"event": "rejected"}, 10)
        self.assertIsNotNone(rejected["code"])
        self.engine.wait_for(text_with("no free call appearance"), 5)

    def test_engine_rejects_ringing_call(self):
        self.start()
        self.ring_in()
        self.engine.cmd("reject")
        self.server.wait_for(lambda e: e.get("event") in ("rejected",
                                                           "hangup"), 10)


if __name__ == "__main__":
    unittest.main()
