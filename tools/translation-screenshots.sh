#!/usr/bin/env bash
# Screenshots of the program in German and French, for a person to look at:
# the main window in its four layouts, the Misc page of the preferences and
# the account editor, each on a fresh virtual display under openbox with a
# fresh HOME and LANG set.
#   tools/translation-screenshots.sh OUT_DIR [PROGRAM]   (default: build/kalvane)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
program=$(realpath "${2:-$root/build/kalvane}")

# shot LOCALE LAYOUT NAME KEYS...: starts the program, types the keys,
# saves the screen trimmed to what is drawn.
shot() {
  local locale=$1 layout=$2 name=$3
  shift 3
  local home xvfb wm app
  home=$(mktemp -d)
  printf '[Prefs]\nDefaultAccount=office\nUseSkin=%s\n[Accounts/office]\nHost=127.0.0.1\nUsername=alice\nPassword=secret\n' \
    "$layout" >"$home/.Kalvane"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$home/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 1 100); do [ -s "$home/display" ] && break; sleep 0.05; done
  (
    export DISPLAY=:$(cat "$home/display") HOME=$home LANG=$locale LC_ALL=$locale
    unset LANGUAGE
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    sleep 0.5
    "$program" >"$home/log" 2>&1 &
    app=$!
    sleep 2.5
    for key in "$@"; do
      xdotool key --clearmodifiers "$key"
      sleep 0.8
    done
    xdotool mousemove 1270 1010  # no tooltip over the window
    sleep 0.4
    import -window root "$home/screen.png"
    convert "$home/screen.png" -trim +repage "$out/$name.png"
    kill "$app" "$wm" 2>/dev/null
    wait 2>/dev/null
  )
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$home"
  echo "$out/$name.png"
}

# The menu keys differ by language: Options, then Preferences or Accounts.
for lang in de fr; do
  case $lang in
    de) locale=de_DE.UTF-8 prefs=e accounts=k ;;
    fr) locale=fr_FR.UTF-8 prefs=f accounts=c ;;
  esac
  for layout in default compact logo micro; do shot "$locale" "$layout" "$lang-$layout"; done
  shot "$locale" default "$lang-preferences-misc" alt+o "$prefs" ctrl+Next ctrl+Next
  # The account list, then Add on it: the account editor.
  shot "$locale" default "$lang-account-editor" alt+o "$accounts" Down Tab Tab Return
done
