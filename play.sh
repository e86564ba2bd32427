#!/bin/sh
# Builds the game and starts the desktop host. Extra arguments go to the game (see README).
# ./play.sh --web builds the browser version and serves it on 127.0.0.1 instead.
set -e
cd "$(dirname "$0")"
if [ "$1" = "--web" ]; then
    # The browser version, served on loopback (PORT, default 8765).
    ./scripts/build-web.sh
    exec node host/web/tools/serve.mjs build-web/site "${PORT:-8765}"
fi
./scripts/setup-debian.sh
JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$JOBS"
exec ./build/bin/sproutle "$@"
