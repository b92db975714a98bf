#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running, testing and
# packaging Kalvane need: the Build-Depends of debian/control (the one list;
# its <!nocheck> entries are what the tests use) and the package tools.
# Safe to run again; does nothing when everything is present.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Build-Depends, one name each: versions, architectures, build profiles and
# alternatives after the first dropped; debhelper-compat is debhelper's.
build_depends() {
  sed -n '/^Build-Depends:/,/^[^ #]/{/^Build-Depends:/d;/^[^ ]/d;p}' "$root/debian/control" |
    tr ',' '\n' | sed -e 's/|.*//' -e 's/[[(<].*//' -e 's/^ *//' -e 's/ *$//' |
    sed -e 's/^debhelper-compat$/debhelper/' | grep -v '^$'
}
mapfile -t packages < <(build_depends)
packages+=(build-essential dpkg-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  # tshark asks whether non-root users may capture; answer no without a prompt.
  echo "wireshark-common wireshark-common/install-setuid boolean false" | "${sudo_cmd[@]}" debconf-set-selections
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

# The translations' tests and screenshots run the program in these locales.
for loc in de_DE fr_FR es_ES; do
  locale -a 2>/dev/null | grep -qix "$loc.utf-\?8" ||
    "${sudo_cmd[@]}" localedef -i "$loc" -c -f UTF-8 -A /usr/share/locale/locale.alias "$loc.UTF-8"
done
