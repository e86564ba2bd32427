#!/bin/sh
# Checks C and C++ sources against .clang-format.
#   scripts/check-format.sh            every tracked source file
#   scripts/check-format.sh BASE       only the lines changed since git revision BASE (e.g. main)
# Prints what clang-format would change and fails when that is anything.
set -e
cd "$(dirname "$0")/.."
FORMAT=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$FORMAT" ] || { echo "check-format: clang-format is not installed" >&2; exit 2; }
if [ $# -gt 0 ]; then
  DIFF=$(command -v clang-format-diff-14 || command -v clang-format-diff || true)
  [ -n "$DIFF" ] || { echo "check-format: clang-format-diff is not installed" >&2; exit 2; }
  out=$(git diff -U0 --no-color "$(git merge-base "$1" HEAD)" -- '*.cpp' '*.h' '*.c' | "$DIFF" -p1 -binary "$FORMAT")
  if [ -n "$out" ]; then
    printf '%s\n' "$out"
    echo "check-format: the changed lines above are not formatted (clang-format-diff -p1 -i fixes them)" >&2
    exit 1
  fi
  exit 0
fi
bad=0
for f in $(git ls-files '*.cpp' '*.h' '*.c'); do
  if ! "$FORMAT" --style=file "$f" | diff -u "$f" - >/dev/null; then
    echo "$f"
    bad=1
  fi
done
[ "$bad" = 0 ] || { echo "check-format: the files above are not formatted (clang-format -i FILE)" >&2; exit 1; }
