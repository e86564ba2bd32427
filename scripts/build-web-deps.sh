#!/bin/sh
# Builds the C libraries the game links for WebAssembly, from Debian's source packages, into a
# cache folder (default ~/.cache/sproutle/web-deps, or $SPROUTLE_WEB_DEPS). A library already
# built at the same version is kept, so a second run takes a second; a clean machine rebuilds all.
# Prints nothing but progress; the prefix to use is "$CACHE/prefix" (pkg-config files included).
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CACHE=${SPROUTLE_WEB_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/sproutle/web-deps}
PREFIX=$CACHE/prefix
SRC=$CACHE/src
JOBS=${JOBS:-8}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
mkdir -p "$PREFIX/lib/pkgconfig" "$PREFIX/include" "$SRC"
CFLAGS_WEB="-O2"

# Unpacks a Debian source package (with its patches) into $SRC/<package>; tries every version the
# archive lists, newest first, since a security pool may lack a file of the newest.
fetch() {
    pkg=$1
    dir=$SRC/$pkg
    [ -f "$dir/.unpacked" ] && return 0
    rm -rf "$dir" "$SRC/dl-$pkg"
    mkdir -p "$SRC/dl-$pkg"
    ok=""
    for v in $(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2}'); do
        if (cd "$SRC/dl-$pkg" && rm -f ./* && apt-get source --download-only -qq "$pkg=$v" >/dev/null 2>&1); then
            ok=$v
            break
        fi
    done
    if [ -z "$ok" ]; then
        echo "build-web-deps: cannot fetch the Debian source of $pkg (is there a deb-src entry? run scripts/setup-web.sh)" >&2
        exit 1
    fi
    (cd "$SRC/dl-$pkg" && dpkg-source --no-check -x ./*.dsc "$dir" >/dev/null)
    echo "$ok" >"$dir/.unpacked"
    rm -rf "$SRC/dl-$pkg"
}

# A stamp holds the source's version and the options it was built with: new options rebuild it.
stamp_ok() { [ -f "$PREFIX/.$1" ] && [ "$(cat "$PREFIX/.$1")" = "$(cat "$SRC/$1/.unpacked")${2:+ $2}" ]; }
stamp() { echo "$(cat "$SRC/$1/.unpacked")${2:+ $2}" >"$PREFIX/.$1"; }

# A CMake project of the package: emcmake, static, release, installed into the prefix.
cmake_lib() {
    pkg=$1
    sub=$2
    shift 2
    fetch "$pkg"
    stamp_ok "$pkg" "$*" && return 0
    echo "build-web-deps: $pkg $(cat "$SRC/$pkg/.unpacked")"
    b=$SRC/$pkg/build-web
    rm -rf "$b"
    emcmake cmake -S "$SRC/$pkg/$sub" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_FIND_ROOT_PATH="$PREFIX" \
        -DBUILD_SHARED_LIBS=OFF -DCMAKE_C_FLAGS="$CFLAGS_WEB" -DCMAKE_CXX_FLAGS="$CFLAGS_WEB" "$@" >"$b.log" 2>&1 ||
        { tail -30 "$b.log" >&2; exit 1; }
    cmake --build "$b" -j "$JOBS" >>"$b.log" 2>&1 && cmake --install "$b" >>"$b.log" 2>&1 ||
        { tail -30 "$b.log" >&2; exit 1; }
    stamp "$pkg" "$*"
}

# zlib's own build wants files Debian's source leaves out: its few files are compiled here.
pkg=zlib
fetch $pkg
if ! stamp_ok $pkg; then
    echo "build-web-deps: $pkg $(cat "$SRC/$pkg/.unpacked")"
    b=$SRC/$pkg/build-web
    rm -rf "$b"
    mkdir -p "$b"
    for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
        uncompr zutil; do
        emcc $CFLAGS_WEB -DHAVE_UNISTD_H -c "$SRC/$pkg/$f.c" -o "$b/$f.o"
    done
    [ -f "$SRC/$pkg/zconf.h" ] || cp "$SRC/$pkg/zconf.h.included" "$SRC/$pkg/zconf.h"
    rm -f "$PREFIX/lib/libz.a"
    emar rcs "$PREFIX/lib/libz.a" "$b"/*.o
    cp "$SRC/$pkg/zlib.h" "$SRC/$pkg/zconf.h" "$PREFIX/include/"
    cat >"$PREFIX/lib/pkgconfig/zlib.pc" <<PC
prefix=$PREFIX
Name: zlib
Description: zlib compression library (WebAssembly)
Version: $(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$SRC/$pkg/zlib.h")
Libs: -L\${prefix}/lib -lz
Cflags: -I\${prefix}/include
PC
    stamp $pkg
fi
cmake_lib libzstd build/cmake -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
    -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF
cmake_lib jansson . -DJANSSON_BUILD_DOCS=OFF -DJANSSON_EXAMPLES=OFF -DJANSSON_WITHOUT_TESTS=ON
cmake_lib tinyxml2 . -Dtinyxml2_BUILD_TESTING=OFF -DBUILD_TESTING=OFF
# On the prefix's zlib: FreeType's own copy of it would clash with zlib's symbols at link time.
cmake_lib freetype . -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
    -DFT_DISABLE_BROTLI=ON
# libspng is one C file on zlib; named "spng" for pkg-config as Debian's libspng-dev names it.
pkg=libspng
fetch $pkg
if ! stamp_ok $pkg; then
    echo "build-web-deps: $pkg $(cat "$SRC/$pkg/.unpacked")"
    b=$SRC/$pkg/build-web
    mkdir -p "$b"
    emcc $CFLAGS_WEB -DSPNG_STATIC -DSPNG_DISABLE_OPT -I"$PREFIX/include" -c "$SRC/$pkg/spng/spng.c" -o "$b/spng.o"
    rm -f "$PREFIX/lib/libspng.a"
    emar rcs "$PREFIX/lib/libspng.a" "$b/spng.o"
    cp "$SRC/$pkg/spng/spng.h" "$PREFIX/include/"
    cat >"$PREFIX/lib/pkgconfig/spng.pc" <<PC
prefix=$PREFIX
Name: spng
Description: PNG decoding (WebAssembly)
Version: $(cat "$SRC/$pkg/.unpacked" | sed 's/-.*//')
Requires.private: zlib
Libs: -L\${prefix}/lib -lspng
Cflags: -I\${prefix}/include -DSPNG_STATIC
PC
    stamp $pkg
fi

# SQLite's Debian source is the full tree: its own build makes the one-file amalgamation (native
# tools and tclsh), which emcc then compiles. One tab owns its store, so the WAL index lives in
# the heap (exclusive locking) instead of shared memory the browser does not have.
pkg=sqlite3
fetch $pkg
if ! stamp_ok $pkg; then
    echo "build-web-deps: $pkg $(cat "$SRC/$pkg/.unpacked")"
    b=$SRC/$pkg/build-amalgamation
    mkdir -p "$b"
    if [ ! -f "$b/sqlite3.c" ]; then
        (cd "$b" && "$SRC/$pkg/configure" --disable-tcl >"$b.log" 2>&1 && make sqlite3.c >>"$b.log" 2>&1) ||
            { tail -30 "$b.log" >&2; exit 1; }
    fi
    emcc $CFLAGS_WEB -DSQLITE_THREADSAFE=0 -DSQLITE_DEFAULT_LOCKING_MODE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
        -DSQLITE_OMIT_DEPRECATED -DSQLITE_DQS=0 -c "$b/sqlite3.c" -o "$b/sqlite3.o"
    emar rcs "$PREFIX/lib/libsqlite3.a" "$b/sqlite3.o"
    cp "$b/sqlite3.h" "$SRC/$pkg/src/sqlite3ext.h" "$PREFIX/include/" 2>/dev/null || cp "$b/sqlite3.h" "$PREFIX/include/"
    cat >"$PREFIX/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$PREFIX
Name: SQLite
Description: SQL database engine (WebAssembly)
Version: $(cat "$SRC/$pkg/VERSION")
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
PC
    stamp $pkg
fi
echo "$PREFIX"
