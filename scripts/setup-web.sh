#!/bin/sh
# Installs what the browser build and its test need: emscripten, Debian's chromium, the tools that
# unpack and prepare Debian source packages, and deb-src entries beside the machine's own apt
# sources (the C libraries the game links are compiled for WebAssembly from those sources).
set -e
PKGS="emscripten node-acorn nodejs npm chromium dpkg-dev tcl xz-utils python3 cmake ninja-build"
SUDO=""
[ "$(id -u)" != 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

SRC_LIST=/etc/apt/sources.list.d/sproutle-deb-src.sources
need_update=""
if ! grep -rqs "^Types:.*deb-src\|^deb-src " /etc/apt/sources.list /etc/apt/sources.list.d/; then
    # The same Debian archives and suites as the binary entries, for source packages.
    tmp=$(mktemp)
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk 'BEGIN{RS="";ORS="\n\n"} /URIs:[^\n]*debian/ && /Types:[^\n]*deb/ {sub(/Types:[^\n]*/,"Types: deb-src"); print}' "$f" >>"$tmp"
    done
    if [ -f /etc/apt/sources.list ]; then
        grep -E '^deb [^#]*debian' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$tmp.list" || true
        [ -s "$tmp.list" ] && $SUDO cp "$tmp.list" /etc/apt/sources.list.d/sproutle-deb-src.list
        rm -f "$tmp.list"
    fi
    [ -s "$tmp" ] && $SUDO cp "$tmp" "$SRC_LIST"
    rm -f "$tmp"
    need_update=1
fi

missing=""
for p in $PKGS; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# npm may come with a nodejs of another origin: any working npm will do.
if command -v npm >/dev/null 2>&1; then missing=$(echo "$missing" | sed 's/ npm//; s/ nodejs//'); fi
if [ -n "$missing" ] || [ -n "$need_update" ]; then
    $SUDO apt-get update -qq
fi
if [ -n "$missing" ]; then
    echo "setup-web: installing$missing"
    $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
