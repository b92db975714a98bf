#!/usr/bin/env python3
"""Holds the engine's sources to its layers.

Each layer folder may include headers of its own folder and of the layers
it builds on, and its CMake target may link only those; nothing outside api/
sees the public C header. Prints every crossing; exits 1 when there is one.
Usage: check_layers.py ENGINE_DIR
"""
import pathlib
import re
import sys

# What each layer may use; "include" is the public C interface (iaxc.h and
# the generated version header).
ALLOWED = {
    "protocol": set(),
    "transport": {"protocol"},
    "session": {"transport", "protocol"},
    "sound": set(),
    "media": {"sound", "protocol"},
    "audio": {"sound", "protocol"},
    "api": {"session", "transport", "protocol", "media", "audio", "sound", "include"},
}
PUBLIC_HEADERS = {"iaxc.h", "kalvane_version.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+(?:"([^"]+)"|<([^>]+)>)')
LAYER_CALL = re.compile(r"iaxc_layer\(\s*(\w+)(.*?)\)", re.S)
LAYERS_ARG = re.compile(r"\bLAYERS\b((?:\s+iaxc_\w+)+)")


def layer_of(include, folder):
    """The layer an include names, seen from a source in `folder`."""
    if "/" in include:
        return include.split("/", 1)[0]
    if (folder / include).exists():
        return folder.name
    if include in PUBLIC_HEADERS:
        return "include"
    return None


def include_crossings(engine):
    for layer, allowed in ALLOWED.items():
        folder = engine / layer
        if not folder.is_dir():
            continue
        for source in sorted(folder.iterdir()):
            if source.suffix not in (".h", ".cpp"):
                continue
            for number, line in enumerate(source.read_text().splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                if m.group(2):  # a system header, unless it names an engine one
                    name = m.group(2)
                    first = name.split("/", 1)[0]
                    if name not in PUBLIC_HEADERS and ("/" not in name or first not in ALLOWED):
                        continue
                    target = "include" if name in PUBLIC_HEADERS else first
                else:
                    name = m.group(1)
                    target = layer_of(name, folder)
                if target == layer or target in allowed:
                    continue
                what = "an unknown header" if target is None else f"{target}/"
                yield f"{layer}/{source.name}:{number}: includes {name} ({what})"


def link_crossings(engine):
    for layer, allowed in ALLOWED.items():
        cmake = engine / layer / "CMakeLists.txt"
        if not cmake.exists():
            continue
        for call in LAYER_CALL.finditer(cmake.read_text()):
            m = LAYERS_ARG.search(call.group(2))
            for target in m.group(1).split() if m else []:
                below = target[len("iaxc_"):]
                if below not in allowed:
                    yield f"{layer}/CMakeLists.txt: iaxc_{call.group(1)} links {target}"


def crossings(engine):
    engine = pathlib.Path(engine)
    return list(include_crossings(engine)) + list(link_crossings(engine))


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = crossings(sys.argv[1])
    for line in found:
        print(line)
    print(f"{len(found)} crossing(s) of the engine's layers")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
