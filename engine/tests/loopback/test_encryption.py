"""Encrypted calls (AES-128) and the password rules, on the wire: the engine
against the test peer, two engines against each other, and loopback
captures that tshark decodes and that the test decrypts with the call's key."""

import os
import shutil
import tempfile
import time
import unittest

from loophelp import (ACTIVE, COMPLETE, OUTGOING, RINGING, LoopbackCase,
                      frames_above, read_samples, state_is, text_with,
                      write_tone)
from test_capture import Capture, can_capture, decode, number

import iaxcrypt
import iaxwire as w
from peerlib import WAIT_SCALE

ENCRYPTED = 0x100
IAX, VOICE = 6, 2
NEW, HANGUP, AUTHREQ, QUELCH = 1, 5, 8, 0x1C
PASSWORD_IE = 7
# A 20 ms frame of A's tone as B plays it is near RMS 1100 (A's level control
# takes the tone down); silence and the fades around a gap stay far under.
HEARD, HEARD_FRAMES = 300, 50
# Beside the shared fields: where each datagram goes and its raw octets.
EXTRA = ["udp.dstport", "udp.payload", "iax2.iax.auth.challenge",
         "iax2.iax.password"]


def capture_rows(path, port):
    """The capture with each datagram's raw octets under "raw"."""
    rows = decode(path, port, EXTRA)
    for row in rows:
        row["raw"] = bytes.fromhex(row["udp.payload"][0].replace(":", "")) \
            if row["udp.payload"] else b""
    return rows


def is_negotiation(row):
    return iaxcrypt.is_clear_negotiation(row["raw"])


class CaptureMixin:
    def capture(self, port):
        workdir = tempfile.mkdtemp(prefix="kalvane-crypto-")
        self.addCleanup(shutil.rmtree, workdir, True)
        path = os.path.join(workdir, "call.pcapng")
        return Capture(port, path), path

    def after_authreq(self, rows):
        """The AUTHREQ's challenge and every datagram after it."""
        for i, row in enumerate(rows):
            frame = w.decode(row["raw"]) if len(row["raw"]) >= 4 else None
            if frame and frame.full and frame.type == IAX and \
                    frame.subclass == AUTHREQ:
                ies, _ = w.decode_ies(frame.payload)
                return ies.get("CHALLENGE", ""), rows[i + 1:]
        self.fail("no AUTHREQ in the capture")

    def check_sealed(self, rows, secret, port):
        """Nothing after the AUTHREQ is readable in the clear; with the key
        every datagram opens. Returns the decrypted full frames."""
        challenge, later = self.after_authreq(rows)
        self.assertTrue(later, "nothing after the AUTHREQ")
        key = iaxcrypt.call_key(challenge, secret)
        frames = []
        for row in later:
            if is_negotiation(row):
                continue  # a repeated NEW or AUTHREQ
            for field in ("iax2.iax.auth.md5", "iax2.iax.password",
                          "iax2.iax.called_number",
                          "iax2.iax.auth.challenge"):
                self.assertFalse(row[field], "tshark reads %s in the clear "
                                 "after the AUTHREQ: %s" % (field, row))
            plain = iaxcrypt.open_frame(key, row["raw"])
            frame = w.decode(plain)
            frame.to_peer = number(row["udp.dstport"]) == port
            if frame.full:
                self.assertIn(frame.type, range(1, 13), frame)
            frames.append(frame)
        return frames


@unittest.skipIf(can_capture() is not None, can_capture())
class EngineAgainstPeerTest(LoopbackCase, CaptureMixin):
    def start(self, *peer_args, security=None):
        self.server = self.peer("--user", "alice:s3cret", *peer_args)
        args = ["--callerid", "Alice,1001"]
        if security:
            args += ["--security", "alice:@%s %s" % (self.server.address,
                                                     security)]
        self.engine = self.cli(*args)
        self.dial = "alice:s3cret@%s/200" % self.server.address

    def test_encrypted_call_carries_dtmf_hold_voice_and_hangup(self):
        self.start("--encryption", "offer")
        capture, path = self.capture(self.server.port)
        try:
            self.engine.cmd("call " + self.dial)
            self.server.wait_for({"event": "encrypted"}, 10)
            self.server.wait_for({"event": "authrep", "ok": True}, 10)
            self.server.wait_for({"event": "accepted"}, 10)
            self.server.send("answer")
            up = self.engine.wait_for(state_is(0, ACTIVE | COMPLETE), 10)
            self.assertTrue(up["state"] & ENCRYPTED, up)
            self.server.send("send_voice", tone=440, frames=25)
            self.engine.cmd("dtmf 5")
            self.server.wait_for({"event": "dtmf", "digit": "5"}, 10)
            self.engine.cmd("hold 0")
            self.server.wait_for({"event": "quelch"}, 10)
            self.engine.cmd("unhold 0")
            self.server.wait_for({"event": "unquelch"}, 10)
            self.server.wait_for({"event": "voice_sent"}, 15)
            self.server.send("stats")
            stats = self.server.wait_for({"event": "voice_stats"}, 10)
            self.engine.cmd("hangup")
            self.server.wait_for({"event": "hangup", "code": 16}, 10)
            time.sleep(0.5)
        finally:
            capture.stop()
        self.assertFalse([e for e in self.server.events
                          if e.get("event") == "undecryptable"])
        self.assertFalse([e for e in self.engine.events
                          if "decrypt" in e.get("message", "")])
        frames = self.check_sealed(capture_rows(path, self.server.port),
                                   "s3cret", self.server.port)
        minis = [f for f in frames if not f.full]
        self.assertTrue([f for f in minis if not f.to_peer],
                        "no encrypted mini frame from the peer")
        subclasses = {(f.type, f.subclass) for f in frames if f.full}
        for wanted in ((IAX, HANGUP), (IAX, QUELCH), (w.DTMF, ord("5"))):
            self.assertIn(wanted, subclasses)
        self.assertGreater(stats["rx_mini"], 0, "no voice from the engine")

    def test_required_and_a_peer_that_does_not_encrypt(self):
        self.start("--encryption", "off", security="required")
        capture, path = self.capture(self.server.port)
        try:
            self.engine.cmd("call " + self.dial)
            refused = self.engine.wait_for(text_with("requires encryption"),
                                           10)
            self.engine.wait_for(state_is(0, lacks=ACTIVE), 10)
            self.server.wait_for({"event": "call_end"}, 10)
            time.sleep(0.5)
        finally:
            capture.stop()
        self.assertIn("refused", refused["message"])
        rows = capture_rows(path, self.server.port)
        self.assertTrue(rows)
        for row in rows:
            self.assertNotIn("3", row["iax2.packet_type"],
                             "a mini frame crossed: %s" % row)
            self.assertNotEqual(number(row["iax2.type"]), VOICE, row)

    def test_server_that_requires_encryption_is_named(self):
        self.start("--encryption", "force", security="off")
        self.engine.cmd("call " + self.dial)
        self.server.wait_for({"event": "reject_sent"}, 10)
        message = self.engine.wait_for(text_with("requires encryption"), 10)
        self.assertIn("server", message["message"])

    def test_plaintext_server_and_the_never_send_setting(self):
        for setting, works in (("offered,noplain", False), ("off", True)):
            with self.subTest(setting=setting):
                self.start("--plaintext", security=setting)
                capture, path = self.capture(self.server.port)
                try:
                    self.engine.cmd("register alice:s3cret@" +
                                    self.server.address)
                    reg = self.engine.wait_for({"event": "registration"}, 15)
                    self.engine.cmd("call " + self.dial)
                    if works:
                        self.server.wait_for({"event": "accepted"}, 10)
                        self.engine.wait_for(state_is(0, ACTIVE | OUTGOING |
                                                      RINGING), 10)
                    else:
                        self.engine.wait_for(text_with("Call to",
                                                       "in the clear"), 10)
                        self.engine.wait_for(state_is(0, lacks=ACTIVE), 10)
                    time.sleep(0.5)
                finally:
                    capture.stop()
                rows = capture_rows(path, self.server.port)
                has_password = any(str(PASSWORD_IE) in r["iax2.ie_id"] or
                                   r["iax2.iax.password"] for r in rows)
                self.assertEqual(has_password, works, setting)
                self.assertEqual(reg["result"], "ack" if works else "rej")
                self.assertEqual(reg["plaintext"], 1 if works else 0)
                warnings = [e for e in self.engine.events
                            if "sent unprotected" in e.get("message", "")]
                self.assertEqual(len(warnings), 1 if works else 0, warnings)
                self.stop_processes()


@unittest.skipIf(can_capture() is not None, can_capture())
class TwoEnginesEncryptedTest(LoopbackCase, CaptureMixin):
    def test_two_engines_call_each_other_encrypted(self):
        workdir = tempfile.mkdtemp(prefix="kalvane-crypto-voice-")
        self.addCleanup(shutil.rmtree, workdir, True)
        mic = os.path.join(workdir, "mic.raw")
        heard = os.path.join(workdir, "heard.raw")
        write_tone(mic, 30.0)
        a = self.cli("--audio", "file", "--audio-in", mic, name="engine-a")
        # B challenges calls from A's address with the shared secret.
        b = self.cli("--answer", "100", "--accept-direct", "--audio", "file",
                     "--audio-out", heard, "--security",
                     "anna:secret@127.0.0.1:%d offered" % a.port,
                     name="engine-b")
        capture, path = self.capture(b.port)
        try:
            a.cmd("call anna:secret@127.0.0.1:%d/102" % b.port)
            up_a = a.wait_for(state_is(0, ACTIVE | OUTGOING | COMPLETE), 15)
            up_b = b.wait_for(state_is(has=ACTIVE | COMPLETE, lacks=OUTGOING),
                              15)
            self.assertTrue(up_a["state"] & ENCRYPTED, up_a)
            self.assertTrue(up_b["state"] & ENCRYPTED, up_b)
            # A's tone reaches B's speaker through the encrypted call, for a
            # second of frames: a level over the whole file would count the
            # silence before the answer and after the hold against it.
            deadline = time.monotonic() + 20 * WAIT_SCALE
            while time.monotonic() < deadline and \
                    frames_above(read_samples(heard), HEARD) < HEARD_FRAMES:
                time.sleep(0.2)
            # Sequenced frames: B ends the call only after the DTMF and
            # the hold before the HANGUP have arrived.
            a.cmd("dtmf 7")
            a.cmd("hold 0")
            a.cmd("hangup")
            a.wait_for(state_is(0, lacks=ACTIVE), 10)
            b.wait_for(state_is(up_b["call"], lacks=ACTIVE), 10)
            time.sleep(0.5)
        finally:
            capture.stop()
        frames = self.check_sealed(capture_rows(path, b.port), "secret",
                                   b.port)
        to_b = {(f.type, f.subclass) for f in frames if f.full and f.to_peer}
        for wanted in ((w.DTMF, ord("7")), (IAX, QUELCH), (IAX, HANGUP)):
            self.assertIn(wanted, to_b)
        self.assertTrue([f for f in frames if not f.full and f.to_peer],
                        "no encrypted mini frame from A")
        b.close()
        self.assertGreaterEqual(frames_above(read_samples(heard), HEARD), HEARD_FRAMES,
                                "B played under a second of A's tone")


if __name__ == "__main__":
    unittest.main()
