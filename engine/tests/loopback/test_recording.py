"""Call recording: both directions of a call in a WAV file, in step with what
was said and heard, and whole after the recording program is killed."""

import array
import math
import os
import random
import shutil
import signal
import tempfile
import time
import unittest
import wave

from loophelp import ACTIVE, COMPLETE, LoopbackCase, read_samples, state_is

ULAW = 0x4


def write_tone_with_noise(path, seconds, hz, seed):
    """A tone with noise on it, so that no frame of it is like another even
    after u-law coding."""
    rng = random.Random(seed)
    samples = array.array("h", (int(5000 * math.sin(2 * math.pi * hz * n / 8000.0) +
                                    rng.randint(-1000, 1000))
                                for n in range(int(8000 * seconds))))
    with open(path, "wb") as out:
        out.write(samples.tobytes())


def read_wav(path):
    with wave.open(path, "rb") as w:
        params = (w.getnchannels(), w.getsampwidth(), w.getframerate())
        frames = array.array("h", w.readframes(w.getnframes()))
    return params, frames[0::2], frames[1::2]


def find(needle, haystack):
    """Where `needle` first occurs in `haystack`, -1 if nowhere."""
    h, n = haystack.tobytes(), needle.tobytes()
    at = h.find(n)
    while at >= 0 and at % 2:
        at = h.find(n, at + 1)
    return at // 2 if at >= 0 else -1


class RecordingTest(LoopbackCase):
    def setUp(self):
        super().setUp()
        self.workdir = tempfile.mkdtemp(prefix="kalvane-rec-")
        self.addCleanup(shutil.rmtree, self.workdir, True)

    def path(self, name):
        return os.path.join(self.workdir, name)

    def call(self):
        write_tone_with_noise(self.path("a-mic.raw"), 40, 500, 1)
        write_tone_with_noise(self.path("b-mic.raw"), 40, 900, 2)
        common = ("--audio", "file", "--filters", "0", "--formats", "%d,%d" % (ULAW, ULAW))
        b = self.cli(*common, "--audio-in", self.path("b-mic.raw"), "--answer", "0",
                     "--accept-direct", name="b")
        a = self.cli(*common, "--audio-in", self.path("a-mic.raw"), "--audio-out",
                     self.path("a-heard.raw"), name="a")
        a.cmd("call :@127.0.0.1:%d/200" % b.port)
        a.wait_for(state_is(0, ACTIVE | COMPLETE), 15)
        time.sleep(0.5)
        return a, b

    def test_both_directions_in_step_with_what_was_said_and_heard(self):
        a, _ = self.call()
        a.cmd("record 0 " + self.path("call.wav"))
        time.sleep(3.0)
        a.cmd("stoprecord 0")
        time.sleep(0.3)
        a.cmd("stoprecord 0")  # nothing runs any more
        a.wait_for(lambda e: e.get("event") == "error" and "stoprecord" in e.get("message", ""), 5)
        a.close()
        params, said, heard = read_wav(self.path("call.wav"))
        self.assertEqual(params, (2, 2, 8000))
        self.assertGreater(len(said), 8000 * 2.5)
        self.assertLess(len(said), 8000 * 3.6)
        mic, speaker = read_samples(self.path("a-mic.raw")), read_samples(self.path("a-heard.raw"))
        # Frames from the middle of the recording: the left channel is the
        # microphone, the right what played, and both at the same moment.
        for frame in (40, 100):
            at = 160 * frame
            said_at = find(said[at:at + 160], mic)
            heard_at = find(heard[at:at + 160], speaker)
            self.assertGreater(said_at, 0, "the microphone's sound is not in the recording")
            self.assertGreater(heard_at, 0, "what played is not in the recording")
            self.assertEqual(said_at, heard_at, "the two directions are out of step")
            self.assertGreater(max(abs(v) for v in heard[at:at + 160]), 500, "B was not heard")

    def test_a_killed_program_leaves_a_whole_playable_file(self):
        a, _ = self.call()
        a.cmd("record 0 " + self.path("killed.wav"))
        time.sleep(2.0)
        os.kill(a.proc.pid, signal.SIGKILL)
        a.proc.wait(5)
        size = os.path.getsize(self.path("killed.wav"))
        params, said, heard = read_wav(self.path("killed.wav"))
        self.assertEqual(params, (2, 2, 8000))
        # The header tells all that was written, give or take the last frame.
        self.assertLessEqual(abs(44 + 4 * len(said) - size), 4 * 160, (len(said), size))
        self.assertGreater(len(said), 8000 * 1.5)
        self.assertGreater(max(abs(v) for v in said[-8000:]), 500)
        self.assertGreater(max(abs(v) for v in heard[-8000:]), 500)

    def test_bad_requests_are_refused_with_a_reason(self):
        a, _ = self.call()
        a.cmd("record 3 " + self.path("none.wav"))  # no call there
        a.wait_for(lambda e: e.get("event") == "error" and "record 3" in e.get("message", ""), 5)
        a.cmd("record 0 " + self.path("no-such-dir/x.wav"))
        a.wait_for(lambda e: e.get("event") == "text" and "Cannot record" in e.get("message", ""),
                   5)
        self.assertFalse(os.path.exists(self.path("none.wav")))


if __name__ == "__main__":
    unittest.main()
