// Fuzz target: a logo file through the loader the product uses (file size and pixel limits, decode,
// shrink to 2048 a side, premultiply), read from a real file.
#include "brand/Logo.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "fuzz-logo-" + std::to_string(getpid()) + ".img";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (!written) return 0;
    brand::LogoPixels px;
    if (brand::loadLogoFile(path, px)) {
        // What the upload relies on.
        if (px.width < 1 || px.height < 1 || px.width > brand::kMaxLogoSide || px.height > brand::kMaxLogoSide ||
            px.rgba.size() != size_t(px.width) * size_t(px.height) * 4 || !(px.aspect > 0.0f))
            __builtin_trap();
        for (size_t i = 0; i < px.rgba.size(); i += 4)
            if (px.rgba[i] > px.rgba[i + 3] || px.rgba[i + 1] > px.rgba[i + 3] || px.rgba[i + 2] > px.rgba[i + 3])
                __builtin_trap();  // premultiplied: no colour above its alpha
    }
    return 0;
}
