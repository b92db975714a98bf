#!/usr/bin/env bash
# Checks that every C and C++ source git tracks is laid out as .clang-format
# says; fails listing the files that differ.
#   tools/check-format.sh         check (CI runs this first)
#   tools/check-format.sh --fix   reformat those files in place
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

if ! command -v clang-format >/dev/null 2>&1; then
  echo "check-format: clang-format is not installed (tools/install-deps.sh installs it)" >&2
  exit 2
fi

# Tracked files only (a build folder's generated sources are not ours), and
# only those still present in the work tree.
files=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] && files+=("$f")
done < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp')

# One run over all files; --Werror makes each file that would change an
# error naming it. Anything else clang-format says (a file it cannot read,
# a broken .clang-format) fails the check as it is.
report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1) && status=0 || status=$?
mapfile -t differ < <(printf '%s\n' "$report" |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ "$status" -ne 0 ] && [ ${#differ[@]} -eq 0 ]; then
  printf '%s\n' "$report" >&2
  echo "check-format: FAIL: clang-format failed (status $status)" >&2
  exit 1
fi

if [ ${#differ[@]} -eq 0 ]; then
  echo "check-format: ok: ${#files[@]} files laid out as .clang-format says"
  exit 0
fi
if [ "${1:-}" = --fix ]; then
  clang-format -i "${differ[@]}"
  printf 'check-format: reformatted %s\n' "${differ[@]}"
  exit 0
fi
echo "check-format: FAIL: ${#differ[@]} of ${#files[@]} files differ from .clang-format:" >&2
printf '  %s\n' "${differ[@]}" >&2
echo "check-format: see the changes with 'clang-format --dry-run FILE', apply them with" \
  "'tools/check-format.sh --fix'" >&2
exit 1
