#include "tools/ImageIO.h"

#include <cstdlib>

#if defined(QVX_HAVE_LIBDEFLATE)
#include <libdeflate.h>

#include <memory>

namespace {
// PNG frames are written on every frame of a run: libdeflate at level 2 compresses a rendered frame
// about 1.6 x faster than zlib at level 3, into a smaller file (the pixels are the same, it is
// lossless). One compressor per writing thread, kept while the thread lives.
unsigned char* deflateCompress(unsigned char* data, int size, int* outSize, int /*quality*/) {
    using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;
    thread_local Compressor compressor(libdeflate_alloc_compressor(2), libdeflate_free_compressor);
    if (!compressor || size < 0) return nullptr;
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), size_t(size));
    auto* out = static_cast<unsigned char*>(std::malloc(bound));
    const size_t n = out ? libdeflate_zlib_compress(compressor.get(), data, size_t(size), out, bound) : 0;
    if (n == 0) {
        std::free(out);
        return nullptr;
    }
    *outSize = int(n);
    return out;
}
}  // namespace
#define STBIW_ZLIB_COMPRESS deflateCompress
#elif defined(QVX_HAVE_ZLIB)
#include <zlib.h>

namespace {
// PNG frames are written on every frame of a run: zlib at a low level is several times faster than
// stb's own deflate and its files are smaller.
unsigned char* zlibCompress(unsigned char* data, int size, int* outSize, int /*quality*/) {
    // compressBound gives the largest size the result can have, so compress2 cannot run out of
    // room. The buffer comes from malloc because the stb writer frees it.
    uLongf n = compressBound(uLong(size));
    auto* out = static_cast<unsigned char*>(std::malloc(n));
    if (!out || compress2(out, &n, data, uLong(size), 3) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *outSize = int(n);
    return out;
}
}  // namespace
// Must be defined before the stb_image_write implementation is included, or that would use its own
// deflate.
#define STBIW_ZLIB_COMPRESS zlibCompress
#endif

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fxhost {
namespace {
// One filter for every row ("Sub"): choosing a filter per row costs more than the deflate itself and
// saves little on rendered frames. Set once, before any thread writes.
[[maybe_unused]] const bool kPngFilterSet = (stbi_write_force_png_filter = 1, true);
}  // namespace

void premultiply(uint8_t* rgba, size_t pixels) {
    for (size_t i = 0; i < pixels * 4; i += 4) {
        const unsigned a = rgba[i + 3];
        // Adding 127 rounds to the nearest value: colour 200 at alpha 128 gives (25600 + 127) /
        // 255 = 100.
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

namespace {
// Straight colour for every alpha a and premultiplied value v: (v × 255 + a / 2) / a, at most 255,
// 0 under alpha 0. A lookup instead of three divisions a pixel (every PNG frame goes through it).
struct UnpremultiplyTable {
    uint8_t v[256][256];
    UnpremultiplyTable() {
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned c = 0; c < 256; ++c) {
                const unsigned s = a ? (c * 255u + a / 2) / a : 0u;
                v[a][c] = uint8_t(s > 255 ? 255 : s);
            }
    }
};
}  // namespace

void unpremultiply(const uint8_t* src, uint8_t* dst, size_t pixels) {
    static const UnpremultiplyTable table;
    for (size_t i = 0; i < pixels * 4; i += 4) {
        const uint8_t* row = table.v[src[i + 3]];
        dst[i] = row[src[i]];
        dst[i + 1] = row[src[i + 1]];
        dst[i + 2] = row[src[i + 2]];
        dst[i + 3] = src[i + 3];
    }
}

void flattenOver(const uint8_t* src, uint8_t* dst, size_t pixels, const uint8_t background[3]) {
    for (size_t i = 0; i < pixels * 4; i += 4) {
        const unsigned rest = 255u - src[i + 3];
        for (int c = 0; c < 3; ++c) {
            // The colour already carries its alpha, so only the background is scaled: 100 at alpha
            // 128 over white gives 100 + 127 = 227. The clamp catches colours above their alpha.
            const unsigned v = src[i + c] + (background[c] * rest + 127) / 255;
            dst[i + c] = uint8_t(v > 255 ? 255 : v);
        }
        dst[i + 3] = 255;
    }
}

bool readPng(const std::string& path, Image& out, std::string& error, InputAlpha alpha) {
    int w = 0, h = 0, n = 0;
    stbi_set_flip_vertically_on_load(1);
    // The 4 asks for RGBA whatever the file holds, so the size computed below fits grey and RGB
    // files too.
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

bool pngSize(const std::string& path, int& width, int& height, std::string& error) {
    int n = 0;
    if (stbi_info(path.c_str(), &width, &height, &n)) return true;
    error = "cannot read " + path + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "unknown");
    return false;
}

bool sameShape(int w1, int h1, int w2, int h2) {
    // Cross-multiplying avoids dividing by a zero height, and doubles avoid integer overflow. For
    // 854x480 against 16x9 the products are 7686 and 7680, a difference of 6 where about 77 is
    // allowed.
    const double a = double(w1) * h2, b = double(w2) * h1;
    return std::fabs(a - b) <= 0.01 * std::max(a, b);
}

void fitImage(const Image& src, int width, int height, Fit fit, Image& dst) {
    dst.width = width;
    dst.height = height;
    dst.rgba.assign(size_t(width) * size_t(height) * 4, 0);
    if (src.width <= 0 || src.height <= 0) return;
    // The rectangle the picture covers, in output pixels (beyond the output when cropped).
    double sx = double(width) / src.width, sy = double(height) / src.height;
    if (fit == Fit::Pad) sx = sy = std::min(sx, sy);
    if (fit == Fit::Crop) sx = sy = std::max(sx, sy);
    // For 1920x1080 into 1080x1080, Pad scales by 0.5625 to 1080x608 and leaves bars of 236 rows.
    // Crop keeps scale 1, so rx is -420 and 420 columns fall off each side. A very thin picture
    // still gets at least one pixel.
    const int rw = fit == Fit::Stretch ? width : std::max(1, int(std::lround(src.width * sx)));
    const int rh = fit == Fit::Stretch ? height : std::max(1, int(std::lround(src.height * sy)));
    const int rx = (width - rw) / 2, ry = (height - rh) / 2;
    // Source position and weight of each output column, then each row.
    struct Tap {
        int i0, i1;
        float w1;
    };
    auto taps = [](int from, int to, int offset, int out) {
        std::vector<Tap> t(static_cast<size_t>(out));
        for (int i = 0; i < out; ++i) {
            // Maps pixel centres, not corners: enlarging 2 pixels to 4 puts output 1 at 1.5 * 2 /
            // 4 - 0.5 = 0.25, a quarter of the way from source 0 to 1. The clamp repeats the edge
            // pixel instead of reading outside the source.
            const double p = (i - offset + 0.5) * double(from) / to - 0.5;
            const double c = std::min(std::max(p, 0.0), double(from - 1));
            const int i0 = int(c);
            t[size_t(i)] = {i0, std::min(i0 + 1, from - 1), float(c - i0)};
        }
        return t;
    };
    const std::vector<Tap> cols = taps(src.width, rw, rx, width);
    const std::vector<Tap> rows = taps(src.height, rh, ry, height);
    // Only the part of the picture inside the output is drawn; bars keep the zeros assigned at the
    // start.
    const int x0 = std::max(0, rx), x1 = std::min(width, rx + rw);
    const int y0 = std::max(0, ry), y1 = std::min(height, ry + rh);
    const size_t stride = size_t(src.width) * 4;
    for (int y = y0; y < y1; ++y) {
        const Tap& r = rows[size_t(y)];
        const uint8_t* a = &src.rgba[size_t(r.i0) * stride];
        const uint8_t* b = &src.rgba[size_t(r.i1) * stride];
        uint8_t* out = &dst.rgba[(size_t(y) * size_t(width) + size_t(x0)) * 4];
        for (int x = x0; x < x1; ++x, out += 4) {
            const Tap& c = cols[size_t(x)];
            for (int k = 0; k < 4; ++k) {
                const float top = a[size_t(c.i0) * 4 + size_t(k)] * (1 - c.w1) + a[size_t(c.i1) * 4 + size_t(k)] * c.w1;
                const float bottom = b[size_t(c.i0) * 4 + size_t(k)] * (1 - c.w1) + b[size_t(c.i1) * 4 + size_t(k)] * c.w1;
                out[k] = uint8_t(top * (1 - r.w1) + bottom * r.w1 + 0.5f);
            }
        }
    }
}

void AlphaEvidence::add(const uint8_t* rgba, size_t pixels) {
    ++frames;
    for (size_t i = 0; i < pixels * 4; i += 4) {
        const int a = rgba[i + 3];
        if (a == 255) continue;
        // Soft means alpha 1 to 254. A fully transparent pixel is not soft, yet it can still count
        // as above when it holds colour.
        soft += a > 0;
        // A few levels of slack: lossy codecs and YUV round-trips stray around the alpha.
        const int top = std::max(rgba[i], std::max(rgba[i + 1], rgba[i + 2]));
        // At alpha 100 a colour of 106 is tolerated and 107 counts.
        above += top > a + 6;
    }
}

// Needs 64 soft pixels before judging, and allows one stray in a thousand: 5000 soft pixels
// tolerate 5 above.
bool AlphaEvidence::looksPremultiplied() const { return soft >= 64 && above * 1000 <= soft; }

// Needs at least a tenth: 500 above for 5000 soft. Between the two limits, or with too few soft
// pixels, both tests are false and the question stays open.
bool AlphaEvidence::looksStraight() const { return soft >= 64 && above * 10 >= soft; }

bool writePng(const std::string& path, const Image& image) {
    std::vector<uint8_t> straight(image.rgba.size());
    const size_t row = size_t(image.width) * 4;
    for (int y = 0; y < image.height; ++y) {
        // PNG rows run top-down, so the first row written is the last one in memory: row 1079 for
        // a height of 1080.
        const uint8_t* src = &image.rgba[size_t(image.height - 1 - y) * row];
        unpremultiply(src, &straight[size_t(y) * row], size_t(image.width));
    }
    return stbi_write_png(path.c_str(), image.width, image.height, 4, straight.data(), int(row)) != 0;
}

}  // namespace fxhost
