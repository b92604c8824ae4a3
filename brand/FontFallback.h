// Where a character the chosen font lacks is taken from: the fonts of the catalogue in a fixed
// order (the built-in fonts, Be Vietnam Pro Black first; then the installed ones, broad-coverage
// families first), the first that has the character. Installed fonts are looked at through their
// character maps alone (read from the file, cached per face); a face is loaded only once it is
// the one that has a character.
#pragma once

#include "brand/FontCache.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brand {

// The order fallback fonts are tried in, as catalogue names (the pixel font is not among them).
std::vector<std::string> fallbackOrder(const std::vector<FontEntry>& catalogue);
// The first font of the machine's fallback order other than `chosen` that has the character (a
// non-zero glyph) and loads; null when none has it.
const LoadedFont* fallbackFont(uint32_t codePoint, const LoadedFont* chosen);
// Drops the cached character maps (with the loaded fonts, on unload).
void releaseFallbackCoverage();

}  // namespace brand
