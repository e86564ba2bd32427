#!/bin/sh
# Builds everything and runs the tests. ./test.sh [--sanitize] [extra ctest args]
set -e
cd "$(dirname "$0")"
./scripts/setup-debian.sh
BUILD=build
SAN=OFF
if [ "$1" = "--sanitize" ]; then BUILD=build-san; SAN=ON; shift; fi
JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPROUTLE_SANITIZE=$SAN -DSPROUTLE_WERROR=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"
cd "$BUILD"
if ! ctest --output-on-failure -j "$JOBS" "$@"; then
    # The failures' own output again at the end, where a log's tail shows it, and whether they fail alone too.
    echo "== the failed tests once more, one at a time =="
    ctest --rerun-failed --output-on-failure -j 1 || true
    exit 1
fi
