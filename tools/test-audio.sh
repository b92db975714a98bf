#!/usr/bin/env bash
# A headless sound device for tests: a private PulseAudio with a null sink,
# reached by PortAudio through ALSA's pulse plugin.
#
#   test-audio.sh start DIR [OWNER]  start it; DIR/env then holds the variables
#                             a client needs, or DIR/unavailable says why not;
#                             with OWNER (a process id) it ends when that has gone
#   test-audio.sh stop DIR    stop what start started
#   test-audio.sh run DIR CMD start, run CMD with the variables, stop
#   test-audio.sh end-with OWNER PID...  from now on, end PIDs once OWNER has
#                             gone (killed by a test timeout, say)
#
# start always exits 0, so that a test depending on it can skip cleanly.
set -u

cmd=${1:-}

# True while the process runs; a zombie has gone.
running() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# The watch itself, detached from the test's session and output so that
# neither a kill of the test's process group nor a wait for its pipes
# touches it. It ends by itself once its processes have.
if [ "$cmd" = end-with ]; then
  [ $# -ge 3 ] || { echo "usage: $0 end-with OWNER PID..." >&2; exit 2; }
  setsid bash "$0" watch "${@:2}" </dev/null >/dev/null 2>&1 &
  exit 0
fi
if [ "$cmd" = watch ]; then
  owner=$2
  shift 2
  # Sets left to those of the arguments still running.
  still_running() {
    left=()
    for pid in "$@"; do running "$pid" && left+=("$pid"); done
  }
  while running "$owner"; do
    still_running "$@"
    [ ${#left[@]} -gt 0 ] || exit 0
    set -- "${left[@]}"
    sleep 0.5
  done
  kill "$@" 2>/dev/null
  for _ in $(seq 20); do
    still_running "$@"
    [ ${#left[@]} -gt 0 ] || exit 0
    set -- "${left[@]}"
    sleep 0.1
  done
  kill -9 "$@" 2>/dev/null
  exit 0
fi

dir=${2:-}
owner=${3:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop|run DIR [CMD...]" >&2; exit 2; }
dir=$(mkdir -p "$dir" && cd "$dir" && pwd)

stop() {
  for f in "$dir/keeper.pid" "$dir/pulse.pid"; do
    [ -f "$f" ] || continue
    pid=$(cat "$f")
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    rm -f "$f"
  done
  rm -f "$dir/env"
}

unavailable() {
  echo "$1" >"$dir/unavailable"
  echo "test-audio: $1" >&2
  stop
  exit 0
}

start() {
  stop
  rm -f "$dir/unavailable"
  command -v pulseaudio >/dev/null || unavailable "pulseaudio is not installed"
  command -v pacat >/dev/null || unavailable "pacat is not installed"
  mkdir -p "$dir/run" "$dir/home"
  chmod 700 "$dir/run"
  local socket="$dir/run/native"
  export XDG_RUNTIME_DIR="$dir/run" HOME="$dir/home" PULSE_RUNTIME_PATH="$dir/run"
  export PULSE_SERVER="unix:$socket"
  pulseaudio --daemonize=no --system=false --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=no -n \
    -L "module-native-protocol-unix socket=$socket auth-anonymous=1" \
    -L "module-null-sink sink_name=kalvane_null sink_properties=device.description=Kalvane-Null" \
    -L "module-always-sink" \
    >"$dir/pulse.log" 2>&1 &
  echo $! >"$dir/pulse.pid"
  for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 || unavailable "PulseAudio did not start (see $dir/pulse.log)"
  pactl set-default-sink kalvane_null >/dev/null 2>&1
  pactl set-default-source kalvane_null.monitor >/dev/null 2>&1
  # Without a running stream the null sink's clock idles and clients stall.
  pacat --playback --latency-msec=10 --device=kalvane_null /dev/zero \
    >"$dir/keeper.log" 2>&1 &
  echo $! >"$dir/keeper.pid"
  [ -z "$owner" ] || bash "$0" end-with "$owner" "$(cat "$dir/pulse.pid")" "$(cat "$dir/keeper.pid")"
  {
    echo "XDG_RUNTIME_DIR=$dir/run"
    echo "PULSE_RUNTIME_PATH=$dir/run"
    echo "PULSE_SERVER=unix:$socket"
    echo "HOME=$dir/home"
  } >"$dir/env"
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  run)
    shift 2
    owner=$$
    start
    [ -f "$dir/env" ] || exit 77
    set -a
    . "$dir/env"
    set +a
    "$@"
    rc=$?
    stop
    exit $rc
    ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
