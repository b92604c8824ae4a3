#!/usr/bin/env bash
# Fetches Debian's HarfBuzz and FriBidi source packages (for the static Windows build of both) into
# $1: $1/harfbuzz (src/ with the single-file build harfbuzz.cc, COPYING) and $1/fribidi (lib/ with
# its generated Unicode tables, gen/ with the two configuration headers its build would write,
# COPYING). The archive is the one fetch-glew-source.sh takes (the machine's own apt sources); its
# source packages are read through a private source list, so the machine's apt configuration stays
# untouched.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest=${1:?usage: fetch-text-sources.sh DEST_DIR}
if [ -f "$dest/harfbuzz/src/harfbuzz.cc" ] && [ -f "$dest/fribidi/lib/fribidi.c" ] && [ -f "$dest/fribidi/gen/config.h" ]; then
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/parts" "$work/lists/partial" "$work/cache/archives/partial"
# The archive as fetch-glew-source.sh chooses it (it says why and fails when there is none).
bash "$here/fetch-glew-source.sh" --print-source > "$work/parts/text-src.sources"
opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/parts"
      -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
apt-get "${opts[@]}" -qq update
(cd "$work" && apt-get "${opts[@]}" -qq source --download-only harfbuzz fribidi)
mkdir -p "$work/x" "$dest"
for pkg in harfbuzz fribidi; do
  tarball=$(ls "$work"/${pkg}_*.orig.tar.* | head -n 1)
  tar -xf "$tarball" -C "$work/x"
done
hb=$(ls -d "$work"/x/harfbuzz-*/ | head -n 1)
fb=$(ls -d "$work"/x/fribidi-*/ | head -n 1)
rm -rf "$dest/harfbuzz" "$dest/fribidi"
mkdir -p "$dest/harfbuzz" "$dest/fribidi/gen"
cp -r "$hb/src" "$hb/COPYING" "$dest/harfbuzz/"
cp -r "$fb/lib" "$fb/COPYING" "$dest/fribidi/"
# What FriBidi's configure step would write for this target (a 32-bit int, the C library's
# string and memory functions).
version=$(basename "$fb"); version=${version#fribidi-}
IFS=. read -r major minor micro <<<"$version"
interface=$(sed -n 's/^m4_define(fribidi_interface_version, *\([0-9]*\)).*/\1/p' "$fb/configure.ac")
cat > "$dest/fribidi/gen/fribidi-config.h" <<EOF
/* Written by fetch-text-sources.sh for the static build. */
#ifndef FRIBIDI_CONFIG_H
#define FRIBIDI_CONFIG_H
#define FRIBIDI "fribidi"
#define FRIBIDI_NAME "GNU FriBidi"
#define FRIBIDI_BUGREPORT ""
#define FRIBIDI_VERSION "$version"
#define FRIBIDI_MAJOR_VERSION $major
#define FRIBIDI_MINOR_VERSION $minor
#define FRIBIDI_MICRO_VERSION $micro
#define FRIBIDI_INTERFACE_VERSION ${interface:-4}
#define FRIBIDI_INTERFACE_VERSION_STRING "${interface:-4}"
#define FRIBIDI_SIZEOF_INT 4
#endif
EOF
cat > "$dest/fribidi/gen/config.h" <<EOF
/* Written by fetch-text-sources.sh for the static build. */
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define HAVE_MEMSET 1
#define HAVE_MEMMOVE 1
#define HAVE_STRINGIZE 1
#define STDC_HEADERS 1
#define SIZEOF_INT 4
EOF
echo "HarfBuzz $(basename "$hb") and FriBidi $version sources in $dest"
