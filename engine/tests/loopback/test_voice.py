"""Voice between the engine (file audio driver) and the test peer: framing
on the wire and sound that arrives at both ends."""

import os
import shutil
import tempfile
import unittest

from loophelp import (ACTIVE, COMPLETE, LoopbackCase, read_samples, rms,
                      state_is, write_tone)
import iaxwire as w

ULAW = 0x04


class VoiceTest(LoopbackCase):
    def test_voice_flows_both_ways(self):
        workdir = tempfile.mkdtemp(prefix="kalvane-voice-")
        self.addCleanup(shutil.rmtree, workdir, True)
        mic = os.path.join(workdir, "mic.raw")
        speaker = os.path.join(workdir, "speaker.raw")
        heard = os.path.join(workdir, "heard.ulaw")
        write_tone(mic, 4.0)
        server = self.peer("--user", "alice:s3cret", "--on-new", "answer",
                           "--formats", "4", "--prefer", "4")
        engine = self.cli("--audio", "file", "--audio-in", mic,
                          "--audio-out", speaker, "--formats", "4,4")
        engine.cmd("call alice:s3cret@%s/200" % server.address)
        up = engine.wait_for(state_is(0, ACTIVE | COMPLETE), 15)
        self.assertEqual(up["format"], ULAW)
        server.send("record", file=heard)
        server.send("send_voice", tone=1000, frames=75)
        server.wait_for({"event": "voice_start", "format": ULAW}, 10)
        server.wait_for({"event": "voice_sent", "frames": 75}, 15)
        engine.cmd("hangup")
        end = server.wait_for({"event": "call_end"}, 10)
        frames = end["rx_full"] + end["rx_mini"]
        self.assertGreaterEqual(end["rx_full"], 1,
                                "voice must start with a full frame")
        self.assertGreater(end["rx_mini"], 20, end)
        self.assertEqual(end["rx_bytes"], frames * 160,
                         "u-law frames of 20 ms carry 160 octets")
        self.assertFalse(server.all({"event": "mini_before_full"}))
        steps = {int(step) for step in end["rx_steps"]}
        self.assertTrue(steps and all(s > 0 and s % 20 == 0 for s in steps),
                        "voice timestamps must step by whole 20 ms frames: %s"
                        % end["rx_steps"])

        with open(heard, "rb") as f:
            got = [w.ulaw_decode(b) for b in f.read()]
        self.assertGreater(rms(got), 1000, "the engine sent silence")
        engine.close()
        self.assertGreater(rms(read_samples(speaker)), 500,
                           "the peer's tone was not played by the engine")


if __name__ == "__main__":
    unittest.main()
