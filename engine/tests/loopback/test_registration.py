"""Registration of the engine with the test peer as registrar."""

import re
import time
import unittest

from loophelp import LoopbackCase, text_with
from peerlib import WAIT_SCALE

ACK = {"event": "registration", "result": "ack"}


class RegistrationTest(LoopbackCase):
    def registrar(self, *args):
        return self.peer("--user", "alice:s3cret", *args)

    def register(self, peer, secret="s3cret", *args):
        return self.cli("--register",
                        "alice:%s@%s" % (secret, peer.address), *args)

    def test_token_and_md5(self):
        peer = self.registrar("--require-calltoken")
        cli = self.register(peer)
        cli.wait_for(ACK, 15)
        peer.wait_for({"event": "calltoken_sent", "request": "REGREQ"})
        peer.wait_for({"event": "calltoken_ok", "request": "REGREQ"})
        peer.wait_for({"event": "regauth", "ok": True, "method": "md5"})
        reg = peer.wait_for({"event": "registered", "user": "alice"})
        self.assertEqual(reg["auth"], "md5")
        self.assertIsNotNone(reg["requested"], "REGREQ carried no REFRESH")
        requests = peer.all({"event": "frame", "subclass": "REGREQ"})
        self.assertGreaterEqual(len(requests), 3, requests)
        first, answer = requests[0], requests[-1]
        self.assertEqual(first["ies"].get("CALLTOKEN"), "",
                         "the first REGREQ must offer an empty call token")
        self.assertEqual(first["ies"].get("USERNAME"), "alice")
        self.assertRegex(answer["ies"].get("MD5_RESULT", ""),
                         r"^[0-9a-f]{32}$")
        self.assertTrue(all("PASSWORD" not in r["ies"] for r in requests),
                        "the password went out in clear")
        # The token round trip repeats the request from the same call.
        self.assertEqual(len({r["scall"] for r in requests}), 1)
        cli.wait_for(text_with("Registered", "alice"))

    def test_server_without_call_tokens(self):
        peer = self.registrar("--calltoken", "ignore")
        cli = self.register(peer)
        cli.wait_for(ACK, 15)
        peer.wait_for({"event": "registered", "auth": "md5"})

    def test_wrong_password_is_rejected_without_showing_it(self):
        peer = self.registrar()
        cli = self.register(peer, "wrongpass")
        cli.wait_for({"event": "registration", "result": "rej"}, 15)
        peer.wait_for({"event": "reg_rejected", "user": "alice"})
        text = cli.wait_for(
            lambda e: e.get("event") == "text" and "alice" in e["message"])
        self.assertIn(peer.address, text["message"])
        for event in cli.events:
            self.assertNotIn("wrongpass", str(event))
        cli.expect_none(ACK, 1.0)

    def test_server_down_retries_and_times_out(self):
        peer = self.registrar()
        peer.send("down")
        peer.wait_for({"event": "down"})
        cli = self.register(peer)
        cli.wait_for({"event": "registration", "result": "timeout"}, 45)
        cli.wait_for(text_with("alice", "timed out"))
        seen = peer.all({"event": "ignored", "subclass": "REGREQ"})
        self.assertTrue(any(f["retrans"] for f in seen),
                        "the REGREQ was never retransmitted: %s" % seen)
        # After the timeout the engine tries again, with a new transaction.
        first = seen[0]["scall"]
        peer.wait_for(lambda e: e.get("event") == "ignored" and
                      e.get("subclass") == "REGREQ" and
                      e.get("scall") != first, 40)

    def test_server_restart_leads_to_registration_again(self):
        peer = self.registrar("--refresh", "2")
        cli = self.register(peer)
        cli.wait_for(ACK, 15)
        peer.send("restart")
        peer.send("down")
        cli.wait_for({"event": "registration", "result": "timeout"}, 45)
        peer.send("up")
        cli.wait_for(ACK, 45)
        again = peer.wait_for({"event": "registered", "user": "alice"}, 5)
        self.assertEqual(again["count"], 1, "the restarted server has "
                         "forgotten the old registration")

    def test_plaintext_only_server_works_with_a_warning(self):
        peer = self.registrar("--plaintext")
        cli = self.register(peer)
        cli.wait_for(ACK, 15)
        peer.wait_for({"event": "regauth", "ok": True, "method": "plaintext"})
        warning = cli.wait_for(text_with("plaintext"))
        self.assertNotEqual(warning["kind"], "status")
        self.assertNotIn("s3cret", warning["message"])

    def test_refresh_below_ten_seconds_counts_as_ten_and_is_told_once(self):
        peer = self.registrar("--refresh", "1")
        cli = self.register(peer)
        peer.wait_for({"event": "registered", "count": 1}, 10)
        cli.wait_for(text_with("renewing every 7.5 s"), 10)
        # Not the 0.75 s the grant would mean: nothing new for five seconds.
        peer.expect_none({"event": "registered", "count": 2}, 5)
        peer.wait_for({"event": "registered", "count": 2}, 20)
        self.assertEqual(len(cli.all(text_with("renewing every 7.5 s"))), 1)

    def test_refresh_before_expiry_with_new_call_numbers(self):
        peer = self.registrar("--refresh", "10")
        cli = self.register(peer)
        for count in (1, 2, 3):
            peer.wait_for({"event": "registered", "count": count}, 20)
            cli.wait_for(ACK, 10)
        self.assertFalse(peer.all({"event": "expired"}),
                         "the engine let its registration lapse")
        first = [f["scall"] for f in peer.all(
            {"event": "frame", "subclass": "REGREQ", "dcall": 0})
            if f["ies"].get("CALLTOKEN") == ""]
        self.assertEqual(len(first), len(set(first)),
                         "a REGREQ transaction reused a call number")

    def test_expired_token_is_retried_at_once_then_reported(self):
        # Every token is too old by the time it comes back: the engine asks
        # for a fresh one at once (not at the next refresh), and stops after
        # that one more try.
        peer = self.registrar("--require-calltoken", "--token-lifetime", "0")
        cli = self.register(peer)
        started = time.monotonic()
        for _ in range(2):
            peer.wait_for({"event": "calltoken_sent", "request": "REGREQ"}, 10)
            peer.wait_for({"event": "calltoken_bad", "request": "REGREQ",
                           "why": "expired"}, 10)
        self.assertLess(time.monotonic() - started, 2.0 * WAIT_SCALE,
                        "the fresh token was not asked for at once")
        cli.wait_for({"event": "registration", "result": "rej"}, 5)
        peer.expect_none({"event": "calltoken_sent", "request": "REGREQ"}, 2)

    def test_expired_token_of_a_call_is_retried_at_once(self):
        peer = self.registrar("--require-calltoken", "--token-lifetime", "0")
        cli = self.cli()
        cli.cmd("call alice:s3cret@%s/200" % peer.address)
        for _ in range(2):
            peer.wait_for({"event": "calltoken_bad", "request": "NEW",
                           "why": "expired"}, 10)
        cli.wait_for(lambda e: e.get("event") == "state" and
                     e["call"] == 0 and not e["state"] & 0x02, 10)
        time.sleep(1.0)  # room for a third NEW, which must not come
        self.assertEqual(len(peer.all({"event": "calltoken_sent",
                                       "request": "NEW"})), 2)

    def test_registrar_calling_in_answers_the_call_token_and_rings(self):
        # As a server calls a registered phone: NEW with an empty token, the
        # phone's CALLTOKEN, the NEW again with it.
        peer = self.registrar("--require-calltoken")
        cli = self.register(peer)
        cli.wait_for(ACK, 15)
        peer.send("call", to="alice", number="alice", name="Front Desk",
                  num="2001")
        peer.wait_for({"event": "calltoken_received"}, 10)
        news = [f for f in peer.all({"event": "frame", "dir": "in"})
                if f["subclass"] == "CALLTOKEN"]
        self.assertEqual(len(news), 1, news)
        ringing = cli.wait_for(lambda e: e.get("event") == "state" and
                               e["state"] & 0x08 and not e["state"] & 0x04,
                               10)
        self.assertEqual(ringing["remote_name"], "Front Desk")
        peer.wait_for({"event": "accepted"}, 10)

    def test_ipv6_registration_and_call(self):
        peer = self.peer("--user", "alice:s3cret",
                         "--require-calltoken", "--on-new", "answer",
                         host="::1")
        cli = self.cli("--register", "alice:s3cret@" + peer.address)
        cli.wait_for(ACK, 15)
        reg = peer.wait_for({"event": "registered"})
        self.assertTrue(reg["addr"].startswith("::1:"), reg)
        cli.cmd("call alice:s3cret@%s/200" % peer.address)
        cli.wait_for(lambda e: e.get("event") == "state" and
                     e["state"] & 0x10, 15)
        cli.cmd("hangup")
        peer.wait_for({"event": "hangup"}, 10)

    def test_unregister_releases(self):
        peer = self.registrar()
        cli = self.register(peer)
        reg_id = cli.wait_for({"event": "register_sent"})["id"]
        cli.wait_for(ACK, 15)
        cli.cmd("unregister %d" % reg_id)
        peer.wait_for({"event": "unregistered", "user": "alice"}, 15)
        release = peer.all({"event": "frame", "subclass": "REGREL"})
        self.assertTrue(release)
        self.assertTrue(any(re.match(r"^[0-9a-f]{32}$",
                                     f["ies"].get("MD5_RESULT", ""))
                            for f in release), release)


if __name__ == "__main__":
    unittest.main()
