#!/usr/bin/env python3
"""A new user's first minutes, as a person does them: a fresh home folder,
the program under a real window manager (openbox), keyboard only.

The Welcome dialog; a 20 s pause before Save (the test peer keeps call
tokens for 10 s, as servers do) and more than the token lifetime before
Done; the registration succeeds within 5 s of Done; Enter dials; a dialog
opened and closed; Enter dials again; digits typed on the keyboard reach the
peer as DTMF; Escape hangs up; Enter answers a ringing call.

Usage (on a display, see tests/gui/with-display.sh):
  first_minutes.py KALVANE IAXPEER_PY [SCREENSHOT_DIR]
KALVANE_FIRST_MINUTES_PAUSE shortens the pause before Save (seconds).
"""
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


class Peer:
    def __init__(self, script, home):
        self.proc = subprocess.Popen(
            [sys.executable, script, "--port", "0", "--user", "alice:secret",
             "--calltoken", "require", "--token-lifetime", "10",
             "--on-new", "answer", "--answer-delay", "300"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
            stderr=open(os.path.join(home, "peer.log"), "w"))
        self.events = queue.Queue()
        self.log = []
        threading.Thread(target=self._read, daemon=True).start()
        self.port = int(self.wait("listening", 10)["port"])

    def _read(self):
        for line in self.proc.stdout:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            event["_at"] = time.monotonic()
            self.events.put(event)

    def wait(self, name, timeout, **fields):
        """The next event of that name (and fields); fails after timeout."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                event = self.events.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                break
            self.log.append(event)
            if event.get("event") == name and all(
                    str(event.get(k)) == str(v) for k, v in fields.items()):
                return event
        fail("the peer saw no %s %s within %d s; it saw: %s" % (
            name, fields or "", timeout,
            [e.get("event") for e in self.log[-15:]]))

    def seen(self, name):
        return [e for e in self.log if e.get("event") == name]

    def send(self, command):
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def run(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout.strip()


def window(name, timeout=15):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = run("xdotool", "search", "--onlyvisible", "--name", name).split()
        if found:
            return found[-1]
        time.sleep(0.1)
    fail("no window named %s; windows: %s" % (
        name, run("xdotool", "search", "--onlyvisible", "--name", ".",
                  "getwindowname", "%@")))


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "60"] + list(names), check=True)
    time.sleep(0.3)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)
    time.sleep(0.2)


def activate(win):
    subprocess.run(["xdotool", "windowactivate", "--sync", win],
                   capture_output=True)
    time.sleep(0.4)


def geometry(win):
    info = run("xwininfo", "-id", win)
    values = {}
    for line in info.splitlines():
        line = line.strip()
        for label, name in (("Absolute upper-left X:", "x"),
                            ("Absolute upper-left Y:", "y"),
                            ("Width:", "w"), ("Height:", "h")):
            if line.startswith(label):
                values[name] = int(line.split(":")[1])
    return values


def main():
    kalvane, peer_script = os.path.realpath(sys.argv[1]), sys.argv[2]
    shots = sys.argv[3] if len(sys.argv) > 3 else os.environ.get(
        "KALVANE_E2E_SCREENSHOTS", "")
    pause = float(os.environ.get("KALVANE_FIRST_MINUTES_PAUSE", "20"))
    home = tempfile.mkdtemp(prefix="kalvane-first-minutes-")
    env = dict(os.environ, HOME=home, KALVANE_AUDIO_DRIVER="null")
    processes = []

    def shot(name):
        if shots:
            os.makedirs(shots, exist_ok=True)
            subprocess.run(["import", "-window", "root",
                            os.path.join(shots, name + ".png")])

    try:
        wm = subprocess.Popen(["openbox", "--sm-disable"], cwd=home,
                              stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        processes.append(wm)
        for _ in range(50):
            if subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        else:
            fail("openbox did not start")
        peer = Peer(peer_script, home)
        host = "127.0.0.1:%d" % peer.port
        app = subprocess.Popen([kalvane], cwd=home, env=env,
                               stdout=open(os.path.join(home, "kalvane.log"), "w"),
                               stderr=subprocess.STDOUT)
        processes.append(app)

        welcome = window("^Welcome to Kalvane!$")
        activate(welcome)
        time.sleep(0.5)
        shot("01-welcome")
        g = geometry(welcome)
        screen = [int(v) for v in run("xdotool", "getdisplaygeometry").split()]
        centre = (g["x"] + g["w"] // 2, g["y"] + g["h"] // 2)
        if abs(centre[0] - screen[0] // 2) > 60 or abs(centre[1] - screen[1] // 2) > 60:
            fail("the Welcome dialog is not centred: %s on %s" % (g, screen))
        # The fields in their order, Tab between them.
        for i, text in enumerate(["office", host, "alice", "secret", "secret"]):
            if i:
                key("Tab")
            type_text(text)
        shot("02-filled")
        time.sleep(pause)  # a person reads, looks up the password ...
        key("Tab", "Tab", "Tab", "space")  # past Encryption and the check box: Save
        saved_at = time.monotonic()
        peer.wait("registered", 5, user="alice")
        time.sleep(1.0)
        shot("03-saved")
        # Longer than the token lifetime before Done: nothing may go stale.
        time.sleep(11)
        key("shift+Tab", "space")  # from the cleared name field back to Done
        done_at = time.monotonic()
        main_window = window("^Kalvane$")
        registered = peer.seen("registered")
        if not registered or registered[0]["_at"] > done_at + 5:
            fail("no registration within 5 s of Done")
        if peer.seen("reg_rejected") or peer.seen("calltoken_bad"):
            fail("the first registration was refused: %s" % (
                peer.seen("reg_rejected") + peer.seen("calltoken_bad")))
        print("registered %.1f s after Save, Done %.1f s after Save" % (
            registered[0]["_at"] - saved_at, done_at - saved_at))
        activate(main_window)
        shot("04-main-window")

        def dial(number):
            type_text(number)
            key("Return")
            new = peer.wait("call_new", 10)
            ies = new.get("ies", {})
            if str(ies.get("CALLED_NUMBER")) != number or ies.get("USERNAME") != "alice":
                fail("dialled %s, the peer got %s" % (number, ies))
            peer.wait("answered_sent", 10)
            time.sleep(0.8)
            return new

        dial("600")
        shot("05-first-call")
        key("Escape")
        peer.wait("hangup", 10)
        time.sleep(0.5)

        key("alt+o")
        key("a")  # Options > Accounts ...
        accounts = window("^Manage Accounts$")
        shot("06-accounts")
        key("Escape")
        time.sleep(0.8)
        if run("xdotool", "search", "--onlyvisible", "--name", "^Manage Accounts$"):
            fail("Escape did not close Manage Accounts")
        activate(main_window)

        dial("601")
        type_text("42#")
        got = "".join(peer.wait("dtmf", 10)["digit"] for _ in range(3))
        if got != "42#":
            fail("the peer got the tones %r for 42#" % got)
        shot("07-dtmf")
        key("Escape")
        peer.wait("hangup", 10)
        time.sleep(0.5)

        peer.send({"cmd": "call", "to": "alice", "name": "Front Desk", "num": "2001"})
        peer.wait("ringing", 10)
        time.sleep(1.0)
        shot("08-ringing")
        activate(main_window)
        key("Return")
        peer.wait("answered", 10)
        time.sleep(0.8)
        shot("09-answered")
        key("Escape")
        peer.wait("hangup", 10)
        time.sleep(0.5)
        shot("10-idle")
        print("ok")
    finally:
        for p in reversed(processes):
            p.kill()
            p.wait()
        try:
            peer.stop()
        except NameError:
            pass
        if os.environ.get("KALVANE_KEEP_HOME"):
            print("home kept in " + home)
        else:
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
