"""Three engines: one joins its calls to the other two into a conference.

Each party's microphone is a tone of its own; what each one hears is told
apart by frequency. A's call to B is u-law (8 kHz), its call to C Opus
(16 kHz).
"""

import math
import os
import shutil
import tempfile
import time
import unittest

from loophelp import (ACTIVE, COMPLETE, LoopbackCase, read_samples, state_is,
                      write_tone)

ULAW, OPUS = 0x4, 0x40000000
TONES = {"a": 500.0, "b": 900.0, "c": 1400.0}
CONFERENCE = 0x200


def tone_share(samples, hz):
    """The share of the power of `samples` (8 kHz) that lies at `hz`."""
    n = len(samples)
    if n < 2:
        return 0.0
    w = 2 * math.pi * hz / 8000.0
    coeff = 2 * math.cos(w)
    s1 = s2 = energy = sum_h = sum_h2 = 0.0
    for i, x in enumerate(samples):
        h = 0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1))
        v = x * h
        s1, s2 = v + coeff * s1 - s2, s1
        energy += v * v
        sum_h += h
        sum_h2 += h * h
    if energy <= 0:
        return 0.0
    power = s1 * s1 + s2 * s2 - coeff * s1 * s2
    return power / energy * 2 * sum_h2 / (sum_h * sum_h)


class ConferenceTest(LoopbackCase):
    def setUp(self):
        super().setUp()
        self.workdir = tempfile.mkdtemp(prefix="kalvane-conf-")
        self.addCleanup(shutil.rmtree, self.workdir, True)

    def party(self, name, formats, *extra):
        mic = os.path.join(self.workdir, name + "-mic.raw")
        heard = os.path.join(self.workdir, name + "-heard.raw")
        write_tone(mic, 40.0, TONES[name], 6000)
        cli = self.cli("--audio", "file", "--audio-in", mic, "--audio-out", heard,
                       "--filters", "0", "--formats", formats, *extra, name=name)
        return cli, heard

    def heard_over(self, path, seconds):
        """What a party plays during the next `seconds`."""
        start = len(read_samples(path))
        time.sleep(seconds)
        return read_samples(path)[start:]

    def shares(self, samples):
        return {who: tone_share(samples, hz) for who, hz in TONES.items()}

    def assert_hears(self, samples, expect, label):
        shares = self.shares(samples)
        for who, share in shares.items():
            if who in expect:
                self.assertGreater(share, 0.6 / len(expect) - 0.1, (label, who, shares))
            else:
                self.assertLess(share, 0.03, (label, who, shares))

    def test_two_calls_joined_hear_each_other_and_hold_leaves_a_normal_call(self):
        a, heard_a = self.party("a", "%d,%d" % (ULAW, ULAW | OPUS))
        b, heard_b = self.party("b", "%d,%d" % (ULAW, ULAW), "--answer", "0",
                                "--accept-direct")
        c, heard_c = self.party("c", "%d,%d" % (OPUS, OPUS), "--answer", "0",
                                "--accept-direct")
        a.cmd("call :@127.0.0.1:%d/200" % b.port)
        up_b = a.wait_for(state_is(0, ACTIVE | COMPLETE), 15)
        a.cmd("call :@127.0.0.1:%d/300" % c.port)
        up_c = a.wait_for(state_is(1, ACTIVE | COMPLETE), 15)
        self.assertEqual((up_b["format"], up_c["format"]), (ULAW, OPUS))
        a.cmd("select 1")
        a.cmd("join 0")
        for call in (0, 1):
            a.wait_for(lambda e, call=call: state_is(call, ACTIVE | COMPLETE | CONFERENCE)(e), 5)
        time.sleep(1.0)  # past the jitter buffers' start
        during = {p: self.heard_over(path, 3.0)
                  for p, path in (("a", heard_a), ("b", heard_b), ("c", heard_c))}
        # Each remote hears the other and A; A hears both; nobody hears
        # himself.
        self.assert_hears(during["a"], ("b", "c"), "conference, A")
        self.assert_hears(during["b"], ("a", "c"), "conference, B")
        self.assert_hears(during["c"], ("a", "b"), "conference, C")

        # B on hold: A and C go on as an ordinary call, B hears nobody.
        a.cmd("hold 0")
        a.wait_for(state_is(0, ACTIVE | COMPLETE, CONFERENCE), 5)
        a.wait_for(state_is(1, ACTIVE | COMPLETE, CONFERENCE), 5)
        time.sleep(1.0)
        after = {p: self.heard_over(path, 2.0)
                 for p, path in (("a", heard_a), ("b", heard_b), ("c", heard_c))}
        self.assert_hears(after["a"], ("c",), "B held, A")
        self.assert_hears(after["c"], ("a",), "B held, C")
        self.assert_hears(after["b"], (), "B held, B")

        # Hanging up C leaves A with B, still on hold; back from hold it is a
        # normal call.
        a.cmd("hangup 1")
        a.wait_for(state_is(1, lacks=ACTIVE), 10)
        a.cmd("unhold 0")
        a.cmd("select 0")
        time.sleep(1.0)
        back = {p: self.heard_over(path, 2.0) for p, path in (("a", heard_a), ("b", heard_b))}
        self.assert_hears(back["a"], ("b",), "C gone, A")
        self.assert_hears(back["b"], ("a",), "C gone, B")

    def test_join_refuses_what_is_not_an_answered_call(self):
        a, _ = self.party("a", "%d,%d" % (ULAW, ULAW))
        b, _ = self.party("b", "%d,%d" % (ULAW, ULAW), "--answer", "0", "--accept-direct")

        def refused(line):
            a.cmd(line)
            a.wait_for(lambda e: e.get("event") == "error" and
                       e.get("message", "").endswith(line), 5)

        refused("join 0")  # no call at all
        a.cmd("call :@127.0.0.1:%d/200" % b.port)
        a.wait_for(state_is(0, ACTIVE | COMPLETE), 15)
        for line in ("join 0", "join 5", "join -3", "leave 0"):  # itself, free, bad, no conference
            refused(line)
        a.expect_none(state_is(0, has=CONFERENCE), 0.5)


if __name__ == "__main__":
    unittest.main()
