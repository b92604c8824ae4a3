// Fuzz target: the names of the faces of a font file, and loading it for rasterizing.
#include "brand/FontCatalogue.h"
#include "brand/FontValidation.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    brand::MemoryByteSource src(data, size);
    for (const auto& face : brand::readFaceNames(src)) (void)face;
    std::string family, style;
    brand::familyAndStyle(data, size, family, style);
    if (size >= 12) (void)brand::fontTablesInBounds(data, size, 0);
    return 0;
}
