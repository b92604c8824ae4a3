// The font catalogue, the name reader, the rasterizers and the glyph cache (no GL).
#include "brand/EmbeddedFonts.h"
#include "brand/FontCatalogue.h"
#include "brand/FontValidation.h"
#include "brand/TextRaster.h"
#include "tests/support/FontFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

using namespace brand;
using qvxtest::Bytes;
using qvxtest::NameRecord;
using qvxtest::TempFolder;

namespace {

// Hands the pointer and length of a Bytes to the reader, so tests can read fonts straight from
// memory. Callers keep the Bytes in a named variable that lives at least as long as the source.
struct MemorySource : MemoryByteSource {
    explicit MemorySource(const Bytes& b) : MemoryByteSource(b.data(), b.size()) {}
};

// Passing 9 as `from` drops the built-in fonts that head every catalogue in these tests, leaving
// the installed ones. A start beyond the end gives an empty list.
std::vector<std::string> names(const std::vector<FontEntry>& list, size_t from = 0) {
    std::vector<std::string> out;
    for (size_t i = from; i < list.size(); ++i) out.push_back(list[i].name);
    return out;
}

// The order is part of the contract, since whole vectors are compared. Entry 0 is the pixel font
// and entries 1 to 8 carry embedded data. The 9 used as an offset in later tests is the length of
// this list, so adding a built-in font means changing those numbers too.
const std::vector<std::string> kBuiltIn = {
    "Built-in Pixel",      "Anton (Qorvix)",         "Oswald (Qorvix)",
    "Bebas Neue (Qorvix)", "Be Vietnam Pro Black (Qorvix)", "Archivo Black (Qorvix)",
    "Share Tech Mono (Qorvix)", "VT323 (Qorvix)",    "Press Start 2P (Qorvix)"};

TEST(Catalogue, NineBuiltInNamesOnAMachineWithoutFonts) {
    TempFolder empty;
    // One folder exists but is empty and the other does not exist. Neither may add an entry or
    // stop the built-in fonts from being listed.
    const auto list = buildCatalogue({empty.path(), empty.path() + "/missing"});
    EXPECT_EQ(names(list), kBuiltIn);
    EXPECT_TRUE(list[0].isPixelFont());
    for (size_t i = 1; i < 9; ++i) {
        EXPECT_TRUE(list[i].isEmbedded()) << list[i].name;
        EXPECT_GT(list[i].dataSize, 10000u);
        EXPECT_TRUE(loadFont(list[i]).valid) << list[i].name;
    }
    std::vector<std::string> machine = names(fontCatalogue());
    ASSERT_GE(machine.size(), 9u);
    // The real machine may have any number of installed fonts after the built-in ones, so only the
    // first nine names are comparable.
    machine.resize(9);
    EXPECT_EQ(machine, kBuiltIn) << "the machine's catalogue starts with the built-in fonts";
}

// The expected list fixes several rules at once. "Regular" and "Book" are dropped from names while
// "Bold" is kept. Name IDs 16 and 17 win over 1 and 2, so h.ttf becomes "Typo Heavy". The second
// "Gamma" is merged although it comes from another folder, but "Alpha" and "alpha" stay apart
// because case counts. Sorting puts capitals first, so "alpha" comes last.
TEST(Catalogue, NamingSortingAndDeduplication) {
    TempFolder sys, user;
    sys.write("a.ttf", qvxtest::simpleFont("Gamma", "Regular"));
    sys.write("b.otf", qvxtest::simpleFont("Gamma", "Bold"));
    sys.write("c.TTF", qvxtest::simpleFont("Delta", "Book"));
    sys.write("d.ttf", qvxtest::simpleFont("alpha"));
    sys.write("e.ttf", qvxtest::simpleFont("Alpha"));
    // Three files must not show up: a family that starts with a dot, a .fon file, and a file whose
    // whole name is ".ttf". The upper-case extension of c.TTF, in contrast, is accepted.
    sys.write("f.ttf", qvxtest::simpleFont(".Hidden"));
    sys.write("g.fon", qvxtest::simpleFont("Bitmap"));
    sys.write(".ttf", qvxtest::simpleFont("TooShort"));
    sys.write("h.ttf", qvxtest::fontWithNames({{3, 1, 0x0409, 1, "Legacy"}, {3, 1, 0x0409, 2, "Bold"},
                                               {3, 1, 0x0409, 16, "Typo"}, {3, 1, 0x0409, 17, "Heavy"}}));
    // These two files mark the search depth: three folders below the root is still found, four is
    // not.
    sys.write("1/2/3/deep3.ttf", qvxtest::simpleFont("Three Down"));
    sys.write("1/2/3/4/deep4.ttf", qvxtest::simpleFont("Four Down"));
    user.write("dup.ttf", qvxtest::simpleFont("Gamma"));
    const auto list = buildCatalogue({sys.path(), user.path()});
    EXPECT_EQ(names(list, 9), (std::vector<std::string>{"Alpha", "Delta", "Gamma", "Gamma Bold", "Three Down",
                                                         "Typo Heavy", "alpha"}));
    for (size_t i = 9; i < list.size(); ++i) EXPECT_TRUE(list[i].isInstalled());
}

TEST(Catalogue, CollectionGivesItsFirstEightFaces) {
    TempFolder dir;
    std::vector<std::vector<NameRecord>> faces;
    // Ten faces are written so that the limit of eight has something to cut. Single-digit names
    // sort in the same order as the faces, which lets the loop below compare name and faceIndex
    // with the same i.
    for (int i = 0; i < 10; ++i) faces.push_back({{3, 1, 0x0409, 1, "Face" + std::to_string(i)}});
    dir.write("many.ttc", qvxtest::collection(faces));
    const auto list = buildCatalogue({dir.path()});
    ASSERT_EQ(list.size(), 9u + 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(list[9 + size_t(i)].name, "Face" + std::to_string(i));
        EXPECT_EQ(list[9 + size_t(i)].faceIndex, i);
    }
}

TEST(Catalogue, CappedAt700KeepingTheNamesThatSortFirst) {
    TempFolder dir;
    // The cap of 700 includes the nine built-in fonts, so 691 installed ones remain: "Font 0000"
    // to "Font 0690". The zero padding makes text order equal number order, which the last
    // expected name depends on.
    for (int i = 0; i < 720; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "Font %04d", i);
        dir.write(std::string(name) + ".ttf", qvxtest::simpleFont(name));
    }
    const auto list = buildCatalogue({dir.path()});
    ASSERT_EQ(list.size(), 700u);
    EXPECT_EQ(list[9].name, "Font 0000");
    EXPECT_EQ(list.back().name, "Font 0690");
}

TEST(NameTable, ScoresAndEncodings) {
    // Each record is platform, encoding, language, name ID and text. The cases rank them: Windows
    // beats Mac, English beats German, and the earlier record wins a tie. A non-ASCII Mac byte
    // becomes '?', Mac encoding 1 and platform 2 are ignored, and an empty string lets the next
    // best record supply the name.
    struct Case {
        std::vector<NameRecord> records;
        std::string family, style;
    } cases[] = {
        {{{1, 0, 0, 1, "Mac\xE9"}, {3, 1, 0x0409, 1, "Win"}}, "Win", ""},
        {{{3, 1, 0x0407, 1, "German"}, {3, 1, 0x0409, 1, "English"}}, "English", ""},
        {{{3, 1, 0x0409, 1, "First"}, {3, 1, 0x0409, 1, "Second"}}, "First", ""},
        {{{1, 0, 0, 1, "Mac\xE9"}}, "Mac?", ""},
        {{{1, 1, 0, 1, "Japanese"}, {2, 0, 0, 1, "Iso"}}, "", ""},
        {{{0, 3, 0, 1, "Uni"}, {0, 3, 0, 2, "Italic"}}, "Uni", "Italic"},
        {{{3, 1, 0x0409, 1, ""}, {1, 0, 0, 1, "Fallback"}}, "Fallback", ""},
    };
    for (const auto& c : cases) {
        Bytes t = qvxtest::nameTable(c.records);
        std::string family, style;
        familyAndStyle(t.data(), t.size(), family, style);
        EXPECT_EQ(family, c.family);
        EXPECT_EQ(style, c.style);
    }
    // UTF-16 to UTF-8, one unit at a time.
    Bytes t = qvxtest::nameTable({{3, 1, 0x0409, 1, "xx"}});
    // The text "xx" takes the last four bytes of the table as two big-endian UTF-16 units. They
    // are overwritten in place with 0x00E9 and 0x20AC, which must come out as two and three UTF-8
    // bytes.
    t[t.size() - 4] = 0x00;
    t[t.size() - 3] = 0xE9;  // é
    t[t.size() - 2] = 0x20;
    t[t.size() - 1] = 0xAC;  // €
    std::string family, style;
    familyAndStyle(t.data(), t.size(), family, style);
    EXPECT_EQ(family, "\xC3\xA9\xE2\x82\xAC");
}

TEST(NameTable, BrokenFilesAreLeftOutWithoutReadingOutsideThem) {
    // The patches below rely on this file's layout: a 12-byte header, a single 16-byte directory
    // record, then the name table at byte 28. In the record, bytes 20 to 23 are the table's offset
    // and bytes 24 to 27 its length.
    Bytes good = qvxtest::simpleFont("Good");
    struct Case {
        const char* what;
        Bytes bytes;
        size_t faces;
    } cases[] = {
        {"empty", {}, 0},
        {"eleven bytes", Bytes(good.begin(), good.begin() + 11), 0},
        {"truncated directory", Bytes(good.begin(), good.begin() + 20), 0},
        {"truncated name table", Bytes(good.begin(), good.end() - 3), 0},
        {"good", good, 1},
    };
    for (const auto& c : cases) {
        MemorySource src(c.bytes);
        EXPECT_EQ(readFaceNames(src).size(), c.faces) << c.what;
    }
    Bytes zeroTables = good;
    zeroTables[5] = 0;
    Bytes manyTables = good;
    // Byte 5 keeps its 1, so the big-endian table count reads 0x0101.
    manyTables[4] = 0x01;  // 257 tables
    Bytes hugeName = good;
    hugeName[24] = 0x7F;  // name length beyond 1 MiB
    Bytes farName = good;
    farName[20] = 0x7F;  // name offset past the end
    Bytes thousandsOfFaces = qvxtest::collection({{{3, 1, 0x0409, 1, "One"}}});
    thousandsOfFaces[8] = 0x00;
    thousandsOfFaces[9] = 0x01;  // 65536 faces claimed, offsets past the end
    Bytes badStrings = good;
    // Skips the directory (28 bytes), the name table's header (6) and the first ten bytes of the
    // record, which lands on the high byte of its string offset.
    badStrings[28 + 6 + 10] = 0xFF;  // first record's string offset past the table
    for (Bytes* b : {&zeroTables, &manyTables, &hugeName, &farName, &thousandsOfFaces}) {
        MemorySource src(*b);
        // The damage may or may not cost the face, and both are accepted. What matters is that the
        // call returns and that a claimed count does not invent faces the file does not hold.
        EXPECT_TRUE(readFaceNames(src).size() <= 1u);
    }
    MemorySource bad(badStrings);
    auto faces = readFaceNames(bad);
    EXPECT_TRUE(faces.empty() || faces[0].name != "Good");
    std::string family, style;
    // 18 bytes are the 6-byte header plus one 12-byte record, so there is no room for the string
    // that the record points to.
    familyAndStyle(good.data() + 28, 18, family, style);
    EXPECT_EQ(family, "") << "a table of 18 bytes or fewer gives nothing";
}

TEST(LoadFont, BrokenFilesAreInvalidAndCached) {
    TempFolder dir;
    size_t n = 0;
    const EmbeddedFont* fonts = embeddedFonts(n);
    Bytes real(fonts[0].data, fonts[0].data + fonts[0].size);
    // The cases go from no bytes at all to a cut-off real font. The last one has a readable name
    // table but no other table, so a file that can be named is still refused for drawing.
    struct Case {
        const char* file;
        Bytes bytes;
    } cases[] = {
        {"zero.ttf", {}},
        {"text.ttf", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"half.ttf", Bytes(real.begin(), real.begin() + long(real.size() / 2))},
        {"head.ttf", Bytes(real.begin(), real.begin() + 200)},
        {"names-only.ttf", qvxtest::simpleFont("Only Names")},
    };
    for (const auto& c : cases) {
        FontEntry e;
        e.name = c.file;
        e.path = dir.write(c.file, c.bytes);
        EXPECT_FALSE(loadFont(e).valid) << c.file;
        // Equal addresses show that a failed load is stored as well, and that later calls return
        // the stored result.
        EXPECT_EQ(&loadFont(e), &loadFont(e)) << "cached";
        LineBitmap line;
        EXPECT_FALSE(rasterizeLine(e, "ABC", 52, line)) << c.file;
    }
    FontEntry whole;
    whole.name = "whole";
    whole.path = dir.write("whole.ttf", real);
    EXPECT_TRUE(loadFont(whole).valid);
    FontEntry gone;
    gone.path = dir.path() + "/vanished.ttf";
    EXPECT_FALSE(loadFont(gone).valid);
    // The file appears only after the first failed load, so a second attempt at reading the disk
    // would succeed. The entry must stay invalid, which is why a test that changes a font needs a
    // path that has not been loaded before.
    dir.write("vanished.ttf", real);
    EXPECT_FALSE(loadFont(gone).valid) << "a failure is remembered";
}

// Table bounds from a font's directory (single-face files).
struct Table {
    // Byte positions count from the start of the file, not from another table, so they index the
    // Bytes directly.
    size_t at = 0, length = 0;
};
// The `found` flag of the directory lookup is not passed on. Callers therefore ask for tags the
// font is known to have, or check the length first as the GPOS patch does.
Table table(const Bytes& f, const char* tag) {
    const TableSpan t = TableDirectory(FontBytes(f.data(), f.size()), 0).find(tag);
    return {size_t(t.at), size_t(t.length)};
}

// A copy of an embedded font, changed by `patch`, loaded from a file.
const LoadedFont& patchedFont(const qvxtest::TempFolder& dir, const char* name, size_t fontIndex,
                              const std::function<void(Bytes&)>& patch) {
    // `name` is both the entry's name and the file's name. As loadFont remembers results, each
    // patch needs a name of its own, or it could get the outcome of an earlier one. The patch
    // edits a copy, so the embedded data stays unchanged, and table checksums are not updated.
    size_t n = 0;
    const EmbeddedFont* fonts = embeddedFonts(n);
    Bytes f(fonts[fontIndex].data, fonts[fontIndex].data + fonts[fontIndex].size);
    patch(f);
    FontEntry e;
    e.name = name;
    e.path = dir.write(name, f);
    return loadFont(e);
}

TEST(LoadFont, HostileOutlinesMapsAndKerningAreCaught) {
    qvxtest::TempFolder dir;
    auto be16 = [](const Bytes& f, size_t at) { return unsigned(f[at] << 8 | f[at + 1]); };
    auto put16 = [](Bytes& f, size_t at, unsigned v) {
        f[at] = uint8_t(v >> 8);
        f[at + 1] = uint8_t(v);
    };
    // Glyph offsets from loca (format from head).
    auto glyphAt = [&](const Bytes& f, unsigned g, size_t& start, size_t& end) {
        const Table head = table(f, "head"), loca = table(f, "loca"), glyf = table(f, "glyf");
        // The field at byte 50 of head selects the loca format. Long offsets are 32-bit byte
        // positions. Short ones are 16-bit and stored halved, so a stored 0x0123 means byte 0x0246
        // of glyf.
        const bool longOffsets = be16(f, head.at + 50) != 0;
        auto off = [&](unsigned i) {
            return longOffsets ? (size_t(be16(f, loca.at + 4 * i)) << 16 | be16(f, loca.at + 4 * i + 2))
                               : size_t(be16(f, loca.at + 2 * i)) * 2;
        };
        // A glyph ends where the next one starts, so equal offsets mean an empty glyph such as a
        // space. Callers test `end > start` before reading, because an empty glyph has no header
        // and the bytes there belong to its neighbour.
        start = glyf.at + off(g);
        end = glyf.at + off(g + 1);
    };
    // The first composite glyph of a font, made to contain itself.
    const LoadedFont& cyclic = patchedFont(dir, "cyclic.ttf", 1, [&](Bytes& f) {
        const unsigned glyphs = be16(f, table(f, "maxp").at + 4);
        for (unsigned g = 0; g < glyphs; ++g) {
            size_t start, end;
            glyphAt(f, g, start, end);
            // A negative contour count marks a composite glyph. After the 10-byte glyph header
            // come two bytes of flags and then the component's glyph index, so writing g at byte
            // 12 makes glyph g its own first part.
            if (end > start && int16_t(be16(f, start)) < 0) {
                put16(f, start + 12, g);
                return;
            }
        }
        // This leaves only the lambda. The test is marked as failed, but patchedFont still writes
        // and loads the unchanged font.
        FAIL() << "no composite glyph to patch";
    });
    EXPECT_FALSE(cyclic.valid) << "a composite that contains itself would recurse forever";
    // A simple glyph whose instructions run past its end.
    const LoadedFont& longInstructions = patchedFont(dir, "instructions.ttf", 1, [&](Bytes& f) {
        size_t start, end;
        // The loop has no upper bound and depends on the embedded font having a simple glyph, one
        // with a positive contour count, after glyph 0.
        for (unsigned g = 1;; ++g) {
            glyphAt(f, g, start, end);
            if (end > start && int16_t(be16(f, start)) > 0) break;
        }
        const unsigned contours = be16(f, start);
        // The instruction length follows the 10-byte header and one 2-byte end point per contour.
        // With two contours it sits at byte 14. The new value claims 65520 bytes of instructions.
        put16(f, start + 10 + 2 * contours, 0xFFF0);
    });
    EXPECT_FALSE(longInstructions.valid);
    // A character map whose search steps point past its arrays.
    const LoadedFont& badMap = patchedFont(dir, "cmap.ttf", 1, [&](Bytes& f) {
        const Table cmap = table(f, "cmap");
        for (unsigned i = 0; i < be16(f, cmap.at + 2); ++i) {
            // The cmap header is 4 bytes, followed by 8-byte records whose last four bytes are the
            // subtable's offset from the start of cmap. For i = 1 the offset is read at cmap.at +
            // 16.
            const size_t sub = cmap.at + (size_t(be16(f, cmap.at + 4 + 8 * i + 4)) << 16 | be16(f, cmap.at + 4 + 8 * i + 6));
            // Only format 4 subtables are changed. Byte 12 holds rangeShift, the last of the
            // binary search values, and it is set to 65534. Several records may share one
            // subtable, and patching it twice does no harm.
            if (be16(f, sub) == 4) put16(f, sub + 12, 0xFFFE);
        }
    });
    EXPECT_FALSE(badMap.valid);
    // Broken kerning switches kerning off and keeps the font.
    const LoadedFont& badKerning = patchedFont(dir, "gpos.ttf", 1, [&](Bytes& f) {
        const Table gpos = table(f, "GPOS");
        ASSERT_GT(gpos.length, 10u);
        // Byte 8 of GPOS is the offset of the lookup list, now 65520. The length assertion above
        // guarantees that the field exists before it is written.
        put16(f, gpos.at + 8, 0xFFF0);
    });
    EXPECT_TRUE(badKerning.valid);
    EXPECT_EQ(badKerning.info.gpos, 0);
    const LoadedFont& untouched = patchedFont(dir, "same.ttf", 1, [](Bytes&) {});
    EXPECT_TRUE(untouched.valid);
    // The unpatched copy has kerning data, which proves that the zero seen for the broken copy
    // comes from the patch and not from the font itself.
    EXPECT_NE(untouched.info.gpos, 0);
}

TEST(LoadFont, ADuplicatedTagIsCheckedWhereTheRasterizerReadsIt) {
    // The first record of the directory renamed to a second, 8-byte "hhea": the rasterizer takes the
    // first of a tag, so the check must refuse it (the real table further on is not the one read).
    TempFolder dir;
    const LoadedFont& twice = patchedFont(dir, "twice.ttf", 1, [](Bytes& f) {
        // Directory records are sorted by tag, so a first tag below "hhea" means the renamed
        // record comes before the real one. Without this the forged record might not be the first
        // match.
        ASSERT_LT(std::string(reinterpret_cast<const char*>(&f[12]), 4), "hhea");
        std::memcpy(&f[12], "hhea", 4);
        // Bytes 12 to 15 of a directory record are its big-endian length, set here to 00 00 00 08.
        // The record's offset is kept and still points at the table it described before.
        f[12 + 12] = f[12 + 13] = f[12 + 14] = 0;
        f[12 + 15] = 8;
    });
    EXPECT_FALSE(twice.valid);
}

TEST(FontFile, ReadsStayInsideTheBytes) {
    const unsigned char b[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    const FontBytes f(b, sizeof b);
    EXPECT_EQ(f.be16(0), 0x1234u);
    EXPECT_EQ(f.be32(2), 0x56789ABCu);
    EXPECT_EQ(f.u8(5), 0xBCu);
    // Past the end, across it, and at offsets that would wrap: 0, never a read.
    EXPECT_EQ(f.be16(5), 0u);
    EXPECT_EQ(f.be32(3), 0u);
    EXPECT_EQ(f.u8(6), 0u);
    // Adding the four bytes to this offset would wrap round to 2, which looks like a position
    // inside the six bytes. The range check has to avoid that sum, and the same goes for has(2,
    // UINT64_MAX), where the sum would be 1.
    EXPECT_EQ(f.be32(UINT64_MAX - 1), 0u);
    // An empty range is allowed at the very end but not one byte beyond it.
    EXPECT_TRUE(f.has(6, 0));
    EXPECT_FALSE(f.has(7, 0));
    EXPECT_FALSE(f.has(2, UINT64_MAX));
    // The two bytes that exist match the start of the tag. The missing ones must count as a
    // mismatch, even though reading them singly gives the zeros the tag asks for.
    EXPECT_FALSE(f.tagIs(4, "\x9A\xBC\0\0"));
    EXPECT_EQ(FontBytes(nullptr, 100).size(), 0u);
}

TEST(FontFile, CollectionHeaderAndDirectory) {
    // A collection of two faces whose second offset lies past the header's bytes.
    const Bytes ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 20};
    uint64_t at = 0;
    EXPECT_EQ(declaredFaces(FontBytes(ttc.data(), ttc.size())), 2u);
    EXPECT_TRUE(faceStart(FontBytes(ttc.data(), ttc.size()), 0, at));
    // The start is reported as declared, although 20 lies beyond this 16-byte file. faceStart only
    // needs the offset field itself to be present, so what is found at that position has to be
    // checked by later reads.
    EXPECT_EQ(at, 20u);
    EXPECT_FALSE(faceStart(FontBytes(ttc.data(), ttc.size()), 1, at));
    EXPECT_FALSE(faceStart(FontBytes(ttc.data(), ttc.size()), 2, at));
    EXPECT_EQ(declaredFaces(FontBytes(ttc.data(), 11)), 0u) << "a header shorter than 12 bytes";
    // A single face: one face at 0; its directory with a tag twice and a record cut short.
    Bytes one = {0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0};
    // Each record is a tag followed by bytes that hold their own index, 4 to 15. The offset field
    // at bytes 8 to 11 therefore reads 0x08090A0B and the length 0x0C0D0E0F, which shows at once
    // if a wrong field is read.
    for (const char* tag : {"cmap", "cmap"})
        for (int i = 0; i < 16; ++i) one.push_back(i < 4 ? uint8_t(tag[i]) : uint8_t(i));
    const FontBytes f(one.data(), one.size());
    EXPECT_EQ(declaredFaces(f), 1u);
    EXPECT_TRUE(faceStart(f, 0, at));
    EXPECT_EQ(at, 0u);
    EXPECT_FALSE(faceStart(f, 1, at));
    const TableDirectory dir(f, 0);
    EXPECT_EQ(dir.count(), 3u);
    EXPECT_FALSE(dir.complete()) << "three records declared, two present";
    const TableSpan first = dir.find("cmap");
    EXPECT_TRUE(first.found);
    EXPECT_EQ(first.at, 0x08090A0Bu);
    EXPECT_EQ(first.length, 0x0C0D0E0Fu);
    EXPECT_FALSE(dir.record(2).found);
    EXPECT_FALSE(dir.find("glyf").found);
}

TEST(Utf8, Decoding) {
    // Malformed input is never dropped or replaced by a marker; it falls back to a shorter form.
    // For F0 9F the two-byte rule gives (0xF0 & 0x1F) << 6 = 0x400, plus 0x9F & 0x3F = 0x1F, so
    // 0x41F. A byte that starts no sequence stands for its own value.
    struct Case {
        std::string in;
        std::vector<uint32_t> out;
    } cases[] = {
        {"Az", {'A', 'z'}},
        {"\xC3\xA9", {0xE9}},
        {"\xE1\xBB\x90", {0x1ED0}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xF0\x9F", {0x41F}},          // a four-byte lead lacking bytes: the two-byte form
        {"\xE2\x82", {0x82}},           // three-byte lead with one byte: two-byte form, (0xE2 << 6) & 0x7C0
        {"\xC3", {0xC3}},               // a lone lead is itself
        {"\x80\xBF", {0x80, 0xBF}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeUtf8(c.in), c.out) << c.in;
}

TEST(PixelFont, LetterAIs42By60) {
    LineBitmap line;
    ASSERT_TRUE(rasterizePixelLine("A", 64, line));
    // At size 64 a block is 6 pixels: a left margin of one block plus a cell of six blocks gives
    // 42, and ten block rows give 60.
    EXPECT_EQ(line.width, 42);
    EXPECT_EQ(line.height, 60);
    // Row 0 of "A" is 0x0E: columns 1..3 of the glyph, blocks of 6 from x = 6, top margin 12.
    EXPECT_EQ(line.pixels[size_t(12) * 42 + 6 + 6], 255);
    EXPECT_EQ(line.pixels[size_t(12) * 42 + 6], 0);
    EXPECT_EQ(line.pixels[size_t(11) * 42 + 12], 0);
    LineBitmap empty;
    ASSERT_TRUE(rasterizePixelLine("", 64, empty));
    // An empty line still succeeds and has a small width, so callers get a bitmap with a real
    // size.
    EXPECT_EQ(empty.width, 8);
}

TEST(PixelFont, Folding) {
    auto same = [](const std::string& a, const std::string& b) {
        LineBitmap x, y;
        rasterizePixelLine(a, 64, x);
        rasterizePixelLine(b, 64, y);
        return x.pixels == y.pixels && x.width == y.width;
    };
    // Accented letters fold to their base letter, controls to '?', and typographic dashes and
    // quotes to their ASCII forms. Some literals are split in two because a hex escape takes every
    // hex digit that follows: "\x8Fb" would be read as one escape instead of a byte and the letter
    // b.
    struct { const char* in; const char* as; } cases[] = {
        {"\xC3\x89", "E"}, {"\xC4\x83", "a"}, {"\xE1\xBB\x90", "O"}, {"\xC3\x9F", "s"}, {"\t", "?"},
        {"\xC2\x85", "?"}, {"\xC2\xB5", "u"}, {"\xE2\x80\x94", "-"}, {"\xE2\x80\x9C", "\""},
        {"\xC8\x99", "s"}, {"\xE1\xBB\x87", "e"},
        // Bidi marks and joiners steer the order and are never drawn.
        {"a\xE2\x80\x8F" "b\xE2\x80\x8D", "ab"}, {"\xE2\x80\xAD" "ab\xE2\x80\xAC", "ab"},
    };
    for (const auto& c : cases) EXPECT_TRUE(same(c.in, c.as)) << c.in << " as " << c.as;
    const uint8_t ring[7] = {0x0C, 0x12, 0x12, 0x0C, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(pixelGlyph(0xB0), ring, 7), 0) << "degree sign draws the ring";
    // This compares addresses, so both code points must share one stored glyph rather than two
    // equal ones.
    EXPECT_EQ(pixelGlyph(0xBA), pixelGlyph(0xB0));
    EXPECT_EQ(pixelGlyph(0x7F), pixelGlyph('?')) << "the ring has no code of its own";
}

// Declared ahead of its definition further down because the next test already needs it.
FontEntry embedded(const char* name);

// A letter the pixel font has no block glyph for (nor a fold) comes from the first fallback font
// that has it, at 92 % of the pixel font's ten block rows, on the baseline under the seventh row.
TEST(PixelFont, LettersItLacksComeFromARealFontAtItsSize) {
    const LoadedFont& fallback = loadFont(embedded(kFallbackFontName));
    ASSERT_TRUE(fallback.valid);
    int a = 0, d = 0, gap = 0;
    stbtt_GetFontVMetrics(&fallback.info, &a, &d, &gap);
    // The descent is negative, so a - d is the font's full height in its own units. Ten block rows
    // of 6 make 60 pixels, and 92 % of that is 55.2.
    const float scale = 60.0f * 0.92f / float(a - d);
    for (uint32_t cp : {0x142u, 0x20ACu}) {  // ł, €
        const int glyph = stbtt_FindGlyphIndex(&fallback.info, int(cp));
        ASSERT_NE(glyph, 0) << cp;
        std::string text;
        // Builds the UTF-8 text by hand for the two- and three-byte ranges only: 0x142 becomes C5
        // 82 and 0x20AC becomes E2 82 AC. A code point above 0xFFFF would need another branch.
        if (cp >= 0x800) text = {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
        else text = {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
        LineBitmap line;
        ASSERT_TRUE(rasterizePixelLine("A" + text, 64, line));
        const GlyphBitmap g = cachedGlyph(fallback, scale, uint32_t(glyph), 0.0f);
        ASSERT_GT(g.width, 0);
        // "A" fills its cell (6 blocks of 6); the letter's pen starts at 6 + 36.
        int left = line.width, top = line.height, bottom = -1;
        // The scan starts at column 42, just past the cell of "A", so the ink box measured belongs
        // to the fallback letter alone.
        for (int y = 0; y < line.height; ++y)
            for (int x = 42; x < line.width; ++x)
                if (line.pixels[size_t(y) * size_t(line.width) + size_t(x)]) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        EXPECT_NEAR(left, 42 + g.x0, 1) << cp;
        // The baseline is row 54: a top margin of 12 plus seven rows of 6. g.y0 is measured from
        // the baseline and is negative for ink above it. One pixel of tolerance covers rounding.
        EXPECT_NEAR(top, 54 + g.y0, 1) << cp;
        // The bitmap has 64 rows, so ink that would reach lower is cut at row 63.
        EXPECT_NEAR(bottom, std::min(63, 54 + g.y0 + g.height - 1), 1) << cp;
        int adv = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(&fallback.info, glyph, &adv, &lsb);
        EXPECT_EQ(line.width, int(std::ceil(42.0f + float(adv) * scale))) << cp;
        EXPECT_EQ(line.height, 64) << "room below the baseline for a real letter";
    }
}

TEST(PixelFont, FoldTableMatchesUnicodeDecompositions) {
    std::ifstream in("/usr/share/unicode/UnicodeData.txt");
    if (!in) GTEST_SKIP() << "Unicode data not installed (Debian package unicode-data)";
    std::map<uint32_t, uint32_t> firstOf;  // canonical decomposition: first code point
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, ';')) f.push_back(field);
        // Field 5 is the decomposition. One that starts with '<' is a compatibility mapping, not a
        // canonical one, and is left out along with characters that have none.
        if (f.size() < 6 || f[5].empty() || f[5][0] == '<') continue;
        firstOf[uint32_t(std::stoul(f[0], nullptr, 16))] = uint32_t(std::stoul(f[5].substr(0, f[5].find(' ')), nullptr, 16));
    }
    std::vector<std::pair<uint32_t, char>> expected;
    for (uint32_t cp = 0; cp < 0x1F00; ++cp) {
        if (!((cp >= 0xC0 && cp <= 0x24F) || (cp >= 0x1EA0 && cp <= 0x1EF9))) continue;
        if (!firstOf.count(cp)) continue;
        // Decompositions nest, so the chain is followed to its end: 0x1ED0 leads to 0xD4, which
        // leads to 'O'. Looking only one step ahead would miss letters with two marks.
        uint32_t c = cp;
        while (firstOf.count(c)) c = firstOf[c];
        if (c < 128 && std::isalpha(int(c))) expected.emplace_back(cp, char(c));
    }
    // These letters have no canonical decomposition, so the data file cannot supply their folds
    // and they are listed by hand.
    for (auto extra : std::vector<std::pair<uint32_t, char>>{{0xC6, 'A'}, {0xE6, 'a'}, {0xD8, 'O'}, {0xF8, 'o'},
                                                             {0xDF, 's'}, {0x110, 'D'}, {0x111, 'd'}})
        expected.push_back(extra);
    // Vectors are compared in order, so this also requires latinFoldTable to be sorted by code
    // point.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected.size(), 341u);
    EXPECT_EQ(latinFoldTable(), expected);
}

TEST(Shrink, A4096WideLineIsHalvedAndCentred) {
    LineBitmap line;
    line.width = 4096;
    line.height = 60;
    line.pixels.assign(size_t(4096) * 60, 200);
    // Halving the width also halves the drawn height, from 60 to 30, while the bitmap keeps its 60
    // rows. The band is centred with (60 - 30) / 2 = 15 empty rows above, so it fills rows 15 to
    // 44. The checks below sit on both sides of each edge.
    shrinkLine(line, 2048);
    ASSERT_EQ(line.width, 2048);
    ASSERT_EQ(line.height, 60);
    EXPECT_EQ(line.pixels[size_t(14) * 2048 + 100], 0) << "above the centred half-height band";
    EXPECT_EQ(line.pixels[size_t(15) * 2048 + 100], 200);
    EXPECT_EQ(line.pixels[size_t(44) * 2048 + 2047], 200);
    EXPECT_EQ(line.pixels[size_t(45) * 2048 + 100], 0);
}

FontEntry embedded(const char* name) {
    for (const auto& e : builtInFonts())
        if (e.name == name) return e;
    // An unknown name gives a default entry instead of an error.
    return FontEntry();
}

TEST(TrueType, FallbackGlyphsAt92PercentOnTheSameBaseline) {
    const FontEntry chosen = embedded("Press Start 2P (Qorvix)");
    const FontEntry fallback = embedded(kFallbackFontName);
    const LoadedFont& cf = loadFont(chosen);
    const LoadedFont& ff = loadFont(fallback);
    ASSERT_TRUE(cf.valid && ff.valid);
    const uint32_t cp = 0x1ED0;  // Ố
    ASSERT_EQ(stbtt_FindGlyphIndex(&cf.info, int(cp)), 0) << "the chosen font must lack it for this test";
    LineBitmap line;
    ASSERT_TRUE(rasterizeLine(chosen, "\xE1\xBB\x90", 52, line));
    int ca, cd, cg, fa, fd, fg;
    stbtt_GetFontVMetrics(&cf.info, &ca, &cd, &cg);
    stbtt_GetFontVMetrics(&ff.info, &fa, &fd, &fg);
    const float scale = 52.0f / float(ca - cd), fscale = 52.0f * 0.92f / float(fa - fd);
    // The line has a margin of 4 pixels on each side. The baseline comes from the chosen font's
    // ascent, not the fallback's, because glyphs of both fonts must stand on one line.
    const int baseline = int(float(ca) * scale) + 4;
    EXPECT_EQ(line.height, int(float(ca - cd) * scale) + 8);
    int x0, y0, x1, y1;
    stbtt_GetGlyphBitmapBoxSubpixel(&ff.info, stbtt_FindGlyphIndex(&ff.info, int(cp)), fscale, fscale, 0, 0, &x0, &y0,
                                    &x1, &y1);
    // The box starts inside out, so a line without ink keeps impossible edges such as bottom = -1
    // and fails the checks below.
    int top = line.height, bottom = -1, left = line.width, right = -1;
    for (int y = 0; y < line.height; ++y)
        for (int x = 0; x < line.width; ++x)
            if (line.pixels[size_t(y) * size_t(line.width) + size_t(x)]) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_NEAR(top, baseline + y0, 1);
    // The box's far edges are exclusive, so the last inked row or column is one less than y1 or
    // x1.
    EXPECT_NEAR(bottom, baseline + y1 - 1, 1);
    EXPECT_NEAR(left, 4 + x0, 1);
    EXPECT_NEAR(right, 4 + x1 - 1, 1);
}

TEST(TrueType, LineGeometryAndLimits) {
    const FontEntry anton = embedded("Anton (Qorvix)");
    LineBitmap line;
    ASSERT_TRUE(rasterizeLine(anton, "ZUNO PELK", 52, line));
    EXPECT_GT(line.width, 100);
    EXPECT_EQ(line.height, 60);
    LineBitmap empty;
    ASSERT_TRUE(rasterizeLine(anton, "", 52, empty));
    EXPECT_EQ(empty.width, 12);
    LineBitmap longLine;
    // Far more text than fits must still succeed, with the bitmap held to kMaxLineWidth. The pixel
    // font has to keep the same limit.
    ASSERT_TRUE(rasterizeLine(anton, std::string(200000, 'W'), 52, longLine));
    EXPECT_LE(longLine.width, kMaxLineWidth);
    LineBitmap longPixel;
    ASSERT_TRUE(rasterizePixelLine(std::string(200000, 'W'), 64, longPixel));
    EXPECT_LE(longPixel.width, kMaxLineWidth);
}

TEST(GlyphCache, EmptiedPastItsCeiling) {
    const LoadedFont& font = loadFont(embedded("Archivo Black (Qorvix)"));
    ASSERT_TRUE(font.valid);
    const float scale = 0.9f;  // glyphs of several hundred texels
    uint32_t cp = 'A';
    size_t before = glyphCacheBytes();
    int guard = 0;
    while (glyphCacheBytes() <= kGlyphCacheCeiling && guard++ < 20000) {
        (void)cachedGlyph(font, scale + float(guard) * 1e-4f, cp, 0.0f);
        before = glyphCacheBytes();
    }
    // The ceiling is tested before an insertion, not after it, so the last glyph may push the
    // total above it. The next new glyph then finds the cache too full.
    ASSERT_GT(before, kGlyphCacheCeiling);
    GlyphBitmap g = cachedGlyph(font, 0.05f, 'B', 0.25f);
    // Only the new glyph is left: one byte per pixel plus a fixed 104 bytes counted per entry. A
    // changed cost per entry has to be changed here as well.
    EXPECT_EQ(glyphCacheBytes(), size_t(g.width) * size_t(g.height) + 104);
}

TEST(GlyphCache, ReleasedWithTheLoadedFontsAndRebuiltOnUse) {
    const FontEntry entry = embedded("Archivo Black (Qorvix)");
    // The bitmap is held by value so it can be compared after the release. The loaded font is
    // fetched again further down instead of keeping a reference across releaseFontCaches.
    const GlyphBitmap first = cachedGlyph(loadFont(entry), 0.1f, 'Q', 0.5f);
    ASSERT_GT(glyphCacheBytes(), 0u);
    releaseFontCaches();
    EXPECT_EQ(glyphCacheBytes(), 0u);
    const LoadedFont& again = loadFont(entry);
    ASSERT_TRUE(again.valid);
    const GlyphBitmap second = cachedGlyph(again, 0.1f, 'Q', 0.5f);
    EXPECT_EQ(second.width, first.width);
    EXPECT_EQ(second.height, first.height);
    EXPECT_EQ(second.pixels, first.pixels);
}

}  // namespace

#if defined(_WIN32)
#include "platform/Platform.h"

#include <windows.h>

namespace {

std::string utf8(const std::wstring& w) {
    // The first call only measures and the second fills the buffer. The explicit length means no
    // terminating NUL is counted, and empty or failed input gives an empty string.
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), &out[0], n, nullptr, nullptr);
    return out;
}

bool writeWide(const std::wstring& path, const unsigned char* data, size_t size) {
    std::FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose comes first in the condition so the file is closed even after a short write. It also
    // flushes, so its failure counts as a failed write.
    return std::fclose(f) == 0 && ok;
}

// A temporary user profile named "…Zoë" with the per-user font folder below it, removed at the end.
struct WideProfile {
    // `root` takes the place of LOCALAPPDATA during the test, and `fonts` is the folder below it
    // where per-user fonts are looked for.
    std::wstring root, fonts;
    WideProfile() {
        // The process ID keeps test programs that run at the same time in separate folders.
        const std::filesystem::path base = std::filesystem::temp_directory_path() /
                                           (L"qvx-" + std::to_wstring(GetCurrentProcessId()) + L"-Zo\u00EB");
        std::filesystem::create_directories(base / L"Microsoft" / L"Windows" / L"Fonts");
        root = base.wstring();
        fonts = (base / L"Microsoft" / L"Windows" / L"Fonts").wstring();
    }
    ~WideProfile() {
        // The error_code form reports failure without throwing, so a file that is still open
        // cannot turn clean-up into an exception from a destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

}  // namespace

// Code page 1252, a per-user font folder below "Zoë", font files named in Latin, Cyrillic and CJK:
// every one is listed by the catalogue under its own name and loads.
TEST(WindowsFonts, WidePathsFromTheEnvironmentToTheOpen) {
    const UINT acp = GetACP();
    std::printf("GetACP() = %u\n", acp);
    ASSERT_EQ(acp, 1252u) << "the test wants the ANSI code page 1252 (LANG/LC_ALL of the Wine process)";
    WideProfile profile;
    size_t n = 0;
    const EmbeddedFont* fonts = embeddedFonts(n);
    // The Cyrillic and CJK names cannot be written in code page 1252, so these files can only be
    // found and opened if the path stays in Unicode all the way.
    const wchar_t* fileNames[] = {L"Plain.ttf", L"\u0428\u0440\u0438\u0444\u0442.ttf", L"\u5B57\u4F53.ttf"};
    std::vector<std::string> expected;
    for (size_t i = 0; i < 3; ++i) {
        const std::wstring path = profile.fonts + L"\\" + fileNames[i];
        ASSERT_TRUE(writeWide(path, fonts[i].data, fonts[i].size));
        // The expected name is read from the same bytes in memory, so the catalogue is compared
        // with the font's own name and not with its file name.
        MemoryByteSource source(fonts[i].data, fonts[i].size);
        const auto faces = readFaceNames(source);
        ASSERT_EQ(faces.size(), 1u);
        expected.push_back(faces[0].name);
    }
    wchar_t saved[4096] = {0};
    const DWORD hadLocal = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, 4096);
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", profile.root.c_str()));
    const std::vector<std::string> folders = platform::fontFolders();
    // The variable is put back before the next assertion can leave the test. Passing null removes
    // it, which is the right state when it was not set before.
    SetEnvironmentVariableW(L"LOCALAPPDATA", hadLocal > 0 && hadLocal < 4096 ? saved : nullptr);
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders.back(), utf8(profile.fonts));

    const std::vector<FontEntry> catalogue = buildCatalogue(folders);
    for (size_t i = 0; i < 3; ++i) {
        const std::string path = utf8(profile.fonts + L"\\" + fileNames[i]);
        // Entries are matched by path because the names are what is being tested.
        const auto it = std::find_if(catalogue.begin(), catalogue.end(), [&](const FontEntry& e) { return e.path == path; });
        ASSERT_NE(it, catalogue.end()) << path;
        EXPECT_EQ(it->name, expected[i]);
        EXPECT_TRUE(loadFont(*it).valid) << path;
        LineBitmap line;
        EXPECT_TRUE(rasterizeLine(*it, "Zo\xC3\xAB", 40, line)) << path;
    }
}

// UTF-8 first; text that is not UTF-8 is read in the ANSI code page and must be valid there; a NUL
// inside gives no path at all.
TEST(WindowsPaths, Utf8FirstThenTheAnsiCodePage) {
    ASSERT_EQ(GetACP(), 1252u);
    // "Zo\xEB" is not valid UTF-8, since EB announces two more bytes that never come, so it is
    // read in the code page. The case with a NUL gives its length of 10 explicitly; otherwise the
    // string would end after "a.ttf" and be an ordinary path.
    const struct {
        std::string text;
        std::wstring wide;
    } cases[] = {
        {"Zo\xC3\xAB", L"Zo\u00EB"},                           // UTF-8
        {"\xD0\xA8\xE5\xAD\x97", L"\u0428\u5B57"},             // UTF-8 outside the code page
        {"Zo\xEB", L"Zo\u00EB"},                               // code page 1252
        {"\x80 5", L"\u20AC 5"},                               // 1252's euro sign
        {std::string("a.ttf\0.png", 10), L""},                 // a NUL inside
        {"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::utf8ToWide(c.text), c.wide) << c.text;
    // A file opened through each reading of its name.
    WideProfile profile;
    const std::wstring file = profile.root + L"\\caf\u00E9.txt";
    const unsigned char text[] = {'o', 'k'};
    ASSERT_TRUE(writeWide(file, text, 2));
    // The whole path in UTF-8, and the whole path in the code page (as a host may send it).
    std::string ansi(size_t(MAX_PATH) * 2, '\0');
    BOOL lossy = FALSE;
    // The buffer is cut to the number of bytes written. `lossy` is set when a character had to be
    // replaced, for example in a temporary folder whose name lies outside the code page, and the
    // resulting path would then name a different file.
    ansi.resize(size_t(WideCharToMultiByte(CP_ACP, 0, file.c_str(), int(file.size()), &ansi[0], int(ansi.size()), nullptr, &lossy)));
    ASSERT_FALSE(lossy);
    for (const std::string& path : {utf8(file), ansi}) {
        std::FILE* f = platform::openForReading(path);
        EXPECT_NE(f, nullptr) << path;
        if (f) std::fclose(f);
    }
}
#endif
