#!/bin/sh
# Installs every Debian package the build, the tests and the run need.
# Safe to run again: apt-get skips what is already there.
set -eu

packages="cmake g++ clang llvm libclang-rt-14-dev googletest libgtest-dev libbenchmark-dev \
  g++-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-i686-dev \
  wine wine32:i386 xvfb fonts-wine xdotool imagemagick xauth zip unzip gcovr tidy chromium plocate stress-ng locales"

missing=""
for p in $packages; do
  name=${p%%:*}
  arch=${p#*:}
  [ "$arch" = "$p" ] && arch=""
  if [ -n "$arch" ]; then
    q="$name:$arch"
  else
    q="$name"
  fi
  if ! dpkg-query -W -f='${Status}' "$q" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  exit 0
fi

if [ "$(id -u)" != 0 ]; then
  echo "setup: these packages are missing and installing them needs root:$missing" >&2
  exit 1
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends $missing
