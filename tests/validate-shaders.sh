#!/usr/bin/env bash
# Validates every NAME.vert / NAME.frag pair (with NAME.geom when there is one) in a folder with the
# Khronos reference compiler, as GLSL 4.10 core, linking the stages. Prints each failing program with its errors (file:line).
# usage: validate-shaders.sh DIR
set -uo pipefail
dir=${1:?usage: validate-shaders.sh DIR}
command -v glslangValidator >/dev/null || { echo "glslangValidator is not installed" >&2; exit 2; }
failed=0 count=0
for frag in "$dir"/*.frag; do
  [ -e "$frag" ] || continue
  name=$(basename "$frag" .frag)
  vert="$dir/$name.vert"
  stages=("$vert" "$frag")
  [ -e "$dir/$name.geom" ] && stages=("$vert" "$dir/$name.geom" "$frag")
  count=$((count + 1))
  for f in "${stages[@]}"; do
    head -n 1 "$f" | grep -q '^#version 410 core' || { echo "FAIL $name: $(basename "$f") is not GLSL 4.10 core"; failed=$((failed + 1)); continue 2; }
  done
  if ! out=$(glslangValidator -l "${stages[@]}" 2>&1); then
    echo "FAIL $name:"
    grep -E 'ERROR|error' <<< "$out" | sed "s#^#    #"
    failed=$((failed + 1))
  fi
done
[ "$count" -gt 0 ] || { echo "no shaders in $dir" >&2; exit 2; }
echo "$count programs checked, $failed failed"
[ "$failed" -eq 0 ]
