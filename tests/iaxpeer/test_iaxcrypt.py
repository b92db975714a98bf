"""Self-tests of the peer's frame encryption (iaxcrypt)."""

import unittest

import iaxcrypt
import iaxwire as w


class IaxCryptTest(unittest.TestCase):
    key = iaxcrypt.call_key("123456789", "secret")

    def test_round_trip_with_padding_rules(self):
        for size in (0, 1, 7, 15, 16, 17, 160, 500):
            for plain in (w.encode_full(300, 4000, 99, 1, 2, w.VOICE, 4,
                                        bytes(range(size % 256)) * 1),
                          w.encode_mini(300, 0x1234, b"\x55" * (size + 1))):
                clear = 4 if plain[0] & 0x80 else 2
                sealed = iaxcrypt.seal(self.key, plain)
                body = len(sealed) - clear
                self.assertEqual(body % 16, 0)
                self.assertTrue(16 <= body - (len(plain) - clear) <= 31)
                self.assertEqual(sealed[:clear], plain[:clear])
                self.assertNotEqual(iaxcrypt.seal(self.key, plain), sealed)
                self.assertEqual(iaxcrypt.open_frame(self.key, sealed), plain)

    def test_malformed_datagrams_are_refused(self):
        sealed = iaxcrypt.seal(self.key, w.encode_full(
            300, 4000, 99, 1, 2, w.IAX, 4))
        for bad in (b"", sealed[:4], sealed[:20], sealed[:-1]):
            with self.assertRaises(iaxcrypt.UndecryptableError):
                iaxcrypt.open_frame(self.key, bad)

    def test_only_new_and_authreq_are_clear(self):
        def iax(sub):
            return w.encode_full(300, 0, 1, 0, 0, w.IAX, sub)
        self.assertTrue(iaxcrypt.is_clear_negotiation(iax(w.SUB["NEW"])))
        self.assertTrue(iaxcrypt.is_clear_negotiation(iax(w.SUB["AUTHREQ"])))
        for name in ("AUTHREP", "ACK", "ACCEPT", "HANGUP"):
            self.assertFalse(iaxcrypt.is_clear_negotiation(iax(w.SUB[name])))


if __name__ == "__main__":
    unittest.main()
