# Shared by the scripts: installing packages and building the two targets.
# shellcheck shell=bash
QVX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Packages to build and run the Linux library, the headless host and its tests (ffmpeg: the
# host's video files; nlohmann-json3-dev: the host's JSON reader, header-only, for both builds;
# HarfBuzz shapes the text lines, FriBidi orders them; libdeflate-dev: the host's PNG frames
# compressed fast; libkissfft-dev: the spectra the host sends for --audio).
QVX_PKGS_LINUX=(cmake ninja-build g++ pkg-config libglew-dev libegl-dev libgl-dev libgl1-mesa-dri
                libegl-mesa0 libstb-dev zlib1g-dev libdeflate-dev libgtest-dev ffmpeg nlohmann-json3-dev
                libharfbuzz-dev libfribidi-dev libkissfft-dev)
# Test data: Unicode's decomposition table checks the accent folding of the pixel font; OpenCV's sample
# videos, keyed by its background subtraction, are the real-footage clips; DejaVu (Arabic, Hebrew) and
# Noto (Devanagari and more) are installed fonts to shape with, and HarfBuzz's own hb-shape the
# independent reference for their glyphs and advances; a game's music tracks (MP3) are the real
# music, aubio's onset detector the independent judge of its kicks.
QVX_PKGS_TESTDATA=(unicode-data python3-opencv opencv-doc fonts-dejavu-core fonts-noto-core libharfbuzz-bin
                   asc-music aubio-tools)
# Packages for the Windows DLL and running it under Wine.
QVX_PKGS_WINDOWS=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 xvfb xauth
                  libglx-mesa0 binutils-mingw-w64-x86-64 dpkg-dev)
# Quality gates: sanitizers and the reference GLSL compiler.
QVX_PKGS_GATES=(clang-14 libclang-rt-14-dev glslang-tools)

qvx_as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the packages that are not installed yet (apt-get update first).
qvx_install() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  qvx_as_root apt-get update -qq
  qvx_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The eight embedded fonts: pinned npm packages, installed into brand/fonts/node_modules.
qvx_fonts() {
  local dir="$QVX_ROOT/brand/fonts"
  [ -f "$dir/node_modules/.package-lock.json" ] && [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ] && return 0
  # Node.js from whichever apt source the machine has (some ship npm inside nodejs), else Debian's npm.
  if ! command -v npm >/dev/null; then qvx_install nodejs; fi
  if ! command -v npm >/dev/null; then qvx_install npm; fi
  (cd "$dir" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
}

qvx_build_linux() {
  qvx_fonts
  cmake -S "$QVX_ROOT" -B "$QVX_ROOT/build/linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$QVX_ROOT/build/linux"
}

qvx_build_windows() {
  qvx_fonts
  bash "$QVX_ROOT/scripts/fetch-glew-source.sh" "$QVX_ROOT/build/deps/glew"
  bash "$QVX_ROOT/scripts/fetch-text-sources.sh" "$QVX_ROOT/build/deps/text"
  cmake -S "$QVX_ROOT" -B "$QVX_ROOT/build/windows" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$QVX_ROOT/cmake/mingw-w64-posix.cmake" \
    -DQVX_GLEW_SOURCE="$QVX_ROOT/build/deps/glew" -DQVX_HARFBUZZ_SOURCE="$QVX_ROOT/build/deps/text/harfbuzz" \
    -DQVX_FRIBIDI_SOURCE="$QVX_ROOT/build/deps/text/fribidi" "$@" >/dev/null
  cmake --build "$QVX_ROOT/build/windows"
}

# AddressSanitizer (with leak detection) and UndefinedBehaviorSanitizer, built with clang.
# ThreadSanitizer: the threaded test table and the library it loads only (build/tsan).
qvx_build_tsan() {
  qvx_fonts
  CC=clang-14 CXX=clang++-14 cmake -S "$QVX_ROOT" -B "$QVX_ROOT/build/tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DQVX_SANITIZE=thread "$@" >/dev/null
  cmake --build "$QVX_ROOT/build/tsan" --target thread_tests Qorvix_Trevane qvx_keep_modules
}

qvx_build_sanitized() {
  qvx_fonts
  CC=clang-14 CXX=clang++-14 cmake -S "$QVX_ROOT" -B "$QVX_ROOT/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DQVX_SANITIZE=address,undefined "$@" >/dev/null
  cmake --build "$QVX_ROOT/build/asan"
}
