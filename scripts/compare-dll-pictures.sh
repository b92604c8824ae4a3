#!/usr/bin/env bash
# Renders the same looks with the Linux library (fxhost) and the DLL under Wine (fxhost.exe) and
# compares the frames pixel for pixel: lines in several scripts, shaped, in bidi order and with
# fallback fonts. The DLL's installed fonts are the same files the Linux run finds (copied into the
# Wine prefix's font folder). Prints one line per look; fails when any frame differs.
# usage: compare-dll-pictures.sh [LINUX_BUILD [WINDOWS_BUILD]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux=$(cd "${1:-$root/build/linux}" && pwd)
windows=$(cd "${2:-$root/build/windows}" && pwd)
export WINEPREFIX=${WINEPREFIX:-$windows/wine-prefix-pictures}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export MESA_GL_VERSION_OVERRIDE=4.1 MESA_GLSL_VERSION_OVERRIDE=410
if [ "${QVX_INSIDE_X:-}" != 1 ]; then
  QVX_INSIDE_X=1 exec xvfb-run -a -s "-screen 0 640x480x24" bash "$0" "$linux" "$windows"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"; wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot -i >/dev/null 2>&1 || true
wineserver -w
fonts="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts"
for f in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf; do
  [ -f "$f" ] && cp "$f" "$fonts/"
done
rc=0
i=0
while IFS='|' read -r font text; do
  i=$((i + 1))
  # The text reaches both hosts through a look file (UTF-8): Wine turns a command line into the
  # ANSI code page.
  python3 -c 'import json, sys; print(json.dumps({"Text": sys.argv[1], "Font": sys.argv[2], "Scroll": 0, "Stagger": 0, "Background": 1}))' \
    "$text" "$font" > "$work/look$i.json"
  # A run that fails leaves no frames, and the comparison says so.
  "$linux/fxhost" --size 320x180 --frames 2 --out "$work/so$i" --mp4 - --preset "$work/look$i.json" >/dev/null 2>&1 || true
  wine "$windows/fxhost.exe" --size 320x180 --frames 2 --out "$work/dll$i" --mp4 - --preset "$work/look$i.json" \
    </dev/null >/dev/null 2>&1 || true
  verdict=$(python3 - "$work/so$i" "$work/dll$i" <<'EOF'
import os, struct, sys, zlib
def pixels(path):
    data, at, idat = open(path, 'rb').read(), 8, b''
    while at < len(data):
        n = struct.unpack('>I', data[at:at + 4])[0]
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + n]
        if kind == b'IHDR':
            w, h, _, colour = struct.unpack('>IIBB', body[:10])
        elif kind == b'IDAT':
            idat += body
        at += 12 + n
    raw, bpp = zlib.decompress(idat), 4 if colour == 6 else 3
    stride, out, prev, p = w * bpp, bytearray(), bytearray(w * bpp), 0
    for _ in range(h):
        f, line = raw[p], bytearray(raw[p + 1:p + 1 + stride])
        p += 1 + stride
        for x in range(stride):
            a, b, c = line[x - bpp] if x >= bpp else 0, prev[x], prev[x - bpp] if x >= bpp else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        prev = line
    return (w, h), bytes(out)
so, dll = sys.argv[1], sys.argv[2]
frames = sorted(os.listdir(so)) if os.path.isdir(so) else []
bad = 0
for name in frames:
    if not os.path.exists(os.path.join(dll, name)):
        bad += 1
        continue
    a, b = pixels(os.path.join(so, name)), pixels(os.path.join(dll, name))
    bad += a[0] != b[0] or a[1] != b[1]
print('same' if frames and not bad else 'DIFFERENT (%d of %d frames)' % (bad, len(frames)))
EOF
)
  echo "$font | $text: $verdict"
  [ "$verdict" = same ] || rc=1
done <<'LIST'
DejaVu Sans|سلام عليكم
DejaVu Sans|שלום
DejaVu Sans|DJ سلام 2024
DejaVu Sans|office
Noto Sans Devanagari|नमस्ते
Anton (Qorvix)|ZUNO سلام עולם
Built-in Pixel|PIXEL שלום łódź (ab)
Be Vietnam Pro Black (Qorvix)|Tiếng Việt office
LIST
exit $rc
