// One line of text to glyphs in visual order: the Unicode bidi algorithm (FriBidi) orders it, the
// paragraph's direction taken from its first strong character; each run of one direction, face and
// script is shaped with HarfBuzz (glyph ids, advances, offsets: ligatures, contextual forms, marks,
// kerning). Explicit bidi marks, joiners and other default-ignorable characters steer the order
// and the shaping and are never drawn. No GL, no shared state: safe on any thread.
#pragma once

#include "brand/FontCache.h"

#include <cstdint>
#include <vector>

namespace brand {

// What a character is set in: a loaded font at a scale (pixels per font unit), or the built-in
// pixel font (no font).
struct LineFace {
    const LoadedFont* font = nullptr;
    float scale = 0.0f;
};

// A glyph placed on the line, left to right.
struct PlacedGlyph {
    int face = 0;        // into the line's faces
    uint32_t glyph = 0;  // glyph id in the face's font; for the pixel font the (mirrored) code point
    float dx = 0.0f, dy = 0.0f;  // offset from the pen, pixels, y down
    float advance = 0.0f;        // pixels
    uint32_t cluster = 0;        // the first character it stands for
};

// Places the characters: faceOf[i] is the face of character i; a pixel-font character advances by
// `cell` pixels. `out` is replaced.
void placeGlyphs(const std::vector<uint32_t>& text, const std::vector<int>& faceOf, const std::vector<LineFace>& faces,
                 float cell, std::vector<PlacedGlyph>& out);

// Default-ignorable characters (bidi controls and marks, joiners, variation selectors, ...): never drawn.
bool isDefaultIgnorable(uint32_t codePoint);
// Combining marks (they stay in the font of the letter they sit on where that font has them).
bool isCombiningMark(uint32_t codePoint);

}  // namespace brand
