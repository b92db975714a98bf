"""Self-tests of the peer as a process: two peers call each other."""

import json
import os
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import iaxwire as w  # noqa: E402
from peerlib import HERE, JsonProcess, Peer  # noqa: E402


class PeerPairTest(unittest.TestCase):
    def setUp(self):
        self.server = Peer(["--user", "bob:pw", "--require-calltoken",
                            "--on-new", "ring"], name="server")
        self.caller = Peer(["--calltoken", "optional"], name="caller")

    def tearDown(self):
        self.caller.close()
        self.server.close()
        # Each peer checks the other's sequence numbers and timestamps.
        for peer in (self.caller, self.server):
            self.assertFalse(peer.all({"event": "violation"}), peer.name)

    def place(self, password="pw"):
        self.caller.send("call", to=self.server.address, number="200",
                         name="Carol", num="300", user="bob",
                         password=password, context="default")

    def test_call_with_token_auth_dtmf_and_hangup(self):
        self.place()
        self.server.wait_for({"event": "calltoken_sent"})
        self.caller.wait_for({"event": "calltoken_received"})
        new = self.server.wait_for({"event": "call_new"})
        self.assertEqual(new["ies"]["CALLED_NUMBER"], "200")
        self.assertEqual(new["ies"]["CALLING_NAME"], "Carol")
        self.server.wait_for({"event": "authrep", "ok": True})
        self.caller.wait_for({"event": "accepted", "format": 4})
        self.caller.wait_for({"event": "ringing"})
        self.server.send("answer")
        self.caller.wait_for({"event": "answered"})
        self.caller.send("ping")
        self.assertTrue(self.caller.wait_for({"event": "pong"})["echoed"])
        self.caller.send("send_dtmf", digits="1#")
        for digit in "1#":
            self.server.wait_for({"event": "dtmf", "digit": digit})
        self.caller.send("send_voice", frames=5)
        self.caller.wait_for({"event": "voice_sent", "frames": 5})
        self.server.send("hangup")
        self.caller.wait_for({"event": "hangup", "code": 16})
        end = self.server.wait_for({"event": "call_end"})
        self.assertEqual((end["rx_full"], end["rx_mini"], end["rx_bytes"]),
                         (1, 4, 800))
        self.assertEqual(end["rx_steps"], {"20": 4})

    def test_bad_password_is_rejected(self):
        self.place(password="wrong")
        self.server.wait_for({"event": "authrep", "ok": False})
        self.caller.wait_for({"event": "rejected", "code": 50})

    def test_dropped_and_duplicated_frames_are_recovered(self):
        # The server loses the first AUTHREP and sends RINGING twice.
        self.server.add_rule("drop", type="IAX", subclass="AUTHREP")
        self.server.add_rule("dup", type="CONTROL", subclass="RINGING")
        self.place()
        self.server.wait_for({"event": "fault", "action": "drop"})
        self.server.wait_for({"event": "authrep", "ok": True})
        self.caller.wait_for({"event": "ringing"})
        self.caller.wait_for({"event": "duplicate", "subclass": "RINGING"})
        self.assertEqual(len(self.caller.all({"event": "ringing"})), 1)

    def test_request_without_token_is_refused(self):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.settimeout(5)
        new = w.encode_full(77, 0, 3, 0, 0, w.IAX, w.SUB["NEW"],
                            w.encode_ies([("VERSION", 2)]))
        sock.sendto(new, ("127.0.0.1", self.server.port))
        reply = w.decode(sock.recv(4096))
        sock.close()
        self.assertEqual((reply.type, reply.subclass, reply.dcall),
                         (w.IAX, w.SUB["REJECT"], 77))
        self.server.wait_for({"event": "calltoken_missing"})

    def test_protocol_violations_are_reported(self):
        with Peer(["--guest", "--on-new", "accept"], name="checker") as peer:
            sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            to = ("127.0.0.1", peer.port)
            ies = w.encode_ies([("VERSION", 2), ("CALLED_NUMBER", "1"),
                                ("FORMAT", 4), ("CAPABILITY", 4)])
            sock.sendto(w.encode_full(40, 0, 100, 0, 0, w.IAX, w.SUB["NEW"],
                                      ies), to)
            lcall = peer.wait_for({"event": "call_new"})["call"]
            # Acknowledges 5 frames the peer never sent, then goes back in
            # time.
            sock.sendto(w.encode_full(40, lcall, 200, 1, 5, w.DTMF, ord("1")),
                        to)
            sock.sendto(w.encode_full(40, lcall, 150, 2, 0, w.DTMF, ord("2")),
                        to)
            sock.close()
            first = peer.wait_for({"event": "violation"})
            second = peer.wait_for({"event": "violation"})
            self.assertIn("never sent", first["what"])
            self.assertIn("went back", second["what"])

    def test_bad_command_reports_error(self):
        self.server.send_line("{not json")
        self.server.send("hangup", call=9)
        self.server.wait_for({"event": "error"})
        self.server.wait_for({"event": "error", "message": "no call 9"})
        self.assertTrue(json.dumps(self.server.events))


class RelayTest(unittest.TestCase):
    def test_call_through_lossy_duplicating_relay(self):
        with Peer(["--guest", "--on-new", "answer"], name="server") as server:
            relay = JsonProcess(
                [sys.executable, os.path.join(HERE, "relay.py"), "--target",
                 server.address, "--dup", "100", "--loss", "0",
                 "--duration", "30"], name="relay")
            with relay, Peer(name="caller") as caller:
                port = relay.wait_for({"event": "listening"})["port"]
                caller.send("call", to="127.0.0.1:%d" % port, number="1")
                caller.wait_for({"event": "answered"})
                caller.wait_for({"event": "duplicate"})
                caller.send("send_voice", frames=20)
                caller.wait_for({"event": "voice_sent"})
                caller.send("hangup")
                end = server.wait_for({"event": "call_end"})
                # Every voice frame arrives twice; the copy of the one full
                # frame is recognised by its sequence number and dropped.
                self.assertEqual((end["rx_full"], end["rx_mini"]), (1, 38))
                relay.send("quit")
                stats = relay.wait_for({"event": "stats"})
                self.assertEqual(stats["up"]["lost"], 0)
                self.assertEqual(stats["up"]["duplicated"],
                                 stats["up"]["received"])


    def test_loss_duplication_and_reordering_are_counted(self):
        target = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        target.bind(("127.0.0.1", 0))
        target.settimeout(2)
        relay = JsonProcess(
            [sys.executable, os.path.join(HERE, "relay.py"), "--target",
             "127.0.0.1:%d" % target.getsockname()[1], "--loss", "20",
             "--dup", "10", "--reorder", "10", "--jitter", "2", "--seed", "3",
             "--duration", "30"], name="relay")
        with relay:
            port = relay.wait_for({"event": "listening"})["port"]
            got = []

            def receive():
                try:
                    while True:
                        got.append(int.from_bytes(target.recv(16), "big"))
                except socket.timeout:
                    pass

            reader = threading.Thread(target=receive)
            reader.start()
            client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            for n in range(300):
                client.sendto(n.to_bytes(2, "big"), ("127.0.0.1", port))
                if n % 20 == 19:
                    time.sleep(0.005)  # a media-like pace, not a burst
            reader.join()
            relay.send("quit")
            up = relay.wait_for({"event": "stats"})["up"]
            client.close()
        target.close()
        self.assertEqual(up["received"], 300)
        self.assertEqual(up["sent"], len(got))
        self.assertEqual(len(got), 300 - up["lost"] + up["duplicated"])
        self.assertTrue(30 < up["lost"] < 90, up)
        self.assertTrue(up["duplicated"] > 0 and up["reordered"] > 0, up)
        self.assertEqual(len(set(got)), 300 - up["lost"])
        self.assertTrue(any(b < a for a, b in zip(got, got[1:])),
                        "nothing arrived out of order")


if __name__ == "__main__":
    unittest.main()
