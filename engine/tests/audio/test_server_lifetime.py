"""A private sound server ends with the test that started it: a test killed
outright (as by its timeout) must not leave its server running. Both ways
tests start one are covered: the sound script with an owner, and the Python
server class."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "..", "tools", "test-audio.sh")
SCALE = min(float(os.environ.get("KALVANE_TIMEOUT_SCALE", "1") or 1), 6.0)
WAIT = 20 * SCALE


def running(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            state = stat.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state != "Z"


def wait_until(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


# Each owner starts a server, prints the process ids to watch on one line,
# then waits to be killed.
OWNERS = {
    "sound script": [
        "bash", "-c",
        'bash "$0" start "$1" $$ >/dev/null 2>&1; '
        '[ -f "$1/pulse.pid" ] || exit 3; '
        'echo $(cat "$1/pulse.pid" "$1/keeper.pid"); exec sleep 600',
        SCRIPT, "{dir}"],
    "server class": [
        sys.executable, "-c",
        "import sys, time; sys.path.insert(0, sys.argv[1]); import pulsehelp\n"
        "s = pulsehelp.PulseServer(['load-module module-null-sink sink_name=a'],"
        " sys.argv[2])\n"
        "print(s.proc.pid, flush=True); time.sleep(600)",
        HERE, "{dir}"],
}


class ServerLifetimeTest(unittest.TestCase):
    def setUp(self):
        for tool in ("pulseaudio", "pactl", "pacat"):
            if not shutil.which(tool):
                self.skipTest(tool + " is not installed")

    def test_server_ends_when_its_owner_is_killed(self):
        for name, argv in OWNERS.items():
            with self.subTest(owner=name):
                workdir = tempfile.mkdtemp(prefix="kalvane-lifetime-")
                self.addCleanup(shutil.rmtree, workdir, True)
                owner = subprocess.Popen(
                    [a.replace("{dir}", workdir) for a in argv],
                    stdout=subprocess.PIPE, text=True)
                line = owner.stdout.readline()
                pids = [int(p) for p in line.split()]
                self.assertTrue(pids, "%s started no server (exit %s)" %
                                (name, owner.poll()))
                self.addCleanup(self.kill_all, pids)
                env = dict(os.environ, PULSE_SERVER="unix:" +
                           os.path.join(workdir, "run", "native"))
                info = ["pactl", "info"]
                # The owner lives: the server stays.
                time.sleep(2)
                self.assertTrue(all(running(p) for p in pids), name)
                self.assertEqual(subprocess.run(
                    info, env=env, capture_output=True).returncode, 0)

                owner.send_signal(signal.SIGKILL)
                owner.wait()
                owner.stdout.close()
                self.assertTrue(
                    wait_until(lambda: not any(running(p) for p in pids), WAIT),
                    "%s: still running %s" % (name, [p for p in pids if running(p)]))
                self.assertNotEqual(subprocess.run(
                    info, env=env, capture_output=True).returncode, 0)

    @staticmethod
    def kill_all(pids):
        for pid in pids:
            if running(pid):
                os.kill(pid, signal.SIGKILL)


if __name__ == "__main__":
    unittest.main()
