#!/usr/bin/env bash
# iax: links with Kalvane already running: a second start with a link hands
# it over and the running instance dials it (the test peer sees the NEW with
# the number), a refused link and a plain second start get the "Startup
# Error" box. Needs a display (run through with-display.sh).
kalvane=$1
peer_py=$2
wait_s=$(( ${KALVANE_TEST_TIMEOUT:-120} * ${KALVANE_TIMEOUT_SCALE:-1} ))
fail() {
  echo "FAIL: $*" >&2
  echo "--- peer" >&2; tail -n 20 "$HOME/peer.log" >&2
  echo "--- first" >&2; cat "$HOME/first.log" >&2
  exit 1
}
export HOME=$(mktemp -d)
export XDG_RUNTIME_DIR=$HOME/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$HOME"
}
trap cleanup EXIT
cd "$HOME"

# Waits up to $wait_s seconds for a command to succeed.
until_ok() {
  local tries=$((wait_s * 10))
  for _ in $(seq 1 "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}
has_window() { xdotool search --name "$1" >/dev/null 2>&1; }
peer_saw() { grep -q "$1" peer.log; }

python3 "$peer_py" --port 0 --user alice:secret --guest --no-stdin --duration 600 >peer.log 2>&1 &
pids+=($!)
until_ok peer_saw '"listening"' || fail "the test peer did not start"
port=$(grep -o '"port": [0-9]*' peer.log | head -n 1 | grep -o '[0-9]*$')
[ -n "$port" ] || fail "no peer port"

cat >.Kalvane <<SETTINGS
[Prefs]
DefaultAccount=peer
nCalls=4
AskBeforeLinks=0
[Accounts/peer]
Host=127.0.0.1:$port
Username=alice
Password=secret
SETTINGS

"$kalvane" >first.log 2>&1 &
first=$!
pids+=($first)
until_ok has_window '^Kalvane$' || fail "no main window"
until_ok peer_saw '"registered"' || fail "the first instance did not register"

socket=$(ls "$XDG_RUNTIME_DIR"/kalvane-*.sock 2>/dev/null | head -n 1)
[ -S "$socket" ] || fail "no hand-over socket in XDG_RUNTIME_DIR"
[ "$(stat -c %a "$socket")" = 600 ] || fail "the socket is mode $(stat -c %a "$socket")"

# A full link: the second start ends at once, without a box, and the
# running instance places the call.
timeout "$wait_s" "$kalvane" "iax:127.0.0.1:$port/4242" >second.log 2>&1
rc=$?
[ $rc = 0 ] || fail "the hand-over start ended with $rc: $(cat second.log)"
until_ok peer_saw '"call_new".*"CALLED_NUMBER": "4242"' || fail "the peer saw no NEW for 4242"

# The short form dials with the default account (alice).
timeout "$wait_s" "$kalvane" "iax:4243" >third.log 2>&1 || fail "iax:4243 was not handed over"
until_ok peer_saw '"call_new".*"CALLED_NUMBER": "4243".*"USERNAME": "alice"\|"call_new".*"USERNAME": "alice".*"CALLED_NUMBER": "4243"' ||
  fail "the peer saw no NEW for 4243 from alice"
kill -0 "$first" 2>/dev/null || fail "the first instance ended"

# A link the running instance refuses: the box says why, nothing is dialled.
"$kalvane" "iax:127.0.0.1:$port/1%2F2" >fourth.log 2>&1 &
fourth=$!
pids+=($fourth)
until_ok has_window '^Startup Error$' || fail "a refused link showed no Startup Error box"
kill "$fourth"; wait "$fourth" 2>/dev/null
until_ok bash -c '! xdotool search --name "^Startup Error$" >/dev/null 2>&1' || fail "the box stayed"

# Nothing to dial: today's message, and the first instance runs on.
"$kalvane" >fifth.log 2>&1 &
fifth=$!
pids+=($fifth)
until_ok has_window '^Startup Error$' || fail "a plain second start showed no Startup Error box"
kill -0 "$first" 2>/dev/null || fail "the first instance ended"
[ "$(grep -c '"call_new"' peer.log)" = 2 ] || fail "calls other than the two links reached the peer"
echo "ok"
