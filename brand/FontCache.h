// Parsed fonts, loaded on demand through a process-wide cache.
#pragma once

#include "brand/FontCatalogue.h"

#include <vector>

#include <stb_truetype.h>

struct hb_font_t;

namespace brand {

struct LoadedFont {
    LoadedFont() = default;
    LoadedFont(const LoadedFont&) = delete;
    LoadedFont& operator=(const LoadedFont&) = delete;
    ~LoadedFont();

    std::vector<unsigned char> owned;  // the file, for installed fonts
    stbtt_fontinfo info{};
    // The shaper's view of the same face over the same bytes (HarfBuzz), at the font's own units
    // (its scale is the units per em): positions come out in font units, as stb_truetype's metrics.
    hb_font_t* shaper = nullptr;
    bool valid = false;  // stb_truetype and the shaper both accepted the face
};

// The parsed font of an entry, cached for the life of the process (failures too).
const LoadedFont& loadFont(const FontEntry& entry);
// Frees the loaded fonts and the glyph cache. Only when nothing holds a loaded font: the library
// calls it on unload once no instance lives.
void releaseFontCaches();

}  // namespace brand
