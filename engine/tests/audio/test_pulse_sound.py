"""The sound server driver against a real private PulseAudio: devices by
description, a call's tone on the chosen sink, the ring on the ring sink,
the speaker and the microphone unplugged and back in a call, and a server
that dies mid-call. Levels are read from the sinks' monitors; every wait is
for a condition, with generous bounds."""

import os
import re
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "loopback"))

import pulsehelp  # noqa: E402
from loophelp import (ACTIVE, COMPLETE, LoopbackCase, state_is,  # noqa: E402
                      text_with, write_tone)

AD_INPUT, AD_OUTPUT, AD_RING = 0x01, 0x02, 0x04
AD_INPUT_DEFAULT, AD_OUTPUT_DEFAULT = 0x08, 0x10
HEARD, QUIET = 400.0, 100.0  # RMS of a monitor carrying the tone, and not
# Sanitizer builds run many times slower: every bound grows with them.
SCALE = min(float(os.environ.get("KALVANE_TIMEOUT_SCALE", "1") or 1), 6.0)
WAIT = 20 * SCALE
# Rounds of the stream-life case; a run by hand takes 20 on each server:
#   KALVANE_STREAM_CYCLES=20 [KALVANE_SOUND_SERVER=pipewire] python3 -m unittest \
#       test_pulse_sound.PulseSoundTest.test_no_stream_of_ours_is_left_behind
CYCLES = int(os.environ.get("KALVANE_STREAM_CYCLES", "1") or 1)
IN_CALL = ["Call", "Microphone", "Ring"]  # the streams a call keeps open


def sink(name, description):
    return ("module-null-sink sink_name=%s format=s16le rate=8000 channels=1 "
            "sink_properties=device.description=%s" % (name, description))


SINKS = {"desk": "Desk-Speaker", "headset": "USB-Headset", "bell": "Ring-Bell",
         "feed": "Mic-Feed"}
MODULES = ["load-module " + sink(n, d) for n, d in SINKS.items()] + [
    "load-module module-remap-source source_name=mic master=feed.monitor "
    "channels=1 source_properties=device.description=Desk-Mic",
    "set-default-sink desk",
    "set-default-source mic",
]


class PulseSoundTest(LoopbackCase):
    def setUp(self):
        super().setUp()
        try:
            self.server = pulsehelp.sound_server(MODULES)
        except pulsehelp.Unavailable as why:
            self.skipTest(str(why))
        self.addCleanup(self.server.stop)
        self.keep_sinks_running()
        self.saved_env = dict(os.environ)
        os.environ.update(self.server.env)
        self.addCleanup(self.restore_env)
        self.workdir = tempfile.mkdtemp(prefix="kalvane-sound-")

    def restore_env(self):
        os.environ.clear()
        os.environ.update(self.saved_env)

    def keep_sinks_running(self):
        for name in SINKS:
            self.server.keep_running(name)

    def pulse_cli(self, devices, *args, name="engine-b", duration_ms=90000):
        return self.cli("--audio", "pulse", "--devices", devices, *args,
                        name=name, duration_ms=duration_ms)

    def wait_level(self, source, above=None, below=None, timeout=None, hz=None):
        """Waits until the monitor's level (of the tone `hz` only, if given)
        is above or below a bound."""
        deadline = time.monotonic() + (timeout or 1.5 * WAIT)
        level = None
        while time.monotonic() < deadline:
            level = pulsehelp.recorded_rms(self.server, source, 1.0, hz)
            if (above is not None and level > above) or \
                    (below is not None and level < below):
                return level
        self.fail("%s stayed at RMS %s%s (wanted above %s / below %s)" %
                  (source, level, " at %s Hz" % hz if hz else "", above, below))

    def call_with_tone(self, b, formats=None):
        """Engine A (file driver) sends a steady tone to B; B answers."""
        tone = os.path.join(self.workdir, "tone.raw")
        write_tone(tone, 120, hz=500, level=9000)
        extra = ("--formats", "%d,%d" % (formats, formats)) if formats else ()
        a = self.cli("--audio", "file", "--audio-in", tone, "--audio-out",
                     os.devnull, "--filters", "0", *extra, name="engine-a")
        a.cmd("call :@127.0.0.1:%d/200" % b.port)
        call = b.wait_for(state_is(has=ACTIVE | COMPLETE), WAIT)["call"]
        a.wait_for(state_is(0, ACTIVE | COMPLETE), WAIT)
        return a, call

    def assert_call_alive(self, b, call):
        b.expect_none(state_is(call, lacks=ACTIVE), 0.5)
        self.assertIsNone(b.proc.poll(), "engine B has died")

    def our_streams(self):
        """Media names of the engine's streams on the server, sorted."""
        names = []
        for kind in ("sink-inputs", "source-outputs"):
            for block in self.server.pactl("list", kind).split("\n\n"):
                if 'application.name = "Kalvane"' in block:
                    found = re.search(r'media.name = "([^"]*)"', block)
                    names.append(found.group(1) if found else "?")
        return sorted(names)

    def assert_streams(self, wanted, what):
        """The engine's streams become `wanted` and stay so for a second."""
        deadline = time.monotonic() + WAIT
        while self.our_streams() != wanted:
            self.assertLess(time.monotonic(), deadline, "%s: our streams are %s, not %s" % (
                what, self.our_streams(), wanted))
            time.sleep(0.1)
        time.sleep(1.0)
        self.assertEqual(self.our_streams(), wanted, what)

    def unplug(self, name):
        index = int(self.server.pactl("list", "short", "modules").split(
            "sink_name=%s " % name)[0].splitlines()[-1].split()[0])
        self.server.unload(index)

    def test_no_stream_of_ours_is_left_behind(self):
        # Saved devices, idle: nothing open. A call: its three streams, and no
        # more after a re-plug of its speaker or a change of devices; hung up:
        # nothing again. Each return of the device is told once per role.
        b = self.pulse_cli("Desk-Mic,USB-Headset,USB-Headset", "--answer", "0",
                           "--accept-direct", duration_ms=int(90000 + CYCLES * 30000 * SCALE))
        b.wait_for({"event": "devices"}, WAIT)
        self.assert_streams([], "idle with saved devices")
        for cycle in range(CYCLES):
            a, call = self.call_with_tone(b)
            self.wait_level("headset.monitor", above=HEARD)
            self.assert_streams(IN_CALL, "in a call")

            notices = len(b.all(text_with("back in use")))
            self.unplug("headset")
            b.wait_for(text_with("USB-Headset", "gone"), WAIT)
            self.wait_level("desk.monitor", above=HEARD)
            self.assert_streams(IN_CALL, "after the speaker went")
            self.server.load(*sink("headset", "USB-Headset").split())
            self.server.keep_running("headset")
            self.wait_level("headset.monitor", above=HEARD)
            self.assert_streams(IN_CALL, "after a re-plug")
            back = [e["message"] for e in b.all(text_with("back in use"))[notices:]]
            self.assertEqual(sorted(back), ['Ring device "USB-Headset" back in use',
                                            'Speaker "USB-Headset" back in use'], back)

            b.cmd("setdevices Desk-Mic,Desk-Speaker,Ring-Bell")
            self.wait_level("desk.monitor", above=HEARD)
            self.assert_streams(IN_CALL, "after a change of devices")
            b.cmd("setdevices Desk-Mic,USB-Headset,USB-Headset")
            self.wait_level("headset.monitor", above=HEARD)

            a.cmd("hangup")
            b.wait_for(state_is(call, lacks=ACTIVE), WAIT)
            a.close()
            self.assert_streams([], "after the call (round %d)" % (cycle + 1))

    def test_devices_are_listed_by_description_with_the_defaults(self):
        b = self.pulse_cli(",,", "--answer", "0", "--accept-direct")
        listing = b.wait_for({"event": "devices"}, WAIT)
        names = {d["name"]: d["caps"] for d in listing["devices"]}
        for d in listing["devices"]:
            self.assertEqual(d["id"], listing["devices"].index(d))
            self.assertNotIn("Monitor", d["name"])
        self.assertEqual(names.get("Desk-Mic", 0) & (AD_INPUT | AD_INPUT_DEFAULT),
                         AD_INPUT | AD_INPUT_DEFAULT)
        self.assertEqual(names.get("Desk-Speaker", 0) & (AD_OUTPUT | AD_OUTPUT_DEFAULT),
                         AD_OUTPUT | AD_OUTPUT_DEFAULT)
        for other in ("USB-Headset", "Ring-Bell"):
            self.assertEqual(names.get(other), AD_OUTPUT | AD_RING, other)
        by_name = {d["name"]: d["id"] for d in listing["devices"]}
        self.assertEqual(listing["input"], by_name["Desk-Mic"])
        self.assertEqual(listing["output"], by_name["Desk-Speaker"])

        # A sink that appears while the engine runs is announced and listed.
        self.server.load(*sink("later", "Later-Sink").split())
        b.wait_for({"event": "audio_devices"}, WAIT)
        b.wait_for(lambda e: e.get("event") == "devices" and any(
            d["name"] == "Later-Sink" for d in e["devices"]), WAIT)

    def test_a_device_name_with_control_characters_is_listed_cleaned(self):
        # The sound server takes any valid UTF-8 as a description, escape
        # sequences and tabs included; the engine hands up none of them.
        self.server.load("module-null-sink", "sink_name=odd",
                         "sink_properties=\"device.description="
                         "'Odd\x1b[2J\tSink\x7f'\"")
        b = self.pulse_cli(",,")
        listing = b.wait_for(lambda e: e.get("event") == "devices" and any(
            d["name"].startswith("Odd") for d in e["devices"]), WAIT)
        odd = [d["name"] for d in listing["devices"]
               if d["name"].startswith("Odd")]
        self.assertEqual(odd, ["Odd\ufffd[2J\ufffdSink\ufffd"])

    def test_ring_plays_on_the_ring_sink_only(self):
        b = self.pulse_cli("Desk-Mic,USB-Headset,Ring-Bell")
        b.wait_for({"event": "devices"}, WAIT)
        b.cmd("sound 1 60000")
        self.wait_level("bell.monitor", above=HEARD)
        self.assertLess(pulsehelp.recorded_rms(self.server, "headset.monitor", 1.0), QUIET)
        b.cmd("sound 0 60000")  # the call output for contrast
        self.wait_level("headset.monitor", above=HEARD)
        self.wait_level("bell.monitor", below=QUIET)

    def test_call_follows_its_sink_out_and_back(self):
        b = self.pulse_cli("Desk-Mic,USB-Headset,Ring-Bell", "--answer", "0", "--accept-direct")
        b.wait_for({"event": "devices"}, WAIT)
        a, call = self.call_with_tone(b)
        self.wait_level("headset.monitor", above=HEARD)
        self.assertLess(pulsehelp.recorded_rms(self.server, "desk.monitor", 1.0), QUIET)

        # Unplugged: the call goes on on the default sink, and B says so.
        index = int(self.server.pactl("list", "short", "modules").split(
            "sink_name=headset")[0].splitlines()[-1].split()[0])
        self.server.unload(index)
        b.wait_for(text_with("USB-Headset", "gone"), WAIT)
        self.wait_level("desk.monitor", above=HEARD)
        self.assert_call_alive(b, call)

        # Plugged in again: the call comes back to it.
        self.server.load(*sink("headset", "USB-Headset").split())
        self.server.keep_running("headset")
        b.wait_for(text_with("USB-Headset", "back"), WAIT)
        self.wait_level("headset.monitor", above=HEARD)
        self.wait_level("desk.monitor", below=QUIET)
        self.assert_call_alive(b, call)

    def test_call_follows_its_microphone_out_and_back(self):
        # B's chosen microphone hears one tone, the default another; A plays
        # what B sends on a sink of its own, so the tone there tells which
        # microphone B's call reads.
        chosen_hz, default_hz = 500, 1000
        self.server.load(*sink("usbfeed", "USB-Feed").split())
        self.server.load(*sink("far", "Far-End").split())
        usb_mic = ("module-remap-source source_name=usbmic master=usbfeed.monitor "
                   "channels=1 source_properties=device.description=USB-Mic").split()
        index = self.server.load(*usb_mic)
        self.server.keep_running("far")
        for feed, hz in (("usbfeed", chosen_hz), ("feed", default_hz)):
            tone = os.path.join(self.workdir, "%s.raw" % feed)
            write_tone(tone, 300, hz=hz, level=9000)
            self.server.play(feed, tone)
        b = self.pulse_cli("USB-Mic,USB-Headset,Ring-Bell", "--answer", "0",
                           "--accept-direct", "--filters", "0")
        b.wait_for({"event": "devices"}, WAIT)
        a = self.pulse_cli("Desk-Mic,Far-End,Ring-Bell", "--filters", "0", name="engine-a")
        a.wait_for({"event": "devices"}, WAIT)
        a.cmd("call :@127.0.0.1:%d/200" % b.port)
        call = b.wait_for(state_is(has=ACTIVE | COMPLETE), WAIT)["call"]
        a.wait_for(state_is(0, ACTIVE | COMPLETE), WAIT)

        def heard(hz, other):
            self.wait_level("far.monitor", above=HEARD, hz=hz)
            self.wait_level("far.monitor", below=QUIET, hz=other)

        heard(chosen_hz, default_hz)
        # Unplugged: the call goes on with the default microphone, and B says so.
        self.server.unload(index)
        b.wait_for(text_with('Microphone "USB-Mic" gone; now on the default'), WAIT)
        heard(default_hz, chosen_hz)
        self.assert_call_alive(b, call)

        # Plugged in again: the call reads it again.
        self.server.load(*usb_mic)
        b.wait_for(text_with('Microphone "USB-Mic" back in use'), WAIT)
        heard(chosen_hz, default_hz)
        self.assert_call_alive(b, call)

    def test_wideband_call_runs_the_streams_at_16_khz(self):
        g722 = 0x1000
        b = self.pulse_cli("Desk-Mic,USB-Headset,Ring-Bell", "--answer", "0",
                           "--accept-direct", "--formats", "%d,%d" % (g722, g722))
        b.wait_for({"event": "devices"}, WAIT)
        self.call_with_tone(b, formats=g722)
        self.wait_level("headset.monitor", above=HEARD)
        deadline = time.monotonic() + WAIT
        while "16000Hz" not in self.server.pactl("list", "sink-inputs"):
            self.assertLess(time.monotonic(), deadline, "the call's stream stayed at 8 kHz")
            time.sleep(0.2)

    def test_call_survives_the_server_dying_and_sound_returns(self):
        b = self.pulse_cli("Desk-Mic,USB-Headset,Ring-Bell", "--answer", "0", "--accept-direct",
                           "--levels")
        b.wait_for({"event": "devices"}, WAIT)
        a, call = self.call_with_tone(b)
        self.wait_level("headset.monitor", above=HEARD)

        self.server.kill()
        b.wait_for(text_with("sound server", "gone"), WAIT)
        # The media runs on by itself: level reports keep coming.
        seen = len(b.all({"event": "levels"}))
        deadline = time.monotonic() + WAIT
        while len(b.all({"event": "levels"})) < seen + 10:
            self.assertLess(time.monotonic(), deadline, "the media stopped")
            time.sleep(0.2)
        self.assert_call_alive(b, call)

        self.server.start()
        self.keep_sinks_running()
        b.wait_for(text_with("sound server", "back"), WAIT)
        self.wait_level("headset.monitor", above=HEARD)
        self.assert_call_alive(b, call)
        a.cmd("hangup")
        b.wait_for(state_is(call, lacks=ACTIVE), WAIT)


if __name__ == "__main__":
    unittest.main()
