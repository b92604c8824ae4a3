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

// How a picture of another shape goes into the output: inside it with transparent bars (Pad),
// filling it with its edges cut off (Crop), or stretched to its shape (Stretch).
enum class Fit { Pad, Crop, Stretch };

// Whether two sizes have the same shape (within 1%, so that rounded sizes such as 854x480 count
// as 16:9).
bool sameShape(int w1, int h1, int w2, int h2);

// `src` resampled (bilinear, premultiplied) into a `width` x `height` picture as `fit` says,
// centred; transparent outside the picture.
void fitImage(const Image& src, int width, int height, Fit fit, Image& dst);

// How colour relates to alpha in pixels as they are stored, counted over a few frames: pixels
// of soft alpha, and pixels with a colour above their alpha (which premultiplied colour never has).
struct AlphaEvidence {
    long long soft = 0, above = 0, frames = 0;
    void add(const uint8_t* rgba, size_t pixels);
    // Some alpha is soft and no colour is above its alpha: premultiplied, most likely.
    bool looksPremultiplied() const;
    // Colour stands clearly above its alpha: straight.
    bool looksStraight() const;
};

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
// The size of a PNG file from its header.
bool pngSize(const std::string& path, int& width, int& height, std::string& error);
// Writes premultiplied pixels as a straight-alpha PNG.
bool writePng(const std::string& path, const Image& image);

}  // namespace fxhost
