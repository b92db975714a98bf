"""AES-128 encryption of IAX2 frames, written from RFC 5456 section 8.1.4.

The call numbers stay clear (4 octets of a full frame, 2 of a mini frame).
The rest gets 16..31 random octets in front, the low nibble of the 16th
padding octet telling how many beyond 16, and is encrypted with AES-128 in
CBC mode from a zero IV, one chain per datagram. The key is the binary MD5
of the challenge followed by the secret.
"""

import hashlib
import os

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

BLOCK = 16
AES128 = 0x0001


class UndecryptableError(Exception):
    pass


def call_key(challenge, secret):
    return hashlib.md5(challenge.encode() + secret.encode()).digest()


def _clear_part(data):
    return 4 if data[0] & 0x80 else 2


def _cipher(key):
    return Cipher(algorithms.AES(key), modes.CBC(bytes(BLOCK)))


def seal(key, data):
    clear = _clear_part(data)
    rest = data[clear:]
    pad_len = BLOCK + (BLOCK - len(rest) % BLOCK) % BLOCK
    pad = bytearray(os.urandom(pad_len))
    pad[15] = (pad[15] & 0xF0) | (pad_len - BLOCK)
    enc = _cipher(key).encryptor()
    return data[:clear] + enc.update(bytes(pad) + rest) + enc.finalize()


def open_frame(key, data):
    """The plain datagram; UndecryptableError with the reason."""
    if len(data) < 2:
        raise UndecryptableError("too short")
    clear = _clear_part(data)
    body = data[clear:]
    if len(body) < 2 * BLOCK:
        raise UndecryptableError("too short to be encrypted")
    if len(body) % BLOCK:
        raise UndecryptableError("not whole blocks")
    dec = _cipher(key).decryptor()
    plain = dec.update(body) + dec.finalize()
    pad_len = BLOCK + (plain[15] & 0x0F)
    need = 8 if clear == 4 else 2
    if len(plain) < pad_len + need:
        raise UndecryptableError("padding longer than the frame")
    return data[:clear] + plain[pad_len:]


def is_clear_negotiation(data):
    """NEW and AUTHREQ are sent in the clear."""
    return len(data) >= 12 and data[0] & 0x80 and data[10] == 0x06 and \
        data[11] in (0x01, 0x08)
