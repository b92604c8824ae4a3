// Checks of a font file's structure before and after stb_truetype parses it, so that a broken or
// hostile file is refused instead of read outside its bytes.
#pragma once

#include <cstddef>

#include <stb_truetype.h>

namespace brand {

// The font file bytes only when every table of the face lies inside them and the tables the
// rasterizer needs are present and large enough.
bool fontTablesInBounds(const unsigned char* data, size_t size, int offset);

// After stbtt_InitFont: checks everything the rasterizer and the glyph lookups will read — character
// map, metrics, every glyph outline and composite (no cycles, bounded depth) — so that a broken or
// hostile file is refused instead of read outside its bytes. Kerning tables that are malformed are
// switched off (the font stays usable). False: the font must not be used.
bool sanitizeFont(stbtt_fontinfo& info, const unsigned char* data, size_t size);

}  // namespace brand
