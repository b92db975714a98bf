#!/usr/bin/env bash
# `cmake --install` with DESTDIR puts everything under DESTDIR in the GNU
# layout: both programs, the help book, the translations, the icon at every
# size, the desktop entry, the AppStream data and both manual pages; and
# nothing else. The programs name neither the source nor the build folder
# (-ffile-prefix-map).
# Sanitizer builds (a third argument) are left out of that: the sanitizers
# keep the source paths of their checks unmapped, and nobody ships them.
build=$1
source=$2
sanitizer=${3:-}
fail() { echo "FAIL: $*" >&2; exit 1; }
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$build" --prefix /opt/kv >/dev/null || fail "cmake --install failed"
[ -z "$(ls -A "$dest" | grep -vx opt)" ] || fail "installed outside DESTDIR: $(ls -A "$dest")"
expected="bin/kalvane
bin/kalvane-cli
share/applications/kalvane.desktop
share/icons/hicolor/128x128/apps/kalvane.png
share/icons/hicolor/16x16/apps/kalvane.png
share/icons/hicolor/22x22/apps/kalvane.png
share/icons/hicolor/24x24/apps/kalvane.png
share/icons/hicolor/256x256/apps/kalvane.png
share/icons/hicolor/32x32/apps/kalvane.png
share/icons/hicolor/48x48/apps/kalvane.png
share/icons/hicolor/512x512/apps/kalvane.png
share/icons/hicolor/64x64/apps/kalvane.png
share/icons/hicolor/scalable/apps/kalvane.svg
share/kalvane/kalvane.htb
share/locale/de/LC_MESSAGES/kalvane.mo
share/locale/es/LC_MESSAGES/kalvane.mo
share/locale/fr/LC_MESSAGES/kalvane.mo
share/man/man1/kalvane-cli.1
share/man/man1/kalvane.1
share/metainfo/org.kalvane.Kalvane.metainfo.xml"
actual=$(cd "$dest/opt/kv" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$(LC_ALL=C sort <<<"$expected")" ] ||
  fail "installed files differ:"$'\n'"$(diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual"))"
for program in kalvane kalvane-cli; do
  [ -z "$sanitizer" ] || break
  # Debug information included: the installed programs are not stripped.
  found=$(strings -a "$dest/opt/kv/bin/$program" | grep -F -e "$source" -e "$build" | head -n 3)
  [ -z "$found" ] || fail "$program names a build path: $found"
done
out=$("$dest/opt/kv/bin/kalvane-cli" --version) || fail "kalvane-cli --version failed"
grep -q '^kalvane-cli [0-9]' <<<"$out" || fail "kalvane-cli --version said: $out"
"$dest/opt/kv/bin/kalvane-cli" --help | grep -q -- '--register' || fail "kalvane-cli --help"
echo "ok"
