/*
 * Builds the list of fonts on offer: the pixel font, the embedded fonts, then the faces found by
 * walking folders. buildCatalogue drives scanFontFolder, which passes each font file to
 * readFaceNames, which in turn hands the raw name table to familyAndStyle. Only headers, table
 * directories and name tables are read on the way, so being listed does not mean that a font will
 * load. Files and faces that cannot be read are skipped without an error.
 */
#include "brand/FontCatalogue.h"

#include "brand/EmbeddedFonts.h"
#include "host/ProcessWide.h"
#include "platform/Platform.h"

#include <algorithm>

namespace brand {
namespace {

// Bounds the buffer readFaceNames allocates from a 32-bit length in the file, which could
// otherwise ask for almost 4 GiB.
constexpr size_t kMaxNameTable = 1048576;  // 1 MiB
constexpr uint32_t kMaxListedFaces = 8;
// Tested when a folder is entered, not per font, so a list can pass 4000 by whatever the folders
// already being read still hold.
constexpr size_t kScanLimit = 4000;
// The folder first passed in is depth 0, so depths 0 to 3 are read and a call at depth 4 returns
// at once.
constexpr int kMaxDepth = 4;

// UTF-16BE units written one by one as UTF-8 (surrogate halves are not paired).
std::string utf16beToUtf8(const FontBytes& s, uint64_t at, size_t len) {
    std::string out;
    // The i + 1 test drops an odd trailing byte.
    for (size_t i = 0; i + 1 < len; i += 2) {
        unsigned u = s.be16(at + i);
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else {
            // Three bytes from 0x800 up: 0x1EA1 becomes E1 BA A1.
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

bool hasFontExtension(const std::string& name) {
    // Keeps the substr start in range and refuses a name that is nothing but an extension.
    if (name.size() <= 4) return false;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

}  // namespace

// Goes through the records once, keeping the best text for each of four identifiers, then picks.
// With 1 = "Foo Black", 2 = "Regular", 16 = "Foo" and 17 = "Black" the result is "Foo" and
// "Black". Both outputs are cleared first, so an early return leaves them empty.
void familyAndStyle(const unsigned char* table, size_t len, std::string& family, std::string& style) {
    family.clear();
    style.clear();
    // The header takes 6 bytes and one record 12, so 18 bytes or fewer leave no room for text.
    if (!table || len <= 18) return;
    const FontBytes t(table, len);
    const unsigned count = t.be16(2);
    const size_t storage = t.be16(4);
    if (count == 0) return;
    std::string kept[4];  // identifiers 1, 2, 16, 17
    int score[4] = {0, 0, 0, 0};
    for (unsigned r = 0; r < count; ++r) {
        const size_t at = 6 + size_t(r) * 12;
        // A count larger than the table ends the walk here; the records already read still count.
        if (!t.has(at, 12)) break;
        const unsigned platform = t.be16(at), encoding = t.be16(at + 2), language = t.be16(at + 4), id = t.be16(at + 6);
        const size_t length = t.be16(at + 8), offset = t.be16(at + 10);
        const int slot = id == 1 ? 0 : id == 2 ? 1 : id == 16 ? 2 : id == 17 ? 3 : -1;
        if (slot < 0) continue;
        const size_t start = storage + offset;
        if (!t.has(start, length)) continue;
        std::string text;
        int s = 0;
        if (platform == 0 || platform == 3) {
            if (length < 2) continue;
            text = utf16beToUtf8(t, start, length);
            s = (platform == 3 && language == 0x0409) ? 3 : 2;
        } else if (platform == 1 && encoding == 0) {
            for (size_t i = 0; i < length; ++i) {
                const unsigned c = t.u8(start + i);
                text += c >= 0x80 ? '?' : char(c);
            }
            s = 1;
        } else {
            continue;
        }
        // Strictly greater, so the first of equally scored records stays. US English from platform
        // 3 (score 3) replaces other UTF-16 text (2), which replaces single-byte text (1).
        if (!text.empty() && s > score[slot]) {
            kept[slot] = text;
            score[slot] = s;
        }
    }
    // Family and style fall back separately: a font with identifier 16 but no 17 pairs its family
    // with the style of identifier 2.
    family = !kept[2].empty() ? kept[2] : kept[0];
    style = !kept[3].empty() ? kept[3] : kept[1];
}

std::vector<FaceName> readFaceNames(ByteSource& file) {
    std::vector<FaceName> out;
    if (file.size() > kMaxFontFile) return out;
    // The header with the collection's face offsets (eight at most).
    std::vector<unsigned char> header(12);
    if (!file.read(0, header.size(), header.data())) return out;
    const uint32_t faces = std::min(declaredFaces(FontBytes(header.data(), header.size())), kMaxListedFaces);
    if (faces == 0) return out;
    // Only a collection has face offsets after the first 12 bytes; three faces make the header 24
    // bytes long. A single font keeps 12, and faceStart then answers 0.
    if (isCollection(FontBytes(header.data(), header.size()))) {
        header.resize(12 + size_t(faces) * 4);
        if (!file.read(12, header.size() - 12, header.data() + 12)) return out;
    }
    const FontBytes head(header.data(), header.size());
    for (uint32_t i = 0; i < faces; ++i) {
        uint64_t face = 0;
        unsigned char start[12];
        if (!faceStart(head, i, face) || !file.read(face, 12, start)) continue;
        const unsigned numTables = FontBytes(start, 12).be16(4);
        // At most 80 tables keeps the directory buffer within 12 + 80 * 16 = 1292 bytes.
        if (numTables < 1 || numTables > 80) continue;
        // The directory read on its own: offsets in it count from the face's start.
        std::vector<unsigned char> dir(TableDirectory::kHeader + size_t(numTables) * TableDirectory::kRecord);
        std::copy_n(start, 12, dir.data());
        if (!file.read(face + 12, dir.size() - 12, dir.data() + 12)) continue;
        // The face offset is 0 because dir starts at the face. The span found still counts from
        // the start of the file, so the read below must not add face.
        const TableSpan name = TableDirectory(FontBytes(dir.data(), dir.size()), 0).find("name");
        if (!name.found || name.length < 1 || name.length > kMaxNameTable) continue;
        std::vector<unsigned char> names(size_t(name.length));
        if (!file.read(name.at, names.size(), names.data())) continue;
        std::string family, style;
        familyAndStyle(names.data(), names.size(), family, style);
        if (family.empty() || family[0] == '.') continue;
        // "Foo" with "Regular" is listed as "Foo", with "Bold" as "Foo Bold". The comparison is
        // case-sensitive.
        std::string text = (style.empty() || style == "Regular" || style == "Book") ? family : family + " " + style;
        out.push_back({text, int32_t(i)});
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
        FileByteSource file(full);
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
    // Left without data and path, which is what isPixelFont looks for.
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
        // Where plain char is signed, comparing it directly would put UTF-8 bytes from 0x80 up
        // before the ASCII letters.
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](char x, char y) { return (unsigned char)x < (unsigned char)y; });
    });
    std::string last;
    for (auto& e : installed) {
        // The limit counts the built-in fonts too; the installed names last in byte order are the
        // ones cut.
        if (catalogue.size() >= kCatalogueLimit) break;
        // Sorting put equal names side by side, so looking at the previous name is enough.
        // std::sort is not stable, so which of several equally named faces stays is not fixed.
        // Names are not compared with the built-in ones.
        if (e.name == last) continue;
        // Must come before the move, which leaves e.name unspecified.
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
}  // namespace

const std::vector<FontEntry>& fontCatalogue() { return processWide<Catalogue>().entries; }

}  // namespace brand
