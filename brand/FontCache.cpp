#include "brand/FontCache.h"

#include "brand/FontFallback.h"
#include "brand/FontValidation.h"
#include "brand/TextRaster.h"
#include "host/ProcessWide.h"

#include <hb-ot.h>
#include <hb.h>

#include <map>
#include <memory>
#include <mutex>

namespace brand {
namespace {

// Parsed fonts by entry, failures included.
struct LoadedFonts {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<LoadedFont>> byKey;
};

// The start of face `index` in a font file or collection, or -1 when the file cannot hold it.
int faceOffset(const unsigned char* data, size_t size, int index) {
    uint64_t declared = 0;
    if (index < 0 || !faceStart(FontBytes(data, size), uint32_t(index), declared)) return -1;
    const int offset = stbtt_GetFontOffsetForIndex(data, index);
    return offset >= 0 && uint64_t(offset) < size ? offset : -1;
}

// A read-only HarfBuzz font over the face's bytes (which outlive it), scaled to its units per em.
hb_font_t* makeShaper(const unsigned char* bytes, size_t size, int faceIndex) {
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes), unsigned(size), HB_MEMORY_MODE_READONLY,
                                     nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, unsigned(faceIndex));
    hb_blob_destroy(blob);
    const unsigned upem = hb_face_get_upem(face);
    hb_font_t* font = nullptr;
    if (hb_face_get_glyph_count(face) > 0) {
        font = hb_font_create(face);
        hb_ot_font_set_funcs(font);
        hb_font_set_scale(font, int(upem), int(upem));
        hb_font_make_immutable(font);  // shared by every thread that draws text
    }
    hb_face_destroy(face);
    return font;
}

}  // namespace

LoadedFont::~LoadedFont() { hb_font_destroy(shaper); }

void releaseFontCaches() {
    releaseGlyphCache();  // its keys point at the loaded fonts
    releaseFallbackCoverage();
    LoadedFonts& loaded = processWide<LoadedFonts>();
    std::lock_guard<std::mutex> lock(loaded.mutex);
    loaded.byKey.clear();
}

const LoadedFont& loadFont(const FontEntry& entry) {
    LoadedFonts& loaded = processWide<LoadedFonts>();
    auto* cache = &loaded.byKey;
    const std::string key = entry.data ? entry.name : entry.path + "#" + std::to_string(entry.faceIndex);
    std::lock_guard<std::mutex> lock(loaded.mutex);
    auto it = cache->find(key);
    if (it != cache->end()) return *it->second;
    auto font = std::make_unique<LoadedFont>();
    const unsigned char* bytes = entry.data;
    size_t size = size_t(entry.dataSize);
    if (!bytes && !entry.path.empty()) {
        FileByteSource file(entry.path);
        if (file.open() && file.size() >= 1 && file.size() < kMaxFontFile) {
            font->owned.resize(size_t(file.size()));
            if (!file.read(0, font->owned.size(), font->owned.data())) font->owned.clear();
        }
        bytes = font->owned.empty() ? nullptr : font->owned.data();
        size = font->owned.size();
    }
    if (bytes && size <= size_t(INT32_MAX)) {
        const int offset = faceOffset(bytes, size, entry.faceIndex);
        // stb_truetype trusts the table directory; check it against the buffer first.
        font->valid = offset >= 0 && fontTablesInBounds(bytes, size, offset) &&
                      stbtt_InitFont(&font->info, bytes, offset) != 0 && sanitizeFont(font->info, bytes, size);
        if (font->valid) font->shaper = makeShaper(bytes, size, entry.faceIndex);
        font->valid = font->valid && font->shaper;
    }
    const LoadedFont& ref = *font;
    cache->emplace(key, std::move(font));
    return ref;
}

}  // namespace brand
