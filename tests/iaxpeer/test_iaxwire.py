"""Self-tests of the peer's wire code against byte layouts of RFC 5456."""

import hashlib
import unittest

import iaxwire as w


class FullFrameTest(unittest.TestCase):
    def test_header_layout(self):
        # F bit, source 0x1234, R bit, destination 0x0567, ts, seqnos,
        # type IAX, subclass NEW (RFC 5456 figure 5).
        data = w.encode_full(0x1234, 0x0567, 0x01020304, 7, 9, w.IAX,
                             w.SUB["NEW"], b"\x0b\x02\x00\x02", retrans=True)
        self.assertEqual(data.hex(), "9234856701020304070906010b020002")
        frame = w.decode(data)
        self.assertEqual((frame.scall, frame.dcall, frame.retrans, frame.ts,
                          frame.oseq, frame.iseq, frame.type, frame.subclass),
                         (0x1234, 0x0567, True, 0x01020304, 7, 9, w.IAX, 1))

    def test_subclass_coding(self):
        cases = [  # value, octet
            (0x04, 0x04), (0x40, 0x40), (0x80, 0x87), (0x100, 0x88),
            (0x200, 0x89), (0x400, 0x8A), (1 << 34, 0xA2)]
        for value, octet in cases:
            with self.subTest(value=value):
                self.assertEqual(w.compress_subclass(value), octet)
                self.assertEqual(w.uncompress_subclass(octet), value)
        self.assertEqual(w.uncompress_subclass(0xFF), -1)
        with self.assertRaises(ValueError):
            w.compress_subclass(0x180)

    def test_mini_frame(self):
        data = w.encode_mini(0x0123, 0x12345, b"\xff" * 3)
        self.assertEqual(data.hex(), "01232345ffffff")
        frame = w.decode(data)
        self.assertFalse(frame.full)
        self.assertEqual((frame.scall, frame.ts16, frame.payload),
                         (0x0123, 0x2345, b"\xff" * 3))

    def test_short_datagrams_are_errors(self):
        for data in (b"", b"\x80\x01", b"\x80\x01\x00\x00\x00"):
            with self.subTest(data=data), self.assertRaises(w.DecodeError):
                w.decode(data)


class InformationElementTest(unittest.TestCase):
    def test_encodings(self):
        cases = [
            (("VERSION", 2), "0b020002"),
            (("CALLED_NUMBER", "1234"), "010431323334"),
            (("FORMAT", 4), "090400000004"),
            (("REFRESH", 60), "1302003c"),
            (("AUTOANSWER", True), "1900"),
            (("CAUSECODE", 16), "2a0110"),
            (("FORMAT2", 0x400000000), "38090000000004" + "00000000"),
            (("CALLTOKEN", ""), "3600"),
            # APPARENT ADDR for IPv4 as in section 8.6.17: family 0x0200
            # (host order), port 0x11d9, address, 8 zero octets.
            (("APPARENT_ADDR", ("127.0.0.1", 4569)),
             "1210" + "0200" + "11d9" + "7f000001" + "00" * 8),
        ]
        for (name, value), expected in cases:
            with self.subTest(name=name):
                self.assertEqual(w.encode_ie(name, value).hex(), expected)
                values, _ = w.decode_ies(bytes.fromhex(expected))
                decoded = values[name]
                if name == "APPARENT_ADDR":
                    value = "127.0.0.1:4569"
                self.assertEqual(decoded, value)

    def test_ipv6_apparent_addr(self):
        raw = w.encode_addr("::1", 5000)
        self.assertEqual(len(raw), 28)
        self.assertEqual(w.decode_addr(raw), ("::1", 5000))

    def test_bad_blocks(self):
        cases = [
            "0104313233",  # length runs past the end
            "0b",          # header cut
            "0b0102",      # VERSION of one octet
            "380800000000000004",  # FORMAT2 without its 9 octets
        ]
        for hexdata in cases:
            with self.subTest(hexdata=hexdata):
                with self.assertRaises(w.DecodeError):
                    w.decode_ies(bytes.fromhex(hexdata))

    def test_unknown_ie_is_kept(self):
        values, order = w.decode_ies(bytes.fromhex("7f0201020b020002"))
        self.assertEqual(values["VERSION"], 2)
        self.assertEqual(order[0], (0x7F, b"\x01\x02"))


class HelpersTest(unittest.TestCase):
    def test_md5_response(self):
        self.assertEqual(w.md5_response("180428938", "secret"),
                         "ad6f1465dc23c099d22124a6fec4cd54")
        self.assertEqual(w.md5_response("42", "pw"),
                         hashlib.md5(b"42pw").hexdigest())

    def test_ulaw(self):
        # G.711 table values: 0 -> 0xFF, full scale -> 0x80 / 0x00.
        cases = [(0, 0xFF), (-1, 0x7F), (32767, 0x80), (-32768, 0x00),
                 (1000, 0xCE), (-1000, 0x4E)]
        for sample, octet in cases:
            with self.subTest(sample=sample):
                self.assertEqual(w.ulaw_encode(sample), octet)
        for sample in (0, 100, -100, 5000, -5000, 30000):
            back = w.ulaw_decode(w.ulaw_encode(sample))
            self.assertLessEqual(abs(back - sample), max(abs(sample) // 16, 8))

    def test_datetime(self):
        self.assertEqual(w.encode_datetime(2024, 3, 15, 13, 45, 30),
                         0x306F6DAF)


if __name__ == "__main__":
    unittest.main()
