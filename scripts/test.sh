#!/usr/bin/env bash
# Every test: installs what is missing, builds both targets, runs the Linux tests, then the
# Windows tests under Wine.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
qvx_install "${QVX_PKGS_LINUX[@]}" "${QVX_PKGS_WINDOWS[@]}" "${QVX_PKGS_GATES[@]}"
start=$SECONDS
echo "== Linux build and tests"
qvx_build_linux
ctest --test-dir "$QVX_ROOT/build/linux" --output-on-failure
echo "== Windows build and tests (Wine)"
qvx_build_windows
bash "$QVX_ROOT/scripts/run-windows-tests.sh" "$QVX_ROOT/build/windows"
echo "== all tests passed in $((SECONDS - start)) s"
