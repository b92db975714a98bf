"""Cases of check_test_names.py: what counts as bytes that change per build."""
import unittest

from check_test_names import parse_listing, unstable


class Unstable(unittest.TestCase):
    def test_names(self):
        cases = [
            # googletest's dump of a parameter it cannot print
            ("Frames/FullFrameWire.DecodesEveryField/ack  # GetParam() = 88-byte object "
             "<B9-05 70-F8 3D-56 00-00>", "88-byte object <"),
            ("AllCodecs/CodecFidelity.SpeechAndToneSurvive/32-byte object <04-00 00-00>",
             "32-byte object <"),
            # the byte pairs alone, as a tuple's member prints them
            ("Texts/Split.Tokens/(4, <90-5F 3C-5C A1-55 00-00>)", "90-5F 3C-5C A1-55 00-00"),
            # a pointer
            ("Names/Table.Row/0x55d0c2a1b3c0 pointing to \"x\"", "0x55d0c2a1b3c0"),
            # what printable parameters and a test's own words look like
            ("Network/Impaired.PlaysWhatArrivedInTimeInOrder/lost  # GetParam() = lost", None),
            ("Layouts/LayoutTest.EveryTextReadsWholeInEveryCallState/\"compact\"", None),
            ("Frames/Subclass.EncodesLiteralBelow0x80AndPowersOfTwoAbove", None),
            ("Entries/DialStringTable.Builds/\"0x7f000001\" on \"\"", None),
            ("Names/Table.Row/0x7ffd2a1b3c40", "0x7ffd2a1b3c40"),
            ("Levels/Meter.Value/level -0.5", None),
            ("Texts/Dial.Entry/\"2001\" on office", None),
            ("Families/Loopback.Registers/IPv6  # GetParam() = true", None),
            ("Dates/History.Day/2026-01-01", None),
        ]
        for name, expected in cases:
            with self.subTest(name=name):
                self.assertEqual(unstable(name), expected)


class Listing(unittest.TestCase):
    def test_parameters_stay_with_their_case(self):
        text = (
            "Subclass.\n"
            "  DecodesBothForms\n"
            "Frames/FullFrameWire.\n"
            "  DecodesEveryField/ack  # GetParam() = 88-byte object <B9-05 70-F8>\n"
            "Typed/0.  # TypeParam = int\n"
            "  Works\n"
        )
        self.assertEqual(parse_listing(text), [
            "Subclass.DecodesBothForms",
            "Frames/FullFrameWire.DecodesEveryField/ack  # GetParam() = 88-byte object "
            "<B9-05 70-F8>",
            "Typed/0.  # TypeParam = int",
            "Typed/0.Works",
        ])


if __name__ == "__main__":
    unittest.main()
