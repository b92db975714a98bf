"""Two engines in separate processes call each other peer to peer."""

import unittest

from loophelp import (ACTIVE, COMPLETE, OUTGOING, RINGING, LoopbackCase,
                      free_udp_port, state_is, text_with)


class TwoEnginesTest(LoopbackCase):
    def connect(self):
        port_b = free_udp_port()
        self.a = self.cli("--callerid", "Anna,101", name="engine-a")
        self.b = self.cli("--answer", "200", port=port_b, name="engine-b")
        self.a.cmd("call :@127.0.0.1:%d/102" % port_b)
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

    def test_hangup_by_callee(self):
        call_b = self.connect()
        self.b.cmd("hangup %d" % call_b)
        self.b.wait_for(state_is(call_b, lacks=ACTIVE), 10)
        self.a.wait_for(state_is(0, lacks=ACTIVE), 10)


if __name__ == "__main__":
    unittest.main()
