// Text lines to 8-bit coverage bitmaps: TrueType/OpenType fonts shaped and put in bidi order
// (LineLayout), a character the font lacks taken from the first fallback font that has it
// (FontFallback), glyphs rasterized by glyph id with stb_truetype through a glyph cache; and the
// built-in 5 x 7 pixel font, its letters in bidi order, what it lacks from a real font. These two
// entry points are the whole of drawing a line: they touch no GL and are safe on any thread.
#pragma once

#include "brand/FontCache.h"
#include "brand/LineLayout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brand {

// One letter of a drawn line (a character, or the cluster of characters one glyph stands for): the
// columns its pen cell spans, [x0, x1), left to right. Cells touch: the space between two glyphs
// belongs to the letter before it.
struct LetterSpan {
    int32_t x0 = 0, x1 = 0;
};

struct LineBitmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // row-major, top row first
    std::vector<LetterSpan> letters;  // every letter drawn, in order along the line
};

struct GlyphBitmap {
    int32_t x0 = 0, y0 = 0;  // top-left offset from the pen on the baseline, y down
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// UTF-8 bytes to code points; lenient (continuation bytes are not validated).
std::vector<uint32_t> decodeUtf8(const std::string& text);

// The ASCII letter an accented Latin letter folds to, or 0.
char foldLatin(uint32_t codePoint);
// Every (code point, letter) pair of the fold table, in order.
const std::vector<std::pair<uint32_t, char>>& latinFoldTable();

// The 5 x 7 glyph (seven rows, bit 4 leftmost) drawn for a code point in the pixel font ("?" for
// one it has none for), and whether it has one of its own (or folds the letter to one).
const uint8_t* pixelGlyph(uint32_t codePoint);
bool pixelFontHas(uint32_t codePoint);

bool rasterizePixelLine(const std::string& text, int rowHeight, LineBitmap& out);

// The characters of `candidates` (ASCII) that the font draws itself, in order: no fallback font's,
// no missing-glyph box. Empty for a font that cannot be used.
std::string fontAlphabet(const FontEntry& font, const std::string& candidates);
bool rasterizeLine(const FontEntry& font, const std::string& text, int pixelHeight, LineBitmap& out);

// What rasterizeLine draws: the faces (the chosen font first, then the fallback fonts it needed)
// and the glyphs in visual order, with the line's baseline and height. False when the font cannot
// be used.
struct LineLayout {
    std::vector<LineFace> faces;
    std::vector<PlacedGlyph> glyphs;
    int baseline = 0, height = 0;
};
bool layoutLine(const FontEntry& font, const std::string& text, int pixelHeight, LineLayout& out);

// Lines are cut at this width (64 atlas widths): shrunk into the atlas, anything longer would be
// less than a texel high.
constexpr int kMaxLineWidth = 131072;

// Scales a line wider than `width` down to that width, centred vertically in its height (its
// letters' spans with it).
void shrinkLine(LineBitmap& line, int width);

// The process-wide glyph cache, keyed by font, scale, glyph id and subpixel step.
GlyphBitmap cachedGlyph(const LoadedFont& font, float scale, uint32_t glyph, float shift);
size_t glyphCacheBytes();
// Drops every cached glyph (nothing may render text meanwhile).
void releaseGlyphCache();
constexpr size_t kGlyphCacheCeiling = 50331648;  // 48 MiB

}  // namespace brand
