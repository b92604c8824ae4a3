#!/usr/bin/env bash
# Fetches Debian's GLEW source package (for the static Windows build of GLEW) into $1.
#
# The archive is the machine's own: the first source in its apt configuration (the one-line list
# and the .list and deb822 .sources files of the parts folder, where apt-config says they are) that
# serves the release the machine runs (the codename of /etc/os-release) with the "main" component.
# Its source packages are read through a private source list, so the machine's apt configuration
# stays untouched. No such source: the script says so and fails.
#
#   fetch-glew-source.sh DEST_DIR       fetch (nothing to do when DEST_DIR already has the source)
#   fetch-glew-source.sh --print-source print the private source it would use and exit
set -euo pipefail
me=$(basename "$0")
dest=${1:?usage: $me DEST_DIR | --print-source}
if [ "$dest" != --print-source ] && [ -f "$dest/src/glew.c" ] && [ -f "$dest/include/GL/glew.h" ]; then exit 0; fi

list=/etc/apt/sources.list
parts=/etc/apt/sources.list.d
eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
parts=${parts%/}
codename=$( (. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}") || true)
if [ -z "$codename" ]; then
  echo "$me: /etc/os-release names no release codename (VERSION_CODENAME); cannot tell which apt source is the Debian archive" >&2
  exit 1
fi

# Every enabled source as "URI<TAB>suite<TAB>components<TAB>signed-by", in apt's reading order.
one_line_sources() {  # classic format: [deb|deb-src] [options] URI suite component...
  awk '{
    sub(/#.*/, "")
    if ($1 != "deb" && $1 != "deb-src") next
    line = $0; sub(/^[ \t]*deb(-src)?[ \t]+/, "", line)
    key = ""
    if (line ~ /^\[/) {
      opts = substr(line, 2, index(line, "]") - 2); line = substr(line, index(line, "]") + 1)
      n = split(opts, o, /[ \t]+/)
      for (i = 1; i <= n; i++) if (tolower(o[i]) ~ /^signed-by=/) key = substr(o[i], 11)
    }
    n = split(line, f, /[ \t]+/); k = 0
    for (i = 1; i <= n; i++) if (f[i] != "") w[++k] = f[i]
    if (k < 3) next
    comps = w[3]; for (i = 4; i <= k; i++) comps = comps " " w[i]
    printf "%s\t%s\t%s\t%s\n", w[1], w[2], comps, key
  }' "$1"
}
deb822_sources() {  # stanzas of "Field: value" lines, continuation lines indented
  awk 'function flush(   nu, ns, u, s, i, j) {
         if (types ~ /(^| )deb(-src)?( |$)/ && tolower(enabled) != "no") {
           nu = split(uris, u, / +/); ns = split(suites, s, / +/)
           for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++)
             if (u[i] != "" && s[j] != "") printf "%s\t%s\t%s\t%s\n", u[i], s[j], comps, key
         }
         types = uris = suites = comps = key = enabled = ""; field = ""
       }
       /^#/ { next }
       /^[ \t]*$/ { flush(); next }
       /^[ \t]/ {  # a continued value; an inline key is not carried over (the default keys apply)
         v = $0; gsub(/[ \t]+/, " ", v)
         if (field == "uris") uris = uris v; else if (field == "suites") suites = suites v
         else if (field == "components") comps = comps v; else if (field == "signed-by") key = ""
         next
       }
       {
         field = tolower(substr($0, 1, index($0, ":") - 1)); v = substr($0, index($0, ":") + 1)
         gsub(/[ \t]+/, " ", v); sub(/^ /, "", v); sub(/ $/, "", v)
         if (field == "types") types = v; else if (field == "uris") uris = v
         else if (field == "suites") suites = v; else if (field == "components") comps = v
         else if (field == "signed-by") key = v; else if (field == "enabled") enabled = v
       }
       END { flush() }' "$1"
}
all_sources() {
  [ -f "$list" ] && one_line_sources "$list"
  local f
  for f in "$parts"/*; do  # apt reads the parts folder in name order, these two extensions only
    case $f in
      *.list) one_line_sources "$f" ;;
      *.sources) deb822_sources "$f" ;;
    esac
  done
  return 0
}

archive=$(all_sources | awk -F '\t' -v rel="$codename" \
  '$1 !~ /^cdrom:/ && $2 == rel && (" " $3 " ") ~ / main / { print; exit }')
if [ -z "$archive" ]; then
  echo "$me: no apt source of this machine serves Debian '$codename' with the main component" >&2
  echo "$me: (read $list and $parts/*.list, *.sources); add the machine's Debian archive there and retry" >&2
  exit 1
fi
IFS=$'\t' read -r uri suite _ key <<<"$archive"
private="Types: deb-src
URIs: $uri
Suites: $suite
Components: main"
[ -n "$key" ] && private+="
Signed-By: $key"
if [ "$dest" = --print-source ]; then
  echo "$private"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/parts" "$work/lists/partial" "$work/cache/archives/partial"
echo "$private" > "$work/parts/glew-src.sources"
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
echo "GLEW source in $dest (from $uri $suite)"
