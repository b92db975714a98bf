#!/usr/bin/env python3
"""The program's include graph: no new unit joins the circle through theApp
and MyFrame, and no new file outside frame/ includes frame/MyFrame.h.

A unit is a header and its source (app/theApp.h with app/theApp.cpp); unit
A depends on unit B when A's header or source includes B's header. The
circle is the strongly connected component of app/theApp and frame/MyFrame.
Both lists below only shrink: a unit that leaves the circle, or a file that
stops including the window's header, must be taken off its list too.
With --print the figures are printed."""

import os
import re
import sys

GUI_DIRS = ["accounts", "app", "audio", "calls", "desktop", "dial", "dialogs", "directory",
            "frame", "history", "link", "prefs", "rc"]

# Files outside frame/ that include frame/MyFrame.h:
ALLOWED_FRAME_INCLUDES = {
    # The application object builds the main window and owns it: the two
    # classes are the ones the program's outline names.
    "app/theApp.cpp",
    # Still here for kEngineEventId, which moves into app/Bridge.h.
    "app/Bridge.cpp",
    # Parts of the window that the window builds and hands itself to: the
    # call rows, the desktop side (tray, notifications) and its keys.
    "calls/CallList.cpp",
    "desktop/DesktopSide.cpp",
    "desktop/KeyRouter.cpp",
}

# Units still in the circle, each for a reason that is not a setting:
# Bridge (the event id above), CallList (it reaches theApp's tones), and the
# window with the parts it hands itself to (the desktop side, its keys, the
# readable names of its controls).
KNOWN_CIRCLE = {
    "app/Bridge", "app/theApp", "calls/CallList", "desktop/DesktopSide", "desktop/KeyRouter",
    "frame/MyFrame", "frame/Readable",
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
    """Unit edges, and each file's includes."""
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


def problems(root, allowed=None, known=None):
    allowed = ALLOWED_FRAME_INCLUDES if allowed is None else allowed
    known = KNOWN_CIRCLE if known is None else known
    edges, includes = graph(root)
    found = circle(edges)
    includers = frame_includers(includes)
    out = []
    for f in includers:
        if f not in allowed:
            out.append("%s includes frame/MyFrame.h: read the settings (app/Preferences.h) "
                       "or reach the window through app/MainWindow.h" % f)
    for u in sorted(found - known):
        out.append("%s joined the circle through theApp and MyFrame" % u)
    for u in sorted(known - found):
        out.append("%s left the circle: take it off KNOWN_CIRCLE" % u)
    for f in sorted(set(allowed) - set(includers)):
        out.append("%s no longer includes frame/MyFrame.h: take it off the list" % f)
    return out


def main():
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    if "--print" in sys.argv:
        edges, includes = graph(root)
        found = circle(edges)
        print("circle through theApp/MyFrame: %d units: %s" % (len(found), " ".join(sorted(found))))
        print("frame/MyFrame.h included outside frame/: %d" % len(frame_includers(includes)))
        print("app/theApp.h included outside app/: %d" % sum(
            1 for f, inc in includes.items() if "app/theApp.h" in inc and not f.startswith("app/")))
    found = problems(root)
    for message in found:
        print("FAIL: " + message)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
