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


    def test_bare_acks_to_regreq_and_new_end_in_a_timeout(self):
        # A server that acknowledges every request and answers none.
        server = self.raw()
        engine = self.cli("--register", "alice:pw@127.0.0.1:%d" %
                          server.address[1])
        engine.cmd("call :@127.0.0.1:%d/100" % server.address[1])
        sender = ("127.0.0.1", engine.port)
        requests, end = {}, time.monotonic() + 30
        while time.monotonic() < end and not (
                engine.find({"event": "registration", "result": "timeout"},
                            take=False) and
                engine.find(state_is(0, lacks=ACTIVE), take=False)):
            got = self.raw_receive(server)
            if not got or not (iax(got, "REGREQ") or iax(got, "NEW")):
                continue
            requests.setdefault(got.scall, []).append(got)
            server.send(sender, w.encode_full(
                1000 + got.scall % 1000, got.scall, got.ts, 0,
                (got.oseq + 1) % 256, w.IAX, w.SUB["ACK"]))
        engine.wait_for({"event": "registration", "result": "timeout"}, 1)
        engine.wait_for(text_with("Registration", "acknowledged the request "
                                  "but never answered"), 1)
        engine.wait_for(text_with("Call to", "acknowledged it but never "
                                  "answered"), 1)
        engine.wait_for(state_is(0, lacks=ACTIVE), 1)
        # Each request went again, as after a loss, before giving up.
        for sent in requests.values():
            self.assertGreater(len(sent), 1, "no retry after the bare ACK")
            self.assertTrue(all(f.retrans for f in sent[1:]))

    @staticmethod
    def raw_receive(server):
        got = server.receive(0.2)
        return got[0] if got else None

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



def rings(event):
    return state_is(has=ACTIVE | RINGING, lacks=OUTGOING)(event)


class HostileCallerTest(LoopbackCase):
    """Unsolicited NEWs from addresses that are no server of ours."""

    def raw(self, host):
        peer = RawPeer(host)
        self.addCleanup(peer.close)
        return peer

    def test_a_forged_new_draws_one_small_reply_and_never_rings(self):
        for direct, answer in ((False, "REJECT"), (True, "CALLTOKEN")):
            with self.subTest(accept_direct=direct):
                engine = self.cli(*(["--accept-direct"] if direct else []))
                attacker = self.raw("127.0.0.5")
                to = ("127.0.0.1", engine.port)
                request = new_frame(0x1234)
                attacker.send(to, request)
                # Then long enough for any retransmission to show.
                replies = attacker.collect_at_least(1, 10, then=3.0)
                self.assertEqual([w.IAX_SUBCLASSES.get(f.subclass)
                                  for f in replies], [answer])
                self.assertEqual(replies[0].dcall, 0x1234)
                self.assertFalse(engine.find(rings), "a forged NEW rang")
                if direct:
                    # Whoever really receives at that address gets through.
                    token = w.decode_ies(replies[0].payload)[0]["CALLTOKEN"]
                    attacker.send(to, new_frame(0x1234, ts=9,
                                                token=token.encode("latin-1")))
                    engine.wait_for(rings, 10)
                    self.assertIsNotNone(attacker.wait_frame(
                        lambda f: iax(f, "ACCEPT"), 10))
                else:
                    engine.wait_for(text_with("Refused a call from"), 10)
                self.stop_processes()

    def test_refusals_tell_once_per_address_per_minute(self):
        engine = self.cli()
        to = ("127.0.0.1", engine.port)
        callers = [self.raw("127.0.0.%d" % n) for n in (6, 7)]
        for round_ in range(5):
            for n, caller in enumerate(callers):
                caller.send(to, new_frame(0x100 + 10 * n + round_))
        for caller in callers:
            self.assertEqual(len(caller.collect_at_least(5, 10, then=0.5)), 5)
        time.sleep(1.0)  # the texts of the last NEWs arrive
        told = engine.all(text_with("Refused a call from"))
        self.assertEqual(sorted(t["message"].split(":")[0] for t in told),
                         ["Refused a call from 127.0.0.6",
                          "Refused a call from 127.0.0.7"])

    def test_a_new_flood_leaves_the_engine_answering(self):
        engine = self.cli()
        to = ("127.0.0.1", engine.port)
        flooders = [self.raw("127.0.0.5") for _ in range(8)]
        sent, start = 0, time.monotonic()
        junk = [b"\x80", b"\x00\x00\x00", b"\xff" * 40,
                w.encode_full(77, 4321, 0, 0, 0, w.IAX, w.SUB["HANGUP"])]
        # 6,000 NEWs and 2,000 junk datagrams, paced at about 2,000/s.
        for i in range(6000):
            flooders[i % 8].send(to, new_frame(2 + i % 30000, num=str(i)))
            if i % 3 == 0:
                flooders[i % 8].send(to, junk[i % len(junk)])
            sent += 1
            if i % 200 == 199:
                time.sleep(max(0, start + sent / 2000.0 - time.monotonic()))
        spent = time.monotonic() - start
        # The engine answers a POKE from elsewhere.
        monitor = self.raw("127.0.0.1")
        poked = time.monotonic()
        monitor.send(to, poke_frame(0x2222))
        pong = monitor.wait_frame(lambda f: iax(f, "PONG"), 20)
        self.assertIsNotNone(pong, "no PONG after the flood")
        print("POKE answered %.0f ms after the flood" %
              (1000 * (time.monotonic() - poked)))
        replies = sum(len(f.collect(0.5)) for f in flooders)  # the rest queued
        # One burst and the per-source rate, with room for slow machines.
        self.assertLessEqual(replies, 40 + 20 * (spent + 25))
        self.assertFalse(engine.find(rings), "the flood rang")
        told = engine.all(text_with("Refused a call from"))
        self.assertLessEqual(len(told), 1)
        engine.cmd("call :@127.0.0.1:%d/300" % monitor.address[1])
        self.assertIsNotNone(monitor.wait_frame(lambda f: iax(f, "NEW"), 20))



class ForgedRegistrarCallTest(LoopbackCase):
    """A NEW with the registrar's source address is as easily forged as any
    other: it too must prove with a call token that its sender receives
    there before anything rings."""

    def registered_raw(self):
        """The engine registered with a raw registrar: (engine, registrar)."""
        registrar = RawPeer("127.0.0.1")
        self.addCleanup(registrar.close)
        engine = self.cli("--register", "alice:@127.0.0.1:%d" %
                          registrar.address[1])
        req = registrar.wait_frame(lambda f: iax(f, "REGREQ"), 10)
        self.assertIsNotNone(req, "no REGREQ")
        registrar.send(("127.0.0.1", engine.port), w.encode_full(
            100, req.scall, 5, 0, 1, w.IAX, w.SUB["REGACK"],
            w.encode_ies([("USERNAME", "alice"), ("REFRESH", 60)])))
        engine.wait_for({"event": "registration", "result": "ack"}, 10)
        return engine, registrar

    def test_forged_news_from_the_registrar_never_ring(self):
        engine, registrar = self.registered_raw()
        to = ("127.0.0.1", engine.port)
        guessed = b"%d?%s" % (int(time.time()), b"0" * 40)
        # Blind: these replies are never read for a token.
        forged = [new_frame(0x300 + n, token=token)
                  for n, token in enumerate((b"", guessed, b"1?x" * 20))]
        forged.append(w.encode_full(
            0x310, 0, 3, 0, 0, w.IAX, w.SUB["NEW"], w.encode_ies(
                [("VERSION", 2), ("CALLED_NUMBER", "100"),
                 ("CALLING_NAME", "No token"), ("FORMAT", 4),
                 ("CAPABILITY", 4)])))
        for _ in range(3):
            for frame in forged:
                registrar.send(to, frame)
        engine.expect_none(rings, 3.0)
        replies = [w.IAX_SUBCLASSES.get(f.subclass)
                   for f in registrar.collect(0.5) if f.full and f.type == w.IAX]
        self.assertNotIn("ACCEPT", replies)
        self.assertIn("CALLTOKEN", replies)
        self.assertIn("REJECT", replies)

    def test_a_token_admits_one_call(self):
        engine, registrar = self.registered_raw()
        to = ("127.0.0.1", engine.port)
        registrar.send(to, new_frame(0x400))
        challenge = registrar.wait_frame(lambda f: iax(f, "CALLTOKEN"), 10)
        self.assertIsNotNone(challenge, "no CALLTOKEN")
        token = w.decode_ies(challenge.payload)[0]["CALLTOKEN"].encode(
            "latin-1")
        registrar.send(to, new_frame(0x400, ts=9, token=token))
        self.assertIsNotNone(registrar.wait_frame(
            lambda f: iax(f, "ACCEPT") and f.dcall == 0x400, 10))
        engine.wait_for(rings, 10)
        # The same NEW again from another call number: refused.
        registrar.send(to, new_frame(0x401, ts=9, token=token))
        refused = registrar.wait_frame(lambda f: f.full and f.dcall == 0x401,
                                       10)
        self.assertTrue(refused and iax(refused, "REJECT"), refused)
        engine.expect_none(lambda e: rings(e) and e.get("call") != 0, 1.5)


class SecretsTest(LoopbackCase):
    """Whatever happens to calls and registrations, no event carries a
    password: state, text, registration, netstat and level events alike."""

    SECRET = "S3cr/et@x"  # "/" and "@" as the dial string splits on them

    def test_no_event_carries_the_password(self):
        secrets = [self.SECRET, "Wr0ng/pw", "N0host-pw", "Pl41n"]
        server = self.peer("--user", "alice:" + self.SECRET)
        plain = self.peer("--user", "carol:Pl41n", "--plaintext")
        engine = self.cli("--levels", "--register",
                          "alice:%s@%s" % (self.SECRET, server.address),
                          "--register", "alice:Wr0ng/pw@%s" % server.address)
        engine.wait_for({"event": "registration", "result": "ack"}, 15)
        engine.wait_for({"event": "registration", "result": "rej"}, 15)
        engine.cmd("call alice:%s@%s/200" % (self.SECRET, server.address))
        server.wait_for({"event": "accepted"}, 10)
        server.send("answer")
        engine.wait_for(state_is(0, ACTIVE | 0x10), 10)
        engine.wait_for({"event": "netstat"}, 10)
        server.send("transfer", number="300")
        engine.wait_for(lambda e: state_is(0, ACTIVE | OUTGOING)(e) and
                        e["remote"] == "300", 10)
        engine.cmd("hangup")
        engine.wait_for(state_is(0, lacks=ACTIVE), 10)
        engine.cmd("call alice:Wr0ng/pw@%s/200" % server.address)
        server.wait_for({"event": "authrep", "ok": False}, 10)
        engine.wait_for(state_is(0, lacks=ACTIVE), 10)
        engine.cmd("call bob:N0host-pw@nosuch.invalid/1")
        engine.wait_for(text_with("host not found"), 20)
        engine.cmd("call carol:Pl41n@%s/200" % plain.address)
        engine.wait_for(text_with("plaintext"), 10)
        engine.cmd("hangup")
        engine.wait_for(state_is(0, lacks=ACTIVE), 10)
        kinds = {e.get("event") for e in engine.events}
        self.assertTrue({"state", "text", "registration", "netstat",
                         "levels"} <= kinds, kinds)
        for event in engine.events:
            line = repr(event)
            for secret in secrets:
                for piece in {secret} | set(secret.replace("@", "/").split("/")):
                    if len(piece) >= 3:
                        self.assertNotIn(piece, line, "password in an event")


if __name__ == "__main__":
    unittest.main()
