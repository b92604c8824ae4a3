// Lines shaped and ordered: glyphs against HarfBuzz's own command-line shaper, the bidi order of
// mixed lines, explicit marks, fallback fonts for what the chosen font lacks (no GL).
#include "brand/FontCatalogue.h"
#include "brand/FontFallback.h"
#include "brand/TextRaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

using namespace brand;

namespace {

const FontEntry* installed(const std::string& name) {
    for (const auto& e : fontCatalogue())
        if (e.name == name && e.isInstalled()) return &e;
    return nullptr;
}

FontEntry builtIn(const char* name) {
    for (const auto& e : builtInFonts())
        if (e.name == name) return e;
    return FontEntry();
}

struct RefGlyph {
    uint32_t glyph, cluster;
    int dx, dy, advance;
};

#if !defined(_WIN32)
// hb-shape's glyphs for a text in a font file, in font units ("[gid=cluster@dx,dy+advance|...]").
bool hbShape(const std::string& path, const std::string& text, std::vector<RefGlyph>& out) {
    const std::string cmd = "hb-shape --no-glyph-names '" + path + "' '" + text + "' 2>/dev/null";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    std::string line;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) line += buf;
    if (pclose(p) != 0 || line.empty()) return false;
    static const std::regex item(R"((\d+)=(\d+)(?:@(-?\d+),(-?\d+))?\+(-?\d+))");
    out.clear();
    for (std::sregex_iterator it(line.begin(), line.end(), item), end; it != end; ++it) {
        const std::smatch& m = *it;
        out.push_back({uint32_t(std::stoul(m[1])), uint32_t(std::stoul(m[2])), m[3].matched ? std::stoi(m[3]) : 0,
                       m[4].matched ? std::stoi(m[4]) : 0, std::stoi(m[5])});
    }
    return !out.empty();
}
#endif

std::vector<uint32_t> clusters(const LineLayout& l) {
    std::vector<uint32_t> out;
    for (const auto& g : l.glyphs) out.push_back(g.cluster);
    return out;
}

#if !defined(_WIN32)
TEST(Shaping, DevanagariGivesTheReferenceShapersGlyphsAndAdvances) {
    const FontEntry* font = installed("Noto Sans Devanagari");
    if (!font) GTEST_SKIP() << "Noto Sans Devanagari not installed (Debian package fonts-noto-core)";
    const std::string text = "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87";  // नमस्ते
    std::vector<RefGlyph> ref;
    if (!hbShape(font->path, text, ref)) GTEST_SKIP() << "hb-shape not installed (Debian package libharfbuzz-bin)";
    LineLayout line;
    ASSERT_TRUE(layoutLine(*font, text, 52, line));
    ASSERT_EQ(line.glyphs.size(), ref.size()) << "a conjunct and a vowel sign: fewer glyphs than characters";
    const float scale = line.faces[0].scale;
    for (size_t i = 0; i < ref.size(); ++i) {
        const PlacedGlyph& g = line.glyphs[i];
        EXPECT_EQ(g.face, 0) << i;
        EXPECT_EQ(g.glyph, ref[i].glyph) << i;
        EXPECT_EQ(g.cluster, ref[i].cluster) << i;
        EXPECT_EQ(std::lround(g.advance / scale), ref[i].advance) << i;
        EXPECT_EQ(std::lround(g.dx / scale), ref[i].dx) << i;
        EXPECT_EQ(std::lround(-g.dy / scale), ref[i].dy) << i;
    }
}

// Anton has no Arabic: the letters come, joined, from the first fallback font that has them, as
// that font alone shapes them; only the blank (which Anton has) stays Anton's.
TEST(Shaping, ArabicInAFontWithoutItComesJoinedFromAFallbackFont) {
    const FontEntry anton = builtIn("Anton (Qorvix)");
    const LoadedFont& chosen = loadFont(anton);
    ASSERT_TRUE(chosen.valid);
    const std::string text = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD8\xB9\xD9\x84\xD9\x8A\xD9\x83\xD9\x85";  // سلام عليكم
    ASSERT_EQ(stbtt_FindGlyphIndex(&chosen.info, 0x0633), 0);
    const LoadedFont* fallback = fallbackFont(0x0633, &chosen);
    if (!fallback) GTEST_SKIP() << "no installed font has Arabic (Debian package fonts-dejavu-core)";
    const FontEntry* source = nullptr;
    for (const auto& e : fontCatalogue())
        if (e.isInstalled() && &loadFont(e) == fallback) source = &e;
    ASSERT_NE(source, nullptr);
    std::vector<RefGlyph> ref;
    if (!hbShape(source->path, text, ref)) GTEST_SKIP() << "hb-shape not installed (Debian package libharfbuzz-bin)";

    LineLayout line;
    ASSERT_TRUE(layoutLine(anton, text, 52, line));
    ASSERT_EQ(line.faces.size(), 2u);
    EXPECT_EQ(line.faces[1].font, fallback);
    ASSERT_EQ(line.glyphs.size(), ref.size());
    for (size_t i = 0; i < ref.size(); ++i) {
        const PlacedGlyph& g = line.glyphs[i];
        EXPECT_EQ(g.cluster, ref[i].cluster) << i;
        if (g.cluster == 4) {
            EXPECT_EQ(g.face, 0) << "the blank is Anton's";
            continue;
        }
        EXPECT_EQ(g.face, 1) << i;
        EXPECT_EQ(g.glyph, ref[i].glyph) << i;
        EXPECT_NE(g.glyph, 0u) << "no box";
        EXPECT_EQ(std::lround(g.advance / line.faces[1].scale), ref[i].advance) << i;
    }
    LineBitmap bitmap;
    ASSERT_TRUE(rasterizeLine(anton, text, 52, bitmap));
    // Ink across the line's whole width: every letter drawn.
    int inkColumns = 0;
    for (int x = 0; x < bitmap.width; ++x)
        for (int y = 0; y < bitmap.height; ++y)
            if (bitmap.pixels[size_t(y) * size_t(bitmap.width) + size_t(x)] > 128) {
                ++inkColumns;
                break;
            }
    EXPECT_GT(inkColumns, bitmap.width / 2);
}
#endif

// The glyphs' order on the line (left to right) as the characters they stand for: the paragraph's
// direction from its first strong character, numbers and neutrals resolved by the algorithm,
// explicit marks and overrides honoured and never drawn.
TEST(Bidi, VisualOrderOfMixedLinesAndExplicitMarks) {
    const FontEntry* dejavu = installed("DejaVu Sans");
    if (!dejavu) GTEST_SKIP() << "DejaVu Sans not installed (Debian package fonts-dejavu-core)";
    const std::string shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // שלום
    const std::string lro = "\xE2\x80\xAD", rlo = "\xE2\x80\xAE", pdf = "\xE2\x80\xAC", rlm = "\xE2\x80\x8F";
    struct Case {
        std::string text;
        std::vector<uint32_t> order;
    } cases[] = {
        {"abc", {0, 1, 2}},
        {shalom, {3, 2, 1, 0}},
        {shalom + " 123", {5, 6, 7, 4, 3, 2, 1, 0}},                        // right to left, the number left to right
        // Left to right; the number after the word takes the word's side, the blank between them too.
        {"DJ " + shalom + " 2024", {0, 1, 2, 8, 9, 10, 11, 7, 6, 5, 4, 3}},
        {rlo + "abc" + pdf, {3, 2, 1}},                                     // overridden, marks not drawn
        {lro + shalom + pdf, {1, 2, 3, 4}},
        {"a" + rlm + "b", {0, 2}},
        {rlm + "1 2", {3, 2, 1}},  // a mark alone sets the paragraph right to left
    };
    for (const auto& c : cases) {
        LineLayout line;
        ASSERT_TRUE(layoutLine(*dejavu, c.text, 52, line));
        EXPECT_EQ(clusters(line), c.order) << c.text;
    }
    // A bracket read right to left is drawn mirrored.
    LineLayout rtl, open;
    ASSERT_TRUE(layoutLine(*dejavu, "(" + shalom + ")", 52, rtl));
    ASSERT_TRUE(layoutLine(*dejavu, "(", 52, open));
    ASSERT_EQ(rtl.glyphs.size(), 6u);
    EXPECT_EQ(rtl.glyphs[0].cluster, 5u);
    EXPECT_EQ(rtl.glyphs[0].glyph, open.glyphs[0].glyph) << "the closing bracket, on the left, opens";
}

// The pixel font's own letters in bidi order too, mirrored where they read right to left.
TEST(Bidi, PixelFontLettersInVisualOrder) {
    auto same = [](const std::string& a, const std::string& b) {
        LineBitmap x, y;
        rasterizePixelLine(a, 64, x);
        rasterizePixelLine(b, 64, y);
        return x.width == y.width && x.pixels == y.pixels;
    };
    EXPECT_TRUE(same("\xE2\x80\xAE(ab)\xE2\x80\xAC", "(ba)"));
    EXPECT_TRUE(same("ab\xE2\x80\xAE" "cd\xE2\x80\xAC", "abdc"));
    EXPECT_FALSE(same("\xE2\x80\xAE" "ab\xE2\x80\xAC", "ab"));
}

// Built-in fonts first, the one that always served as fallback leading; installed broad-coverage
// families before script families, a style after its regular face, the rest by name.
TEST(Fallback, OrderOfTheFonts) {
    std::vector<FontEntry> catalogue = builtInFonts();
    for (const char* name : {"Abyssinica", "Arial", "DejaVu Sans", "DejaVu Sans Bold", "DejaVu Sans Mono",
                             "Noto Sans", "Noto Sans Arabic", "Noto Sans Arabic Bold", "Noto Sans Hebrew", "Zapf"}) {
        FontEntry e;
        e.name = name;
        e.path = std::string("/fonts/") + name;
        catalogue.push_back(e);
    }
    const std::vector<std::string> expected = {
        "Be Vietnam Pro Black (Qorvix)", "Anton (Qorvix)", "Oswald (Qorvix)", "Bebas Neue (Qorvix)",
        "Archivo Black (Qorvix)", "Share Tech Mono (Qorvix)", "VT323 (Qorvix)", "Press Start 2P (Qorvix)",
        "Noto Sans", "DejaVu Sans", "Arial", "Noto Sans Arabic", "Noto Sans Hebrew", "Noto Sans Arabic Bold",
        "DejaVu Sans Mono", "DejaVu Sans Bold", "Abyssinica", "Zapf"};
    EXPECT_EQ(fallbackOrder(catalogue), expected);
}

// A character no font has: the chosen font's own missing glyph (glyph 0), with its advance.
TEST(Fallback, ABoxOnlyWhereNoFontHasTheCharacter) {
    const FontEntry anton = builtIn("Anton (Qorvix)");
    const std::string text = "A\xF3\xB0\x80\x80";  // a private-use code point no font maps
    LineLayout line;
    ASSERT_TRUE(layoutLine(anton, text, 52, line));
    ASSERT_EQ(line.glyphs.size(), 2u);
    EXPECT_EQ(line.glyphs[1].face, 0);
    EXPECT_EQ(line.glyphs[1].glyph, 0u);
    EXPECT_GT(line.glyphs[1].advance, 0.0f);
}

}  // namespace
