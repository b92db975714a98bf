#!/usr/bin/env bash
# Runs a command on a private virtual X server. Xvfb picks a free display
# itself (-displayfd), so parallel test runs never race for a number.
set -u
case " $* " in
  *" --gtest_list_tests"*) exec "$@" ;;  # listing tests needs no display
esac

dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" \
  >"$dir/xvfb.log" 2>&1 </dev/null &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap 'cleanup; exit 143' TERM INT

for _ in $(seq 1 200); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "with-display: Xvfb did not start" >&2
  cat "$dir/xvfb.log" >&2
  cleanup
  exit 1
fi
export DISPLAY=":$(head -n1 "$dir/display")"
export NO_AT_BRIDGE=1 GDK_BACKEND=x11
# A bound of its own, so that a hung test never outlives its slot even when
# only this script is killed; sanitizer stages scale it as they scale CTest's.
bound=$(( ${KALVANE_TEST_TIMEOUT:-120} * ${KALVANE_TIMEOUT_SCALE:-1} ))
timeout -k 5 "$bound" "$@" &
child=$!
trap 'kill "$child" 2>/dev/null; cleanup; exit 143' TERM INT
wait "$child"
rc=$?
cleanup
exit $rc
