"""The include rule on the program's tree, and on small trees that break it."""

import os
import tempfile
import unittest

import check_includes

ROOT = os.environ.get("KALVANE_SOURCE_DIR",
                      os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))


def write_tree(root, files):
    for path, includes in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write("".join('#include "%s"\n' % inc for inc in includes))


# theApp builds the window; the window does not reach back.
CLEAN = {
    "app/theApp.h": [],
    "app/theApp.cpp": ["app/theApp.h", "frame/MyFrame.h", "prefs/PrefsDialog.h"],
    "frame/MyFrame.h": ["app/MainWindow.h"],
    "frame/MyFrame.cpp": ["frame/MyFrame.h", "app/Preferences.h"],
    "app/MainWindow.h": [],
    "app/Preferences.h": [],
    "prefs/PrefsDialog.h": [],
    "prefs/PrefsDialog.cpp": ["prefs/PrefsDialog.h", "app/Preferences.h", "app/MainWindow.h"],
}


class IncludeRuleTest(unittest.TestCase):
    def check(self, changes, allowed=("app/theApp.cpp",), known=()):
        files = dict(CLEAN)
        files.update(changes)
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, files)
            return check_includes.check(root, set(allowed), set(known))

    def test_the_program_keeps_the_rule(self):
        failures, notes = check_includes.check(ROOT)
        self.assertEqual(failures, [])
        for note in notes:
            print("NOTE: " + note)

    def test_cases(self):
        cases = [
            ("clean tree", {}, []),
            ("dialog includes the window",
             {"prefs/PrefsDialog.cpp": ["prefs/PrefsDialog.h", "frame/MyFrame.h"]},
             ["prefs/PrefsDialog.cpp includes frame/MyFrame.h"]),
            ("window reaches theApp back",
             {"frame/MyFrame.cpp": ["frame/MyFrame.h", "app/theApp.h"]},
             ["app/theApp joined", "frame/MyFrame joined",
              "frame/MyFrame.cpp includes app/theApp.h"]),
            ("circle through a dialog",
             {"prefs/PrefsDialog.cpp": ["prefs/PrefsDialog.h", "app/theApp.h"]},
             ["app/theApp joined", "prefs/PrefsDialog joined",
              "prefs/PrefsDialog.cpp includes app/theApp.h"]),
            ("a part reaches the application object without a circle",
             {"calls/CallAlerts.h": [], "calls/CallAlerts.cpp": ["calls/CallAlerts.h",
                                                                 "app/theApp.h"]},
             ["calls/CallAlerts.cpp includes app/theApp.h"]),
            ("circle of the window and a part, through a header",
             {"frame/MyFrame.h": ["calls/CallList.h"], "calls/CallList.h": [],
              "calls/CallList.cpp": ["calls/CallList.h", "frame/MyFrame.h"]},
             ["calls/CallList.cpp includes frame/MyFrame.h", "calls/CallList joined",
              "frame/MyFrame joined"]),
        ]
        for name, changes, expected in cases:
            with self.subTest(name):
                found, notes = self.check(changes)
                self.assertEqual(notes, [])
                self.assertEqual(len(found), len(expected), found)
                for message, start in zip(sorted(found), sorted(expected)):
                    self.assertTrue(message.startswith(start), (message, start))

    def test_shrinking_lists_are_named(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, CLEAN)
            failures, notes = check_includes.check(
                root, {"app/theApp.cpp", "prefs/PrefsDialog.cpp"}, {"app/theApp", "frame/MyFrame"},
                {"dial/Dial.cpp"})
        self.assertEqual(failures, [])
        self.assertEqual(sorted(notes), [
            "app/theApp left the circle: take it off KNOWN_CIRCLE",
            "dial/Dial.cpp no longer includes app/theApp.h: take it off the list",
            "frame/MyFrame left the circle: take it off KNOWN_CIRCLE",
            "prefs/PrefsDialog.cpp no longer includes frame/MyFrame.h: take it off the list",
        ])


if __name__ == "__main__":
    unittest.main()
