#!/usr/bin/env bash
# `cmake --install` puts a valid desktop entry in share/applications that
# registers Kalvane for iax: links and hands the link to the program.
build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
entry=$prefix/share/applications/kalvane.desktop
[ -f "$entry" ] || fail "no desktop entry installed"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qx 'MimeType=x-scheme-handler/iax;' "$entry" || fail "no iax: scheme handler"
grep -qx 'Exec=kalvane %u' "$entry" || fail "the link is not passed to the program"
[ -x "$prefix/bin/kalvane" ] || fail "the program named by Exec is not installed"
echo "ok"
