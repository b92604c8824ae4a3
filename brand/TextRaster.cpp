/*
 * Draws a string as one row of 8-bit coverage: the bytes are decoded to code points, each gets a
 * face, the shaped glyphs are cut to the width limit, and only then is the bitmap sized and
 * filled. A real font and the block font share these steps and differ in margins and in how a
 * glyph is painted. Letter spans are collected while the pen moves and closed up at the end, since
 * that needs the final width. The only state kept between calls here is the glyph cache, guarded
 * by its own mutex; shrinking works on a finished bitmap.
 */
#include "brand/TextRaster.h"

#include "brand/FontFallback.h"
#include "host/ProcessWide.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace brand {

// Each branch needs its continuation bytes to be present, so nothing is read past the end. A
// sequence cut off by the end of the text falls through to a shorter form, or in the end to its
// raw byte. A stray continuation byte also comes out as its own value.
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
            // The mask leaves the lead's low four bits at the top: E2 82 AC gives 0x2000 | 0x80 |
            // 0x2C = 0x20AC.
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

namespace {

// The font is compared by address and the scale exactly, so two sizes that differ by a rounding
// error have separate entries.
struct GlyphKey {
    const LoadedFont* font;
    float scale;
    uint32_t glyph;
    int step;
    bool operator<(const GlyphKey& o) const {
        return std::tie(font, scale, glyph, step) < std::tie(o.font, o.scale, o.glyph, o.step);
    }
};

// `bytes` is a running estimate of what `glyphs` holds; the two must change together under
// `mutex`.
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
    // The swap hands the whole map to a temporary that dies at the end of this statement, still
    // under the lock. Callers hold copies of bitmaps, so none of theirs is affected.
    std::map<GlyphKey, GlyphBitmap>().swap(c.glyphs);
    c.bytes = 0;
}

size_t glyphCacheBytes() {
    GlyphCache& c = glyphCache();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.bytes;
}

// Returns a copy, because another thread may empty the cache as soon as the lock is gone. The lock
// is held while a missing glyph is rasterized, so threads wait for each other here.
GlyphBitmap cachedGlyph(const LoadedFont& font, float scale, uint32_t glyph, float shift) {
    // Positions within a pixel are rounded to eighths, so a glyph has at most eight pictures per
    // size: a shift of 0.3 gives trunc(2.9) = 2, drawn at 0.25. A shift of 0.95 would give 8 and
    // is held at 7, as the whole pixel belongs to the caller's pen.
    const int step = std::clamp(int(std::trunc(8.0f * shift + 0.5f)), 0, 7);
    const GlyphKey key{&font, scale, glyph, step};
    GlyphCache& c = glyphCache();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.glyphs.find(key);
    if (it != c.glyphs.end()) return it->second;
    // The cache is emptied whole rather than by age. The test comes before the insertion, so the
    // total can pass the ceiling by one glyph.
    if (c.bytes > kGlyphCacheCeiling) {
        c.glyphs.clear();
        c.bytes = 0;
    }
    GlyphBitmap g;
    // An id the font does not have is drawn as glyph 0, the missing glyph.
    const int index = font.info.numGlyphs > 0 && glyph < uint32_t(font.info.numGlyphs) ? int(glyph) : 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const float sub = float(step) / 8.0f;
    stbtt_GetGlyphBitmapBoxSubpixel(&font.info, index, scale, scale, sub, 0.0f, &x0, &y0, &x1, &y1);
    const int w = x1 - x0, h = y1 - y0;
    // A blank glyph such as a space, or one too large, keeps a zero size and no pixels. It is
    // cached all the same, so it is not measured again.
    if (w > 0 && h > 0 && w <= 4095 && h <= 4095) {
        g.x0 = x0;
        g.y0 = y0;
        g.width = w;
        g.height = h;
        g.pixels.assign(size_t(w) * size_t(h), 0);
        stbtt_MakeGlyphBitmapSubpixel(&font.info, g.pixels.data(), w, h, w, scale, scale, sub, 0.0f, index);
    }
    // The fixed part makes entries without pixels count too; otherwise blank glyphs could pile up
    // without ever reaching the ceiling.
    c.bytes += size_t(g.width) * size_t(g.height) + 104;
    return c.glyphs.emplace(key, std::move(g)).first->second;
}

namespace {

void verticalMetrics(const LoadedFont& f, int& ascent, int& descent) {
    int gap = 0;
    stbtt_GetFontVMetrics(&f.info, &ascent, &descent, &gap);
}

// The face of each character: the chosen face where it has the character, else the first
// fallback font that has it (at 92 % of `fallbackPixels`, its own vertical metrics), else the
// chosen face (its missing glyph). Invisible characters go with the character before them, a
// combining mark with its letter where that letter's font has the mark.
void chooseFaces(const std::vector<uint32_t>& text, const LoadedFont* chosen, float fallbackPixels,
                 std::vector<int>& faceOf, std::vector<LineFace>& faces) {
    // `faces` must already hold the chosen face at index 0; the fallback faces found are appended
    // behind it, each once.
    faceOf.assign(text.size(), 0);
    std::unordered_map<uint32_t, int> seen;  // characters looked up on this line, and their faces
    auto has = [](const LineFace& f, uint32_t c) {
        return f.font ? stbtt_FindGlyphIndex(&f.font->info, int(c)) != 0 : pixelFontHas(c);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t c = text[i];
        if (i > 0 && (isDefaultIgnorable(c) || (isCombiningMark(c) && has(faces[size_t(faceOf[i - 1])], c)))) {
            faceOf[i] = faceOf[i - 1];
            continue;
        }
        // The pixel font draws control characters as "?"; a font its ASCII as it has it.
        if (c < 128 || (!chosen && c < 0xA0) || isDefaultIgnorable(c) || has(faces[0], c)) continue;
        auto it = seen.find(c);
        if (it != seen.end()) {
            faceOf[i] = it->second;
            continue;
        }
        int index = 0;
        if (const LoadedFont* f = fallbackFont(c, chosen)) {
            auto known = std::find_if(faces.begin(), faces.end(), [f](const LineFace& x) { return x.font == f; });
            // When the font is not in the list yet, this is the list's size, which is the index
            // the push below gives it.
            index = int(known - faces.begin());
            if (known == faces.end()) {
                int a = 0, d = 0;
                verticalMetrics(*f, a, d);
                if (a - d > 0) faces.push_back({f, fallbackPixels * 0.92f / float(a - d)});
                else index = 0;
            }
        }
        // A failed search is remembered as 0 as well, so a character no font has is looked up once
        // per line.
        seen.emplace(c, index);
        faceOf[i] = index;
    }
}

// Lays a font glyph at pen x (its offsets added) on the baseline, keeping the larger coverage.
void drawGlyph(LineBitmap& out, const LineFace& face, const PlacedGlyph& g, float x, int baseline) {
    const float origin = x + g.dx;
    // Floor, not truncation, keeps the remainder in 0 to 1 even left of the bitmap: an origin of
    // -0.25 gives pixel -1 and shift 0.75.
    const int px = int(std::floor(origin));
    const GlyphBitmap b = cachedGlyph(*face.font, face.scale, g.glyph, origin - float(px));
    const int top = baseline + int(std::lround(g.dy)) + b.y0;
    for (int r = 0; r < b.height; ++r) {
        const int y = top + r;
        if (y < 0 || y >= out.height) continue;
        for (int cx = 0; cx < b.width; ++cx) {
            const int64_t col = int64_t(px) + b.x0 + cx;
            if (col < 0 || col >= out.width) continue;
            uint8_t& dst = out.pixels[size_t(y) * size_t(out.width) + size_t(col)];
            dst = std::max(dst, b.pixels[size_t(r) * size_t(b.width) + size_t(cx)]);
        }
    }
}

// Keeps the glyphs whose advances, from `start`, stay within `limit`; returns where they end.
// The letters of a line as its glyphs are laid: one per cluster (the glyphs of a cluster, a letter
// with its marks, or a ligature of several characters, make one), each from where its pen starts to
// where it ends, in visual order. finishLetters makes the cells touch and cover the whole line.
void addLetter(LineBitmap& out, uint32_t& lastCluster, const PlacedGlyph& g, float at) {
    const int32_t x0 = int32_t(std::trunc(at)), x1 = int32_t(std::trunc(at + std::max(g.advance, 0.0f)));
    // The caller's starting cluster value means nothing until a letter exists, so the empty test
    // makes the first glyph open a letter whatever its cluster number.
    if (!out.letters.empty() && g.cluster == lastCluster) {
        out.letters.back().x1 = std::max(out.letters.back().x1, x1);
        return;
    }
    lastCluster = g.cluster;
    out.letters.push_back({x0, x1});
}
void finishLetters(LineBitmap& out) {
    // Works left to right, as each cell starts where the one before was made to end. With a width
    // of 48, [4, 20) and [22, 40) become [0, 20) and [20, 48).
    for (size_t i = 0; i < out.letters.size(); ++i) {
        LetterSpan& l = out.letters[i];
        l.x0 = i == 0 ? 0 : out.letters[i - 1].x1;
        l.x1 = i + 1 == out.letters.size() ? out.width : std::clamp(l.x1, l.x0, out.width);
    }
}

// Cuts at the first glyph that does not fit, even if a later one would. From 4 with a limit of
// 100, advances of 50, 40 and 10 reach 54 and 94; the third would make 104, so it is dropped and
// 94 is returned.
double fitGlyphs(std::vector<PlacedGlyph>& glyphs, double start, double limit) {
    double total = start;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        if (total + glyphs[i].advance > limit) {  // the rest would not show
            glyphs.resize(i);
            break;
        }
        total += glyphs[i].advance;
    }
    return total;
}

}  // namespace

bool layoutLine(const FontEntry& entry, const std::string& text, int pixelHeight, LineLayout& out) {
    const LoadedFont& font = loadFont(entry);
    // Both failures return before `out` is written, so a caller's layout stays as it was.
    if (!font.valid) return false;
    int ascent = 0, descent = 0;
    verticalMetrics(font, ascent, descent);
    if (ascent - descent <= 0) return false;
    const float p = float(pixelHeight);
    const float scale = p / float(ascent - descent);
    // The descent is negative, and four pixels are left above and below. At 64 pixels with an
    // ascent of 768 and a descent of -256 the scale is 1/16, the baseline 52 and the height 72.
    out.baseline = int(std::trunc(float(ascent) * scale)) + 4;
    out.height = int(std::trunc(float(ascent - descent) * scale)) + 8;
    std::vector<uint32_t> cps = decodeUtf8(text);
    if (cps.size() > size_t(kMaxLineWidth)) cps.resize(size_t(kMaxLineWidth));
    out.faces.assign(1, LineFace{&font, scale});
    std::vector<int> faceOf;
    chooseFaces(cps, &font, p, faceOf, out.faces);
    placeGlyphs(cps, faceOf, out.faces, 0.0f, out.glyphs);
    return true;
}

bool rasterizeLine(const FontEntry& entry, const std::string& text, int pixelHeight, LineBitmap& out) {
    LineLayout layout;
    if (!layoutLine(entry, text, pixelHeight, layout)) return false;
    // The start of 4 is the left margin and must match the pen's start below. The limit leaves
    // room for the 8 columns added next, so the width never passes kMaxLineWidth. Empty text gives
    // a blank bitmap 12 wide.
    const double total = fitGlyphs(layout.glyphs, 4.0, double(kMaxLineWidth - 8));
    out.width = int32_t(std::max(8.0, std::trunc(total) + 8.0));
    out.height = layout.height;
    out.pixels.assign(size_t(out.width) * size_t(out.height), 0);
    out.letters.clear();
    uint32_t cluster = 0;
    float x = 4.0f;
    for (const PlacedGlyph& g : layout.glyphs) {
        addLetter(out, cluster, g, x);
        drawGlyph(out, layout.faces[size_t(g.face)], g, x, layout.baseline);
        x += g.advance;
    }
    finishLetters(out);
    return true;
}

bool rasterizePixelLine(const std::string& text, int rowHeight, LineBitmap& out) {
    std::vector<uint32_t> cps = decodeUtf8(text);
    // The side of one block in pixels: a row height of 35 gives 3, anything under 20 gives 1.
    const int s = std::clamp(rowHeight >= 20 ? rowHeight / 10 : 1, 1, 1024);
    // A character takes six blocks after a margin of one, so at s = 1 this is 131071 / 6 = 21845
    // characters.
    const size_t fits = size_t((kMaxLineWidth / s - 1) / 6);
    if (cps.size() > fits) cps.resize(fits);
    // Letters it lacks come from a real font at the pixel font's height, on its baseline (the
    // bottom of the seven rows of blocks).
    std::vector<LineFace> faces(1);
    std::vector<int> faceOf;
    chooseFaces(cps, nullptr, float(10 * s), faceOf, faces);
    std::vector<PlacedGlyph> glyphs;
    placeGlyphs(cps, faceOf, faces, float(6 * s), glyphs);
    const double wide = std::ceil(fitGlyphs(glyphs, double(s), double(kMaxLineWidth)));
    const int baseline = 9 * s;
    out.width = int32_t(std::max(8.0, wide));
    // Ten blocks hold the pixel font; with a fallback face in use the line grows to the full row
    // height, 35 instead of 30 at s = 3.
    out.height = faces.size() > 1 ? std::max(10 * s, rowHeight) : 10 * s;
    out.pixels.assign(size_t(out.width) * size_t(out.height), 0);
    out.letters.clear();
    uint32_t cluster = 0;
    float x = float(s);
    for (const PlacedGlyph& pg : glyphs) {
        // The pen moves on before drawing, because the font branch below leaves the loop body
        // early.
        const float at = x;
        x += pg.advance;
        // A glyph without advance at the very end can start on the right edge, outside the bitmap;
        // it gets no letter.
        if (int64_t(at) < out.width) addLetter(out, cluster, pg, at);
        if (faces[size_t(pg.face)].font) {
            drawGlyph(out, faces[size_t(pg.face)], pg, at, baseline);
            continue;
        }
        const int64_t cell = int64_t(at);
        if (cell >= out.width) break;
        const uint8_t* g = pixelGlyph(pg.glyph);
        for (int r = 0; r < 7; ++r) {
            for (int b = 4; b >= 0; --b) {
                if (!(g[r] & (1 << b))) continue;
                const int64_t x0 = cell + int64_t(4 - b) * s, y0 = 2 * s + r * s;
                for (int64_t y = y0; y < y0 + s && y < out.height; ++y)
                    for (int64_t px = x0; px < x0 + s && px < out.width; ++px)
                        out.pixels[size_t(y) * size_t(out.width) + size_t(px)] = 255;
            }
        }
    }
    finishLetters(out);
    return true;
}

std::string fontAlphabet(const FontEntry& entry, const std::string& candidates) {
    std::string out;
    const LoadedFont* font = entry.isPixelFont() ? nullptr : &loadFont(entry);
    if (font && !font->valid) return out;
    for (char c : candidates) {
        // Going through uint8_t keeps bytes above 127 in 128 to 255, where the test below drops
        // them, whether or not char is signed.
        const uint32_t cp = uint32_t(uint8_t(c));
        if (cp < 128 && (font ? stbtt_FindGlyphIndex(&font->info, int(cp)) != 0 : pixelFontHas(cp))) out += c;
    }
    return out;
}

// Averages the source pixels behind each target pixel, with one ratio both ways so the shapes keep
// their proportions. From 400 x 72 to a width of 100 the ratio is 0.25: the picture becomes 18
// rows, starting at row 27 of the unchanged 72.
void shrinkLine(LineBitmap& line, int A) {
    const int W = line.width, H = line.height;
    if (W <= A || A <= 0 || H <= 0) return;
    const float r = float(A) / float(W);
    const int h = std::max(1, int(std::trunc(float(H) * r)));
    const int o = (H - h) / 2;
    std::vector<uint8_t> out(size_t(A) * size_t(H), 0);
    for (int k = 0; k < h; ++k) {
        const int sy0 = int(std::trunc(float(k) / r));
        // At least one source row is taken and none past the last, however the division rounds;
        // the columns below follow the same rule.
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
        // Neighbouring letters share an edge value, so both sides round alike and the cells still
        // touch.
        l.x0 = std::min(A, int32_t(std::trunc(float(l.x0) * r)));
        l.x1 = std::min(A, int32_t(std::trunc(float(l.x1) * r)));
    }
    // Rounding may leave the last edge a column short; this keeps the letters covering the whole
    // width.
    if (!line.letters.empty()) line.letters.back().x1 = A;
}

}  // namespace brand
