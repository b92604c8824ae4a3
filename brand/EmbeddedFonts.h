// The font files compiled into the library.
#pragma once

#include <cstddef>

namespace brand {

struct EmbeddedFont {
    const char* name;  // catalogue name
    const unsigned char* data;
    size_t size;
};

// In catalogue order (the order of QVX_FONTS in CMakeLists.txt).
const EmbeddedFont* embeddedFonts(size_t& count);

}  // namespace brand
