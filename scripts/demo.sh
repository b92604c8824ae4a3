#!/usr/bin/env bash
# The main job: install what is missing, build the Linux library and the headless host, and render
# the built-in demo clip with default settings into out/ (PNG frames, and out/render.mp4).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
qvx_install "${QVX_PKGS_LINUX[@]}" ffmpeg
qvx_build_linux
rm -rf "$QVX_ROOT/out"
"$QVX_ROOT/build/linux/fxhost" --plugin "$QVX_ROOT/build/linux/Qorvix_Trevane.so" \
  --size 1280x720 --frames 90 --out "$QVX_ROOT/out" "$@"
