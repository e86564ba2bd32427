#!/bin/sh
# Installs the Debian packages the build and the tests need. Quick when they are present.
set -e
PKGS="build-essential cmake ninja-build pkg-config \
 libtinyxml2-dev libjansson-dev libsqlite3-dev libcurl4-openssl-dev zlib1g-dev libzstd-dev \
 libstb-dev libsdl2-dev libsdl2-mixer-dev libgtest-dev libgmock-dev libbenchmark-dev \
 libcpp-httplib-dev libmicrohttpd-dev libpq-dev postgresql libfreetype-dev libspng-dev fonts-noto-color-emoji fonts-droid-fallback fonts-dejavu-core \
 libgl1-mesa-dri libegl-mesa0 libgles-dev libegl-dev curl clang libclang-rt-dev clang-format"
missing=""
for p in $PKGS; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
echo "setup: installing$missing"
SUDO=""
[ "$(id -u)" != 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends $missing
