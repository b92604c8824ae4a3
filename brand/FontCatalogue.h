// The font catalogue: the built-in pixel font, the eight fonts compiled into the library and the
// fonts installed on the machine, in the order the "Font" control lists them; and parsed fonts,
// loaded on demand through a process-wide cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <stb_truetype.h>

namespace brand {

struct FontEntry {
    std::string name;               // option text of "Font"
    std::string path;               // installed fonts: the file (narrow, system encoding)
    int32_t faceIndex = 0;          // face inside a collection
    const unsigned char* data = nullptr;  // embedded fonts: the compiled-in file
    uint64_t dataSize = 0;

    bool isEmbedded() const { return data != nullptr; }
    bool isInstalled() const { return !data && !path.empty(); }
    bool isPixelFont() const { return !data && path.empty(); }
};

struct LoadedFont {
    std::vector<unsigned char> owned;  // the file, for installed fonts
    stbtt_fontinfo info{};
    bool valid = false;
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

// Random access to the bytes of a font file.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly `length` bytes at `offset`; false on a short read.
    virtual bool read(uint64_t offset, size_t length, unsigned char* out) = 0;
};

// A font file held in memory.
class MemoryByteSource : public ByteSource {
public:
    MemoryByteSource(const unsigned char* data, size_t size) : data_(data), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, size_t length, unsigned char* out) override;

private:
    const unsigned char* data_;
    size_t size_;
};

struct FaceName {
    std::string name;
    int32_t faceIndex;
};
// The listed names of the faces of one font file (collections: eight faces at most).
std::vector<FaceName> readFaceNames(ByteSource& file);
// Family and style from a name table.
void familyAndStyle(const unsigned char* table, size_t length, std::string& family, std::string& style);

// The parsed font of an entry, cached for the life of the process (failures too).
const LoadedFont& loadFont(const FontEntry& entry);
// Frees the loaded fonts and the glyph cache. Only when nothing holds a loaded font: the library
// calls it on unload once no instance lives.
void releaseFontCaches();

// The font file bytes only when every table of the face lies inside them and the tables the
// rasterizer needs are present and large enough.
bool fontTablesInBounds(const unsigned char* data, size_t size, int offset);

// After stbtt_InitFont: checks everything the rasterizer and the glyph lookups will read — character
// map, metrics, every glyph outline and composite (no cycles, bounded depth) — so that a broken or
// hostile file is refused instead of read outside its bytes. Kerning tables that are malformed are
// switched off (the font stays usable). False: the font must not be used.
bool sanitizeFont(stbtt_fontinfo& info, const unsigned char* data, size_t size);

}  // namespace brand
