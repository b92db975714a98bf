"""Network namespaces for the network tests: two of them joined by a veth
pair, each end with its own IPv4 and IPv6 address, and commands that run a
process inside one, optionally with its own /etc/hosts and /etc/resolv.conf
(bind-mounted in a private mount namespace). Needs root; everything made
here is removed again, also when a test fails."""

import os
import shutil
import subprocess
import tempfile
import unittest

# Documentation-style private addresses, only ever inside our namespaces.
V4 = ("10.45.69.1", "10.45.69.2")
V6 = ("fd00:4569::1", "fd00:4569::2")
SPARE_V6 = "fd00:4569::3"


def missing_privilege():
    """Why the namespace tests cannot run here, or None."""
    if os.geteuid() != 0:
        return "network namespaces need root (CI runs the tests as root)"
    for tool in ("ip", "unshare", "mount"):
        if not shutil.which(tool):
            return "%s is not installed" % tool
    return None


def run(*argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE, timeout=20)


class Pair:
    """Namespaces `a` (the engine's side) and `b` (the server's side)."""

    def __init__(self, tag):
        why = missing_privilege()
        if why:
            raise unittest.SkipTest(why)
        stem = "kv%s%d" % (tag, os.getpid())
        self.a, self.b = stem + "a", stem + "b"
        self.dev_a, self.dev_b = stem[:11] + "A", stem[:11] + "B"
        self.files = tempfile.mkdtemp(prefix="kalvane-netns-")
        self.made = []
        try:
            for ns in (self.a, self.b):
                try:
                    run("ip", "netns", "add", ns)
                except subprocess.CalledProcessError as e:
                    why = e.stderr.decode(errors="replace").strip()
                    # Root without the right to make namespaces (a
                    # restricted container): nothing to test here.
                    if "not permitted" in why or "denied" in why:
                        raise unittest.SkipTest("cannot make a network "
                                                "namespace: " + why)
                    raise
                self.made.append(ns)
                run("ip", "-n", ns, "link", "set", "lo", "up")
            run("ip", "link", "add", self.dev_a, "netns", self.a, "type",
                "veth", "peer", "name", self.dev_b, "netns", self.b)
            for ns, dev, v4, v6 in ((self.a, self.dev_a, V4[0], V6[0]),
                                    (self.b, self.dev_b, V4[1], V6[1])):
                run("ip", "-n", ns, "addr", "add", v4 + "/24", "dev", dev)
                # nodad: the address is usable at once, not after DAD.
                run("ip", "-n", ns, "addr", "add", v6 + "/64", "dev", dev,
                    "nodad")
                run("ip", "-n", ns, "link", "set", dev, "up")
        except BaseException:
            self.remove()
            raise

    def remove(self):
        for ns in reversed(self.made):
            subprocess.run(["ip", "netns", "del", ns],
                           stderr=subprocess.DEVNULL)
        self.made = []
        shutil.rmtree(self.files, True)

    def ip(self, ns, *args):
        run("ip", "-n", ns, *args)

    def file(self, name, text):
        path = os.path.join(self.files, name)
        with open(path, "w") as out:
            out.write(text)
        return path

    def wrap(self, ns, hosts=None, resolv=None):
        """The command prefix that runs a program in `ns`, with the given
        hosts and resolv.conf files in place of the system's."""
        if not hosts and not resolv:
            return ["ip", "netns", "exec", ns]
        script = ('h=$1; r=$2; shift 2; '
                  '[ -z "$h" ] || mount --bind "$h" /etc/hosts || exit 97; '
                  '[ -z "$r" ] || mount --bind "$r" /etc/resolv.conf || '
                  'exit 98; exec "$@"')
        return ["ip", "netns", "exec", ns, "unshare", "-m",
                "--propagation", "private", "sh", "-c", script, "netns",
                hosts or "", resolv or ""]
