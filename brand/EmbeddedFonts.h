// The font files compiled into the library.
#pragma once

#include <cstddef>

namespace brand {

struct EmbeddedFont {
    const char* name;  // catalogue name
    const unsigned char* data;
    size_t size;
};

// In catalogue order: Anton, Oswald, Bebas Neue, Be Vietnam Pro Black, Archivo Black,
// Share Tech Mono, VT323, Press Start 2P.
const EmbeddedFont* embeddedFonts(size_t& count);

}  // namespace brand
