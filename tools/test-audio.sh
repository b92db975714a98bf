#!/usr/bin/env bash
# A headless sound device for tests: a private sound server with a null sink,
# reached by PortAudio through ALSA's pulse plugin. KALVANE_SOUND_SERVER
# chooses the server: pulseaudio (the default), or pipewire (PipeWire with
# wireplumber and pipewire-pulse, on a session bus of its own).
#
#   test-audio.sh start DIR [OWNER]  start it; DIR/env then holds the variables
#                             a client needs, or DIR/unavailable says why not;
#                             with OWNER (a process id) it ends when that has gone
#   test-audio.sh stack DIR [OWNER]  PipeWire only: the server without the
#                             null sink, for a caller that loads its own devices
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

pid_files=(keeper pulse pipewire-pulse wireplumber-watch wireplumber pipewire dbus)
stop() {
  for f in "${pid_files[@]/#/$dir/}"; do
    f=$f.pid
    [ -f "$f" ] || continue
    pid=$(cat "$f")
    kill "$pid" 2>/dev/null
    # Not kill -0: an orphan that has ended stays a zombie until whoever
    # adopted it reaps it, which some init processes do only every few seconds.
    for _ in $(seq 50); do running "$pid" || break; sleep 0.1; done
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

# Wireplumber without the hardware monitors (a shared machine's cards are
# not ours) and without suspending idle nodes: Debian 12's 0.4.13 may crash
# when a node is removed soon after its suspend timer was set. The watch
# below restarts it all the same, as a desktop's service manager would.
wireplumber_config() {
  local conf=$dir/config/wireplumber
  mkdir -p "$conf/main.lua.d" "$conf/bluetooth.lua.d"
  cat >"$conf/main.lua.d/90-enable-all.lua" <<'LUA'
load_module("metadata")
default_access.enable()
device_defaults.enable()
stream_defaults.enable()
load_script("intended-roles.lua")
LUA
  : >"$conf/bluetooth.lua.d/90-enable-all.lua"
}

# Starts PROGRAM in the background with its output in DIR/NAME.log and its
# pid in DIR/NAME.pid.
spawn() {
  local name=$1
  shift
  "$@" >"$dir/$name.log" 2>&1 </dev/null &
  echo $! >"$dir/$name.pid"
}

pipewire_stack() {
  stop
  rm -f "$dir/unavailable"
  local tool
  for tool in pipewire wireplumber pipewire-pulse dbus-daemon pactl pacat; do
    command -v "$tool" >/dev/null || unavailable "$tool is not installed"
  done
  mkdir -p "$dir/run" "$dir/home" "$dir/state"
  chmod 700 "$dir/run"
  wireplumber_config
  unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR PULSE_SINK PULSE_SOURCE
  export XDG_RUNTIME_DIR="$dir/run" HOME="$dir/home" XDG_CONFIG_HOME="$dir/config"
  export XDG_STATE_HOME="$dir/state" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/run/bus"
  export PULSE_SERVER="unix:$dir/run/pulse/native" PULSE_RUNTIME_PATH="$dir/run/pulse"
  spawn dbus dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS"
  for _ in $(seq 50); do [ -S "$dir/run/bus" ] && break; sleep 0.05; done
  spawn pipewire pipewire
  for _ in $(seq 100); do [ -S "$dir/run/pipewire-0" ] && break; sleep 0.05; done
  [ -S "$dir/run/pipewire-0" ] || unavailable "PipeWire did not start (see $dir/pipewire.log)"
  spawn wireplumber-watch bash "$0" keep-wireplumber "$dir"
  spawn pipewire-pulse pipewire-pulse
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.05
  done
  pactl info >/dev/null 2>&1 || unavailable "pipewire-pulse did not start (see $dir/pipewire-pulse.log)"
  local pids=() f
  for f in pipewire-pulse wireplumber-watch pipewire dbus; do pids+=("$(cat "$dir/$f.pid")"); done
  [ -z "$owner" ] || bash "$0" end-with "$owner" "${pids[@]}"
  {
    echo "XDG_RUNTIME_DIR=$dir/run"
    echo "PULSE_RUNTIME_PATH=$dir/run/pulse"
    echo "PULSE_SERVER=$PULSE_SERVER"
    echo "HOME=$dir/home"
    echo "KALVANE_SOUND_SERVER=pipewire"
  } >"$dir/env"
}

start_pipewire() {
  pipewire_stack
  pactl load-module module-null-sink sink_name=kalvane_null \
    sink_properties=device.description=Kalvane-Null >/dev/null ||
    unavailable "pipewire-pulse made no null sink"
  pactl set-default-sink kalvane_null >/dev/null 2>&1
  pactl set-default-source kalvane_null.monitor >/dev/null 2>&1
  pacat --playback --latency-msec=10 --device=kalvane_null /dev/zero \
    >"$dir/keeper.log" 2>&1 &
  echo $! >"$dir/keeper.pid"
  [ -z "$owner" ] || bash "$0" end-with "$owner" "$(cat "$dir/keeper.pid")"
}

start() {
  [ "${KALVANE_SOUND_SERVER:-pulseaudio}" = pipewire ] && { start_pipewire; return; }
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
  stack) pipewire_stack ;;
  keep-wireplumber)
    # Restarts wireplumber whenever it ends, until stopped itself.
    child=
    trap '[ -n "$child" ] && kill "$child" 2>/dev/null; exit 0' TERM INT
    while :; do
      wireplumber >>"$dir/wireplumber.log" 2>&1 </dev/null &
      child=$!
      echo "$child" >"$dir/wireplumber.pid"
      wait "$child"
      sleep 0.2
    done
    ;;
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
