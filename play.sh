#!/bin/sh
# Builds the game and starts the desktop host. Extra arguments go to the game (see README).
set -e
cd "$(dirname "$0")"
./scripts/setup-debian.sh
JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$JOBS"
exec ./build/bin/sproutle "$@"
