// PNG files in and out. Pixels are RGBA8 with rows bottom-up, as GL stores them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fxhost {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // premultiplied, bottom-up
};

// Straight alpha to premultiplied, in place.
void premultiply(uint8_t* rgba, size_t pixels);
// Premultiplied to straight alpha.
void unpremultiply(const uint8_t* src, uint8_t* dst, size_t pixels);
// Premultiplied colour over an opaque background colour; alpha becomes 255.
void flattenOver(const uint8_t* src, uint8_t* dst, size_t pixels, const uint8_t background[3]);

// Reads a PNG (straight alpha) and premultiplies it.
bool readPng(const std::string& path, Image& out, std::string& error);
// Writes premultiplied pixels as a straight-alpha PNG.
bool writePng(const std::string& path, const Image& image);

}  // namespace fxhost
