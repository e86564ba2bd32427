#!/bin/sh
# Builds the browser version (scripts/build-web.sh) and runs its test in headless Chromium on a
# phone-sized touch screen. Screenshots land in build-web/shots/. playwright-core comes from the
# npm registry into a cache folder (no browser download: Debian's chromium is driven).
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
./scripts/build-web.sh
NODE_CACHE=${SPROUTLE_WEB_NODE:-${XDG_CACHE_HOME:-$HOME/.cache}/sproutle/web-node}
# 1.56 is the newest that runs on Debian 12's Node 18.
PLAYWRIGHT_VERSION=1.56.1
if [ "$(node -p "try{require('$NODE_CACHE/node_modules/playwright-core/package.json').version}catch(e){''}")" != "$PLAYWRIGHT_VERSION" ]; then
    mkdir -p "$NODE_CACHE"
    [ -f "$NODE_CACHE/package.json" ] || echo '{"private": true}' >"$NODE_CACHE/package.json"
    (cd "$NODE_CACHE" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-audit --no-fund --silent "playwright-core@$PLAYWRIGHT_VERSION")
fi
rm -rf build-web/shots
PLAYWRIGHT_CORE="$NODE_CACHE/node_modules/playwright-core" node host/web/test/web-test.mjs build-web/site build-web/shots
