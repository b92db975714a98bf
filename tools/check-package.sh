#!/usr/bin/env bash
# Checks a built Debian package (tools/package.sh) as a user would meet it:
#   tools/check-package.sh [DIR]     (default: build-deb)
# its file list, stripped programs without build paths, icons, desktop entry,
# AppStream data and manual pages; then, as root, installs it with apt-get,
# runs kalvane --version from /usr/bin, checks that ldd finds every library
# the program needs in the Depends line, starts the installed program on a
# virtual display, and purges it again, checking that nothing is left.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=$(cd "${1:-$root/build-deb}" && pwd)
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
deb=$dir/kalvane_${version}_amd64.deb
dbgsym=$dir/kalvane-dbgsym_${version}_amd64.deb
fail() { echo "check-package: FAIL: $*" >&2; exit 1; }
step() { echo "== check-package: $*"; }
[ -f "$deb" ] || fail "no $deb (build it with tools/package.sh)"
[ -f "$dbgsym" ] || fail "no debug-symbols package $dbgsym"

work=$(mktemp -d)
display_pid=""
cleanup() {
  [ -n "$display_pid" ] && kill "$display_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

step "versions agree"
cmake_version=$(sed -n 's/^project(Kalvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ "$cmake_version" = "$version" ] || fail "CMakeLists.txt says $cmake_version, debian/changelog $version"
grep -q "<release version=\"$version\"" "$root/rc/org.kalvane.Kalvane.metainfo.xml" ||
  fail "the AppStream releases lack $version"

step "file list"
icons=""
for size in 16 22 24 32 48 64 128 256 512; do
  icons+="usr/share/icons/hicolor/${size}x${size}/apps/kalvane.png"$'\n'
done
catalogues=""
for lang in de fr es; do
  catalogues+="usr/share/locale/$lang/LC_MESSAGES/kalvane.mo"$'\n'
done
expected=$(sort <<EOF2
usr/bin/kalvane
usr/bin/kalvane-cli
usr/share/applications/kalvane.desktop
usr/share/doc/kalvane/changelog.gz
usr/share/doc/kalvane/copyright
${icons}usr/share/icons/hicolor/scalable/apps/kalvane.svg
usr/share/kalvane/kalvane.htb
${catalogues}usr/share/lintian/overrides/kalvane
usr/share/man/man1/kalvane-cli.1.gz
usr/share/man/man1/kalvane.1.gz
usr/share/metainfo/org.kalvane.Kalvane.metainfo.xml
EOF2
)
expected=$(grep -v '^$' <<<"$expected" | sort)
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "unexpected file list:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"
grep -q "/usr/lib/debug/.build-id/.*\.debug$" <<<"$(dpkg-deb -c "$dbgsym")" || fail "no symbols in $dbgsym"

tree=$work/tree
dpkg-deb -x "$deb" "$tree"
for program in kalvane kalvane-cli; do
  file=$tree/usr/bin/$program
  ! grep -qE '\.debug_|\.symtab' <<<"$(readelf -S "$file")" || fail "$program is not stripped"
  # The folders the package was built in (tools/package.sh) and the sources.
  ! grep -qF -e "$dir" -e "$root" -e obj-x86_64-linux-gnu <<<"$(strings -a "$file")" ||
    fail "$program names a build path"
done
for size in 16 22 24 32 48 64 128 256 512; do
  png=$tree/usr/share/icons/hicolor/${size}x${size}/apps/kalvane.png
  # Width and height are the big-endian words at bytes 16 and 20 of a PNG.
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w $h" = "$size $size" ] || fail "the ${size} px icon is ${w}x${h}"
done

step "catalogues"
for lang in de fr es; do
  texts=$(msgunfmt --no-wrap "$tree/usr/share/locale/$lang/LC_MESSAGES/kalvane.mo" | grep -c '^msgid "..*"$')
  [ "$texts" -ge 300 ] || fail "the $lang catalogue holds only $texts texts"
done

step "desktop entry, AppStream data, manual pages"
entry=$tree/usr/share/applications/kalvane.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate"
for line in 'Icon=kalvane' 'Categories=Network;Telephony;' 'MimeType=x-scheme-handler/iax;'; do
  grep -qxF "$line" "$entry" || fail "the desktop entry lacks $line"
done
appstreamcli validate --no-net "$tree/usr/share/metainfo/org.kalvane.Kalvane.metainfo.xml" ||
  fail "appstreamcli validate"
for page in kalvane kalvane-cli; do
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$tree/usr/share/man/man1/$page.1.gz" \
    2>"$work/man.err")
  [ ! -s "$work/man.err" ] || fail "man -l $page: $(cat "$work/man.err")"
  grep -q "^NAME" <<<"$text" && grep -q "$page -" <<<"$text" || fail "man -l $page: no NAME section"
done

if [ "$(id -u)" -ne 0 ]; then
  echo "check-package: not root: the install, start and purge checks are left out"
  exit 0
fi
if dpkg-query -W -f='${Status}' kalvane 2>/dev/null | grep -q "installed"; then
  fail "a kalvane package is installed already; not replacing it"
fi

step "apt-get install"
cp "$deb" "$work/"
# apt-get needs a path it can read as its own user (_apt).
chmod 755 "$work"
(cd "$work" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 ./kalvane_*.deb) >"$work/apt.log" 2>&1 ||
  fail "apt-get install: $(cat "$work/apt.log")"
purge() {
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 kalvane >"$work/purge.log" 2>&1
}
trap 'purge; cleanup' EXIT

out=$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/kalvane --version) || fail "kalvane --version"
[ "$(head -n1 <<<"$out")" = "kalvane $version" ] || fail "kalvane --version said: $out"
[ "$(/usr/bin/kalvane-cli --version)" = "kalvane-cli $version" ] || fail "kalvane-cli --version"

# The package's triggers registered the iax: handler and the icon.
grep -qs 'x-scheme-handler/iax=.*kalvane.desktop' /usr/share/applications/mimeinfo.cache ||
  fail "the desktop database does not know the iax: handler"
icon_cache=/usr/share/icons/hicolor/icon-theme.cache
[ ! -f "$icon_cache" ] || grep -qa kalvane "$icon_cache" || fail "the icon cache lacks the icon"

step "ldd against Depends"
depends=$(dpkg-query -W -f='${Depends}' kalvane | tr ',' '\n' | sed -e 's/(.*//' -e 's/ //g')
for program in /usr/bin/kalvane /usr/bin/kalvane-cli; do
  ! ldd "$program" | grep -q "not found" || fail "$program: $(ldd "$program" | grep 'not found')"
  # Every library the program links directly comes from a package it depends on.
  for lib in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldd "$program" | awk -v l="$lib" '$1 == l {print $3}')
    owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -n1 | cut -d: -f1) ||
      owner=$(dpkg -S "$path" | head -n1 | cut -d: -f1)
    grep -qx "$owner" <<<"$depends" || fail "$program needs $lib of $owner, not in Depends"
  done
done
! grep -E -- '-dev$|^(cmake|gcc|g\+\+|debhelper)$' <<<"$depends" || fail "Depends names a build tool"

step "the installed program starts on a virtual display"
home=$work/home
mkdir -p "$home"
cat >"$work/start.sh" <<'EOF2'
#!/usr/bin/env bash
# Starts /usr/bin/kalvane and waits for its first window.
cd "$HOME"
/usr/bin/kalvane >"$HOME/kalvane.log" 2>&1 &
pid=$!
for _ in $(seq 1 150); do
  window=$(xdotool search --onlyvisible --name 'Welcome to Kalvane|^Kalvane$' 2>/dev/null | head -n1)
  if [ -n "$window" ]; then
    # The window carries the program's icon.
    xprop -id "$window" _NET_WM_ICON | grep -q '_NET_WM_ICON(CARDINAL) =' ||
      { echo "the window $(xdotool getwindowname "$window") has no icon"; kill "$pid"; exit 1; }
    kill "$pid"; wait "$pid" 2>/dev/null; exit 0
  fi
  kill -0 "$pid" 2>/dev/null || { cat "$HOME/kalvane.log"; exit 1; }
  sleep 0.1
done
kill "$pid"; cat "$HOME/kalvane.log"; exit 1
EOF2
chmod +x "$work/start.sh"
HOME=$home KALVANE_TEST_TIMEOUT=60 "$root/tests/gui/with-display.sh" "$work/start.sh" ||
  fail "the installed program showed no window"

step "apt-get purge"
files=$(dpkg-query -L kalvane | grep -v '^/\.$')
purge || fail "apt-get purge: $(cat "$work/purge.log")"
trap cleanup EXIT
! dpkg-query -W -f='${Status}' kalvane 2>/dev/null | grep -q "installed" || fail "still installed"
left=""
for f in $files; do
  [ -f "$f" ] && left+=" $f"
  case $f in /usr/share/kalvane | /usr/share/doc/kalvane) [ -e "$f" ] && left+=" $f" ;; esac
done
[ -z "$left" ] || fail "left behind:$left"
! grep -qs kalvane /usr/share/applications/mimeinfo.cache || fail "iax: still points to kalvane"
! grep -qas kalvane "$icon_cache" || fail "the icon cache still lists the icon"
echo "check-package: ok ($(basename "$deb"))"
