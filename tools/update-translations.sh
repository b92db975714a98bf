#!/usr/bin/env bash
# After a text changed: writes po/kalvane.pot anew and merges it into every
# catalogue (po/<lang>.po). New texts arrive untranslated and changed ones
# fuzzy; the translations test fails until they are translated.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/extract-texts.sh" "$root/po/kalvane.pot"
for po in "$root"/po/*.po; do
  msgmerge --quiet --update --backup=none --no-wrap "$po" "$root/po/kalvane.pot"
  msgattrib --no-obsolete --no-wrap --output-file="$po" "$po"  # texts the sources dropped
done
