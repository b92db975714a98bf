#!/usr/bin/env python3
"""The program's include graph: no unit joins a circle through theApp and
MyFrame, no new file outside frame/ includes frame/MyFrame.h, and no file
outside app/ includes app/theApp.h (the settings are read through
app/Preferences.h, the window reached through app/MainWindow.h, the tones
through audio/Tones.h).

A unit is a header and its sources (app/theApp.h with app/theApp.cpp; a
source without a header of its own, as frame/controls.cpp, belongs to the
header of the class whose members it defines, else to the first header of
its folder that it includes); unit A depends on unit B when A's header or
sources include B's header. The
circle is the strongly connected component of app/theApp and frame/MyFrame.
The lists below only shrink: a unit that leaves the circle, or a file that
stops including the window's header, is named so that it is taken off its
list (a note, not a failure: branches land in any order).
With --print the figures are printed."""

import os
import re
import sys

GUI_DIRS = ["accounts", "app", "audio", "calls", "desktop", "dial", "dialogs", "directory",
            "frame", "history", "link", "prefs", "rc", "recording"]

# Files outside frame/ that include frame/MyFrame.h:
ALLOWED_FRAME_INCLUDES = {
    # The application object builds the main window and owns it.
    "app/theApp.cpp",
}

# Files outside app/ that include app/theApp.h: none.
ALLOWED_APP_INCLUDES = set()

# Units still in the circle through theApp and MyFrame: none.
KNOWN_CIRCLE = set()

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# "MyFrame::OnOneTouch(" at the start of a definition.
DEFINITION = re.compile(r'^[A-Za-z].*?\b([A-Z]\w*)::~?\w+\(', re.M)


def sources(root):
    for top in GUI_DIRS:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def unit(path):
    return os.path.splitext(path)[0]


def graph(root):
    """Unit edges, and each file's includes."""
    files = sorted(sources(root))
    includes = {}
    defined = {}
    for f in files:
        with open(os.path.join(root, f), encoding="utf-8") as text:
            content = text.read()
        includes[f] = INCLUDE.findall(content)
        names = DEFINITION.findall(content)
        defined[f] = sorted(set(names), key=lambda n: -names.count(n))
    headers = {unit(f) for f in files if f.endswith(".h")}

    def owner(f):
        if unit(f) in headers:
            return unit(f)
        own = [unit(inc) for inc in includes[f] if unit(inc) in headers]
        # The header of the class whose members it defines.
        for name in defined[f]:
            for u in own:
                if os.path.basename(u) == name:
                    return u
        beside = [u for u in own if os.path.dirname(u) == os.path.dirname(f)]
        return (beside or [unit(f)])[0]

    units = {owner(f) for f in files}
    edges = {u: set() for u in units}
    for f in files:
        for inc in includes[f]:
            target = unit(inc)
            if target in units and target != owner(f):
                edges[owner(f)].add(target)
    return edges, includes


def component(edges, start):
    """The units that reach `start` and that `start` reaches."""
    if start not in edges:
        return set()
    backward = {u: set() for u in edges}
    for u, targets in edges.items():
        for t in targets:
            backward[t].add(u)

    def reach(links):
        seen, todo = {start}, [start]
        while todo:
            for n in links[todo.pop()]:
                if n not in seen:
                    seen.add(n)
                    todo.append(n)
        return seen

    found = reach(edges) & reach(backward)
    return found if len(found) > 1 else set()


def circle(edges):
    return component(edges, "app/theApp") | component(edges, "frame/MyFrame")


def frame_includers(includes):
    return sorted(f for f, inc in includes.items()
                  if "frame/MyFrame.h" in inc and not f.startswith("frame/"))


def app_includers(includes):
    return sorted(f for f, inc in includes.items()
                  if "app/theApp.h" in inc and not f.startswith("app/"))


def check(root, allowed=None, known=None, app_allowed=None):
    """(failures, notes) of the tree at `root`."""
    allowed = ALLOWED_FRAME_INCLUDES if allowed is None else allowed
    known = KNOWN_CIRCLE if known is None else known
    app_allowed = ALLOWED_APP_INCLUDES if app_allowed is None else app_allowed
    edges, includes = graph(root)
    found = circle(edges)
    includers = frame_includers(includes)
    app_users = app_includers(includes)
    failures = []
    for f in includers:
        if f not in allowed:
            failures.append("%s includes frame/MyFrame.h: read the settings (app/Preferences.h) "
                            "or reach the window through app/MainWindow.h" % f)
    for f in app_users:
        if f not in app_allowed:
            failures.append("%s includes app/theApp.h: read the settings (app/Preferences.h), "
                            "the window (app/MainWindow.h) or the tones (audio/Tones.h)" % f)
    for u in sorted(found - known):
        failures.append("%s joined the circle through theApp and MyFrame" % u)
    notes = ["%s left the circle: take it off KNOWN_CIRCLE" % u for u in sorted(known - found)]
    notes += ["%s no longer includes frame/MyFrame.h: take it off the list" % f
              for f in sorted(set(allowed) - set(includers))]
    notes += ["%s no longer includes app/theApp.h: take it off the list" % f
              for f in sorted(set(app_allowed) - set(app_users))]
    return failures, notes


def main():
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    if "--print" in sys.argv:
        edges, includes = graph(root)
        found = circle(edges)
        print("circle through theApp/MyFrame: %d units: %s" % (len(found), " ".join(sorted(found))))
        print("frame/MyFrame.h included outside frame/: %d" % len(frame_includers(includes)))
        print("app/theApp.h included outside app/: %d" % len(app_includers(includes)))
    failures, notes = check(root)
    for message in notes:
        print("NOTE: " + message)
    for message in failures:
        print("FAIL: " + message)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
