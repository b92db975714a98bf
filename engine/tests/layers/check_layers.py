#!/usr/bin/env python3
"""Holds the engine's sources to its layers.

Each layer folder may include headers of its own folder and of the layers
it builds on, and its CMake target may link only those; nothing outside api/
sees the public C header. A layer's target links exactly the layers its
sources include, so that the build says what the code uses. Prints every
crossing and mismatch; exits 1 when there is one.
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


def includes(engine, layer):
    """(source, line number, header, layer it names) for each include of a layer."""
    folder = engine / layer
    if not folder.is_dir():
        return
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
            yield source, number, name, target


def include_crossings(engine):
    for layer, allowed in ALLOWED.items():
        for source, number, name, target in includes(engine, layer):
            if target == layer or target in allowed:
                continue
            what = "an unknown header" if target is None else f"{target}/"
            yield f"{layer}/{source.name}:{number}: includes {name} ({what})"


def linked_layers(engine, layer):
    """{target name: layers it links} for each iaxc_layer() in a layer's CMakeLists.txt."""
    cmake = engine / layer / "CMakeLists.txt"
    if not cmake.exists():
        return {}
    linked = {}
    for call in LAYER_CALL.finditer(cmake.read_text()):
        m = LAYERS_ARG.search(call.group(2))
        linked[call.group(1)] = [t[len("iaxc_"):] for t in m.group(1).split()] if m else []
    return linked


def link_crossings(engine):
    for layer, allowed in ALLOWED.items():
        for name, below in linked_layers(engine, layer).items():
            for other in below:
                if other not in allowed:
                    yield f"{layer}/CMakeLists.txt: iaxc_{name} links iaxc_{other}"


def link_mismatches(engine):
    """Links a layer's sources do not need, and layers they use unlinked."""
    engine = pathlib.Path(engine)
    for layer in ALLOWED:
        linked = linked_layers(engine, layer).get(layer)
        if linked is None:
            continue  # no library of its own (headers only)
        used = {t for _, _, _, t in includes(engine, layer)} & set(ALLOWED)
        used.discard(layer)
        for other in sorted(set(linked) - used):
            yield f"{layer}/CMakeLists.txt: links iaxc_{other}, which its sources do not include"
        for other in sorted(used - set(linked)):
            yield f"{layer}/CMakeLists.txt: its sources include {other}/ but it does not link iaxc_{other}"


def crossings(engine):
    engine = pathlib.Path(engine)
    return list(include_crossings(engine)) + list(link_crossings(engine))


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = crossings(sys.argv[1])
    mismatched = list(link_mismatches(sys.argv[1]))
    for line in found + mismatched:
        print(line)
    print(f"{len(found)} crossing(s) of the engine's layers, "
          f"{len(mismatched)} link(s) unlike the includes")
    return 1 if found or mismatched else 0


if __name__ == "__main__":
    sys.exit(main())
