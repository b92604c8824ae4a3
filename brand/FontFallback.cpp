#include "brand/FontFallback.h"

#include "brand/FontCatalogue.h"
#include "host/ProcessWide.h"

#include <hb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace brand {
namespace {

constexpr uint64_t kMaxTableRead = 16777216;  // a character map or a profile table larger than 16 MiB is not read

// Installed families with many scripts first, then the script families of the large collections,
// then everything else; a face with a style in its name after the regular one.
int installedRank(const std::string& name) {
    static const char* const kBroad[] = {"Noto Sans",        "DejaVu Sans", "Segoe UI", "Arial Unicode MS",
                                         "Arial",            "Liberation Sans", "FreeSans"};
    static const char* const kFamilies[] = {"Noto Sans ",    "Noto Naskh ",     "Noto Serif ",      "Noto ",
                                            "Nirmala UI",    "Leelawadee UI",   "Ebrima",           "Gadugi",
                                            "Microsoft YaHei", "Microsoft JhengHei", "Yu Gothic",   "Malgun Gothic",
                                            "Segoe UI ",     "DejaVu ",         "Liberation ",      "Free"};
    static const char* const kStyles[] = {" Bold",  " Italic", " Light",     " Black",    " Thin",
                                          " Medium", " Semi",  " Extra",     " Condensed", " Oblique"};
    int rank = 2 * int(std::size(kBroad) + std::size(kFamilies));
    for (size_t i = 0; i < std::size(kBroad); ++i)
        if (name == kBroad[i]) return 2 * int(i);
    for (size_t i = 0; i < std::size(kFamilies); ++i)
        if (name.compare(0, std::strlen(kFamilies[i]), kFamilies[i]) == 0) {
            rank = 2 * int(std::size(kBroad) + i);
            break;
        }
    for (const char* s : kStyles)
        if (name.find(s) != std::string::npos) return rank + 1;
    return rank;
}

// Positions in the catalogue, in fallback order.
std::vector<size_t> orderOf(const std::vector<FontEntry>& catalogue) {
    std::vector<size_t> embedded, installed;
    for (size_t i = 0; i < catalogue.size(); ++i) {
        if (catalogue[i].isEmbedded()) {
            // The family with the widest Latin coverage first, as it always came first.
            if (catalogue[i].name == kFallbackFontName) embedded.insert(embedded.begin(), i);
            else embedded.push_back(i);
        } else if (catalogue[i].isInstalled()) {
            installed.push_back(i);
        }
    }
    std::stable_sort(installed.begin(), installed.end(), [&](size_t a, size_t b) {
        return installedRank(catalogue[a].name) < installedRank(catalogue[b].name);
    });
    embedded.insert(embedded.end(), installed.begin(), installed.end());
    return embedded;
}

// One face's tables read from its file on request: the character map without the whole file.
struct FaceTables {
    FileByteSource* file;
    std::vector<unsigned char> directory;
};

hb_blob_t* readTable(hb_face_t*, hb_tag_t tag, void* user) {
    auto* t = static_cast<FaceTables*>(user);
    const char name[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
    const TableSpan span = TableDirectory(FontBytes(t->directory.data(), t->directory.size()), 0).find(name);
    if (tag == 0 || !span.found || span.length == 0 || span.length > kMaxTableRead) return nullptr;
    auto* bytes = static_cast<unsigned char*>(std::malloc(size_t(span.length)));
    if (!bytes) return nullptr;
    if (!t->file->read(span.at, size_t(span.length), bytes)) {
        std::free(bytes);
        return nullptr;
    }
    return hb_blob_create(reinterpret_cast<const char*>(bytes), unsigned(span.length), HB_MEMORY_MODE_WRITABLE, bytes,
                          std::free);
}

// The characters a face maps; empty for a face that cannot be read.
hb_set_t* readCoverage(const FontEntry& entry) {
    hb_set_t* set = hb_set_create();
    hb_face_t* face = nullptr;
    FaceTables tables{nullptr, {}};
    FileByteSource file(entry.isInstalled() ? entry.path : std::string());
    if (entry.isEmbedded()) {
        hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(entry.data), unsigned(entry.dataSize),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        face = hb_face_create(blob, unsigned(std::max(0, entry.faceIndex)));
        hb_blob_destroy(blob);
    } else if (file.open() && entry.faceIndex >= 0) {
        std::vector<unsigned char> head(12 + 4 * (size_t(entry.faceIndex) + 1));
        uint64_t start = 0;
        unsigned char offsets[12];
        const size_t got = size_t(std::min<uint64_t>(file.size(), head.size()));
        if (file.read(0, got, head.data()) && faceStart(FontBytes(head.data(), got), uint32_t(entry.faceIndex), start) &&
            file.read(start, 12, offsets)) {
            const unsigned count = FontBytes(offsets, 12).be16(4);
            tables.directory.resize(TableDirectory::kHeader + size_t(count) * TableDirectory::kRecord);
            std::copy_n(offsets, 12, tables.directory.data());
            if (file.read(start + 12, tables.directory.size() - 12, tables.directory.data() + 12)) {
                tables.file = &file;
                face = hb_face_create_for_tables(readTable, &tables, nullptr);
            }
        }
    }
    if (face) {
        hb_face_collect_unicodes(face, set);
        hb_face_destroy(face);  // reads nothing more: the tables it took are its own blobs
    }
    return set;
}

struct Fallbacks {
    std::mutex mutex;
    std::once_flag built;
    std::vector<const FontEntry*> order;
    std::vector<hb_set_t*> coverage;  // per position of `order`, read on first need
};

Fallbacks& fallbacks() {
    Fallbacks& f = processWide<Fallbacks>();
    std::call_once(f.built, [&f] {
        const auto& catalogue = fontCatalogue();
        for (size_t i : orderOf(catalogue)) f.order.push_back(&catalogue[i]);
        f.coverage.assign(f.order.size(), nullptr);
    });
    return f;
}

}  // namespace

std::vector<std::string> fallbackOrder(const std::vector<FontEntry>& catalogue) {
    std::vector<std::string> out;
    for (size_t i : orderOf(catalogue)) out.push_back(catalogue[i].name);
    return out;
}

const LoadedFont* fallbackFont(uint32_t codePoint, const LoadedFont* chosen) {
    Fallbacks& f = fallbacks();
    for (size_t i = 0; i < f.order.size(); ++i) {
        {
            std::lock_guard<std::mutex> lock(f.mutex);
            if (!f.coverage[i]) f.coverage[i] = readCoverage(*f.order[i]);
            if (!hb_set_has(f.coverage[i], codePoint)) continue;
        }
        // Loaded outside the lock above (the font cache has its own).
        const LoadedFont& font = loadFont(*f.order[i]);
        if (&font != chosen && font.valid && stbtt_FindGlyphIndex(&font.info, int(codePoint)) != 0) return &font;
    }
    return nullptr;
}

void releaseFallbackCoverage() {
    Fallbacks& f = processWide<Fallbacks>();  // not built here when no text needed it
    std::lock_guard<std::mutex> lock(f.mutex);
    for (hb_set_t*& s : f.coverage) {
        hb_set_destroy(s);
        s = nullptr;
    }
}

}  // namespace brand
