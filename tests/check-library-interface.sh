#!/usr/bin/env bash
# Checks what the built plug-in library exports and (for the DLL) what it imports.
# usage: check-library-interface.sh linux|windows LIBRARY
set -euo pipefail
kind=$1 lib=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
if [ "$kind" = linux ]; then
  exports=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWiV]$/ {print $3}' | sort)
  echo "exported functions:"; echo "$exports"
  [ "$exports" = "$(printf 'SetLogCallback\nplugMain')" ] || fail "exports must be exactly plugMain and SetLogCallback"
  exit 0
fi
dump=$(x86_64-w64-mingw32-objdump -p "$lib")
grep -q 'file format pei-x86-64' <<< "$dump" || fail "not a 64-bit PE image"
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<< "$dump" | grep -oE '\] [A-Za-z_][A-Za-z0-9_]*$' | cut -c3- | grep -v '^Table$' | sort)
echo "exports:"; echo "$exports"
[ "$exports" = "$(printf 'SetLogCallback\nplugMain')" ] || fail "exports must be exactly plugMain and SetLogCallback"
imports=$(awk '/DLL Name:/ {print $3}' <<< "$dump" | sort -u)
echo "imports:"; echo "$imports"
# What the README promises: the DLL needs nothing but these three (shell32 is loaded at run time).
allowed='^(KERNEL32|msvcrt|OPENGL32)\.dll$'
while read -r dll; do
  grep -qiE "$allowed" <<< "$dll" || fail "imports a DLL beyond KERNEL32, msvcrt and OPENGL32: $dll"
done <<< "$imports"
grep -qi '^OPENGL32.dll$' <<< "$imports" || fail "does not import OPENGL32.dll"
