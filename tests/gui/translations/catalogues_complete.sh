#!/usr/bin/env bash
# Fails when the template po/kalvane.pot lacks a text of the sources or
# holds one they no longer have (run tools/update-translations.sh), or when
# a catalogue leaves a text untranslated or fuzzy, or breaks a format.
#   catalogues_complete.sh LANG...
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

"$root/tools/extract-texts.sh" "$work/fresh.pot"
msgcmp --use-untranslated "$work/fresh.pot" "$root/po/kalvane.pot" 2>"$work/gone" ||
  fail "po/kalvane.pot has texts the sources no longer have:"$'\n'"$(cat "$work/gone")"
msgcmp --use-untranslated "$root/po/kalvane.pot" "$work/fresh.pot" 2>"$work/new" ||
  fail "the sources have texts po/kalvane.pot lacks:"$'\n'"$(cat "$work/new")"

[ $# -gt 0 ] || fail "no languages named"
for lang in "$@"; do
  po=$root/po/$lang.po
  [ -f "$po" ] || { fail "no catalogue $po"; continue; }
  msgfmt --check --statistics -o /dev/null "$po" 2>"$work/stats" || fail "$lang: msgfmt --check"
  cat "$work/stats"
  grep -q 'untranslated\|fuzzy' "$work/stats" && fail "$lang: $(cat "$work/stats")"
  # Every text of the template is in the catalogue, translated and not fuzzy.
  msgcmp "$po" "$root/po/kalvane.pot" 2>"$work/cmp" || fail "$lang: $(cat "$work/cmp")"
  for kind in --untranslated --only-fuzzy; do
    left=$(msgattrib "$kind" --no-obsolete "$po")
    [ -z "$left" ] || fail "$lang: $kind entries:"$'\n'"$left"
  done
done
exit $status
