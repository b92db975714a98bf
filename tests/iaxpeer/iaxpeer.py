#!/usr/bin/env python3
"""An IAX2 endpoint for tests: registrar, call server and caller in one.

Prints one JSON object per line on stdout (the first is
{"event": "listening", "port": N}) and reads JSON-line commands on stdin.
README.md lists the options, events and commands.
"""

import argparse
import hashlib
import hmac
import json
import math
import os
import random
import select
import socket
import sys
import time

import iaxcrypt
import iaxwire as w

RELIABLE_EXEMPT = {w.SUB["ACK"], w.SUB["INVAL"], w.SUB["VNAK"],
                   w.SUB["TXCNT"], w.SUB["TXACC"]}
TOKEN_REQUESTS = {w.SUB["NEW"], w.SUB["REGREQ"], w.SUB["REGREL"]}
# Frames whose timestamp echoes another frame's, or that sit outside the
# ordered stream.
ECHOING = {w.SUB["ACK"], w.SUB["PONG"], w.SUB["LAGRP"], w.SUB["VNAK"],
           w.SUB["INVAL"], w.SUB["CALLTOKEN"]}
ORDERED_TYPES = {w.IAX, w.CONTROL, w.DTMF, w.DTMF_BEGIN, w.TEXT}
APATHETIC_CALLNO = 1


def now():
    return time.monotonic()


def type_name(ftype):
    return w.TYPE_NAMES.get(ftype, ftype)


def subclass_name(ftype, sub):
    if ftype == w.IAX:
        return w.IAX_SUBCLASSES.get(sub, sub)
    if ftype == w.CONTROL:
        return w.CONTROLS.get(sub, sub)
    if ftype in (w.DTMF, w.DTMF_BEGIN) and 0 < sub < 0x80:
        return chr(sub)
    return sub


def resolve_code(table, value):
    """A type or subclass given by name or number in a command."""
    if value is None or isinstance(value, int):
        return value
    if isinstance(value, str) and value.isdigit():
        return int(value)
    if isinstance(value, str) and value.lower().startswith("0x"):
        return int(value, 16)
    if isinstance(value, str) and len(value) == 1 and table is None:
        return ord(value)
    if table is None or value not in table:
        raise ValueError("unknown name %r" % value)
    return table[value]


class FaultRule:
    """Drops or duplicates matching frames, a given number of times."""

    def __init__(self, action, spec):
        self.action = action
        self.dir = spec.get("dir", "in" if action == "drop" else "out")
        self.type = resolve_code(w.TYPES, spec.get("type"))
        sub_table = {w.IAX: w.SUB, w.CONTROL: w.CTRL}.get(self.type)
        self.subclass = resolve_code(sub_table, spec.get("subclass"))
        self.mini = bool(spec.get("mini", False))
        self.count = int(spec.get("count", 1))
        self.skip = int(spec.get("skip", 0))

    def matches(self, direction, frame):
        if direction != self.dir or self.count == 0:
            return False
        if self.mini:
            if frame.full:
                return False
        else:
            if not frame.full:
                return False
            if self.type is not None and frame.type != self.type:
                return False
            if self.subclass is not None and frame.subclass != self.subclass:
                return False
        if self.skip > 0:
            self.skip -= 1
            return False
        if self.count > 0:
            self.count -= 1
        return True


class Pending:
    def __init__(self, frame_args, final):
        self.args = frame_args  # dict for w.encode_full
        self.final = final
        self.tries = 1
        self.next_at = 0.0


class Call:
    def __init__(self, lcall, addr, kind):
        self.lcall = lcall
        self.rcall = 0
        self.addr = addr
        self.kind = kind  # "reg", "in", "out"
        self.oseq = 0
        self.iseq = 0
        self.start = now()
        self.last_ts = 0
        self.pending = []
        self.state = "new"
        self.user = None
        self.challenge = None
        self.password = ""
        self.format = 0
        self.ies = {}
        self.new_ies = []
        self.rx_format = None
        self.rx_full = 0
        self.rx_mini = 0
        self.rx_bytes = 0
        self.rx_last_ts = 0
        self.rx_steps = {}  # voice timestamp step (ms) -> how often
        self.tx_frames = 0
        self.record = None
        self.voice_out = None
        self.echo = False
        self.voice_ts = None
        self.voice_fmt = None
        self.voice_last = 0
        self.voice_ms = 20
        self.rx_signal_ts = 0
        self.probes = {}  # PING/LAGRQ -> (timestamp, monotonic send time)
        self.sent_ts = []  # timestamps of the last reliable frames sent
        self.key = None  # AES-128 key once the call is encrypted
        self.asked_encryption = False  # ENCRYPTION in the NEW received

    def timestamp(self):
        ts = int((now() - self.start) * 1000)
        if ts <= self.last_ts:
            ts = self.last_ts + 3
        self.last_ts = ts
        return ts


class Peer:
    def __init__(self, opts):
        self.opts = opts
        self.users = dict(opts.users)
        family = socket.AF_INET6 if ":" in opts.host else socket.AF_INET
        self.sock = socket.socket(family, socket.SOCK_DGRAM)
        self.sock.bind((opts.host, opts.port))
        self.port = self.sock.getsockname()[1]
        self.calls = {}
        self.by_remote = {}
        self.registrations = {}
        self.rules = []
        self.timers = []  # (at, fn)
        self.down = False
        self.acking = True
        self.secret = os.urandom(16)
        self.running = True
        self.deadline = now() + opts.duration
        self.rng = random.Random(opts.seed)

    # ---- output ----------------------------------------------------------
    def emit(self, event, **fields):
        fields = dict(event=event, **fields)
        try:
            sys.stdout.write(json.dumps(fields, sort_keys=True) + "\n")
            sys.stdout.flush()
        except BrokenPipeError:
            self.running = False

    # ---- sending ---------------------------------------------------------
    def transmit(self, data, addr, frame=None, call=None):
        if self.down:
            return
        frame = frame or w.decode(data)
        if call is not None and call.key and \
                not iaxcrypt.is_clear_negotiation(data):
            data = iaxcrypt.seal(call.key, data)  # fresh padding every time
        for _ in range(self.copies("out", frame)):
            self.sock.sendto(data, addr)

    def copies(self, direction, frame):
        """How many copies of a frame the fault rules let through."""
        for rule in self.rules:
            if rule.matches(direction, frame):
                self.emit("fault", action=rule.action, dir=direction,
                          **self.describe(frame))
                return 0 if rule.action == "drop" else 2
        return 1

    def describe(self, frame):
        if not frame.full:
            return dict(type="VOICE", subclass="mini", call=frame.scall)
        return dict(type=type_name(frame.type),
                    subclass=subclass_name(frame.type, frame.subclass),
                    oseq=frame.oseq, ts=frame.ts)

    def send_full(self, call, ftype, sub, payload=b"", ts=None,
                  reliable=True, final=False):
        if ts is None:
            ts = call.timestamp()
        args = dict(scall=call.lcall, dcall=call.rcall, ts=ts,
                    oseq=call.oseq, iseq=call.iseq, ftype=ftype,
                    subclass=sub, payload=payload)
        if reliable:
            call.sent_ts.append(ts)
            del call.sent_ts[:-64]
            call.oseq = (call.oseq + 1) % 256
            pend = Pending(args, final)
            pend.next_at = now() + self.opts.retrans_ms / 1000.0
            call.pending.append(pend)
        data = w.encode_full(**args)
        self.transmit(data, call.addr, call=call)

    def send_iax(self, call, name, ies=(), **kw):
        if name in ("PING", "LAGRQ"):
            kw["ts"] = call.timestamp()
            call.probes[name] = (kw["ts"], now())
        self.send_full(call, w.IAX, w.SUB[name], w.encode_ies(ies), **kw)

    def send_ack(self, call, frame):
        if not self.acking:
            return
        self.send_full(call, w.IAX, w.SUB["ACK"], ts=frame.ts,
                       reliable=False)

    def send_apathetic(self, frame, addr, name, ies=()):
        data = w.encode_full(APATHETIC_CALLNO, frame.scall, frame.ts, 0, 1,
                             w.IAX, w.SUB[name], w.encode_ies(ies))
        self.transmit(data, addr)

    def resend(self, call, pend):
        pend.args["iseq"] = call.iseq
        pend.args["dcall"] = call.rcall
        data = w.encode_full(retrans=True, **pend.args)
        self.transmit(data, call.addr, call=call)

    # ---- call bookkeeping ------------------------------------------------
    def new_call(self, addr, kind, rcall=0):
        while True:
            lcall = self.rng.randint(2, 32767)
            if lcall not in self.calls:
                break
        call = Call(lcall, addr, kind)
        call.rcall = rcall
        self.calls[lcall] = call
        if rcall:
            self.by_remote[(addr, rcall)] = call
        return call

    def destroy(self, call, why):
        if self.calls.pop(call.lcall, None) is None:
            return
        self.by_remote.pop((call.addr, call.rcall), None)
        if call.kind != "reg":
            self.emit("call_end", call=call.lcall, why=why,
                      **self.voice_stats(call))
        if call.record:
            call.record.close()

    def voice_stats(self, call):
        return dict(rx_full=call.rx_full, rx_mini=call.rx_mini,
                    rx_bytes=call.rx_bytes, tx_frames=call.tx_frames,
                    rx_format=call.rx_format, rx_steps=call.rx_steps)

    def ack_upto(self, call, iseq):
        """Implicit and explicit acknowledgement, cumulative by ISeqno."""
        kept = []
        for pend in call.pending:
            if 0 < (iseq - pend.args["oseq"]) % 256 <= 128:
                self.emit("acked", call=call.lcall,
                          type=type_name(pend.args["ftype"]),
                          subclass=subclass_name(pend.args["ftype"],
                                                 pend.args["subclass"]),
                          oseq=pend.args["oseq"], ts=pend.args["ts"])
                if pend.final:
                    self.destroy(call, "final frame acknowledged")
                    return
            else:
                kept.append(pend)
        call.pending = kept

    def find_call(self, number, kinds=("in", "out")):
        if number is not None:
            call = self.calls.get(int(number))
            if call is None:
                raise ValueError("no call %s" % number)
            return call
        live = [c for c in self.calls.values() if c.kind in kinds]
        if not live:
            raise ValueError("no call in progress")
        return max(live, key=lambda c: c.start)

    def later(self, delay_ms, fn):
        self.timers.append((now() + delay_ms / 1000.0, fn))

    # ---- call tokens -----------------------------------------------------
    def make_token(self, addr):
        stamp = str(int(time.time()))
        mac = hmac.new(self.secret, ("%s:%d" % addr[:2]).encode() +
                       stamp.encode(), hashlib.sha1).hexdigest()
        return "%s?%s" % (stamp, mac)

    def token_fault(self, token, addr):
        """None for a good token, else why not ("invalid", "expired")."""
        stamp, _, _ = token.partition("?")
        if not stamp.isdigit():
            return "invalid"
        expected = "%s?%s" % (stamp, hmac.new(
            self.secret, ("%s:%d" % addr[:2]).encode() + stamp.encode(),
            hashlib.sha1).hexdigest())
        if not hmac.compare_digest(expected, token):
            return "invalid"
        # As Asterisk's calltokenexpiration: whole seconds since it was made.
        age = time.time() - int(stamp)
        if age < -1 or age > float(self.opts.token_lifetime):
            return "expired"
        return None

    def token_gate(self, frame, ies, addr):
        """True when the request may proceed; otherwise it was answered."""
        mode = self.opts.calltoken
        reject = "REJECT" if frame.subclass == w.SUB["NEW"] else "REGREJ"
        request = w.IAX_SUBCLASSES[frame.subclass]
        if mode == "ignore":
            return True
        if "CALLTOKEN" not in ies:
            if mode == "require":
                self.emit("calltoken_missing", request=request)
                self.send_apathetic(frame, addr, reject)
                return False
            return True
        token = ies["CALLTOKEN"]
        if token == "":
            self.emit("calltoken_sent", request=request)
            self.send_apathetic(frame, addr, "CALLTOKEN",
                                [("CALLTOKEN", self.make_token(addr))])
            return False
        fault = "refused" if mode == "refuse" else self.token_fault(token,
                                                                    addr)
        if fault is None:
            self.emit("calltoken_ok", request=request)
            return True
        self.emit("calltoken_bad", request=request, token=token, why=fault)
        self.send_apathetic(frame, addr, reject)
        return False

    # ---- receiving -------------------------------------------------------
    def encrypted_call(self, data, addr):
        """The encrypting call a datagram belongs to, by its clear numbers."""
        if len(data) < 4:
            return None
        if data[0] & 0x80:
            call = self.calls.get(((data[2] & 0x7F) << 8) | data[3])
            if call is not None and call.addr != addr:
                call = None
        elif data[0] or data[1]:
            call = self.by_remote.get((addr, ((data[0] & 0x7F) << 8) |
                                       data[1]))
        else:
            call = None
        return call if call is not None and call.key else None

    def on_datagram(self, data, addr):
        call = self.encrypted_call(data, addr)
        if call is not None and not iaxcrypt.is_clear_negotiation(data):
            try:
                data = iaxcrypt.open_frame(call.key, data)
            except iaxcrypt.UndecryptableError as err:
                self.emit("undecryptable", call=call.lcall, reason=str(err))
                return
        try:
            frame = w.decode(data)
        except w.DecodeError as err:
            self.emit("malformed", reason=str(err), hex=data[:64].hex())
            return
        if self.down:
            # Seen but not answered: tests can follow the other side's
            # retransmissions and retries.
            if frame.full:
                self.emit("ignored", type=type_name(frame.type),
                          subclass=subclass_name(frame.type, frame.subclass),
                          scall=frame.scall, dcall=frame.dcall,
                          retrans=frame.retrans)
            return
        for _ in range(self.copies("in", frame)):
            if frame.full:
                self.on_full(frame, addr)
            elif not frame.meta:
                self.on_mini(frame, addr)

    def on_mini(self, frame, addr):
        call = self.by_remote.get((addr, frame.scall))
        if call is None:
            self.emit("stray_mini", scall=frame.scall)
            return
        if call.rx_format is None:
            self.emit("mini_before_full", call=call.lcall)
            self.send_full(call, w.IAX, w.SUB["VNAK"], reliable=False)
            return
        ts = (call.rx_last_ts & 0xFFFF0000) | frame.ts16
        if ts - call.rx_last_ts < -50000:
            ts += 0x10000
        elif ts - call.rx_last_ts > 50000:
            ts -= 0x10000
        if ts < call.rx_last_ts:
            self.emit("violation", call=call.lcall, type="VOICE",
                      subclass="mini", what="voice timestamp went back from "
                      "%d to %d" % (call.rx_last_ts, ts))
        self.count_step(call, ts)
        call.rx_mini += 1
        self.on_voice_payload(call, frame.payload)

    def count_step(self, call, ts):
        if call.rx_full + call.rx_mini > 0:
            step = str(ts - call.rx_last_ts)
            if step in call.rx_steps or len(call.rx_steps) < 32:
                call.rx_steps[step] = call.rx_steps.get(step, 0) + 1
        call.rx_last_ts = ts

    def on_voice_payload(self, call, payload):
        call.rx_bytes += len(payload)
        if call.record:
            call.record.write(payload)
        if call.echo and call.state == "up":
            self.send_voice_frame(call, payload)

    def on_full(self, frame, addr):
        ies = {}
        if frame.type == w.IAX:
            try:
                ies, _ = w.decode_ies(frame.payload)
            except w.DecodeError as err:
                self.emit("malformed", reason=str(err),
                          subclass=subclass_name(w.IAX, frame.subclass))
                return
        call = None
        if frame.dcall:
            call = self.calls.get(frame.dcall)
            if call is not None and call.addr != addr:
                call = None
        elif frame.type == w.IAX or frame.subclass != w.SUB["ACK"]:
            call = self.by_remote.get((addr, frame.scall))
        self.emit("frame", dir="in", call=call.lcall if call else None,
                  type=type_name(frame.type),
                  subclass=subclass_name(frame.type, frame.subclass),
                  scall=frame.scall, dcall=frame.dcall, ts=frame.ts,
                  oseq=frame.oseq, iseq=frame.iseq, retrans=frame.retrans,
                  ies=ies)
        if call is None:
            self.on_callless(frame, ies, addr)
            return
        if call.rcall == 0:
            call.rcall = frame.scall
            self.by_remote[(addr, frame.scall)] = call
        is_iax = frame.type == w.IAX
        if is_iax and frame.subclass == w.SUB["CALLTOKEN"]:
            self.on_calltoken_reply(call, ies)
            return
        self.check_frame(call, frame)
        if not (is_iax and frame.subclass == w.SUB["INVAL"]):
            self.ack_upto(call, frame.iseq)
            if call.lcall not in self.calls:
                return
        if not (is_iax and frame.subclass in RELIABLE_EXEMPT):
            if frame.oseq == call.iseq:
                call.iseq = (call.iseq + 1) % 256
            elif (call.iseq - frame.oseq) % 256 < 128:
                self.emit("duplicate", call=call.lcall,
                          type=type_name(frame.type),
                          subclass=subclass_name(frame.type, frame.subclass),
                          oseq=frame.oseq)
                self.send_ack(call, frame)
                return
            else:
                self.emit("gap", call=call.lcall, expected=call.iseq,
                          got=frame.oseq)
                self.send_full(call, w.IAX, w.SUB["VNAK"], reliable=False)
                return
            self.send_ack(call, frame)
        self.dispatch(call, frame, ies)

    def check_frame(self, call, frame):
        """Reports what a conforming endpoint never sends."""
        ahead = (frame.iseq - call.oseq) % 256
        if 0 < ahead < 128:
            self.violation(call, frame, "ISeqno %d acknowledges frames never "
                           "sent (next out %d)" % (frame.iseq, call.oseq))
        if frame.type == w.IAX and frame.subclass == w.SUB["ACK"] and \
                frame.ts not in call.sent_ts:
            self.violation(call, frame, "ACK timestamp %d echoes no frame "
                           "sent" % frame.ts)
        echoing = frame.type == w.IAX and frame.subclass in ECHOING
        if frame.type in ORDERED_TYPES and not echoing and not frame.retrans:
            if frame.ts < call.rx_signal_ts:
                self.violation(call, frame, "timestamp went back from %d to %d"
                               % (call.rx_signal_ts, frame.ts))
            call.rx_signal_ts = frame.ts

    def violation(self, call, frame, what):
        self.emit("violation", call=call.lcall, type=type_name(frame.type),
                  subclass=subclass_name(frame.type, frame.subclass),
                  what=what)

    def on_callless(self, frame, ies, addr):
        if frame.type != w.IAX:
            self.emit("stray_frame", type=type_name(frame.type),
                      scall=frame.scall, dcall=frame.dcall)
            return
        sub = frame.subclass
        if sub == w.SUB["POKE"]:
            self.emit("poke", addr="%s:%d" % addr[:2])
            self.send_apathetic(frame, addr, "PONG")
            return
        if sub not in TOKEN_REQUESTS or frame.dcall != 0:
            if sub not in (w.SUB["ACK"], w.SUB["INVAL"]):
                self.emit("stray_frame", type="IAX",
                          subclass=w.IAX_SUBCLASSES.get(sub, sub),
                          scall=frame.scall, dcall=frame.dcall)
            return
        if not self.token_gate(frame, ies, addr):
            return
        kind = "in" if sub == w.SUB["NEW"] else "reg"
        call = self.new_call(addr, kind, frame.scall)
        call.iseq = (frame.oseq + 1) % 256
        call.ies = ies
        self.send_ack(call, frame)
        if kind == "in":
            self.on_new(call, ies)
        else:
            self.on_regreq(call, frame, ies)

    # ---- registration ----------------------------------------------------
    def auth_methods(self):
        return 1 if self.opts.plaintext else 2

    def on_regreq(self, call, frame, ies):
        user = ies.get("USERNAME", "")
        call.user = user
        call.state = "release" if frame.subclass == w.SUB["REGREL"] else "reg"
        secret = self.users.get(user)
        if secret == "":
            self.accept_registration(call, ies, "none")
            return
        call.challenge = str(self.rng.randint(100000000, 999999999))
        self.send_iax(call, "REGAUTH", [
            ("USERNAME", user), ("AUTHMETHODS", self.auth_methods()),
            ("CHALLENGE", call.challenge)])

    def verify(self, call, ies):
        """Returns (ok, method) for an AUTHREP or second REGREQ."""
        secret = self.users.get(call.user)
        if "MD5_RESULT" in ies and not self.opts.plaintext:
            ok = secret is not None and ies["MD5_RESULT"].lower() == \
                w.md5_response(call.challenge, secret)
            return ok, "md5"
        if "PASSWORD" in ies and self.opts.plaintext:
            ok = secret is not None and hmac.compare_digest(
                ies["PASSWORD"], secret)
            return ok, "plaintext"
        return False, "missing"

    def on_reg_auth(self, call, ies):
        ok, method = self.verify(call, ies)
        self.emit("regauth", user=call.user, ok=ok, method=method)
        if ok:
            self.accept_registration(call, ies, method)
        else:
            self.emit("reg_rejected", user=call.user,
                      reason="unknown user" if call.user not in self.users
                      else "bad credentials")
            self.send_iax(call, "REGREJ", [
                ("CAUSE", raw_text(self.opts.regrej_cause)),
                ("CAUSECODE", 29)], final=True)

    def accept_registration(self, call, ies, method):
        addr = "%s:%d" % call.addr[:2]
        t = time.gmtime()
        stamp = w.encode_datetime(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour,
                                  t.tm_min, t.tm_sec)
        if call.state == "release":
            self.registrations.pop(call.user, None)
            self.emit("unregistered", user=call.user, addr=addr)
            self.send_iax(call, "REGACK", [("USERNAME", call.user),
                                          ("DATETIME", stamp)], final=True)
            return
        requested = ies.get("REFRESH")
        refresh = self.opts.refresh or requested or 60
        entry = self.registrations.get(call.user, {"count": 0})
        entry.update(addr=call.addr, granted_until=now() + refresh,
                     refresh=refresh, count=entry["count"] + 1, lapsed=False)
        self.registrations[call.user] = entry
        self.emit("registered", user=call.user, addr=addr, refresh=refresh,
                  requested=requested, count=entry["count"], auth=method)
        reply = [("USERNAME", call.user), ("DATETIME", stamp),
                 ("REFRESH", refresh), ("APPARENT_ADDR", call.addr[:2])]
        if self.opts.msgcount is not None:
            reply.append(("MSGCOUNT", self.opts.msgcount))
        self.send_iax(call, "REGACK", reply, final=True)

    # ---- calls from the engine --------------------------------------------
    def on_new(self, call, ies):
        call.user = ies.get("USERNAME")
        self.emit("call_new", call=call.lcall,
                  addr="%s:%d" % call.addr[:2], ies=ies)
        secret = self.users.get(call.user) if call.user else None
        call.asked_encryption = bool(ies.get("ENCRYPTION", 0) &
                                     iaxcrypt.AES128)
        mode = self.opts.encryption
        if secret:
            call.challenge = str(self.rng.randint(100000000, 999999999))
            call.state = "auth"
            encrypt = mode != "off" and (call.asked_encryption or
                                         mode == "force")
            reply = [("AUTHMETHODS", self.auth_methods()),
                     ("CHALLENGE", call.challenge), ("USERNAME", call.user)]
            if encrypt:
                reply.append(("ENCRYPTION", iaxcrypt.AES128))
            self.send_iax(call, "AUTHREQ", reply)
            if encrypt and call.asked_encryption:
                call.key = iaxcrypt.call_key(call.challenge, secret)
                self.emit("encrypted", call=call.lcall)
        elif mode == "force":
            self.reject(call, "No authority found", 50)
        elif secret == "" or self.opts.guest:
            self.verified(call)
        else:
            self.reject(call, "No authority found", 50)

    def choose_format(self, ies):
        offered = ies.get("CAPABILITY2", ies.get("CAPABILITY", 0))
        wanted = ies.get("FORMAT2", ies.get("FORMAT", 0))
        mine = self.opts.formats
        if wanted & mine & offered or (wanted & mine and not offered):
            return w.lowest_bit(wanted & mine)
        if self.opts.prefer & offered & mine:
            return self.opts.prefer
        return w.lowest_bit(offered & mine)

    def accept_call(self, call):
        fmt = self.choose_format(call.ies)
        if not fmt:
            self.reject(call, "Unable to negotiate codec", 58)
            return
        call.format = fmt
        call.state = "accepted"
        accept = [("FORMAT", fmt & 0xFFFFFFFF)]
        if "CAPABILITY2" in call.ies or "FORMAT2" in call.ies:
            accept.append(("FORMAT2", fmt))
        self.send_iax(call, "ACCEPT", accept)
        self.emit("accepted", call=call.lcall, format=fmt)
        action = self.opts.on_new
        if action in ("ring", "answer"):
            self.ring(call)
        if action == "answer":
            self.later(self.opts.answer_delay,
                       lambda: self.answer(call)
                       if call.lcall in self.calls else None)
        elif action in ("busy", "congestion"):
            self.control(call, action.upper())
        elif action == "reject":
            self.reject(call, "Call rejected", 21)

    def on_authrep(self, call, ies):
        ok, method = self.verify(call, ies)
        self.emit("authrep", call=call.lcall, user=call.user, ok=ok,
                  method=method)
        if ok and self.opts.encryption == "force" and not call.key:
            self.reject(call, "No authority found", 50)
        elif ok:
            self.verified(call)
        else:
            self.reject(call, "No authority found", 50)

    def verified(self, call):
        """The caller may call: ACCEPT now unless told to wait."""
        call.state = "verified"
        if self.opts.on_new != "none":
            self.accept_call(call)

    def ring(self, call):
        self.control(call, "RINGING")
        call.state = "ringing"

    def answer(self, call):
        self.control(call, "ANSWER")
        call.state = "up"
        self.emit("answered_sent", call=call.lcall)

    def control(self, call, name, payload=b""):
        self.send_full(call, w.CONTROL, w.CTRL[name], payload)

    def reject(self, call, cause, code):
        call.state = "rejected"
        self.emit("reject_sent", call=call.lcall, code=code,
                  cause=cause if isinstance(cause, str) else cause.hex())
        self.send_iax(call, "REJECT", [("CAUSE", cause), ("CAUSECODE", code)],
                      final=True)

    def hangup(self, call, code=16, cause=None):
        ies = [("CAUSE", cause)] if cause else []
        ies.append(("CAUSECODE", code))
        call.state = "hungup"
        self.send_iax(call, "HANGUP", ies, final=True)

    # ---- calls from the peer ----------------------------------------------
    def place_call(self, cmd):
        target = cmd.get("to")
        if target is None:
            raise ValueError("call needs 'to'")
        if target in self.registrations:
            addr = self.registrations[target]["addr"]
        else:
            host, _, port = target.rpartition(":")
            host = host.strip("[]")
            if not port.isdigit():
                raise ValueError("'to' is neither a registered user nor "
                                 "host:port: %r" % target)
            addr = (host, int(port))
        call = self.new_call(addr, "out")
        call.password = cmd.get("password", "")
        ies = [("VERSION", 2),
               ("CALLED_NUMBER", raw_text(cmd.get("number", "s")))]
        for key, ie in (("context", "CALLED_CONTEXT"),
                        ("num", "CALLING_NUMBER"), ("name", "CALLING_NAME"),
                        ("user", "USERNAME")):
            if cmd.get(key) is not None:
                ies.append((ie, raw_text(cmd[key])))
        fmt = int(cmd.get("format", self.opts.prefer))
        cap = int(cmd.get("capability", self.opts.formats))
        # The 32-bit IEs carry what fits; "ies32" leaves the 64-bit ones out,
        # as an older peer would.
        ies += [("FORMAT", fmt & 0xFFFFFFFF), ("CAPABILITY", cap & 0xFFFFFFFF)]
        if not cmd.get("ies32"):
            ies += [("FORMAT2", fmt), ("CAPABILITY2", cap)]
        if cmd.get("autoanswer"):
            ies.append(("AUTOANSWER", True))
        if cmd.get("encrypt"):
            call.asked_encryption = True
            ies.append(("ENCRYPTION", iaxcrypt.AES128))
        call.new_ies = ies
        call.state = "calling"
        token = [] if self.opts.calltoken == "ignore" else [("CALLTOKEN", "")]
        self.send_iax(call, "NEW", ies + token)
        self.emit("call_placed", call=call.lcall, to="%s:%d" % addr[:2])

    def on_calltoken_reply(self, call, ies):
        if call.kind != "out" or call.state != "calling":
            return
        self.emit("calltoken_received", call=call.lcall)
        call.pending, call.oseq, call.iseq, call.rcall = [], 0, 0, 0
        self.send_iax(call, "NEW", call.new_ies +
                      [("CALLTOKEN", ies.get("CALLTOKEN", ""))])

    # ---- dispatch of in-order frames ---------------------------------------
    def dispatch(self, call, frame, ies):
        ftype, sub = frame.type, frame.subclass
        if ftype == w.IAX:
            self.dispatch_iax(call, frame, ies)
        elif ftype == w.CONTROL:
            name = w.CONTROLS.get(sub, sub)
            self.emit("control", call=call.lcall, name=name,
                      payload=frame.payload.decode("latin-1"))
            if name == "RINGING":
                self.emit("ringing", call=call.lcall)
            elif name == "ANSWER":
                call.state = "up"
                self.emit("answered", call=call.lcall)
            elif name in ("BUSY", "CONGESTION"):
                self.emit(name.lower(), call=call.lcall)
            elif name in ("HOLD", "UNHOLD"):
                self.emit(name.lower(), call=call.lcall)
        elif ftype == w.DTMF:
            self.emit("dtmf", call=call.lcall, digit=chr(sub))
        elif ftype == w.DTMF_BEGIN:
            self.emit("dtmf_begin", call=call.lcall, digit=chr(sub))
        elif ftype == w.VOICE:
            if call.rx_format != sub:
                self.emit("voice_start", call=call.lcall, format=sub)
            call.rx_format = sub
            self.count_step(call, frame.ts)
            call.rx_full += 1
            self.on_voice_payload(call, frame.payload)
        elif ftype == w.TEXT:
            self.emit("text", call=call.lcall,
                      text=frame.payload.rstrip(b"\0").decode("utf-8",
                                                              "replace"))

    def dispatch_iax(self, call, frame, ies):
        name = w.IAX_SUBCLASSES.get(frame.subclass)
        lc = call.lcall
        if name == "ACK" or name == "VNAK":
            if name == "VNAK":
                for pend in call.pending:
                    if (pend.args["oseq"] - frame.iseq) % 256 < 128:
                        self.resend(call, pend)
            return
        if call.kind == "reg":
            if name in ("REGREQ", "REGREL") and call.challenge:
                self.on_reg_auth(call, ies)
            return
        if name == "AUTHREP" and call.state == "auth":
            self.on_authrep(call, ies)
        elif name == "AUTHREQ" and call.kind == "out":
            methods = ies.get("AUTHMETHODS", 0)
            if call.asked_encryption and not call.key and methods & 2 and \
                    ies.get("ENCRYPTION", 0) & iaxcrypt.AES128:
                call.key = iaxcrypt.call_key(ies.get("CHALLENGE", ""),
                                             call.password)
                self.emit("encrypted", call=lc)
            reply = [("MD5_RESULT", w.md5_response(ies.get("CHALLENGE", ""),
                                                  call.password))] \
                if methods & 2 else [("PASSWORD", call.password)]
            self.emit("authreq", call=lc, methods=methods)
            self.send_iax(call, "AUTHREP", reply)
        elif name == "ACCEPT":
            call.format = ies.get("FORMAT2", ies.get("FORMAT", 0))
            call.state = "accepted"
            self.emit("accepted", call=lc, format=call.format)
        elif name == "HANGUP":
            self.emit("hangup", call=lc, cause=ies.get("CAUSE"),
                      code=ies.get("CAUSECODE"))
            self.destroy(call, "hangup received")
        elif name == "REJECT":
            self.emit("rejected", call=lc, cause=ies.get("CAUSE"),
                      code=ies.get("CAUSECODE"))
            self.destroy(call, "reject received")
        elif name == "PING":
            self.send_iax(call, "PONG", ts=frame.ts)
        elif name == "LAGRQ":
            self.send_iax(call, "LAGRP", ts=frame.ts)
        elif name in ("PONG", "LAGRP"):
            request = "PING" if name == "PONG" else "LAGRQ"
            sent = call.probes.get(request)
            self.emit(name.lower(), call=lc, ts=frame.ts,
                      echoed=sent is not None and sent[0] == frame.ts,
                      rtt=int((now() - sent[1]) * 1000) if sent else None)
        elif name == "QUELCH":
            self.emit("quelch", call=lc, moh="MUSICONHOLD" in ies)
        elif name == "UNQUELCH":
            self.emit("unquelch", call=lc)
        elif name == "TRANSFER":
            self.emit("transfer", call=lc, number=ies.get("CALLED_NUMBER"),
                      context=ies.get("CALLED_CONTEXT"))
        elif name == "TXREQ":
            self.send_iax(call, "TXREJ")
        elif name == "UNSUPPORT":
            self.emit("unsupport", call=lc,
                      subclass=ies.get("IAX_UNKNOWN"))
        elif name == "INVAL":
            self.emit("inval", call=lc)
            self.destroy(call, "inval received")
        elif name is None:
            self.emit("unknown_iax", call=lc, subclass=frame.subclass)
            self.send_iax(call, "UNSUPPORT",
                          [("IAX_UNKNOWN", frame.subclass_octet)])

    # ---- voice out ---------------------------------------------------------
    def send_voice_frame(self, call, payload):
        fmt = call.format or self.opts.prefer
        if call.voice_ts is None:
            call.voice_ts = call.timestamp()
        else:
            call.voice_ts += call.voice_ms
        ts = call.voice_ts
        if call.voice_fmt != fmt or (ts >> 16) != (call.voice_last >> 16):
            call.voice_fmt = fmt
            call.last_ts = max(call.last_ts, ts)
            self.send_full(call, w.VOICE, fmt, payload, ts=ts)
        else:
            self.transmit(w.encode_mini(call.lcall, ts, payload), call.addr,
                          call=call)
        call.voice_last = ts
        call.tx_frames += 1

    def start_voice(self, call, cmd):
        frame_bytes = int(cmd.get("frame_bytes", 160))
        call.voice_ms = int(cmd.get("ms", 20))
        count = int(cmd.get("frames", 50))
        if "file" in cmd:
            with open(cmd["file"], "rb") as src:
                data = src.read()
        elif "tone" in cmd:
            # mu-law sine: 8000 samples per second, one octet each.
            hz, level = float(cmd["tone"]), int(cmd.get("level", 8000))
            data = bytes(w.ulaw_encode(int(level * math.sin(
                2 * math.pi * hz * n / 8000.0)))
                for n in range(frame_bytes * count))
        else:
            data = bytes([int(cmd.get("fill", 0xFF))]) * frame_bytes * count
        frames = [data[i:i + frame_bytes]
                  for i in range(0, len(data), frame_bytes)]
        call.voice_ts = None
        call.voice_last = 0
        start = now()

        def step(index=0):
            if call.lcall not in self.calls or index >= len(frames):
                self.emit("voice_sent", call=call.lcall, frames=index)
                return
            self.send_voice_frame(call, frames[index])
            due = start + (index + 1) * call.voice_ms / 1000.0
            self.timers.append((due, lambda: step(index + 1)))

        step()

    # ---- commands ----------------------------------------------------------
    def command(self, line):
        try:
            cmd = json.loads(line)
            if isinstance(cmd, str):
                cmd = {"cmd": cmd}
            op = cmd.get("cmd")
            handler = getattr(self, "cmd_" + str(op), None)
            if handler is None:
                raise ValueError("unknown command %r" % op)
            handler(cmd)
        except (ValueError, KeyError, TypeError, OSError) as err:
            self.emit("error", command=line.strip(), message=str(err))

    def cmd_answer(self, cmd):
        call = self.find_call(cmd.get("call"))
        if call.state == "accepted":
            self.ring(call)
        self.answer(call)

    def cmd_ring(self, cmd):
        self.ring(self.find_call(cmd.get("call")))

    def cmd_accept(self, cmd):
        self.accept_call(self.find_call(cmd.get("call")))

    def cmd_busy(self, cmd):
        self.control(self.find_call(cmd.get("call")), "BUSY")

    def cmd_congestion(self, cmd):
        self.control(self.find_call(cmd.get("call")), "CONGESTION")

    def cmd_control(self, cmd):
        self.control(self.find_call(cmd.get("call")), cmd["name"],
                     cmd.get("payload", "").encode())

    def cmd_reject(self, cmd):
        self.reject(self.find_call(cmd.get("call")),
                    raw_text(cmd.get("cause", "Call rejected")),
                    int(cmd.get("code", 21)))

    def cmd_hangup(self, cmd):
        self.hangup(self.find_call(cmd.get("call")), int(cmd.get("code", 16)),
                    raw_text(cmd.get("cause")))

    def cmd_call(self, cmd):
        self.place_call(cmd)

    def cmd_send_dtmf(self, cmd):
        call = self.find_call(cmd.get("call"))
        for digit in cmd["digits"]:
            if cmd.get("begin", True):
                self.send_full(call, w.DTMF_BEGIN, ord(digit))
            self.send_full(call, w.DTMF, ord(digit))

    def cmd_transfer(self, cmd):
        call = self.find_call(cmd.get("call"))
        ies = [("CALLED_NUMBER", cmd["number"])]
        if cmd.get("context"):
            ies.append(("CALLED_CONTEXT", cmd["context"]))
        self.send_iax(call, "TRANSFER", ies)

    def cmd_send(self, cmd):
        """Any full frame: type and subclass by name or number."""
        call = self.find_call(cmd.get("call"))
        ftype = resolve_code(w.TYPES, cmd["type"])
        table = {w.IAX: w.SUB, w.CONTROL: w.CTRL}.get(ftype)
        sub = resolve_code(table, cmd["subclass"])
        payload = bytes.fromhex(cmd.get("payload_hex", ""))
        if "ies" in cmd:
            payload += w.encode_ies((name, raw_text(value))
                                    for name, value in cmd["ies"].items())
        ftype_args = dict(reliable=cmd.get("reliable", True))
        if sub >= 0x80 and sub & (sub - 1):
            # Raw subclass octet such as 0xFF: encode by hand.
            args = dict(scall=call.lcall, dcall=call.rcall,
                        ts=call.timestamp(), oseq=call.oseq, iseq=call.iseq,
                        ftype=ftype, subclass=0, payload=payload)
            data = bytearray(w.encode_full(**args))
            data[11] = sub & 0xFF
            if ftype_args["reliable"]:
                call.sent_ts.append(args["ts"])
                call.oseq = (call.oseq + 1) % 256
            self.transmit(bytes(data), call.addr)
            return
        self.send_full(call, ftype, sub, payload, **ftype_args)

    def cmd_send_voice(self, cmd):
        self.start_voice(self.find_call(cmd.get("call")), cmd)

    def cmd_echo(self, cmd):
        self.find_call(cmd.get("call")).echo = bool(cmd.get("on", True))

    def cmd_record(self, cmd):
        call = self.find_call(cmd.get("call"))
        call.record = open(cmd["file"], "wb")

    def cmd_stats(self, cmd):
        call = self.find_call(cmd.get("call"))
        self.emit("voice_stats", call=call.lcall, **self.voice_stats(call))

    def cmd_ping(self, cmd):
        self.send_iax(self.find_call(cmd.get("call")), "PING")

    def cmd_lagrq(self, cmd):
        self.send_iax(self.find_call(cmd.get("call")), "LAGRQ")

    def cmd_drop(self, cmd):
        self.add_rule("drop", cmd)

    def cmd_dup(self, cmd):
        self.add_rule("dup", cmd)

    def add_rule(self, action, cmd):
        # Told, so that a test can wait until the rule holds: datagrams that
        # arrive meanwhile may be handled before the command is read.
        self.rules.append(FaultRule(action, cmd))
        self.emit("rule", action=action)

    def cmd_clear_faults(self, cmd):
        self.rules = []

    def cmd_ack(self, cmd):
        self.acking = bool(cmd.get("on", True))

    def cmd_down(self, cmd):
        self.down = True
        self.emit("down")

    def cmd_up(self, cmd):
        self.down = False
        self.emit("up")

    def cmd_restart(self, cmd):
        self.calls, self.by_remote, self.registrations = {}, {}, {}
        self.timers, self.rules = [], []
        self.secret = os.urandom(16)
        self.down = False
        self.emit("restarted")

    def cmd_config(self, cmd):
        for key, value in cmd.items():
            if key == "cmd":
                continue
            if key == "user":
                name, _, secret = value.partition(":")
                self.users[name] = secret
            elif hasattr(self.opts, key):
                setattr(self.opts, key, value)
            else:
                raise ValueError("unknown setting %r" % key)
        self.emit("configured")

    def cmd_registrations(self, cmd):
        self.emit("registrations", users={
            user: "%s:%d" % entry["addr"][:2]
            for user, entry in self.registrations.items()})

    def cmd_quit(self, cmd):
        self.running = False

    # ---- main loop ---------------------------------------------------------
    def tick(self):
        t = now()
        due = [item for item in self.timers if item[0] <= t]
        self.timers = [item for item in self.timers if item[0] > t]
        for _, fn in sorted(due, key=lambda item: item[0]):
            fn()
        if self.down:
            return
        for user, entry in self.registrations.items():
            # A strict registrar: the entry lapses at REFRESH seconds.
            if not entry.get("lapsed") and t > entry["granted_until"]:
                entry["lapsed"] = True
                self.emit("expired", user=user, refresh=entry["refresh"])
        for call in list(self.calls.values()):
            for pend in list(call.pending):
                if pend.next_at > t or call.lcall not in self.calls:
                    continue
                if pend.tries >= self.opts.max_tries:
                    self.emit("retransmit_failed", call=call.lcall,
                              type=type_name(pend.args["ftype"]),
                              subclass=subclass_name(pend.args["ftype"],
                                                     pend.args["subclass"]))
                    self.destroy(call, "no acknowledgement")
                    break
                pend.tries += 1
                pend.next_at = t + self.opts.retrans_ms / 1000.0 * (
                    2 ** (pend.tries - 1))
                self.resend(call, pend)

    def run(self):
        self.emit("listening", port=self.port, host=self.opts.host)
        stdin_fd = None if self.opts.no_stdin else sys.stdin.fileno()
        buf = b""
        while self.running:
            if now() > self.deadline:
                self.emit("timeout", seconds=self.opts.duration)
                break
            fds = [self.sock] + ([stdin_fd] if stdin_fd is not None else [])
            ready, _, _ = select.select(fds, [], [], 0.01)
            if self.sock in ready:
                try:
                    data, addr = self.sock.recvfrom(4096)
                    self.on_datagram(data, addr)
                except ConnectionRefusedError:
                    pass
            if stdin_fd is not None and stdin_fd in ready:
                chunk = os.read(stdin_fd, 4096)
                if not chunk:
                    break
                buf += chunk
                while b"\n" in buf:
                    line, buf = buf.split(b"\n", 1)
                    if line.strip():
                        self.command(line.decode("utf-8", "replace"))
            self.tick()
        self.emit("exit")


def raw_text(value):
    """A string field of a command or setting: text, or {"hex": "..."} for
    exact bytes (invalid UTF-8, control characters)."""
    if isinstance(value, dict) and "hex" in value:
        return bytes.fromhex(value["hex"])
    return value


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", default="127.0.0.1",
                        help="127.0.0.1 or ::1 (loopback only)")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--user", action="append", default=[],
                        metavar="NAME:SECRET")
    parser.add_argument("--require-calltoken", action="store_true")
    parser.add_argument("--calltoken", choices=("require", "optional",
                                                "ignore", "refuse"),
                        default="optional")
    parser.add_argument("--plaintext", action="store_true",
                        help="offer plaintext authentication only")
    parser.add_argument("--encryption", default="off",
                        choices=("off", "offer", "force"),
                        help="AES-128: off, when the caller asks, or "
                        "required (plain calls refused)")
    parser.add_argument("--guest", action="store_true",
                        help="accept calls without known user")
    parser.add_argument("--refresh", type=int, default=0,
                        help="REFRESH granted in REGACK (0: as asked, 60)")
    parser.add_argument("--msgcount", type=int)
    parser.add_argument("--formats", type=lambda s: int(s, 0),
                        default=0x0E | 0x400 | 0x200)
    parser.add_argument("--prefer", type=lambda s: int(s, 0), default=0x04)
    parser.add_argument("--on-new", default="ring",
                        choices=("none", "accept", "ring", "answer", "busy",
                                 "congestion", "reject"))
    parser.add_argument("--answer-delay", type=int, default=200)
    parser.add_argument("--retrans-ms", type=int, default=300)
    parser.add_argument("--max-tries", type=int, default=4)
    parser.add_argument("--duration", type=float, default=600.0,
                        help="exit after this many seconds")
    parser.add_argument("--seed", type=int)
    parser.add_argument("--no-stdin", action="store_true")
    parser.add_argument("--any-address", action="store_true",
                        help="allow an address that is not loopback (only "
                        "for a test that runs the peer in a network "
                        "namespace of its own)")
    parser.add_argument("--token-lifetime", type=float, default=10.0,
                        help="seconds a call token stays valid (Asterisk: 10)")
    parser.add_argument("--regrej-cause", default="Registration Refused",
                        help="CAUSE of a REGREJ for bad credentials")
    opts = parser.parse_args(argv)
    if opts.require_calltoken:
        opts.calltoken = "require"
    users = []
    for item in opts.user:
        name, sep, secret = item.partition(":")
        if not sep:
            parser.error("--user wants NAME:SECRET")
        users.append((name, secret))
    opts.users = users
    if opts.host not in ("127.0.0.1", "::1", "localhost") and \
            not opts.host.startswith("127.") and not opts.any_address:
        parser.error("the test peer binds to loopback only")
    return opts


def main(argv=None):
    peer = Peer(parse_args(argv))
    try:
        peer.run()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
