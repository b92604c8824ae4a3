#!/usr/bin/env bash
# Runs the Windows build's tests under Wine, inside a virtual X display (GL needs one).
# usage: run-windows-tests.sh [BUILD_DIR [CTEST_ARGS...]]   e.g. build/windows -R hostile
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/windows}
[ $# -gt 0 ] && shift
export WINEPREFIX=${WINEPREFIX:-$root/build/wine-prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The driver underneath offers 4.5; cap it at what hosts guarantee.
export MESA_GL_VERSION_OVERRIDE=4.1 MESA_GLSL_VERSION_OVERRIDE=410

if [ "${QVX_INSIDE_X:-}" != 1 ]; then
  QVX_INSIDE_X=1 exec xvfb-run -a -s "-screen 0 640x480x24" bash "$0" "$build" "$@"
fi

# Start Wine's services before CTest, so they do not hold CTest's output pipes open.
wineboot -i >/dev/null 2>&1 || true
wineserver -w
# A crashing test exits at once with a backtrace instead of waiting behind a dialog.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
wineserver -p || true
wine cmd /c exit 0 </dev/null >/dev/null 2>&1
rc=0
ctest --test-dir "$build" --output-on-failure "$@" || rc=$?
wineserver -k || true
exit $rc
