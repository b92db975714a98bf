#!/usr/bin/env python3
"""Fails when a test's name carries bytes that change from build to build.

A parameterised test whose parameter cannot print itself is named by
googletest with a dump of the parameter's memory ("16-byte object <90-5F
...>") or a pointer ("0x55d0c2a1b3c0"); pointers inside the dump differ on
every relink, so the test gets a new name each build and its history is lost.
This reads every test name CTest lists in a build folder, and the cases each
googletest program run as one CTest test lists itself.

Usage: check_test_names.py <ctest> <build folder>
"""
import json
import os
import re
import subprocess
import sys

# googletest's dump of an object it cannot print, a run of its hex byte
# pairs, and a pointer: ten hex digits and more, as the heap, the stack and
# a position-independent program lie in a 64-bit process; shorter numbers
# are a test's own data (0x80, 0x7f000001).
_UNSTABLE = [
    re.compile(r"\d+-byte object <"),
    re.compile(r"\b[0-9A-F]{2}-[0-9A-F]{2}(?: [0-9A-F]{2}-[0-9A-F]{2})+\b"),
    re.compile(r"\b0x[0-9a-fA-F]{10,}\b"),
]


def unstable(name):
    """The part of `name` that would change on a relink, or None."""
    for pattern in _UNSTABLE:
        found = pattern.search(name)
        if found:
            return found.group(0)
    return None


def ctest_names(ctest, build):
    listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True,
                             capture_output=True, text=True).stdout
    return json.loads(listing)["tests"]


def _is_googletest_program(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF" and b"gtest_list_tests" in f.read()
    except OSError:
        return False


def listed_cases(program):
    """The cases a googletest program lists, with the parameter of each."""
    try:
        out = subprocess.run([program, "--gtest_list_tests"], capture_output=True, text=True,
                             errors="replace", timeout=60)
    except subprocess.TimeoutExpired:
        return None
    if out.returncode != 0:
        return None  # a program that needs its fixture to start lists nothing here
    return parse_listing(out.stdout)


def parse_listing(text):
    """googletest's --gtest_list_tests output as "Suite.Case  # GetParam() = ..."."""
    suite = ""
    cases = []
    for line in text.splitlines():
        if not line.strip():
            continue
        if line.startswith(" "):
            cases.append(suite + line.strip())
        else:
            # "Prefix/Suite.  # TypeParam = ..." keeps its comment on the case.
            suite, _, comment = line.strip().partition("  #")
            if comment:
                cases.append(suite + "  #" + comment)
    return cases


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    ctest, build = argv[1], argv[2]
    tests = ctest_names(ctest, build)
    found = []
    programs = set()
    for test in tests:
        part = unstable(test["name"])
        if part:
            found.append((test["name"], part))
        command = test.get("command") or []
        # A googletest program run whole by one CTest test: its cases are
        # not in CTest's list, so ask the program.
        if len(command) == 1 and _is_googletest_program(command[0]):
            programs.add(command[0])
    unlisted = []
    for program in sorted(programs):
        cases = listed_cases(program)
        if cases is None:
            unlisted.append(program)
            continue
        for case in cases:
            part = unstable(case)
            if part:
                found.append((os.path.basename(program) + ": " + case, part))
    print(f"{len(tests)} CTest tests and the cases of {len(programs) - len(unlisted)} "
          f"googletest programs read")
    for program in unlisted:
        print(f"not listed (it needs its fixture): {os.path.relpath(program, build)}")
    if not found:
        return 0
    print(f"{len(found)} test names hold bytes that change on every relink; give the "
          f"parameter a PrintTo or the instantiation a name generator:", file=sys.stderr)
    for name, part in found:
        print(f"  {name}\n      ({part!r})", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
