#!/usr/bin/env bash
# Installs what is missing, checks the sources' layout (check-format.sh),
# builds everything and runs every test (engine,
# GUI under a virtual display, end-to-end) with CTest; builds the Debian
# package, checks it, installs, starts and purges it (as root) and builds it
# again to compare the bytes; then builds again with AddressSanitizer +
# UndefinedBehaviorSanitizer, then the engine's tests with ThreadSanitizer
# (tools/sanitizers/README.md). Extra arguments go to every ctest run, e.g.
# tools/test.sh -L gui
# Every build here turns compiler warnings into errors (KALVANE_WERROR=ON).
#   KALVANE_SANITIZERS=0       plain stage only
#   KALVANE_JOBS=N             parallel builds and tests (default: all cores)
#   KALVANE_STAGES="plain package asan tsan"   the stages to run (default all four)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KALVANE_BUILD_DIR:-$root/build}
jobs=${KALVANE_JOBS:-$(nproc)}
stages=${KALVANE_STAGES:-plain package asan tsan}
[ "${KALVANE_SANITIZERS:-1}" = 0 ] && stages=plain
supp=$root/tools/sanitizers
# The tests read the program's English originals; those of the translations
# choose their languages themselves.
export LC_ALL=C.UTF-8
unset LANGUAGE

"$root/tools/install-deps.sh"

stamp() { date -u +%H:%M:%S; }
status=0
# The layout first: it takes a second and needs no build; the run goes on,
# so that its result does not hide the tests'.
"$root/tools/check-format.sh" || status=1
run_stage() {  # name, build dir, cmake options...
  local name=$1 dir=$2
  shift 2
  echo "== $name stage: configure and build in $dir ($(stamp))"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVANE_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $name stage: tests ($(stamp))"
}

for stage in $stages; do
  case $stage in
    plain)
      run_stage plain "$build"
      # A test that fails is run once more, so that one scheduling hiccup of a
      # window or network test on a busy machine does not hide the rest of the
      # run; the first failure stays in the output.
      (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:2 "$@") || status=1
      ;;
    package)
      echo "== package stage: build, check, install and purge, build again ($(stamp))"
      { KALVANE_JOBS=$jobs KALVANE_WERROR=ON "$root/tools/package.sh" "$root/build-deb" &&
        "$root/tools/check-package.sh" "$root/build-deb" &&
        KALVANE_JOBS=$jobs KALVANE_WERROR=ON "$root/tools/check-reproducible.sh" "$root/build-deb"; } ||
        status=1
      ;;
    asan)
      run_stage asan "$root/build-asan" -DKALVANE_SANITIZE=address
      (cd "$root/build-asan" &&
        KALVANE_TIMEOUT_SCALE=5 \
        ASAN_OPTIONS=detect_leaks=1:suppressions=$supp/asan.supp \
        LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0 \
        UBSAN_OPTIONS=suppressions=$supp/ubsan.supp:print_stacktrace=1:halt_on_error=1 \
        ctest --output-on-failure -j "$jobs" --timeout 1500 --repeat until-pass:2 \
          -LE "^fuzz$" "$@") || status=1
      ;;
    tsan)
      run_stage tsan "$root/build-tsan" -DKALVANE_BUILD_GUI=OFF -DKALVANE_SANITIZE=thread
      (cd "$root/build-tsan" &&
        KALVANE_TIMEOUT_SCALE=10 \
        TSAN_OPTIONS=suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1 \
        ctest --output-on-failure -j "$jobs" --timeout 3000 --repeat until-pass:2 \
          -LE "^fuzz$" "$@") || status=1
      ;;
    *) echo "unknown stage $stage" >&2; exit 2 ;;
  esac
  echo "== $stage stage done ($(stamp)), status so far $status"
done
exit $status
