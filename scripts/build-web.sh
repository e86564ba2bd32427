#!/bin/sh
# Builds the browser version: the game compiled to WebAssembly in build-web/, the site (page,
# code, packed content, manifest, service worker) in build-web/site/. The content itself is made
# by the native build's tools (build/).
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
./scripts/setup-debian.sh
./scripts/setup-web.sh
PREFIX=$(JOBS=$JOBS ./scripts/build-web-deps.sh | tail -n 1)

# The content, made by the native tools.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=""
known=$(cmake --build build --target help)
for t in content_copy content_art content_fonts content_sounds content_tileset content_tiles; do
    if echo "$known" | grep -q "^$t:"; then targets="$targets --target $t"; fi
done
cmake --build build -j "$JOBS" $targets

# The game for the browser.
PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_FIND_ROOT_PATH="$PREFIX" >/dev/null
PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" cmake --build build-web -j "$JOBS" --target sproutle_web

# The site.
SITE=build-web/site
rm -rf "$SITE"
mkdir -p "$SITE"
cp host/web/site/* "$SITE/"
cp build-web/bin/sproutle.js build-web/bin/sproutle.wasm "$SITE/"
node host/web/tools/pack-site.mjs build/content "$SITE"
echo "build-web: the site is in $SITE"
