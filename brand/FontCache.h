// Parsed fonts, loaded on demand through a process-wide cache.
#pragma once

#include "brand/FontCatalogue.h"

#include <vector>

#include <stb_truetype.h>

namespace brand {

struct LoadedFont {
    std::vector<unsigned char> owned;  // the file, for installed fonts
    stbtt_fontinfo info{};
    bool valid = false;
};

// The parsed font of an entry, cached for the life of the process (failures too).
const LoadedFont& loadFont(const FontEntry& entry);
// Frees the loaded fonts and the glyph cache. Only when nothing holds a loaded font: the library
// calls it on unload once no instance lives.
void releaseFontCaches();

}  // namespace brand
