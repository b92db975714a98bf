#!/usr/bin/python3
"""What a screen reader finds in the main window, through AT-SPI: every
button named, the keypad keys as their digits, One Touch keys numbered from
1, the Extension box and the call list by their names. Runs the program
itself in each layout, on a private session bus with the accessibility bus
behind it. Arguments: the program, then the layouts to check."""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

KEYPAD = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"]


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "kalvane":
            return app
    return None


def walk(node, found, depth=0):
    """(role, name, child count) of every node below `node`."""
    if node is None or depth > 20:
        return
    try:
        found.append((node.getRoleName(), node.name, node.childCount))
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), found, depth + 1)
    except Exception:  # a node that went away while walked
        pass


def check(program, layout):
    home = tempfile.mkdtemp()
    with open(os.path.join(home, ".Kalvane"), "w") as f:
        f.write("[Prefs]\nUseSkin=%s\n[Accounts/office]\nHost=localhost\n"
                "Username=u\nPassword=p\n[OT/1]\nName=Alice\nExtension=201\n" % layout)
    env = dict(os.environ, HOME=home)
    env.pop("NO_AT_BRIDGE", None)
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        nodes = []
        for _ in range(100):
            app = find_app()
            if app is not None:
                nodes = []
                walk(app, nodes)
                if any(role == "push button" for role, _, _ in nodes):
                    break
            time.sleep(0.1)
        buttons = [name for role, name, _ in nodes if role == "push button"]
        errors = []
        if not buttons:
            errors.append("no buttons found")
        unnamed = sum(1 for name in buttons if not name.strip())
        if unnamed:
            errors.append("%d of %d buttons have no name" % (unnamed, len(buttons)))
        keys = [name for name in buttons if name in KEYPAD]
        if layout != "micro" and sorted(keys) != sorted(KEYPAD):
            errors.append("keypad keys named %s" % keys)
        if "One Touch key 1, empty" not in buttons:
            errors.append("no empty One Touch key numbered from 1: %s" % buttons)
        if "One Touch key 2: Alice" not in buttons:
            errors.append("the One Touch key of Alice is not named so")
        if not any(role == "combo box" and name == "Extension" for role, name, _ in nodes):
            errors.append("no combo box named Extension")
        tables = [count for role, name, count in nodes if role == "table" and name == "Calls"]
        rows = [(name, count) for role, name, count in nodes if role == "table row"]
        if tables != [2]:
            errors.append("the call list is not a table of two rows: %s" % tables)
        elif [name for name, _ in rows] != ["1", "2"] or any(count != 4 for _, count in rows):
            errors.append("the rows are not the two appearances with four cells: %s" % rows)
        return errors, len(buttons)
    finally:
        proc.terminate()
        proc.wait(10)


def main():
    program, layouts = sys.argv[1], sys.argv[2:]
    failed = False
    for layout in layouts:
        errors, count = check(program, layout)
        for e in errors:
            print("FAIL %s: %s" % (layout, e))
        if errors:
            failed = True
        else:
            print("%s: ok, %d buttons named" % (layout, count))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
