#!/usr/bin/env bash
# Every test: installs what is missing, builds both targets warning-free, runs the Linux tests
# (with the shader validation), the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# the threaded tests under ThreadSanitizer, then the Windows tests under Wine.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
qvx_install "${QVX_PKGS_LINUX[@]}" "${QVX_PKGS_WINDOWS[@]}" "${QVX_PKGS_GATES[@]}" "${QVX_PKGS_TESTDATA[@]}"
start=$SECONDS
stage() { echo; echo "== $1 ($((SECONDS - start)) s)"; }
stage "Linux build and tests"
qvx_build_linux -DQVX_WERROR=ON
ctest --test-dir "$QVX_ROOT/build/linux" --output-on-failure
stage "Sanitizer build and tests (ASan + LSan + UBSan, clang)"
qvx_build_sanitized -DQVX_WERROR=ON
ctest --test-dir "$QVX_ROOT/build/asan" --output-on-failure
stage "Thread sanitizer build and the threaded tests"
qvx_build_tsan -DQVX_WERROR=ON
ctest --test-dir "$QVX_ROOT/build/tsan" --output-on-failure -L threads
stage "Windows build and tests (Wine)"
qvx_build_windows -DQVX_WERROR=ON
bash "$QVX_ROOT/scripts/run-windows-tests.sh" "$QVX_ROOT/build/windows"
stage "The DLL's pictures against the Linux library's (Wine)"
bash "$QVX_ROOT/scripts/compare-dll-pictures.sh" "$QVX_ROOT/build/linux" "$QVX_ROOT/build/windows"
stage "all tests passed"
