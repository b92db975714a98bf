#!/usr/bin/env bash
# Builds the program-side fuzzer with clang against the toolkit and runs it
# for a bounded time.
# Usage: run_fuzz.sh <source dir> <work dir> [seconds]
# Exit 77 (skipped) when clang, its fuzzer runtime or wx-config is missing;
# any finding exits 1 (libFuzzer would use 77 by default, which reads as
# "skipped").
set -euo pipefail

src=$1
work_dir=$2
seconds=${3:-20}
skip=77

if ! command -v wx-config >/dev/null 2>&1; then
  echo "SKIP: wx-config not installed"
  exit $skip
fi
bash "$src/tools/libfuzzer-probe.sh" "$work_dir" || exit $?

binary="$work_dir/fuzz_event_texts"
# The project's warnings, errors too when the build asks (KALVANE_WERROR=ON);
# the toolkit's headers are system headers, its warnings are not ours.
warnings=(-Wall -Wextra -Wshadow)
[ "${KALVANE_WERROR:-OFF}" = ON ] && warnings+=(-Werror)
# shellcheck disable=SC2046 # wx-config prints several flags
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  "${warnings[@]}" -I"$src" -I"$src/engine/include" \
  $(wx-config --cxxflags base | sed 's/\(^\| \)-I/\1-isystem /g') \
  "$src/tests/fuzz/fuzz_event_texts.cpp" \
  "$src/app/CodecTable.cpp" \
  "$src/app/Utf8.cpp" \
  "$src/calls/Appearances.cpp" \
  "$src/calls/CallText.cpp" \
  "$src/calls/RowState.cpp" \
  "$src/dial/DialEntry.cpp" \
  "$src/history/CallEntry.cpp" \
  "$src/history/History.cpp" \
  "$src/link/HandOver.cpp" \
  "$src/link/IaxLink.cpp" \
  $(wx-config --libs base) -o "$binary"

# Work on a copy of the seeds so the checked-in corpus stays as it is.
corpus="$work_dir/corpus"
mkdir -p "$corpus"
cp "$src/tests/fuzz/corpus"/* "$corpus"/

cd "$work_dir"
"$binary" -max_total_time="$seconds" -timeout=10 -error_exitcode=1 -timeout_exitcode=1 \
  -rss_limit_mb=1024 -print_final_stats=1 "$corpus"
