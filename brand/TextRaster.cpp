#include "brand/TextRaster.h"

#include "brand/EmbeddedFonts.h"
#include "host/ProcessWide.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace brand {

std::vector<uint32_t> decodeUtf8(const std::string& text) {
    std::vector<uint32_t> out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const uint32_t lead = s[i];
        const size_t left = n - i - 1;
        if (lead >= 0xF0 && left >= 3) {
            out.push_back(((lead & 0x07) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
                          (s[i + 3] & 0x3Fu));
            i += 4;
        } else if (lead >= 0xE0 && left >= 2) {
            out.push_back(((lead << 12) & 0xFFFF) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu));
            i += 3;
        } else if (lead >= 0xC0 && left >= 1) {
            out.push_back(((lead << 6) & 0x7C0) | (s[i + 1] & 0x3Fu));
            i += 2;
        } else {
            out.push_back(lead);
            i += 1;
        }
    }
    return out;
}

bool rasterizePixelLine(const std::string& text, int rowHeight, LineBitmap& out) {
    std::vector<uint32_t> cps = decodeUtf8(text);
    const int s = std::clamp(rowHeight >= 20 ? rowHeight / 10 : 1, 1, 1024);
    const size_t fits = size_t((kMaxLineWidth / s - 1) / 6);
    if (cps.size() > fits) cps.resize(fits);
    const int64_t wide = int64_t(s) * (6 * int64_t(cps.size()) + 1);
    out.width = int32_t(std::max<int64_t>(8, wide));
    out.height = 10 * s;
    out.pixels.assign(size_t(out.width) * size_t(out.height), 0);
    out.letters.clear();
    for (size_t k = 0; k < cps.size(); ++k) {
        const int64_t cell = s + int64_t(6) * s * int64_t(k);
        if (cell >= out.width) break;
        out.letters.push_back({int32_t(k == 0 ? 0 : cell), int32_t(k + 1 == cps.size() ? out.width : std::min<int64_t>(cell + 6 * s, out.width))});
        const uint8_t* g = pixelGlyph(cps[k]);
        for (int r = 0; r < 7; ++r) {
            for (int b = 4; b >= 0; --b) {
                if (!(g[r] & (1 << b))) continue;
                const int64_t x0 = cell + int64_t(4 - b) * s, y0 = 2 * s + r * s;
                for (int64_t y = y0; y < y0 + s && y < out.height; ++y)
                    for (int64_t x = x0; x < x0 + s && x < out.width; ++x) out.pixels[size_t(y) * size_t(out.width) + size_t(x)] = 255;
            }
        }
    }
    return true;
}

namespace {

struct GlyphKey {
    const LoadedFont* font;
    float scale;
    uint32_t codePoint;
    int step;
    bool operator<(const GlyphKey& o) const {
        return std::tie(font, scale, codePoint, step) < std::tie(o.font, o.scale, o.codePoint, o.step);
    }
};

struct GlyphCache {
    std::mutex mutex;
    std::map<GlyphKey, GlyphBitmap> glyphs;
    size_t bytes = 0;
};

GlyphCache& glyphCache() { return processWide<GlyphCache>(); }

}  // namespace

void releaseGlyphCache() {
    GlyphCache& c = glyphCache();
    std::lock_guard<std::mutex> lock(c.mutex);
    std::map<GlyphKey, GlyphBitmap>().swap(c.glyphs);
    c.bytes = 0;
}

size_t glyphCacheBytes() {
    GlyphCache& c = glyphCache();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.bytes;
}

GlyphBitmap cachedGlyph(const LoadedFont& font, float scale, uint32_t codePoint, float shift) {
    const int step = std::clamp(int(std::trunc(8.0f * shift + 0.5f)), 0, 7);
    const GlyphKey key{&font, scale, codePoint, step};
    GlyphCache& c = glyphCache();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.glyphs.find(key);
    if (it != c.glyphs.end()) return it->second;
    if (c.bytes > kGlyphCacheCeiling) {
        c.glyphs.clear();
        c.bytes = 0;
    }
    GlyphBitmap g;
    const int index = stbtt_FindGlyphIndex(&font.info, int(codePoint));
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const float sub = float(step) / 8.0f;
    stbtt_GetGlyphBitmapBoxSubpixel(&font.info, index, scale, scale, sub, 0.0f, &x0, &y0, &x1, &y1);
    const int w = x1 - x0, h = y1 - y0;
    if (w > 0 && h > 0 && w <= 4095 && h <= 4095) {
        g.x0 = x0;
        g.y0 = y0;
        g.width = w;
        g.height = h;
        g.pixels.assign(size_t(w) * size_t(h), 0);
        stbtt_MakeGlyphBitmapSubpixel(&font.info, g.pixels.data(), w, h, w, scale, scale, sub, 0.0f, index);
    }
    c.bytes += size_t(g.width) * size_t(g.height) + 104;
    return c.glyphs.emplace(key, std::move(g)).first->second;
}

bool rasterizeLine(const FontEntry& entry, const std::string& text, int pixelHeight, LineBitmap& out) {
    const LoadedFont& font = loadFont(entry);
    if (!font.valid) return false;
    const LoadedFont* fallback = nullptr;
    {
        size_t n = 0;
        const EmbeddedFont* fonts = embeddedFonts(n);
        FontEntry fb;
        fb.name = kFallbackFontName;
        for (size_t i = 0; i < n; ++i)
            if (fb.name == fonts[i].name) {
                fb.data = fonts[i].data;
                fb.dataSize = fonts[i].size;
            }
        const LoadedFont& f = loadFont(fb);
        if (fb.data && f.valid) fallback = &f;
    }
    auto vertical = [](const LoadedFont& f, int& ascent, int& descent) {
        int gap = 0;
        stbtt_GetFontVMetrics(&f.info, &ascent, &descent, &gap);
    };
    int ascent = 0, descent = 0;
    vertical(font, ascent, descent);
    if (ascent - descent <= 0) return false;
    const float p = float(pixelHeight);
    const float scale = p / float(ascent - descent);
    float fallbackScale = 0.0f;
    if (fallback) {
        int fa = 0, fd = 0;
        vertical(*fallback, fa, fd);
        if (fa - fd > 0) fallbackScale = p * 0.92f / float(fa - fd);
        else fallback = nullptr;
    }
    const int baseline = int(std::trunc(float(ascent) * scale)) + 4;
    const int height = int(std::trunc(float(ascent - descent) * scale)) + 8;

    struct Glyph {
        const LoadedFont* font;
        float scale;
        uint32_t cp;
        int index;
        float advance;
    };
    std::vector<uint32_t> cps = decodeUtf8(text);
    if (cps.size() > size_t(kMaxLineWidth)) cps.resize(size_t(kMaxLineWidth));
    std::vector<Glyph> glyphs;
    glyphs.reserve(std::min<size_t>(cps.size(), 4096));
    for (uint32_t cp : cps) {
        Glyph g{&font, scale, cp, 0, 0.0f};
        if (cp >= 128 && fallback && stbtt_FindGlyphIndex(&font.info, int(cp)) == 0 &&
            stbtt_FindGlyphIndex(&fallback->info, int(cp)) != 0) {
            g.font = fallback;
            g.scale = fallbackScale;
        }
        g.index = stbtt_FindGlyphIndex(&g.font->info, int(cp));
        glyphs.push_back(g);
    }
    double total = 4.0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        Glyph& g = glyphs[i];
        int adv = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(&g.font->info, g.index, &adv, &lsb);
        g.advance = float(adv) * g.scale;
        if (i + 1 < glyphs.size() && glyphs[i + 1].font == g.font)
            g.advance += float(stbtt_GetGlyphKernAdvance(&g.font->info, g.index, glyphs[i + 1].index)) * g.scale;
        if (total + g.advance > double(kMaxLineWidth - 8)) {  // the rest would not show
            glyphs.resize(i);
            break;
        }
        total += g.advance;
    }
    const double wide = std::max(8.0, std::trunc(total) + 8.0);
    out.width = int32_t(wide);
    out.height = height;
    out.pixels.assign(size_t(out.width) * size_t(out.height), 0);
    out.letters.clear();
    float x = 4.0f;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        const int px = int(std::trunc(x));
        const int32_t end = i + 1 == glyphs.size() ? out.width : std::min(out.width, int32_t(std::trunc(x + g.advance)));
        out.letters.push_back({out.letters.empty() ? 0 : out.letters.back().x1, std::max(end, out.letters.empty() ? 0 : out.letters.back().x1)});
        const GlyphBitmap b = cachedGlyph(*g.font, g.scale, g.cp, x - float(px));
        for (int r = 0; r < b.height; ++r) {
            const int y = baseline + b.y0 + r;
            if (y < 0 || y >= out.height) continue;
            for (int cx = 0; cx < b.width; ++cx) {
                const int64_t col = int64_t(px) + b.x0 + cx;
                if (col < 0 || col >= out.width) continue;
                uint8_t& dst = out.pixels[size_t(y) * size_t(out.width) + size_t(col)];
                dst = std::max(dst, b.pixels[size_t(r) * size_t(b.width) + size_t(cx)]);
            }
        }
        x += g.advance;
    }
    return true;
}

void shrinkLine(LineBitmap& line, int A) {
    const int W = line.width, H = line.height;
    if (W <= A || A <= 0 || H <= 0) return;
    const float r = float(A) / float(W);
    const int h = std::max(1, int(std::trunc(float(H) * r)));
    const int o = (H - h) / 2;
    std::vector<uint8_t> out(size_t(A) * size_t(H), 0);
    for (int k = 0; k < h; ++k) {
        const int sy0 = int(std::trunc(float(k) / r));
        const int sy1 = std::min(H, std::max(int(std::trunc(float(k + 1) / r)), sy0 + 1));
        for (int c = 0; c < A; ++c) {
            const int sx0 = int(std::trunc(float(c) / r));
            const int sx1 = std::min(W, std::max(int(std::trunc(float(c + 1) / r)), sx0 + 1));
            uint32_t sum = 0, count = 0;
            for (int y = sy0; y < sy1; ++y)
                for (int x = sx0; x < sx1; ++x, ++count) sum += line.pixels[size_t(y) * size_t(W) + size_t(x)];
            if (o + k < H) out[size_t(o + k) * size_t(A) + size_t(c)] = uint8_t(count ? sum / count : 0);
        }
    }
    line.width = A;
    line.pixels.swap(out);
    for (LetterSpan& l : line.letters) {
        l.x0 = std::min(A, int32_t(std::trunc(float(l.x0) * r)));
        l.x1 = std::min(A, int32_t(std::trunc(float(l.x1) * r)));
    }
    if (!line.letters.empty()) line.letters.back().x1 = A;
}

}  // namespace brand
