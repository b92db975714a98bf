"""Wideband negotiation on the wire: the NEW and ACCEPT carry the 64-bit
CAPABILITY2/FORMAT2 beside the 32-bit IEs, the Speex wideband and Opus bits
live above bit 32, and a peer that knows only the 32-bit IEs still gets a
narrowband call."""

import os
import shutil
import tempfile
import time
import unittest

from loophelp import ACTIVE, COMPLETE, LoopbackCase, state_is
from test_capture import Capture, can_capture, decode, number

# Interface values (iaxc.h) and the wire bits they stand for.
G722, SPEEX16, OPUS = 0x1000, 0x20000000, 0x40000000
W_G722, W_SPEEX16, W_OPUS = 1 << 12, 1 << 33, 1 << 34
ULAW, GSM = 0x4, 0x2
WIDE_IFACE = {G722: W_G722, SPEEX16: W_SPEEX16, OPUS: W_OPUS}
ALLOWED = ULAW | GSM | G722 | SPEEX16 | OPUS
# Bits 33 and 34 are above 32: only the 64-bit IEs can carry them.
PEER_FORMATS = ULAW | GSM | W_G722 | W_SPEEX16 | W_OPUS


class WidebandNegotiationTest(LoopbackCase):
    def test_engine_offers_wideband_in_the_64_bit_ies(self):
        for preferred, letter in ((OPUS, "f"), (G722, "O"), (SPEEX16, "L")):
            with self.subTest(preferred=hex(preferred)):
                server = self.peer("--guest", "--formats", hex(PEER_FORMATS))
                engine = self.cli("--formats", "%d,%d" % (preferred, ALLOWED))
                engine.cmd("call :@%s/200" % server.address)
                new = server.wait_for({"event": "call_new"}, 10)["ies"]
                wire = WIDE_IFACE[preferred]
                self.assertEqual(new["FORMAT2"], wire)
                self.assertEqual(new["FORMAT"], wire & 0xFFFFFFFF)
                self.assertEqual(new["CAPABILITY2"] & PEER_FORMATS,
                                 PEER_FORMATS)
                self.assertEqual(new["CAPABILITY"],
                                 new["CAPABILITY2"] & 0xFFFFFFFF)
                prefs = new["CODEC_PREFS"]
                self.assertEqual(prefs[0], letter)
                self.assertTrue(set("fOLDC") <= set(prefs), prefs)
                accepted = server.wait_for({"event": "accepted"}, 10)
                self.assertEqual(accepted["format"], wire)
                server.send("answer")
                up = engine.wait_for(state_is(0, ACTIVE | COMPLETE), 10)
                self.assertEqual(up["format"], preferred)
                # Voice goes out with the wire bit as its subclass.
                start = server.wait_for({"event": "voice_start"}, 10)
                self.assertEqual(start["format"], wire)
                self.stop_processes()

    def test_incoming_calls_prefer_the_64_bit_ies(self):
        # (what the peer sends, what the engine must accept)
        cases = [
            ({"format": W_OPUS, "capability": PEER_FORMATS}, OPUS, W_OPUS),
            ({"format": W_G722, "capability": W_G722 | ULAW}, G722, W_G722),
            # Only 32-bit IEs: Opus cannot even be named; narrowband it is.
            ({"format": ULAW, "capability": ULAW | GSM | W_G722 | W_OPUS,
              "ies32": True}, ULAW, ULAW),
        ]
        for offer, iface, wire in cases:
            with self.subTest(offer=offer):
                engine = self.cli("--formats", "%d,%d" % (OPUS, ALLOWED),
                                  "--answer", "100", "--accept-direct")
                server = self.peer()
                server.send("call", to="127.0.0.1:%d" % engine.port,
                            number="100", **offer)
                accepted = server.wait_for({"event": "accepted"}, 10)
                self.assertEqual(accepted["format"], wire)
                up = engine.wait_for(state_is(has=ACTIVE | COMPLETE), 15)
                self.assertEqual(up["format"], iface)
                self.stop_processes()

    @unittest.skipIf(can_capture() is not None, can_capture())
    def test_tshark_reads_the_64_bit_ies_of_the_new(self):
        server = self.peer("--guest", "--formats", hex(PEER_FORMATS))
        workdir = tempfile.mkdtemp(prefix="kalvane-wb-capture-")
        self.addCleanup(shutil.rmtree, workdir, True)
        path = os.path.join(workdir, "new.pcapng")
        capture = Capture(server.port, path)
        try:
            engine = self.cli("--formats", "%d,%d" % (OPUS, ALLOWED))
            engine.cmd("call :@%s/200" % server.address)
            server.wait_for({"event": "accepted"}, 10)
            time.sleep(0.5)  # let the last datagrams reach the capture
        finally:
            capture.stop()
        rows = decode(path, server.port, ["iax2.iax.capability2",
                                          "iax2.iax.format2",
                                          "iax2.iax.codecprefs"])
        news = [r for r in rows if number(r["udp.srcport"]) != server.port
                and number(r["iax2.type"]) == 6
                and number(r["iax2.iax.subclass"]) == 1]
        self.assertTrue(news, "no NEW decoded in %s" % rows)
        for r in news:
            cap2 = number(r["iax2.iax.capability2"])
            self.assertIsNotNone(cap2, "NEW without CAPABILITY2")
            self.assertEqual(cap2 & PEER_FORMATS, PEER_FORMATS, hex(cap2))
            self.assertEqual(number(r["iax2.iax.format2"]), W_OPUS)
            self.assertEqual(number(r["iax2.iax.capability"]),
                             cap2 & 0xFFFFFFFF)
            self.assertTrue(r["iax2.iax.codecprefs"][0].startswith("f"))


if __name__ == "__main__":
    unittest.main()
