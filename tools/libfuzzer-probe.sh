#!/usr/bin/env bash
# Whether clang can build a libFuzzer target here: exits 0 when it can,
# else prints why and exits 77 (skipped), as the fuzz scripts report it.
# Usage: libfuzzer-probe.sh <work dir>
set -euo pipefail
work_dir=$1
if ! command -v clang++ >/dev/null 2>&1; then
  echo "SKIP: clang++ not installed (needed for libFuzzer)"
  exit 77
fi
mkdir -p "$work_dir"
probe="$work_dir/probe.cpp"
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  >"$probe"
if ! clang++ -fsanitize=fuzzer "$probe" -o "$work_dir/probe" 2>"$work_dir/probe.log"; then
  echo "SKIP: clang cannot link libFuzzer (install libclang-rt-14-dev)"
  exit 77
fi
