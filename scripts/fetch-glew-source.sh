#!/usr/bin/env bash
# Fetches Debian's GLEW source package (for the static Windows build of GLEW) into $1.
# Uses a private apt source list, so the machine's own apt configuration stays untouched.
set -euo pipefail
dest=${1:?usage: fetch-glew-source.sh DEST_DIR}
if [ -f "$dest/src/glew.c" ] && [ -f "$dest/include/GL/glew.h" ]; then exit 0; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/parts" "$work/lists/partial" "$work/cache/archives/partial"
mirror=$(grep -rhoE 'https?://[^ ]*debian\.org/debian/?' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null \
         | grep -v security | head -n 1 || true)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian
echo "deb-src $mirror bookworm main" > "$work/parts/src.list"
opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/parts"
      -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
apt-get "${opts[@]}" -qq update
(cd "$work" && apt-get "${opts[@]}" -qq source --download-only glew)
tarball=$(ls "$work"/glew_*.orig.tar.* | head -n 1)
mkdir -p "$work/x"
tar -xf "$tarball" -C "$work/x"
top=$(ls -d "$work"/x/*/ | head -n 1)
mkdir -p "$dest"
cp -r "$top/src" "$top/include" "$dest/"
[ -f "$top/LICENSE.txt" ] && cp "$top/LICENSE.txt" "$dest/"
echo "GLEW source in $dest"
