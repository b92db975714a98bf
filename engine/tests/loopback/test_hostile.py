"""The engine on a hostile network: servers and callers that try to hang,
hijack, flood or abuse it. Raw frames from loopback addresses; every flood
is bounded in count and time."""

import time
import unittest

from loophelp import (ACTIVE, OUTGOING, RINGING, LoopbackCase, state_is,
                      text_with)
from rawpeer import RawPeer, iax, new_frame, poke_frame, w


class HostileServerTest(LoopbackCase):
    def raw(self, host="127.0.0.1"):
        peer = RawPeer(host)
        self.addCleanup(peer.close)
        return peer

    def test_endless_transfers_end_the_call_with_a_text(self):
        # A server that accepts every NEW and at once sends it elsewhere.
        server = self.raw()
        engine = self.cli()
        engine.cmd("call :@127.0.0.1:%d/100" % server.address[1])
        callers, ours, end = set(), 100, time.monotonic() + 20
        while time.monotonic() < end and not engine.find(
                text_with("not following"), take=False):
            got = server.receive(0.2)
            if not got or not iax(got[0], "NEW"):
                continue
            frame, sender = got
            if frame.scall in callers:
                continue  # a retransmission
            callers.add(frame.scall)
            ours += 1
            server.send(sender, w.encode_full(
                ours, frame.scall, 10, 0, 1, w.IAX, w.SUB["ACCEPT"],
                w.encode_ies([("FORMAT", 4)])))
            server.send(sender, w.encode_full(
                ours, frame.scall, 20, 1, 1, w.IAX, w.SUB["TRANSFER"],
                w.encode_ies([("CALLED_NUMBER", "1%d" % ours)])))
        engine.wait_for(text_with("not following"), 10)
        self.assertLessEqual(len(callers), 6, "redialled without a limit")
        engine.wait_for(state_is(0, lacks=ACTIVE), 10)
        # The engine still places calls afterwards.
        engine.cmd("call :@127.0.0.1:%d/200" % server.address[1])
        self.assertIsNotNone(server.wait_frame(lambda f: iax(f, "NEW"), 10))


    def answered_call(self, server, engine):
        """The engine calls the raw server, which answers; (sender, NEW)."""
        engine.cmd("call :@127.0.0.1:%d/100" % server.address[1])
        new = server.wait_frame(lambda f: iax(f, "NEW"), 10)
        self.assertIsNotNone(new, "no NEW")
        sender = ("127.0.0.1", engine.port)
        server.send(sender, w.encode_full(500, new.scall, 10, 0, 1, w.IAX,
                                          w.SUB["ACCEPT"],
                                          w.encode_ies([("FORMAT", 4)])))
        server.send(sender, w.encode_full(500, new.scall, 20, 1, 1, w.CONTROL,
                                          w.CTRL["ANSWER"]))
        engine.wait_for(state_is(0, ACTIVE | OUTGOING | 0x10), 10)
        return sender, new

    def test_forged_inval_and_hangup_leave_the_call_up(self):
        server = self.raw()
        engine = self.cli()
        sender, new = self.answered_call(server, engine)
        # Right address and destination, another source call number.
        for forged in (501, 1, 0x7FFF):
            server.send(sender, w.encode_full(forged, new.scall, 30, 0, 0,
                                              w.IAX, w.SUB["INVAL"]))
            server.send(sender, w.encode_full(
                forged, new.scall, 31, 2, 1, w.IAX, w.SUB["HANGUP"],
                w.encode_ies([("CAUSECODE", 16)])))
        engine.expect_none(state_is(0, lacks=ACTIVE), 1.5)
        # The real peer still ends it.
        server.send(sender, w.encode_full(500, new.scall, 40, 2, 1, w.IAX,
                                          w.SUB["HANGUP"],
                                          w.encode_ies([("CAUSECODE", 16)])))
        engine.wait_for(state_is(0, lacks=ACTIVE), 10)


if __name__ == "__main__":
    unittest.main()
