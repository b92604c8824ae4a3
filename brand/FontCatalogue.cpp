#include "brand/FontCatalogue.h"

#include "brand/EmbeddedFonts.h"
#include "brand/TextRaster.h"
#include "host/ProcessWide.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace brand {
namespace {

constexpr uint64_t kMaxFontFile = 67108864;   // 64 MiB
constexpr size_t kMaxNameTable = 1048576;     // 1 MiB
constexpr size_t kScanLimit = 4000;
constexpr int kMaxDepth = 4;

uint16_t be16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

class FileSource : public ByteSource {
public:
    explicit FileSource(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {
        if (f_ && std::fseek(f_, 0, SEEK_END) == 0) {
            long n = std::ftell(f_);
            size_ = n > 0 ? uint64_t(n) : 0;
        }
    }
    ~FileSource() override {
        if (f_) std::fclose(f_);
    }
    bool open() const { return f_ != nullptr; }
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, size_t length, unsigned char* out) override {
        if (!f_ || offset > size_ || length > size_ - offset) return false;
        if (std::fseek(f_, long(offset), SEEK_SET) != 0) return false;
        return std::fread(out, 1, length, f_) == length;
    }

private:
    std::FILE* f_;
    uint64_t size_ = 0;
};

// UTF-16BE units written one by one as UTF-8 (surrogate halves are not paired).
std::string utf16beToUtf8(const unsigned char* s, size_t len) {
    std::string out;
    for (size_t i = 0; i + 1 < len; i += 2) {
        unsigned u = be16(s + i);
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

bool hasFontExtension(const std::string& name) {
    if (name.size() <= 4) return false;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

}  // namespace

bool MemoryByteSource::read(uint64_t offset, size_t length, unsigned char* out) {
    if (offset > size_ || length > size_ - offset) return false;
    std::copy_n(data_ + offset, length, out);
    return true;
}

void familyAndStyle(const unsigned char* t, size_t len, std::string& family, std::string& style) {
    family.clear();
    style.clear();
    if (!t || len <= 18) return;
    const unsigned count = be16(t + 2);
    const size_t storage = be16(t + 4);
    if (count == 0) return;
    std::string kept[4];  // identifiers 1, 2, 16, 17
    int score[4] = {0, 0, 0, 0};
    for (unsigned r = 0; r < count; ++r) {
        const size_t at = 6 + size_t(r) * 12;
        if (at + 12 > len) break;
        const unsigned platform = be16(t + at), encoding = be16(t + at + 2), language = be16(t + at + 4),
                       id = be16(t + at + 6);
        const size_t length = be16(t + at + 8), offset = be16(t + at + 10);
        const int slot = id == 1 ? 0 : id == 2 ? 1 : id == 16 ? 2 : id == 17 ? 3 : -1;
        if (slot < 0) continue;
        const size_t start = storage + offset;
        if (start > len || length > len - start) continue;
        std::string text;
        int s = 0;
        if (platform == 0 || platform == 3) {
            if (length < 2) continue;
            text = utf16beToUtf8(t + start, length);
            s = (platform == 3 && language == 0x0409) ? 3 : 2;
        } else if (platform == 1 && encoding == 0) {
            for (size_t i = 0; i < length; ++i) {
                unsigned char c = t[start + i];
                text += c >= 0x80 ? '?' : char(c);
            }
            s = 1;
        } else {
            continue;
        }
        if (!text.empty() && s > score[slot]) {
            kept[slot] = text;
            score[slot] = s;
        }
    }
    family = !kept[2].empty() ? kept[2] : kept[0];
    style = !kept[3].empty() ? kept[3] : kept[1];
}

std::vector<FaceName> readFaceNames(ByteSource& file) {
    std::vector<FaceName> out;
    if (file.size() > kMaxFontFile) return out;
    unsigned char head[12];
    if (!file.read(0, 12, head)) return out;
    std::vector<uint32_t> offsets;
    if (head[0] == 't' && head[1] == 't' && head[2] == 'c' && head[3] == 'f') {
        uint32_t n = std::min<uint32_t>(be32(head + 8), 8);
        std::vector<unsigned char> raw(size_t(n) * 4);
        if (n == 0 || !file.read(12, raw.size(), raw.data())) return out;
        for (uint32_t i = 0; i < n; ++i) offsets.push_back(be32(&raw[size_t(i) * 4]));
    } else {
        offsets.push_back(0);
    }
    for (size_t i = 0; i < offsets.size(); ++i) {
        unsigned char table[12];
        if (!file.read(offsets[i], 12, table)) continue;
        const unsigned numTables = be16(table + 4);
        if (numTables < 1 || numTables > 80) continue;
        std::vector<unsigned char> dir(size_t(numTables) * 16);
        if (!file.read(uint64_t(offsets[i]) + 12, dir.size(), dir.data())) continue;
        uint32_t nameOffset = 0, nameLength = 0;
        bool found = false;
        for (unsigned k = 0; k < numTables && !found; ++k) {
            const unsigned char* rec = &dir[size_t(k) * 16];
            if (rec[0] == 'n' && rec[1] == 'a' && rec[2] == 'm' && rec[3] == 'e') {
                nameOffset = be32(rec + 8);
                nameLength = be32(rec + 12);
                found = true;
            }
        }
        if (!found || nameLength < 1 || nameLength > kMaxNameTable) continue;
        std::vector<unsigned char> names(nameLength);
        if (!file.read(nameOffset, names.size(), names.data())) continue;
        std::string family, style;
        familyAndStyle(names.data(), names.size(), family, style);
        if (family.empty() || family[0] == '.') continue;
        std::string name = (style.empty() || style == "Regular" || style == "Book") ? family : family + " " + style;
        out.push_back({name, int32_t(i)});
    }
    return out;
}

void scanFontFolder(std::vector<FontEntry>& list, const std::string& folder, int depth) {
    if (depth >= kMaxDepth || list.size() > kScanLimit) return;
    platform::listFolder(folder, [&](const std::string& name, bool isFolder) {
        const std::string full = folder + platform::pathSeparator() + name;
        if (isFolder) {
            scanFontFolder(list, full, depth + 1);
            return;
        }
        if (!hasFontExtension(name)) return;
        FileSource file(full);
        if (!file.open()) return;
        for (const auto& face : readFaceNames(file)) {
            FontEntry e;
            e.name = face.name;
            e.path = full;
            e.faceIndex = face.faceIndex;
            list.push_back(std::move(e));
        }
    });
}

std::vector<FontEntry> builtInFonts() {
    std::vector<FontEntry> out;
    FontEntry pixel;
    pixel.name = kPixelFontName;
    out.push_back(pixel);
    size_t n = 0;
    const EmbeddedFont* fonts = embeddedFonts(n);
    for (size_t i = 0; i < n; ++i) {
        FontEntry e;
        e.name = fonts[i].name;
        e.data = fonts[i].data;
        e.dataSize = fonts[i].size;
        out.push_back(e);
    }
    return out;
}

std::vector<FontEntry> buildCatalogue(const std::vector<std::string>& folders) {
    std::vector<FontEntry> catalogue = builtInFonts();
    std::vector<FontEntry> installed;
    for (const auto& f : folders) scanFontFolder(installed, f, 0);
    // Byte order of the names (unsigned), shorter first on a common prefix.
    std::sort(installed.begin(), installed.end(), [](const FontEntry& a, const FontEntry& b) {
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](char x, char y) { return (unsigned char)x < (unsigned char)y; });
    });
    std::string last;
    for (auto& e : installed) {
        if (catalogue.size() >= kCatalogueLimit) break;
        if (e.name == last) continue;
        last = e.name;
        catalogue.push_back(std::move(e));
    }
    return catalogue;
}

namespace {
// Built once, on first use, from the embedded fonts and the installed ones.
struct Catalogue {
    const std::vector<FontEntry> entries = buildCatalogue(platform::fontFolders());
};
// Parsed fonts by entry, failures included.
struct LoadedFonts {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<LoadedFont>> byKey;
};
}  // namespace

const std::vector<FontEntry>& fontCatalogue() { return processWide<Catalogue>().entries; }

bool fontTablesInBounds(const unsigned char* data, size_t size, int offset) {
    if (!data || offset < 0 || size < 12 || size_t(offset) > size - 12) return false;
    const unsigned char* dirStart = data + offset;
    const unsigned numTables = be16(dirStart + 4);
    if (numTables == 0 || size_t(offset) + 12 + size_t(numTables) * 16 > size) return false;
    struct Table {
        const char* tag;
        uint32_t minLength;
        const unsigned char* at = nullptr;
        uint32_t length = 0;
    } tables[] = {{"cmap", 4}, {"head", 54}, {"hhea", 36}, {"hmtx", 4}, {"maxp", 6}, {"loca", 0}, {"glyf", 0}};
    for (unsigned i = 0; i < numTables; ++i) {
        const unsigned char* rec = dirStart + 12 + size_t(i) * 16;
        const uint64_t off = be32(rec + 8), len = be32(rec + 12);
        if (off > size || len > size - off) return false;
        for (auto& t : tables)
            if (std::equal(t.tag, t.tag + 4, rec)) {
                t.at = data + off;
                t.length = uint32_t(len);
            }
    }
    for (int i = 0; i < 5; ++i)
        if (!tables[i].at || tables[i].length < tables[i].minLength) return false;
    const Table &cmap = tables[0], &head = tables[1], &hhea = tables[2], &hmtx = tables[3], &maxp = tables[4],
                &loca = tables[5], &glyf = tables[6];
    // Horizontal metrics: numberOfHMetrics long records.
    if (uint64_t(be16(hhea.at + 34)) * 4 > hmtx.length) return false;
    // Character map: every subtable starts inside the table.
    const unsigned subtables = be16(cmap.at + 2);
    if (4 + uint64_t(subtables) * 8 > cmap.length) return false;
    for (unsigned i = 0; i < subtables; ++i)
        if (uint64_t(be32(cmap.at + 4 + size_t(i) * 8 + 4)) + 4 > cmap.length) return false;
    // Outlines: every glyph's range inside glyf.
    if (glyf.at) {
        if (!loca.at) return false;
        const unsigned numGlyphs = be16(maxp.at + 4);
        const bool longOffsets = be16(head.at + 50) != 0;
        const uint64_t entry = longOffsets ? 4 : 2;
        if ((uint64_t(numGlyphs) + 1) * entry > loca.length) return false;
        uint64_t prev = 0;
        for (unsigned g = 0; g <= numGlyphs; ++g) {
            const unsigned char* p = loca.at + g * entry;
            const uint64_t v = longOffsets ? be32(p) : uint64_t(be16(p)) * 2;
            if (v > glyf.length || v < prev) return false;
            prev = v;
        }
    }
    return true;
}

namespace {

// Bounds of one table, from the face's directory.
struct Span {
    size_t at = 0, length = 0;
    bool found = false;
};

Span findTable(const unsigned char* data, size_t size, size_t faceOffset, const char* tag) {
    Span s;
    const unsigned n = be16(data + faceOffset + 4);
    for (unsigned i = 0; i < n; ++i) {
        const unsigned char* rec = data + faceOffset + 12 + size_t(i) * 16;
        if (std::equal(tag, tag + 4, rec)) {
            s.at = be32(rec + 8);
            s.length = be32(rec + 12);
            s.found = s.at <= size && s.length <= size - s.at;
            return s;
        }
    }
    return s;
}

// A range [at, at + length) lies inside [0, limit).
bool inside(uint64_t at, uint64_t length, uint64_t limit) { return at <= limit && length <= limit - at; }

bool cmapSubtableOk(const unsigned char* d, size_t size, size_t at) {
    if (!inside(at, 4, size)) return false;
    const unsigned format = be16(d + at);
    switch (format) {
    case 0: return inside(at, 262, size);
    case 6: return inside(at, 10, size) && inside(at, 10 + uint64_t(be16(d + at + 8)) * 2, size);
    case 4: {
        if (!inside(at, 14, size)) return false;
        const uint64_t segX2 = be16(d + at + 6), searchRange = be16(d + at + 8), rangeShift = be16(d + at + 12);
        if (segX2 == 0 || searchRange > segX2 || rangeShift > segX2) return false;
        if (!inside(at, 16 + 4 * segX2, size)) return false;
        const size_t ends = at + 14, starts = ends + segX2 + 2, rangeOffsets = starts + 2 * segX2;
        for (uint64_t i = 0; i < segX2 / 2; ++i) {
            const unsigned end = be16(d + ends + 2 * i), start = be16(d + starts + 2 * i);
            const unsigned ro = be16(d + rangeOffsets + 2 * i);
            if (ro == 0 || end < start) continue;
            // Glyph ids are read at (this idRangeOffset entry) + ro + 2 * (code - start).
            if (!inside(rangeOffsets + 2 * i + ro, 2 * (uint64_t(end) - start) + 2, size)) return false;
        }
        return true;
    }
    case 12:
    case 13: return inside(at, 16, size) && inside(at, 16 + uint64_t(be32(d + at + 12)) * 12, size);
    default: return true;  // formats the rasterizer does not read
    }
}

// Every glyph outline inside its bytes; composites point at existing glyphs without cycles.
bool glyphsOk(const unsigned char* d, size_t size, const stbtt_fontinfo& info, size_t faceOffset) {
    const Span loca = findTable(d, size, faceOffset, "loca"), glyf = findTable(d, size, faceOffset, "glyf");
    if (!glyf.found) return true;  // CFF outlines: read through stb_truetype's bounded buffers
    const unsigned numGlyphs = unsigned(info.numGlyphs);
    const bool longOffsets = info.indexToLocFormat != 0;
    auto offsetOf = [&](unsigned g) -> uint64_t {
        return longOffsets ? be32(d + loca.at + 4 * size_t(g)) : uint64_t(be16(d + loca.at + 2 * size_t(g))) * 2;
    };
    std::vector<std::vector<unsigned>> parts(numGlyphs);
    for (unsigned g = 0; g < numGlyphs; ++g) {
        const uint64_t start = offsetOf(g), end = offsetOf(g + 1);
        if (end <= start) continue;
        const unsigned char* p = d + glyf.at + start;
        const uint64_t len = end - start;
        if (len < 10) return false;
        const int contours = int16_t(be16(p));
        if (contours >= 0) {
            uint64_t at = 10 + 2 * uint64_t(contours);
            if (at + 2 > len) return false;
            const uint64_t points = contours > 0 ? uint64_t(be16(p + at - 2)) + 1 : 0;
            at += 2 + be16(p + at);  // instructions
            uint64_t seen = 0, xBytes = 0, yBytes = 0;
            while (seen < points) {
                if (at >= len) return false;
                const unsigned flag = p[at++];
                uint64_t repeat = 1;
                if (flag & 8) {
                    if (at >= len) return false;
                    repeat += p[at++];
                }
                repeat = std::min(repeat, points - seen);
                xBytes += repeat * ((flag & 2) ? 1 : (flag & 16) ? 0 : 2);
                yBytes += repeat * ((flag & 4) ? 1 : (flag & 32) ? 0 : 2);
                seen += repeat;
            }
            if (at + xBytes + yBytes > len) return false;
        } else {
            uint64_t at = 10;
            unsigned flags = 0;
            do {
                if (at + 4 > len) return false;
                flags = be16(p + at);
                const unsigned component = be16(p + at + 2);
                if (component >= numGlyphs) return false;
                parts[g].push_back(component);
                at += 4 + ((flags & 1) ? 4 : 2) + ((flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0);
                if (at > len) return false;
            } while (flags & 0x20);
        }
    }
    // Composites are drawn recursively: refuse cycles and nesting deeper than 16.
    std::vector<int> depth(numGlyphs, -1);  // -1 unknown, -2 on the current path
    std::vector<std::pair<unsigned, size_t>> stack;
    for (unsigned root = 0; root < numGlyphs; ++root) {
        if (depth[root] >= 0 || parts[root].empty()) continue;
        stack.assign(1, {root, 0});
        depth[root] = -2;
        while (!stack.empty()) {
            auto& top = stack.back();
            if (top.second < parts[top.first].size()) {
                const unsigned child = parts[top.first][top.second++];
                if (depth[child] == -2) return false;  // cycle
                if (depth[child] == -1 && !parts[child].empty()) {
                    if (stack.size() >= 16) return false;
                    depth[child] = -2;
                    stack.push_back({child, 0});
                } else if (depth[child] == -1) {
                    depth[child] = 0;
                }
            } else {
                int deepest = 0;
                for (unsigned c : parts[top.first]) deepest = std::max(deepest, depth[c] + 1);
                depth[top.first] = deepest;
                stack.pop_back();
            }
        }
    }
    return true;
}

bool kernOk(const unsigned char* d, size_t size, size_t at) {
    return inside(at, 18, size) && inside(at, 18 + uint64_t(be16(d + at + 10)) * 6, size);
}

bool coverageOk(const unsigned char* d, size_t size, size_t at) {
    if (!inside(at, 4, size)) return false;
    const unsigned format = be16(d + at), count = be16(d + at + 2);
    if (format == 1) return inside(at, 4 + 2 * uint64_t(count), size);
    if (format == 2) return inside(at, 4 + 6 * uint64_t(count), size);
    return true;  // not read
}

bool classDefOk(const unsigned char* d, size_t size, size_t at) {
    if (!inside(at, 4, size)) return false;
    const unsigned format = be16(d + at);
    if (format == 1) return inside(at, 6, size) && inside(at, 6 + 2 * uint64_t(be16(d + at + 4)), size);
    if (format == 2) return inside(at, 4 + 6 * uint64_t(be16(d + at + 2)), size);
    return true;
}

// The pair-adjustment lookups the kerning query walks.
bool gposOk(const unsigned char* d, size_t size, size_t gpos) {
    if (!inside(gpos, 10, size)) return false;
    if (be16(d + gpos) != 1 || be16(d + gpos + 2) != 0) return true;  // not read
    const size_t list = gpos + be16(d + gpos + 8);
    if (!inside(list, 2, size)) return false;
    const unsigned lookups = be16(d + list);
    if (!inside(list, 2 + 2 * uint64_t(lookups), size)) return false;
    for (unsigned i = 0; i < lookups; ++i) {
        const size_t lookup = list + be16(d + list + 2 + 2 * size_t(i));
        if (!inside(lookup, 6, size)) return false;
        if (be16(d + lookup) != 2) continue;
        const unsigned subtables = be16(d + lookup + 4);
        if (!inside(lookup, 6 + 2 * uint64_t(subtables), size)) return false;
        for (unsigned k = 0; k < subtables; ++k) {
            const size_t t = lookup + be16(d + lookup + 6 + 2 * size_t(k));
            if (!inside(t, 8, size) || !coverageOk(d, size, t + be16(d + t + 2))) return false;
            const unsigned format = be16(d + t);
            if (be16(d + t + 4) != 4 || be16(d + t + 6) != 0) continue;  // value formats not read
            if (format == 1) {
                if (!inside(t, 10, size)) return false;
                const unsigned sets = be16(d + t + 8);
                if (!inside(t, 10 + 2 * uint64_t(sets), size)) return false;
                for (unsigned s = 0; s < sets; ++s) {
                    const size_t set = t + be16(d + t + 10 + 2 * size_t(s));
                    if (!inside(set, 2, size) || !inside(set, 2 + 4 * uint64_t(be16(d + set)), size)) return false;
                }
            } else if (format == 2) {
                if (!inside(t, 16, size)) return false;
                if (!classDefOk(d, size, t + be16(d + t + 8)) || !classDefOk(d, size, t + be16(d + t + 10))) return false;
                if (!inside(t + 16, 2 * uint64_t(be16(d + t + 12)) * be16(d + t + 14), size)) return false;
            }
        }
    }
    return true;
}

}  // namespace

bool sanitizeFont(stbtt_fontinfo& info, const unsigned char* data, size_t size) {
    if (!data || info.data != data || info.numGlyphs <= 0 || info.indexToLocFormat > 1) return false;
    const size_t face = size_t(info.fontstart);
    if (!inside(face, 12, size)) return false;
    if (info.index_map && !cmapSubtableOk(data, size, size_t(info.index_map))) return false;
    // Horizontal metrics: long records, then left side bearings for the remaining glyphs.
    const Span hmtx = findTable(data, size, face, "hmtx");
    const uint64_t longMetrics = be16(data + info.hhea + 34);
    const uint64_t glyphs = uint64_t(info.numGlyphs);
    const uint64_t need = 4 * longMetrics + (glyphs > longMetrics ? 2 * (glyphs - longMetrics) : 0);
    if (!hmtx.found || longMetrics == 0 || need > hmtx.length) return false;
    if (!glyphsOk(data, size, info, face)) return false;
    if (info.kern && !kernOk(data, size, size_t(info.kern))) info.kern = 0;
    if (info.gpos && !gposOk(data, size, size_t(info.gpos))) info.gpos = 0;
    return true;
}

// The start of face `index` in a font file or collection, or -1 when the file cannot hold it.
static int faceOffset(const unsigned char* data, size_t size, int index) {
    if (size < 12 || index < 0) return -1;
    if (data[0] == 't' && data[1] == 't' && data[2] == 'c' && data[3] == 'f') {
        if (uint64_t(index) >= be32(data + 8) || 12 + (uint64_t(index) + 1) * 4 > size) return -1;
    } else if (index != 0) {
        return -1;
    }
    const int offset = stbtt_GetFontOffsetForIndex(data, index);
    return offset >= 0 && uint64_t(offset) < size ? offset : -1;
}

void releaseFontCaches() {
    releaseGlyphCache();  // its keys point at the loaded fonts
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
        FileSource file(entry.path);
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
    }
    const LoadedFont& ref = *font;
    cache->emplace(key, std::move(font));
    return ref;
}

}  // namespace brand
