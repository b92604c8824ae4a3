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

// How the colour of an input relates to its alpha.
enum class InputAlpha { Straight, Premultiplied };

// Straight alpha to premultiplied, in place.
void premultiply(uint8_t* rgba, size_t pixels);
// Input pixels to the premultiplied form the plug-in takes, in place: straight ones are
// multiplied, premultiplied ones have each colour held to at most its alpha (lossy codecs stray).
void toPremultiplied(uint8_t* rgba, size_t pixels, InputAlpha alpha);
// Premultiplied to straight alpha.
void unpremultiply(const uint8_t* src, uint8_t* dst, size_t pixels);
// Premultiplied colour over an opaque background colour; alpha becomes 255.
void flattenOver(const uint8_t* src, uint8_t* dst, size_t pixels, const uint8_t background[3]);

// Reads a PNG (straight alpha unless `alpha` says otherwise) into premultiplied pixels.
bool readPng(const std::string& path, Image& out, std::string& error, InputAlpha alpha = InputAlpha::Straight);
// Writes premultiplied pixels as a straight-alpha PNG.
bool writePng(const std::string& path, const Image& image);

}  // namespace fxhost
