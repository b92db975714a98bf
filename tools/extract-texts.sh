#!/usr/bin/env bash
# Writes the template of every text the program shows, from its sources and
# XRC layouts, to the file named (default po/kalvane.pot):
#   tools/extract-texts.sh [OUT.pot]
# tools/update-translations.sh merges the template into the catalogues.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/po/kalvane.pot}
cd "$root"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wxrc=$(command -v wxrc || command -v wxrc-3.2)
# XRC texts as _() calls, with #line marks naming the XRC file.
"$wxrc" --gettext rc/*.xrc -o "$work/xrc_texts.cpp"
# The help book's title and the names of its contents and index entries.
{
  sed -n 's/^Title=\(.*\)$/#line 1 "rc\/help\/kalvane.hhp"\n_("\1");/p' rc/help/kalvane.hhp
  for book in rc/help/kalvane.hhc rc/help/kalvane.hhk; do
    grep -n -o '<param name="Name" value="[^"]*">' "$book" |
      sed "s|^\([0-9]*\):<param name=\"Name\" value=\"\(.*\)\">\$|#line \1 \"$book\"\n_(\"\2\");|"
  done
} >"$work/help_texts.cpp"
mapfile -t sources < <(find app frame calls dial audio dialogs prefs accounts directory desktop \
  history link recording rc -name '*.cpp' -o -name '*.h' | LC_ALL=C sort)
xgettext --language=C++ --from-code=UTF-8 --keyword=_ --keyword=wxPLURAL:1,2 \
  --keyword=wxTRANSLATE --add-comments=TRANSLATORS: --package-name=Kalvane \
  --package-version="$(sed -n 's/^project(Kalvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" \
  --msgid-bugs-address=https://kalvane.org/ --sort-by-file --add-location=file --no-wrap --omit-header \
  -o "$work/texts.pot" "${sources[@]}" "$work/xrc_texts.cpp" "$work/help_texts.cpp"
# The header names the character set; the date is left out so the template
# changes only when a text does.
{
  printf '%s\n' 'msgid ""' 'msgstr ""' '"Project-Id-Version: Kalvane\n"' \
    '"Language: \n"' '"MIME-Version: 1.0\n"' '"Content-Type: text/plain; charset=UTF-8\n"' \
    '"Content-Transfer-Encoding: 8bit\n"' '"Plural-Forms: nplurals=INTEGER; plural=EXPRESSION;\n"' ''
  sed -e "s|$work/xrc_texts.cpp|rc/xrc|g" -e "s|$work/help_texts.cpp|rc/help|g" "$work/texts.pot"
} >"$out"
