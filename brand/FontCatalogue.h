// The font catalogue: the built-in pixel font, the eight fonts compiled into the library and the
// fonts installed on the machine, in the order the "Font" control lists them, with the names read
// from the font files. Loading: FontCache.h; checking a file: FontValidation.h.
#pragma once

#include "brand/FontFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brand {

struct FontEntry {
    std::string name;               // option text of "Font"
    std::string path;               // installed fonts: the file (as platform::listFolder names it)
    int32_t faceIndex = 0;          // face inside a collection
    const unsigned char* data = nullptr;  // embedded fonts: the compiled-in file
    uint64_t dataSize = 0;

    bool isEmbedded() const { return data != nullptr; }
    bool isInstalled() const { return !data && !path.empty(); }
    bool isPixelFont() const { return !data && path.empty(); }
};

constexpr size_t kCatalogueLimit = 700;
constexpr const char* kPixelFontName = "Built-in Pixel";
constexpr const char* kFallbackFontName = "Be Vietnam Pro Black (Qorvix)";

// The process-wide catalogue, built on first use from this machine's font folders.
const std::vector<FontEntry>& fontCatalogue();
// A catalogue built from the given folders (what fontCatalogue does with the machine's folders).
std::vector<FontEntry> buildCatalogue(const std::vector<std::string>& folders);
// The built-in pixel font and the eight embedded fonts, in catalogue order.
std::vector<FontEntry> builtInFonts();

// Appends the faces of the font files in a folder and its subfolders (three levels down at most).
void scanFontFolder(std::vector<FontEntry>& list, const std::string& folder, int depth);

struct FaceName {
    std::string name;
    int32_t faceIndex;
};
// The listed names of the faces of one font file (collections: eight faces at most).
std::vector<FaceName> readFaceNames(ByteSource& file);
// Family and style from a name table.
void familyAndStyle(const unsigned char* table, size_t length, std::string& family, std::string& style);

}  // namespace brand
