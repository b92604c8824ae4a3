#!/usr/bin/env bash
# Which apt source scripts/fetch-glew-source.sh takes its GLEW source package from: a table of
# made-up apt configurations (one-line lists, deb822 .sources files, files apt ignores) and the
# private source each must give, or the failure when none serves the machine's release.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rel=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$rel" ] || { echo "no VERSION_CODENAME in /etc/os-release"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# case NAME EXPECTED: the files are made by the caller in $etc; EXPECTED is the private source
# (URI, suite and key, "-" for no key) or "fail".
run_case() {
  local name=$1 want=$2 out rc
  printf 'Dir::Etc::sourcelist "%s/sources.list";\nDir::Etc::sourceparts "%s/sources.list.d";\n' "$etc" "$etc" \
    > "$work/apt.conf"
  out=$(APT_CONFIG="$work/apt.conf" bash "$root/scripts/fetch-glew-source.sh" --print-source 2>&1)
  rc=$?
  local got
  if [ $rc -ne 0 ]; then
    got=fail
    if ! grep -q "no apt source of this machine serves Debian '$rel' with the main component" <<<"$out"; then
      echo "FAIL $name: the failure does not say why: $out"; failures=$((failures + 1)); return
    fi
  else
    got="$(sed -n 's/^URIs: //p' <<<"$out") $(sed -n 's/^Suites: //p' <<<"$out") $(sed -n 's/^Signed-By: //p' <<<"$out")"
    got=${got% }
    grep -qx "Types: deb-src" <<<"$out" && grep -qx "Components: main" <<<"$out" || got="malformed: $out"
  fi
  if [ "$got" = "$want" ]; then echo "ok   $name"; else echo "FAIL $name: want '$want', got '$got'"; failures=$((failures + 1)); fi
}
fresh() {
  etc="$work/$1"
  mkdir -p "$etc/sources.list.d"
}

fresh classic
cat > "$etc/sources.list" <<EOF
# the security archive first, then a third-party archive for the same release, then the archive
deb http://security.example/debian-security $rel-security main
deb [arch=amd64] https://vendor.example/apt $rel stable
deb [arch=amd64 signed-by=/usr/share/keyrings/archive.gpg] http://archive.example/debian $rel main contrib
EOF
run_case "one-line list, options and key" "http://archive.example/debian $rel /usr/share/keyrings/archive.gpg"

fresh deb822
cat > "$etc/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: http://off.example/debian
Suites: $rel
Components: main
Enabled: no

Types: deb deb-src
# a comment inside the stanza
URIs: http://first.example/debian
  http://second.example/debian
Suites: $rel $rel-updates
Components: contrib
 main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 -----END PGP PUBLIC KEY BLOCK-----
EOF
run_case "deb822: disabled stanza, continued fields, inline key" "http://first.example/debian $rel"

fresh order
echo "deb http://list.example/debian $rel main" > "$etc/sources.list"
printf 'Types: deb\nURIs: http://parts.example/debian\nSuites: %s\nComponents: main\n' "$rel" \
  > "$etc/sources.list.d/a.sources"
run_case "the one-line list is read before the parts" "http://list.example/debian $rel"

fresh ignored
echo "deb http://old.example/debian $rel main" > "$etc/sources.list.d/old.list.disabled"
printf 'Types: deb\nURIs: http://off.example/debian\nSuites: %s\nComponents: main\n' "$rel" \
  > "$etc/sources.list.d/off.sources.save"
printf 'Types: deb\nURIs: http://later.example/debian\nSuites: %s\nComponents: main\n' "$rel" \
  > "$etc/sources.list.d/z.sources"
echo "deb http://older.example/debian oldrelease main" > "$etc/sources.list.d/m.list"
run_case "files apt ignores are ignored, another release is skipped" "http://later.example/debian $rel"

fresh none
echo "deb http://security.example/debian-security $rel-security main" > "$etc/sources.list"
echo "deb http://old.example/debian $rel main" > "$etc/sources.list.d/debian.list.disabled"
run_case "no source for the release: a clear failure" fail

fresh empty
run_case "no apt sources at all: a clear failure" fail

[ $failures -eq 0 ] && echo "all cases pass" || { echo "$failures case(s) failed"; exit 1; }
