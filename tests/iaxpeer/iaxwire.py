"""IAX2 wire format: frames and information elements as pure functions.

Written from RFC 5456 for the test peer only; it shares nothing with the
engine on purpose, so that a fault in one is caught by the other.
"""

import hashlib
import socket
import struct

# Frame types.
DTMF = 0x01
VOICE = 0x02
VIDEO = 0x03
CONTROL = 0x04
NULL = 0x05
IAX = 0x06
TEXT = 0x07
CNG = 0x0A
DTMF_BEGIN = 0x0C

# IAX subclasses.
IAX_SUBCLASSES = {
    0x01: "NEW", 0x02: "PING", 0x03: "PONG", 0x04: "ACK", 0x05: "HANGUP",
    0x06: "REJECT", 0x07: "ACCEPT", 0x08: "AUTHREQ", 0x09: "AUTHREP",
    0x0A: "INVAL", 0x0B: "LAGRQ", 0x0C: "LAGRP", 0x0D: "REGREQ",
    0x0E: "REGAUTH", 0x0F: "REGACK", 0x10: "REGREJ", 0x11: "REGREL",
    0x12: "VNAK", 0x13: "DPREQ", 0x14: "DPREP", 0x15: "DIAL", 0x16: "TXREQ",
    0x17: "TXCNT", 0x18: "TXACC", 0x19: "TXREADY", 0x1A: "TXREL",
    0x1B: "TXREJ", 0x1C: "QUELCH", 0x1D: "UNQUELCH", 0x1E: "POKE",
    0x20: "MWI", 0x21: "UNSUPPORT", 0x22: "TRANSFER", 0x28: "CALLTOKEN",
}
SUB = {name: value for value, name in IAX_SUBCLASSES.items()}

CONTROLS = {
    1: "HANGUP", 2: "RING", 3: "RINGING", 4: "ANSWER", 5: "BUSY",
    8: "CONGESTION", 9: "FLASH", 14: "PROGRESS", 15: "PROCEEDING",
    16: "HOLD", 17: "UNHOLD",
}
CTRL = {name: value for value, name in CONTROLS.items()}

TYPE_NAMES = {
    DTMF: "DTMF", VOICE: "VOICE", VIDEO: "VIDEO", CONTROL: "CONTROL",
    NULL: "NULL", IAX: "IAX", TEXT: "TEXT", 0x08: "IMAGE", 0x09: "HTML",
    CNG: "CNG", DTMF_BEGIN: "DTMF_BEGIN",
}
TYPES = {name: value for value, name in TYPE_NAMES.items()}

# Information elements: id -> (name, kind). Kinds: str, u8, u16, u32, raw,
# empty, addr, v64 (version octet + u64).
IES = {
    0x01: ("CALLED_NUMBER", "str"), 0x02: ("CALLING_NUMBER", "str"),
    0x03: ("CALLING_ANI", "str"), 0x04: ("CALLING_NAME", "str"),
    0x05: ("CALLED_CONTEXT", "str"), 0x06: ("USERNAME", "str"),
    0x07: ("PASSWORD", "str"), 0x08: ("CAPABILITY", "u32"),
    0x09: ("FORMAT", "u32"), 0x0A: ("LANGUAGE", "str"),
    0x0B: ("VERSION", "u16"), 0x0C: ("ADSICPE", "u16"), 0x0D: ("DNID", "str"),
    0x0E: ("AUTHMETHODS", "u16"), 0x0F: ("CHALLENGE", "str"),
    0x10: ("MD5_RESULT", "str"), 0x11: ("RSA_RESULT", "str"),
    0x12: ("APPARENT_ADDR", "addr"), 0x13: ("REFRESH", "u16"),
    0x14: ("DPSTATUS", "u16"), 0x15: ("CALLNO", "u16"), 0x16: ("CAUSE", "str"),
    0x17: ("IAX_UNKNOWN", "u8"), 0x18: ("MSGCOUNT", "u16"),
    0x19: ("AUTOANSWER", "empty"), 0x1A: ("MUSICONHOLD", "str"),
    0x1B: ("TRANSFERID", "u32"), 0x1C: ("RDNIS", "str"),
    0x1F: ("DATETIME", "u32"), 0x26: ("CALLINGPRES", "u8"),
    0x27: ("CALLINGTON", "u8"), 0x28: ("CALLINGTNS", "u16"),
    0x29: ("SAMPLINGRATE", "u16"), 0x2A: ("CAUSECODE", "u8"),
    0x2B: ("ENCRYPTION", "u16"), 0x2D: ("CODEC_PREFS", "str"),
    0x2E: ("RR_JITTER", "u32"), 0x2F: ("RR_LOSS", "u32"),
    0x30: ("RR_PKTS", "u32"), 0x31: ("RR_DELAY", "u16"),
    0x32: ("RR_DROPPED", "u32"), 0x33: ("RR_OOO", "u32"),
    0x34: ("VARIABLE", "str"), 0x36: ("CALLTOKEN", "raw"),
    0x37: ("CAPABILITY2", "v64"), 0x38: ("FORMAT2", "v64"),
}
IE = {name: (ident, kind) for ident, (name, kind) in IES.items()}

_INT_SIZES = {"u8": "!B", "u16": "!H", "u32": "!I"}


class DecodeError(ValueError):
    """A datagram that is not a well-formed IAX2 frame."""


def compress_subclass(value):
    """Subclass octet: values below 0x80 literally, powers of two as 0x80|n."""
    if value < 0x80:
        return value
    if value & (value - 1):
        raise ValueError("subclass %#x is neither < 0x80 nor a power of two" %
                         value)
    return 0x80 | (value.bit_length() - 1)


def uncompress_subclass(octet):
    if octet & 0x80:
        if octet == 0xFF:
            return -1
        return 1 << (octet & 0x3F)
    return octet


def encode_full(scall, dcall, ts, oseq, iseq, ftype, subclass, payload=b"",
                retrans=False):
    if not (0 < scall < 0x8000 and 0 <= dcall < 0x8000):
        raise ValueError("call numbers are 15 bit")
    word1 = dcall | (0x8000 if retrans else 0)
    return struct.pack("!HHIBBBB", 0x8000 | scall, word1, ts & 0xFFFFFFFF,
                       oseq & 0xFF, iseq & 0xFF, ftype,
                       compress_subclass(subclass) if subclass >= 0 else 0xFF
                       ) + payload


def encode_mini(scall, ts, payload):
    return struct.pack("!HH", scall & 0x7FFF, ts & 0xFFFF) + payload


class Frame:
    """A decoded datagram: full frame (full=True) or mini voice frame."""

    def __init__(self, **kw):
        self.__dict__.update(kw)

    def __repr__(self):
        return "Frame(%r)" % self.__dict__


def decode(data):
    if len(data) < 4:
        raise DecodeError("datagram of %d octets is too short" % len(data))
    word0, word1 = struct.unpack("!HH", data[:4])
    if word0 & 0x8000:
        if len(data) < 12:
            raise DecodeError("full frame of %d octets is too short" %
                              len(data))
        ts, oseq, iseq, ftype, sub = struct.unpack("!IBBBB", data[4:12])
        return Frame(full=True, scall=word0 & 0x7FFF, dcall=word1 & 0x7FFF,
                     retrans=bool(word1 & 0x8000), ts=ts, oseq=oseq,
                     iseq=iseq, type=ftype, subclass_octet=sub,
                     subclass=uncompress_subclass(sub), payload=data[12:])
    if word0 == 0:
        return Frame(full=False, meta=True, scall=0, payload=data[2:])
    return Frame(full=False, meta=False, scall=word0 & 0x7FFF, ts16=word1,
                 payload=data[4:])


def encode_addr(host, port):
    """APPARENT_ADDR: a raw sockaddr, family in host order as Linux/x86."""
    if ":" in host:
        packed = socket.inet_pton(socket.AF_INET6, host)
        return struct.pack("<H", socket.AF_INET6) + struct.pack(
            "!HI", port, 0) + packed + b"\0" * 4
    return struct.pack("<H", socket.AF_INET) + struct.pack(
        "!H", port) + socket.inet_aton(host) + b"\0" * 8


def decode_addr(raw):
    if len(raw) == 16:
        return socket.inet_ntoa(raw[4:8]), struct.unpack("!H", raw[2:4])[0]
    if len(raw) == 28:
        return (socket.inet_ntop(socket.AF_INET6, raw[8:24]),
                struct.unpack("!H", raw[2:4])[0])
    raise DecodeError("APPARENT_ADDR of %d octets" % len(raw))


def encode_datetime(year, month, day, hour, minute, second):
    return ((year - 2000) << 25 | month << 21 | day << 16 | hour << 11 |
            minute << 5 | second // 2)


def encode_ie(name, value):
    ident, kind = IE[name]
    if kind == "str":
        data = value.encode("utf-8") if isinstance(value, str) else value
    elif kind in _INT_SIZES:
        data = struct.pack(_INT_SIZES[kind], value)
    elif kind == "v64":
        data = b"\0" + struct.pack("!Q", value)
    elif kind == "empty":
        data = b""
    elif kind == "addr":
        data = encode_addr(*value) if isinstance(value, tuple) else value
    else:
        data = value.encode() if isinstance(value, str) else bytes(value)
    if len(data) > 255:
        raise ValueError("IE %s longer than 255 octets" % name)
    return bytes([ident, len(data)]) + data


def encode_ies(pairs):
    """pairs: iterable of (name, value) or (int id, bytes) in wire order."""
    out = b""
    for name, value in pairs:
        if isinstance(name, int):
            out += bytes([name, len(value)]) + value
        else:
            out += encode_ie(name, value)
    return out


def decode_ies(payload):
    """Returns (dict name -> value, list of (id, raw) in order).

    Raises DecodeError when a length runs past the end. Unknown IEs keep
    their raw octets under the name "IE_0x..". A fixed-size IE of the
    wrong length is a DecodeError too: the peer is a checker.
    """
    values, order, pos = {}, [], 0
    while pos < len(payload):
        if pos + 2 > len(payload):
            raise DecodeError("IE header cut at octet %d" % pos)
        ident, length = payload[pos], payload[pos + 1]
        raw = payload[pos + 2:pos + 2 + length]
        if len(raw) != length:
            raise DecodeError("IE %#x length %d runs past the frame" %
                              (ident, length))
        pos += 2 + length
        order.append((ident, raw))
        name, kind = IES.get(ident, ("IE_%#04x" % ident, "raw"))
        if kind == "str":
            value = raw.decode("utf-8", "replace")
        elif kind in _INT_SIZES:
            size = struct.calcsize(_INT_SIZES[kind])
            if length != size:
                raise DecodeError("IE %s has length %d, not %d" %
                                  (name, length, size))
            value = struct.unpack(_INT_SIZES[kind], raw)[0]
        elif kind == "v64":
            if length != 9 or raw[0] != 0:
                raise DecodeError("IE %s must be version 0 + 8 octets" % name)
            value = struct.unpack("!Q", raw[1:])[0]
        elif kind == "empty":
            value = True
        elif kind == "addr":
            value = "%s:%d" % decode_addr(raw)
        else:
            value = raw.decode("latin-1")
        values[name] = value
    return values, order


def md5_response(challenge, secret):
    return hashlib.md5(challenge.encode() + secret.encode()).hexdigest()


def lowest_bit(mask):
    return mask & -mask


def ulaw_encode(sample):
    """G.711 mu-law of one signed 16-bit sample."""
    bias, clip = 0x84, 32635
    sign = 0x80 if sample < 0 else 0
    magnitude = min(abs(sample), clip) + bias
    exponent = max(magnitude.bit_length() - 8, 0)
    mantissa = (magnitude >> (exponent + 3)) & 0x0F
    return ~(sign | exponent << 4 | mantissa) & 0xFF


def ulaw_decode(octet):
    octet = ~octet & 0xFF
    magnitude = ((octet & 0x0F) << 3 | 0x84) << ((octet >> 4) & 0x07)
    return (0x84 - magnitude) if octet & 0x80 else (magnitude - 0x84)
