#!/usr/bin/env bash
# The window comes back where and as large as the user left it, under a real
# window manager (openbox), in every layout; a size saved too small for the
# layout, or a place partly off the screen, still gives a whole window on the
# screen. Needs a display (run through with-display.sh).
kalvane=$(realpath "$1")
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v openbox >/dev/null || fail "openbox is not installed (tools/install-deps.sh)"
export HOME=$(mktemp -d)
wm="" app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$HOME"
}
trap cleanup EXIT
cd "$HOME"
openbox --sm-disable >openbox.log 2>&1 &
wm=$!
for _ in $(seq 1 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
wmctrl -m >/dev/null 2>&1 || fail "openbox did not start"

settings() {  # layout, extra lines
  printf '[Prefs]\nUseSkin=%s\n[Accounts/office]\nHost=localhost\nUsername=u\nPassword=p\n%b' \
    "$1" "${2:-}" >.Kalvane
}
window=""
start() {
  "$kalvane" >>kalvane.log 2>&1 &
  app=$!
  window=""
  for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --name '^Kalvane$' 2>/dev/null | tail -n 1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || fail "no main window"
  settle
}
# Until the window manager's placement and our own checks are done: the
# same geometry twice, half a second apart (at most 10 s on a busy machine).
settle() {
  local last="" now
  for _ in $(seq 1 20); do
    sleep 0.5
    now=$(geometry)
    [ "$now" = "$last" ] && return 0
    last=$now
  done
}
stop() {
  wmctrl -i -c "$window"  # as the title bar's close button: saves, then quits
  for _ in $(seq 1 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill "$app" 2>/dev/null
  wait "$app" 2>/dev/null
  app=""
}
# The window's own area inside the frame, in screen coordinates.
geometry() {
  xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {printf "X=%d Y=%d WIDTH=%d HEIGHT=%d", x, y, w, h}'
}
field() { sed -n "s/.*\b$1=\([0-9-]*\).*/\1/p" <<<"$2"; }
near() { [ $(( $1 > $2 ? $1 - $2 : $2 - $1 )) -le 2 ]; }
# On a busy machine the window may first appear at its layout's natural size
# and take the saved one a moment later (the window manager's answer comes
# late): $after is read until the check holds, for at most 10 s.
eventually() {
  local _
  for _ in $(seq 1 20); do
    after=$(geometry)
    "$1" && return 0
    sleep 0.5
  done
  after=$(geometry)
}

for layout in default compact logo micro; do
  settings "$layout"
  start
  natural=$(geometry)
  nw=$(field WIDTH "$natural") nh=$(field HEIGHT "$natural")
  xdotool windowsize "$window" $((nw + 40)) $((nh + 30))
  xdotool windowmove "$window" 210 170
  settle
  before=$(geometry)
  stop
  start
  restored() {
    local f
    for f in X Y WIDTH HEIGHT; do near "$(field $f "$before")" "$(field $f "$after")" || return 1; done
  }
  eventually restored
  for f in X Y WIDTH HEIGHT; do
    near "$(field $f "$before")" "$(field $f "$after")" ||
      fail "$layout: $f was $(field $f "$before"), after a restart $(field $f "$after") (saved: $(grep -A2 "^\[Window/$layout" .Kalvane | tr "\n" " "))"
  done

  # Saved where the layout needs more (another window manager's frame, or
  # none); the window is never smaller than its layout.
  stop
  settings "$layout" "[Window]\nX=210\nY=170\n[Window/$layout]\nWidth=$((nw - 10))\nHeight=$((nh - 25))\n"
  start
  whole() { [ "$(field WIDTH "$after")" -ge "$nw" ] && [ "$(field HEIGHT "$after")" -ge "$nh" ]; }
  eventually whole
  small=$after
  [ "$(field WIDTH "$small")" -ge "$nw" ] && [ "$(field HEIGHT "$small")" -ge "$nh" ] ||
    fail "$layout: came back at $(field WIDTH "$small")x$(field HEIGHT "$small"), needs ${nw}x${nh}"

  # Saved partly beyond the screen's corner (1280x1024): the whole window on it.
  stop
  settings "$layout" "[Window]\nX=1200\nY=950\n"
  start
  on_screen() {
    [ $(( $(field X "$after") + $(field WIDTH "$after") )) -le 1280 ] &&
      [ $(( $(field Y "$after") + $(field HEIGHT "$after") )) -le 1024 ]
  }
  eventually on_screen
  edge=$after
  [ $(( $(field X "$edge") + $(field WIDTH "$edge") )) -le 1280 ] &&
    [ $(( $(field Y "$edge") + $(field HEIGHT "$edge") )) -le 1024 ] ||
    fail "$layout: off the screen at $edge"
  stop
  echo "$layout: ok (natural ${nw}x${nh}, restored $(field WIDTH "$after")x$(field HEIGHT "$after"))"
done
echo "ok"
