// Fuzz target: decoding text and drawing it in the pixel font.
#include "brand/TextRaster.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto cps = brand::decodeUtf8(text);
    if (cps.size() > size) __builtin_trap();  // never more code points than bytes
    brand::LineBitmap line;
    brand::rasterizePixelLine(text, 64, line);
    if (line.width > 8) brand::shrinkLine(line, 2048);
    return 0;
}
