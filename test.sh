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
cd "$BUILD" && ctest --output-on-failure -j "$JOBS" "$@"
