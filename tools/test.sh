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
# A failed test runs once more; what passed only then is listed at the end,
# and fails the run for the deterministic labels (strict_labels below).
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

# Not run again under the sanitizers: the fuzzers have their own sanitized
# builds, and the benchmarks' smoke runs only check that the scripts still
# measure (the sound paths they drive are in the sound tests).
not_sanitized="^(fuzz|benchmark-smoke)$"

stamp() { date -u +%H:%M:%S; }
status=0
# The layout first: it takes a second and needs no build; the run goes on,
# so that its result does not hide the tests'.
"$root/tools/check-format.sh" || status=1
# Tests that passed only on their second try, "stage: name" a line, listed
# at the end. A second pass is a fault to find; for the labels below it also
# fails the run: their tests are deterministic (no window, sound server or
# second process), so a retry only hides the fault. Timing-sensitive window,
# sound and loopback tests keep their one retry.
strict_labels='^(engine-unit|engine-api|checks)$'
second_tries=()
# Runs ctest once in the current folder with the given arguments, then the
# failed tests once more (--rerun-failed: the same options, the filters
# aside); passing tests never run twice.
run_tests() {  # stage, ctest arguments...
  local stage=$1
  shift
  local failed=Testing/Temporary/LastTestsFailed.log
  rm -f "$failed"
  ctest --output-on-failure "$@" && return 0
  [ -s "$failed" ] || return 1  # ctest itself failed: nothing to try again
  local first again="" strict rc=0 name
  first=$(cut -d: -f2- "$failed")
  echo "== $stage stage: a second try for $(wc -l <"$failed") failed tests ($(stamp))"
  # When every test passes, ctest leaves the list of the first run as it
  # is; else it holds those that failed again.
  ctest --output-on-failure "$@" --rerun-failed || { rc=1 && again=$(cut -d: -f2- "$failed"); }
  strict=$(ctest -N -L "$strict_labels" | sed -n 's/^ *Test *#[0-9]*: //p')
  while IFS= read -r name; do
    grep -qxF -- "$name" <<<"$again" && continue
    if grep -qxF -- "$name" <<<"$strict"; then
      second_tries+=("$stage: $name  (FAILS the run: its label allows no retry)")
      rc=1
    else
      second_tries+=("$stage: $name")
    fi
  done <<<"$first"
  return $rc
}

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
      # A failed test runs once more (run_tests), so that one scheduling
      # hiccup of a window or network test on a busy machine does not hide the
      # rest of the run; the first failure stays in the output.
      cd "$build"
      run_tests plain -j "$jobs" --timeout 300 "$@" || status=1
      cd "$root"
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
      cd "$root/build-asan"
      KALVANE_TIMEOUT_SCALE=5 \
        ASAN_OPTIONS=detect_leaks=1:suppressions=$supp/asan.supp \
        LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0 \
        UBSAN_OPTIONS=suppressions=$supp/ubsan.supp:print_stacktrace=1:halt_on_error=1 \
        run_tests asan -j "$jobs" --timeout 1500 -LE "$not_sanitized" "$@" || status=1
      cd "$root"
      ;;
    tsan)
      run_stage tsan "$root/build-tsan" -DKALVANE_BUILD_GUI=OFF -DKALVANE_SANITIZE=thread
      cd "$root/build-tsan"
      KALVANE_TIMEOUT_SCALE=10 \
        TSAN_OPTIONS=suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1 \
        run_tests tsan -j "$jobs" --timeout 3000 -LE "$not_sanitized" "$@" || status=1
      cd "$root"
      ;;
    *) echo "unknown stage $stage" >&2; exit 2 ;;
  esac
  echo "== $stage stage done ($(stamp)), status so far $status"
done
if [ ${#second_tries[@]} -eq 0 ]; then
  echo "== No test needed a second try."
else
  echo "== Tests that passed only on their second try (a fault to find):"
  printf '  %s\n' "${second_tries[@]}"
fi
exit $status
