#!/usr/bin/env python3
"""The program's include graph: no new file joins the circle through theApp
and MyFrame, and no new file outside frame/ includes frame/MyFrame.h.

A unit is a header and its source (app/theApp.h with app/theApp.cpp); unit
A depends on unit B when A's header or source includes B's header. The
circle is the strongly connected component of app/theApp; it must hold no
unit beyond those listed in KNOWN_CIRCLE (which shrinks as reach-backs go),
and must not hold a unit that left it. Run with --print to list the graph's
figures."""

import os
import re
import sys

GUI_DIRS = ["accounts", "app", "audio", "calls", "desktop", "dial", "dialogs", "directory",
            "frame", "history", "link", "prefs", "rc"]

# Files outside frame/ that include frame/MyFrame.h. theApp builds the main
# window and owns it (the window's class and the application object are the
# ones the program's outline names); the others still reach the window for
# what is not a setting (raising it, its directory controls, its status
# line, the desktop side) and are to move to the window's own listeners.
ALLOWED_FRAME_INCLUDES = {
    "app/theApp.cpp",  # builds the main window
    "app/Bridge.cpp",  # posts engine events to it
    "accounts/AccountsDialog.cpp",
    "accounts/AddAccountDialog.cpp",
    "audio/DeviceChanges.cpp",
    "calls/CallList.cpp",
    "desktop/DesktopSide.cpp",
    "desktop/KeyRouter.cpp",
    "dial/Dial.cpp",
    "directory/DirectoryDialog.cpp",
    "history/CallLog.cpp",
    "link/Links.cpp",
}

# Units still in the circle through theApp and MyFrame.
KNOWN_CIRCLE = {
    "accounts/AddAccountDialog", "app/theApp", "calls/CallList", "desktop/DesktopSide",
    "frame/MyFrame", "history/CallLog", "link/Links", "dial/Dial", "desktop/KeyRouter",
    "desktop/Notifier", "desktop/TrayIcon", "desktop/IndicatorTray", "frame/controls",
    "frame/EngineEvents", "audio/DeviceChanges", "desktop/RegistrationWatch",
    "app/Bridge", "calls/CallEnd", "calls/Transfer", "history/HistoryDialog",
    "accounts/AccountStore", "accounts/AccountsDialog", "directory/DirectoryDialog",
    "audio/DevicesDialog", "prefs/PrefsDialog", "prefs/MiscOptions", "desktop/Geometry",
    "calls/IntercomGuard", "calls/PhoneBookLearning", "desktop/Quality", "calls/CallQuality",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources(root):
    for top in GUI_DIRS:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def unit(path):
    return os.path.splitext(path)[0]


def graph(root):
    files = sorted(sources(root))
    units = {unit(f) for f in files}
    edges = {u: set() for u in units}
    includes = {}
    for f in files:
        with open(os.path.join(root, f), encoding="utf-8") as text:
            found = INCLUDE.findall(text.read())
        includes[f] = found
        for inc in found:
            target = unit(inc)
            if target in units and target != unit(f):
                edges[unit(f)].add(target)
    return edges, includes


def component(edges, start):
    def reach(source, forward):
        seen, todo = {source}, [source]
        while todo:
            node = todo.pop()
            nexts = edges[node] if forward else [u for u in edges if node in edges[u]]
            for n in nexts:
                if n not in seen:
                    seen.add(n)
                    todo.append(n)
        return seen
    return reach(start, True) & reach(start, False)


def main():
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    edges, includes = graph(root)
    circle = component(edges, "app/theApp")
    frame_includers = sorted(f for f, inc in includes.items()
                             if "frame/MyFrame.h" in inc and not f.startswith("frame/"))
    app_includers = sorted(f for f, inc in includes.items()
                           if "app/theApp.h" in inc and not f.startswith("app/"))
    if "--print" in sys.argv:
        print("circle through theApp/MyFrame: %d units" % len(circle))
        for u in sorted(circle):
            print("  " + u)
        print("frame/MyFrame.h included outside frame/: %d" % len(frame_includers))
        print("app/theApp.h included outside app/: %d" % len(app_includers))
    failures = []
    for f in frame_includers:
        if f not in ALLOWED_FRAME_INCLUDES:
            failures.append("%s includes frame/MyFrame.h: read the settings model "
                            "(app/Preferences.h) or listen to it instead" % f)
    for u in sorted(circle - KNOWN_CIRCLE):
        failures.append("%s joined the circle through theApp and MyFrame" % u)
    for u in sorted(KNOWN_CIRCLE - circle):
        failures.append("%s left the circle: take it off KNOWN_CIRCLE" % u)
    for f in sorted(ALLOWED_FRAME_INCLUDES - set(frame_includers)):
        failures.append("%s no longer includes frame/MyFrame.h: take it off the list" % f)
    for message in failures:
        print("FAIL: " + message)
    print("%d passed, %d failed" % (4 - min(4, len(failures)) if not failures else 0,
                                    len(failures)) if failures else "4 passed, 0 failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
