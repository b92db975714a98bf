#!/usr/bin/env bash
# Builds a fuzzer with clang and runs it for a bounded time.
# Usage: run_fuzz.sh <engine source dir> <work dir> [seconds] [decoders|decrypt|text]
# Exit 77 (skipped) when clang or its fuzzer runtime is missing; any finding
# exits 1 (libFuzzer would use 77 by default, which reads as "skipped").
set -euo pipefail

engine_dir=$1
work_dir=$2
seconds=${3:-20}
target=${4:-decoders}

here=$(cd "$(dirname "$0")" && pwd)
bash "$here/../../tools/libfuzzer-probe.sh" "$work_dir" || exit $?

binary="$work_dir/fuzz_$target"
# The project's warnings; errors too when the build asks (KALVANE_WERROR=ON).
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -Wall -Wextra -Wshadow -I"$engine_dir" -I"$engine_dir/include")
[ "${KALVANE_WERROR:-OFF}" = ON ] && flags+=(-Werror)
case "$target" in
  decoders)
    clang++ "${flags[@]}" \
      "$engine_dir/fuzz/fuzz_decoders.cpp" \
      "$engine_dir/protocol/frame.cpp" \
      "$engine_dir/protocol/ies.cpp" \
      "$engine_dir/transport/address.cpp" \
      -o "$binary"
    seeds="$engine_dir/fuzz/corpus"
    ;;
  decrypt)
    # An encrypted call: the session and protocol parts, libcrypto's AES.
    clang++ "${flags[@]}" \
      "$engine_dir/fuzz/fuzz_decrypt.cpp" \
      "$engine_dir"/protocol/*.cpp \
      "$engine_dir"/session/{call,call_voice,call_encryption,call_token,channel,causes}.cpp \
      "$engine_dir"/session/{authentication,dial_string,encryption,formats}.cpp \
      -lcrypto -o "$binary"
    seeds="$engine_dir/fuzz/corpus-decrypt"
    ;;
  text)
    clang++ "${flags[@]}" "$engine_dir/fuzz/fuzz_text.cpp" "$engine_dir/protocol/text.cpp" \
      -o "$binary"
    seeds="$engine_dir/fuzz/corpus-text"
    ;;
  *)
    echo "unknown fuzz target: $target" >&2
    exit 2
    ;;
esac

# Work on a copy of the seeds so the checked-in corpus stays as it is.
corpus="$work_dir/corpus"
mkdir -p "$corpus"
cp "$seeds"/* "$corpus"/

cd "$work_dir"
"$binary" -max_total_time="$seconds" -timeout=10 -error_exitcode=1 -timeout_exitcode=1 -rss_limit_mb=1024 -print_final_stats=1 \
  "$corpus"
