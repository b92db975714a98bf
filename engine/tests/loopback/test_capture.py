"""The engine's frames as independent tools see them: a loopback capture
decoded by tshark, and nmap's IAX2 version probe."""

import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from loophelp import ACTIVE, COMPLETE, LoopbackCase, WaitTimeout, state_is

# Columns of the tshark field export, in this order.
FIELDS = ["frame.number", "udp.srcport", "iax2.packet_type", "iax2.type",
          "iax2.iax.subclass", "iax2.dtmf.subclass", "iax2.iax.called_number",
          "iax2.iax.calling_name", "iax2.iax.capability", "iax2.iax.format",
          "iax2.iax.version", "iax2.iax.username", "iax2.iax.refresh",
          "iax2.iax.auth.md5", "iax2.ie_id", "iax2.iax.causecode",
          "_ws.malformed", "_ws.expert.severity", "_ws.expert.message"]

IAX, DTMF, DTMF_BEGIN = 6, 1, 12
NEW, HANGUP, ACK, ACCEPT, AUTHREP, REGREQ, REGREJ, TRANSFER, CALLTOKEN = \
    1, 5, 4, 7, 9, 13, 16, 34, 40
CALLTOKEN_IE = 54
EXPERT_ERROR = 0x00800000


def can_capture():
    """None when a loopback capture can run, else the reason why not."""
    if shutil.which("tshark") is None:
        return "tshark is not installed"
    if os.geteuid() != 0:
        probe = subprocess.run(["tshark", "-D"], capture_output=True,
                               text=True, timeout=20)
        if "lo" not in probe.stdout:
            return "no capture rights on loopback (run as root or grant " \
                   "dumpcap capabilities): %s" % probe.stderr.strip()
    return None


class Capture:
    """tshark writing loopback traffic of one UDP port to a file."""

    def __init__(self, port, path):
        self.path = path
        self.proc = subprocess.Popen(
            ["tshark", "-i", "lo", "-f", "udp port %d" % port, "-w", path],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.banner = ""
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            line = self.proc.stderr.readline()
            if not line:
                break
            self.banner += line
            if "Capture started" in line:
                return
            if "Capturing on" in line:
                # Older tshark says no more; the filter needs a moment.
                deadline = min(deadline, time.monotonic() + 2)
        if "Capturing on" in self.banner:
            return
        self.stop()
        raise unittest.SkipTest("tshark could not capture on loopback: " +
                                self.banner.strip())

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stderr.close()


def decode(path, port, extra=()):
    """The capture as a list of dicts (field -> list of values), with the
    fields of FIELDS and of `extra`."""
    fields = FIELDS + list(extra)
    cmd = ["tshark", "-r", path, "-d", "udp.port==%d,iax2" % port, "-T",
           "fields", "-E", "separator=\t", "-E", "occurrence=a", "-E",
           "aggregator=|"]
    for field in fields:
        cmd += ["-e", field]
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        raise AssertionError("tshark could not read the capture: " +
                             out.stderr)
    rows = []
    for line in out.stdout.splitlines():
        cols = line.split("\t")
        cols += [""] * (len(fields) - len(cols))
        rows.append({f: [v for v in c.split("|") if v != ""]
                     for f, c in zip(fields, cols)})
    return rows


def number(values):
    return int(values[0], 0) if values else None


@unittest.skipIf(can_capture() is not None, can_capture())
class TsharkTest(LoopbackCase):
    def test_registration_call_dtmf_hangup_decode_cleanly(self):
        server = self.peer("--user", "alice:s3cret", "--require-calltoken")
        workdir = tempfile.mkdtemp(prefix="kalvane-capture-")
        self.addCleanup(shutil.rmtree, workdir, True)
        path = os.path.join(workdir, "flow.pcapng")
        capture = Capture(server.port, path)
        try:
            engine = self.cli("--callerid", "Alice Example,1001",
                              "--register", "alice:s3cret@" + server.address)
            engine.wait_for({"event": "registration", "result": "ack"}, 15)
            engine.cmd("call alice:s3cret@%s/200" % server.address)
            server.wait_for({"event": "accepted"}, 10)
            server.send("answer")
            engine.wait_for(state_is(0, ACTIVE | COMPLETE), 10)
            engine.cmd("dtmf 5")
            server.wait_for({"event": "dtmf", "digit": "5"}, 10)
            engine.cmd("hangup")
            server.wait_for({"event": "call_end"}, 10)
            time.sleep(0.5)  # let the last datagrams reach the capture
        finally:
            capture.stop()
        rows = decode(path, server.port)
        self.assertTrue(rows, "the capture is empty")
        for row in rows:
            self.assertFalse(row["_ws.malformed"],
                             "tshark finds frame %s malformed" %
                             row["frame.number"])
            severities = [int(s, 0) for s in row["_ws.expert.severity"]]
            self.assertFalse(
                [s for s in severities if s >= EXPERT_ERROR],
                "expert error in frame %s: %s" % (row["frame.number"],
                                                  row["_ws.expert.message"]))
        sent = [r for r in rows if number(r["udp.srcport"]) != server.port]

        def iax(subclass):
            return [r for r in sent if number(r["iax2.type"]) == IAX and
                    number(r["iax2.iax.subclass"]) == subclass]

        regreqs = iax(REGREQ)
        self.assertTrue(regreqs, "no REGREQ decoded")
        for r in regreqs:
            self.assertEqual(r["iax2.iax.username"], ["alice"])
            self.assertTrue(r["iax2.iax.refresh"], "REGREQ without REFRESH")
        self.assertTrue(any(re.fullmatch(r"[0-9a-f]{32}", md5)
                            for r in regreqs for md5 in r["iax2.iax.auth.md5"]))
        news = iax(NEW)
        self.assertTrue(news, "no NEW decoded")
        for r in news:
            self.assertEqual(r["iax2.iax.called_number"], ["200"])
            self.assertEqual(r["iax2.iax.calling_name"], ["Alice Example"])
            self.assertEqual(r["iax2.iax.username"], ["alice"])
            self.assertEqual(number(r["iax2.iax.version"]), 2)
            self.assertTrue(number(r["iax2.iax.capability"]))
            self.assertTrue(r["iax2.iax.format"])
            self.assertIn(str(CALLTOKEN_IE), r["iax2.ie_id"])
        authreps = iax(AUTHREP)
        self.assertEqual(len(authreps), 1, "expected one AUTHREP")
        self.assertRegex(authreps[0]["iax2.iax.auth.md5"][0],
                         r"^[0-9a-f]{32}$")
        digits = [r for r in sent if number(r["iax2.type"]) in
                  (DTMF, DTMF_BEGIN)]
        self.assertTrue(digits, "no DTMF frame decoded")
        self.assertTrue(all(r["iax2.dtmf.subclass"] == ["5"] for r in digits),
                        digits)
        hangups = iax(HANGUP)
        self.assertTrue(hangups, "no HANGUP decoded")
        self.assertEqual(number(hangups[0]["iax2.iax.causecode"]), 16)

    def test_frame_with_broken_elements_gets_its_ack(self):
        server = self.peer("--user", "alice:s3cret", "--on-new", "ring")
        workdir = tempfile.mkdtemp(prefix="kalvane-capture-")
        self.addCleanup(shutil.rmtree, workdir, True)
        path = os.path.join(workdir, "broken.pcapng")
        capture = Capture(server.port, path)
        try:
            engine = self.cli()
            engine.cmd("call alice:s3cret@%s/200" % server.address)
            server.wait_for({"event": "accepted"}, 15)
            server.send("answer")
            engine.wait_for(state_is(0, ACTIVE | COMPLETE), 15)
            # CALLED_NUMBER claiming 255 octets, two there.
            server.send("send", type="IAX", subclass="TRANSFER",
                        payload_hex="01ff3132")
            server.wait_for({"event": "acked", "subclass": "TRANSFER"}, 15)
            time.sleep(0.5)  # let the last datagrams reach the capture
        finally:
            capture.stop()
        seq = ["iax2.timestamp", "iax2.oseqno", "iax2.iseqno"]
        rows = decode(path, server.port, seq)

        def iax(rows, subclass):
            return [r for r in rows if number(r["iax2.type"]) == IAX and
                    number(r["iax2.iax.subclass"]) == subclass]
        theirs = [r for r in rows if number(r["udp.srcport"]) == server.port]
        ours = [r for r in rows if number(r["udp.srcport"]) != server.port]
        transfers = iax(theirs, TRANSFER)
        self.assertTrue(transfers, "the broken TRANSFER is not in the capture")
        transfer = transfers[0]
        acks = [r for r in iax(ours, ACK)
                if number(r["iax2.timestamp"]) ==
                number(transfer["iax2.timestamp"])]
        self.assertTrue(acks, "no ACK echoing the broken frame's timestamp")
        self.assertEqual(number(acks[0]["iax2.iseqno"]),
                         (number(transfer["iax2.oseqno"]) + 1) % 256)
        self.assertFalse([r for r in ours if r["_ws.malformed"]],
                         "our frames decode cleanly")


@unittest.skipIf(can_capture() is not None, can_capture())
class CallTokenCaptureTest(LoopbackCase):
    """What the engine sends about call tokens, as tshark reads it."""

    EXTRA = ["iax2.src_call", "iax2.dst_call", "iax2.timestamp", "iax2.oseqno",
             "iax2.iseqno", "frame.time_relative"]

    def capture(self, server, run):
        workdir = tempfile.mkdtemp(prefix="kalvane-capture-")
        self.addCleanup(shutil.rmtree, workdir, True)
        path = os.path.join(workdir, "tokens.pcapng")
        capture = Capture(server.port, path)
        try:
            run()
            time.sleep(0.5)  # let the last datagrams reach the capture
        finally:
            capture.stop()
        rows = decode(path, server.port, self.EXTRA)
        for row in rows:
            row["ours"] = number(row["udp.srcport"]) != server.port
            row["iax"] = number(row["iax2.iax.subclass"]) \
                if number(row["iax2.type"]) == IAX else None
        return rows

    def test_the_registrars_new_is_challenged_before_it_is_accepted(self):
        server = self.peer("--user", "alice:s3cret", "--require-calltoken")

        def run():
            engine = self.cli("--register", "alice:s3cret@" + server.address)
            engine.wait_for({"event": "registration", "result": "ack"}, 15)
            server.send("call", to="alice", number="alice", name="Desk")
            engine.wait_for(state_is(has=0x08, lacks=0x04), 10)
        rows = self.capture(server, run)
        news = [r for r in rows if not r["ours"] and r["iax"] == NEW]
        self.assertEqual(len(news), 2, "NEW, then NEW with the token")
        first, second = news
        answer = [r for r in rows if r["ours"] and r["iax"] in
                  (CALLTOKEN, ACCEPT) and
                  number(r["iax2.dst_call"]) == number(first["iax2.src_call"])]
        self.assertTrue(answer, "nothing answered the registrar's NEW")
        token = answer[0]
        self.assertEqual(token["iax"], CALLTOKEN, "the first answer must be "
                         "a CALLTOKEN, not an ACCEPT")
        self.assertEqual(number(token["iax2.src_call"]), 1)
        self.assertEqual(number(token["iax2.timestamp"]),
                         number(first["iax2.timestamp"]))
        self.assertEqual((number(token["iax2.oseqno"]),
                          number(token["iax2.iseqno"])), (0, 1))
        self.assertIn(str(CALLTOKEN_IE), token["iax2.ie_id"])
        accepts = [r for r in rows if r["ours"] and r["iax"] == ACCEPT]
        self.assertEqual(len(accepts), 1)
        self.assertGreater(number(accepts[0]["frame.number"]),
                           number(second["frame.number"]),
                           "ACCEPT only after the NEW with the token")
        # The challenge itself is not acknowledged by the engine's side.
        self.assertFalse([r for r in rows if r["ours"] and r["iax"] == ACK and
                          number(r["iax2.dst_call"]) == 1])

    def test_a_stale_token_is_asked_for_again_at_once(self):
        server = self.peer("--user", "alice:s3cret", "--require-calltoken",
                           "--token-lifetime", "0")

        def run():
            engine = self.cli("--register", "alice:s3cret@" + server.address)
            engine.wait_for({"event": "registration", "result": "rej"}, 15)
            time.sleep(1.0)  # a third try would show
        rows = self.capture(server, run)
        flow = [("us" if r["ours"] else "server", r["iax"]) for r in rows
                if r["iax"] in (REGREQ, CALLTOKEN, REGREJ)]
        self.assertEqual(flow, [("us", REGREQ), ("server", CALLTOKEN),
                                ("us", REGREQ), ("server", REGREJ),
                                ("us", REGREQ), ("server", CALLTOKEN),
                                ("us", REGREQ), ("server", REGREJ)], flow)
        regreqs = [r for r in rows if r["ours"] and r["iax"] == REGREQ]
        rejects = [r for r in rows if not r["ours"] and r["iax"] == REGREJ]
        for r in regreqs:
            self.assertIn(str(CALLTOKEN_IE), r["iax2.ie_id"])
        retry = float(regreqs[2]["frame.time_relative"][0]) - \
            float(rejects[0]["frame.time_relative"][0])
        self.assertLess(retry, 2.0, "the fresh token was asked for %.1f s "
                        "after the refusal" % retry)


@unittest.skipIf(shutil.which("nmap") is None, "nmap is not installed")
@unittest.skipIf(os.geteuid() != 0, "nmap's UDP scan needs root")
class NmapTest(LoopbackCase):
    def test_iax2_version_probe_gets_an_answer(self):
        # nmap runs its IAX2 script only on the IANA port.
        port = 4569
        try:
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
                probe.bind(("127.0.0.1", port))
        except OSError as err:
            self.skipTest("UDP port 4569 is in use (%s); nmap's IAX2 "
                          "script probes only that port" % err)
        try:
            self.cli(port=port)
        except WaitTimeout as err:
            self.skipTest("the engine could not take UDP port 4569: %s" % err)
        out = subprocess.run(
            ["nmap", "-n", "-Pn", "-sU", "-p", str(port), "--script",
             "iax2-version", "127.0.0.1"],
            capture_output=True, text=True, timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr)
        line = [l for l in out.stdout.splitlines()
                if l.startswith("%d/udp" % port)]
        self.assertTrue(line, out.stdout)
        # Only a 12-octet PONG answering the script's POKE makes the port
        # "open" and names the service iax2 (nmap's own table says "iax";
        # a silent port stays "open|filtered").
        self.assertRegex(line[0], r"^4569/udp\s+open\s+iax2", out.stdout)


if __name__ == "__main__":
    unittest.main()
