#include "tools/ImageIO.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cstring>

namespace fxhost {

void premultiply(uint8_t* rgba, size_t pixels) {
    for (size_t i = 0; i < pixels * 4; i += 4) {
        const unsigned a = rgba[i + 3];
        for (int c = 0; c < 3; ++c) rgba[i + c] = uint8_t((rgba[i + c] * a + 127) / 255);
    }
}

void toPremultiplied(uint8_t* rgba, size_t pixels, InputAlpha alpha) {
    if (alpha == InputAlpha::Straight) {
        premultiply(rgba, pixels);
        return;
    }
    for (size_t i = 0; i < pixels * 4; i += 4)
        for (int c = 0; c < 3; ++c) rgba[i + c] = rgba[i + c] < rgba[i + 3] ? rgba[i + c] : rgba[i + 3];
}

void unpremultiply(const uint8_t* src, uint8_t* dst, size_t pixels) {
    for (size_t i = 0; i < pixels * 4; i += 4) {
        const unsigned a = src[i + 3];
        for (int c = 0; c < 3; ++c) {
            const unsigned v = a ? (src[i + c] * 255u + a / 2) / a : 0u;
            dst[i + c] = uint8_t(v > 255 ? 255 : v);
        }
        dst[i + 3] = uint8_t(a);
    }
}

void flattenOver(const uint8_t* src, uint8_t* dst, size_t pixels, const uint8_t background[3]) {
    for (size_t i = 0; i < pixels * 4; i += 4) {
        const unsigned rest = 255u - src[i + 3];
        for (int c = 0; c < 3; ++c) {
            const unsigned v = src[i + c] + (background[c] * rest + 127) / 255;
            dst[i + c] = uint8_t(v > 255 ? 255 : v);
        }
        dst[i + 3] = 255;
    }
}

bool readPng(const std::string& path, Image& out, std::string& error, InputAlpha alpha) {
    int w = 0, h = 0, n = 0;
    stbi_set_flip_vertically_on_load(1);
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!px) {
        error = "cannot read " + path + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "unknown");
        return false;
    }
    out.width = w;
    out.height = h;
    out.rgba.assign(px, px + size_t(w) * size_t(h) * 4);
    stbi_image_free(px);
    toPremultiplied(out.rgba.data(), size_t(w) * size_t(h), alpha);
    return true;
}

bool writePng(const std::string& path, const Image& image) {
    std::vector<uint8_t> straight(image.rgba.size());
    const size_t row = size_t(image.width) * 4;
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* src = &image.rgba[size_t(image.height - 1 - y) * row];
        unpremultiply(src, &straight[size_t(y) * row], size_t(image.width));
    }
    return stbi_write_png(path.c_str(), image.width, image.height, 4, straight.data(), int(row)) != 0;
}

}  // namespace fxhost
