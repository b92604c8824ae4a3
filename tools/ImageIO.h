// PNG files in and out. Pixels are RGBA8 with rows bottom-up, as GL stores them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fxhost {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // premultiplied, bottom-up
};

// Reads a PNG (straight alpha) and premultiplies it.
bool readPng(const std::string& path, Image& out, std::string& error);
// Writes premultiplied pixels as a straight-alpha PNG.
bool writePng(const std::string& path, const Image& image);

}  // namespace fxhost
