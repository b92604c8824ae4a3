// The CPU side of the text atlas, without GL: keys, widths, pixels and dirty rows.
#include "brand/AtlasRows.h"
#include "brand/TextRaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace brand;

namespace {

FontEntry builtIn(const char* name) {
    for (const auto& e : builtInFonts())
        if (e.name == name) return e;
    return FontEntry();
}

bool rowIsZero(const AtlasRows& rows, int row) {
    const uint8_t* p = rows.rowPixels(row);
    return std::all_of(p, p + size_t(rows.width()) * size_t(rows.rowHeight()), [](uint8_t v) { return v == 0; });
}

TEST(AtlasRows, PixelsWidthsAndDirtyRows) {
    AtlasRows rows;
    rows.resize(256, 64, 4);
    const FontEntry pixel = builtIn(kPixelFontName), anton = builtIn("Anton (Qorvix)");
    for (int r = 0; r < 4; ++r) EXPECT_FALSE(rows.dirty(r));
    // The row holds the line's bitmap at its top left, the rest zero.
    EXPECT_EQ(rows.draw(2, pixel, "A"), 42.0f);
    EXPECT_TRUE(rows.dirty(2));
    EXPECT_FALSE(rows.dirty(1));
    LineBitmap a;
    rasterizePixelLine("A", 64, a);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x) {
            const uint8_t want = (y < a.height && x < a.width) ? a.pixels[size_t(y) * size_t(a.width) + size_t(x)] : 0;
            ASSERT_EQ(rows.rowPixels(2)[size_t(y) * 256 + size_t(x)], want) << x << "," << y;
        }
    EXPECT_TRUE(rowIsZero(rows, 1) && rowIsZero(rows, 3));
    EXPECT_EQ(rows.rowPixels(2), rows.pixels() + size_t(2) * 256 * 64);
    // Uploaded, then the same font and text again: nothing to redraw.
    rows.markUploaded(2);
    EXPECT_EQ(rows.draw(2, pixel, "A"), 42.0f);
    EXPECT_FALSE(rows.dirty(2));
    // Another font, or a text that only looks like the old key, redraws.
    struct Case {
        const FontEntry& font;
        const char* text;
    } redraws[] = {{anton, "A"}, {anton, "AB"}, {anton, ""}, {pixel, ""}, {pixel, "\x1F" "A"}};
    for (const auto& c : redraws) {
        rows.markUploaded(2);
        rows.draw(2, c.font, c.text);
        EXPECT_TRUE(rows.dirty(2)) << c.font.name << " / " << c.text;
    }
    EXPECT_EQ(rows.draw(2, pixel, ""), 0.0f);
    EXPECT_TRUE(rowIsZero(rows, 2)) << "an empty text clears the row";
    // A line wider than the row is shrunk to fit.
    const float wide = rows.draw(0, pixel, "WWWWWWWWWWWW");
    EXPECT_GT(wide, 0.0f);
    EXPECT_LE(wide, 256.0f);
    EXPECT_EQ(rows.rowWidth(0), wide);
    // Rows out of range draw nothing.
    EXPECT_EQ(rows.draw(4, pixel, "X"), 0.0f);
    EXPECT_EQ(rows.draw(-1, pixel, "X"), 0.0f);
    EXPECT_FALSE(rows.dirty(4));
    EXPECT_EQ(rows.rowWidth(-1), 0.0f);
}

// Every letter the rasterizer drew has one span; the spans tile the line; each texel of a row holds
// the place of the letter whose cell holds its column, down the whole row; a line shrunk into the
// row keeps its letters; the levels give a footprint over two letters their mean place. The extents
// table holds each cell's start and end in line heights for the first kLetterSlots letters, the
// cells touching from 0 to the line's end, zero past them.
TEST(AtlasRows, LetterPlacesAndExtentsFromTheRasterizersSpans) {
    const FontEntry pixel = builtIn(kPixelFontName), anton = builtIn("Anton (Qorvix)");
    struct Case {
        const FontEntry& font;
        std::string text;
        size_t letters;
        int width;  // the row's
    } cases[] = {{pixel, "AB C", 4, 512}, {anton, "ZUNO PELK", 9, 2048}, {anton, "\xC3\x89T\xC3\x89", 3, 2048},
                 {anton, std::string(300, 'W'), 300, 2048}, {pixel, std::string(400, 'I'), 400, 2048}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font.name + " / " + std::to_string(c.text.size()));
        LineBitmap line;
        ASSERT_TRUE(c.font.isPixelFont() ? rasterizePixelLine(c.text, 64, line)
                                         : rasterizeLine(c.font, c.text, int(std::trunc(64 * 0.82f)), line));
        if (line.width > c.width) shrinkLine(line, c.width);
        ASSERT_EQ(line.letters.size(), c.letters);
        EXPECT_EQ(line.letters.front().x0, 0);
        EXPECT_EQ(line.letters.back().x1, line.width);
        for (size_t i = 1; i < line.letters.size(); ++i) EXPECT_EQ(line.letters[i].x0, line.letters[i - 1].x1) << i;

        AtlasRows rows;
        rows.resize(c.width, 64, 2);
        const float w = rows.draw(1, c.font, c.text);
        ASSERT_GT(w, 0.0f);
        EXPECT_EQ(rows.letterCount(1), int(c.letters));
        EXPECT_EQ(rows.letterCount(0), 0);
        const uint8_t* places = rows.rowPlaces(1, 0);
        const int n = int(c.letters);
        for (int i = 0; i < n; ++i) {
            const LetterSpan s = line.letters[size_t(i)];
            if (s.x1 <= s.x0) continue;  // a letter shrunk under a texel
            const uint8_t want = uint8_t(std::lround(255.0 * (i + 0.5) / n));
            for (int y : {0, 31, 63}) {
                EXPECT_EQ(places[size_t(y) * size_t(c.width) + size_t(s.x0)], want) << i << " at " << y;
                EXPECT_EQ(places[size_t(y) * size_t(c.width) + size_t(s.x1 - 1)], want) << i << " at " << y;
            }
        }
        // Past the line: the last letter's place (a footprint over the line's end keeps it).
        EXPECT_EQ(places[size_t(c.width - 1)], uint8_t(std::lround(255.0 * (n - 0.5) / n)));
        const float* ext = rows.rowExtents(1);
        const int kept = std::min(n, kLetterSlots);
        for (int i = 0; i < kept; ++i) {
            const LetterSpan s = line.letters[size_t(i)];
            EXPECT_FLOAT_EQ(ext[2 * i], float(s.x0) / 64.0f) << i;
            EXPECT_FLOAT_EQ(ext[2 * i + 1], float(s.x1) / 64.0f) << i;
            EXPECT_LE(ext[2 * i], ext[2 * i + 1]) << i;
        }
        if (kept == n) {
            EXPECT_FLOAT_EQ(ext[2 * n - 1], w / 64.0f) << "the last cell ends where the line does";
        }
        for (int i = kept; i < kLetterSlots; ++i) ASSERT_TRUE(ext[2 * i] == 0.0f && ext[2 * i + 1] == 0.0f) << i;
        EXPECT_TRUE(std::all_of(rows.rowExtents(0), rows.rowExtents(0) + 2 * kLetterSlots, [](float v) { return v == 0.0f; }));
        EXPECT_TRUE(std::all_of(rows.rowPlaces(0, 0), rows.rowPlaces(0, 0) + 64 * c.width, [](uint8_t v) { return v == 0; }));
    }
    // Two letters of the pixel font side by side: a level-2 texel over the cells' seam holds their mean.
    AtlasRows rows;
    rows.resize(128, 64, 1);
    rows.draw(0, pixel, "AB");  // cells [0, 42) and [42, 128): places 64 and 191
    EXPECT_EQ(rows.rowPlaces(0, 2)[10], uint8_t((64 + 64 + 191 + 191 + 2) / 4));
    EXPECT_EQ(rows.rowPlaces(0, 2)[5], 64);
    EXPECT_EQ(rows.rowPlaces(0, 2)[20], 191);
    rows.draw(0, pixel, "");
    EXPECT_EQ(rows.letterCount(0), 0);
    EXPECT_EQ(rows.rowPlaces(0, 0)[0], 0);
    EXPECT_EQ(rows.rowExtents(0)[1], 0.0f) << "an emptied row's extents are cleared";
}

// The alphabet a font's letters flip through: the characters asked for that the font draws itself,
// in order, nothing from a fallback font; drawn as a row like any line (one letter each).
TEST(AtlasRows, AnAlphabetHoldsWhatTheFontHasItself) {
    const FontEntry pixel = builtIn(kPixelFontName), anton = builtIn("Anton (Qorvix)");
    const std::string asked = "ABCXYZ019";
    EXPECT_EQ(fontAlphabet(pixel, asked), asked);
    EXPECT_EQ(fontAlphabet(anton, asked), asked);
    EXPECT_EQ(fontAlphabet(anton, "A\x01" "B"), "AB") << "a control character is no glyph of the font";
    EXPECT_EQ(fontAlphabet(anton, "A\xC3\x89"), "A") << "only ASCII";
    FontEntry gone;
    gone.name = "gone";
    gone.path = "/nonexistent/gone.ttf";
    EXPECT_EQ(fontAlphabet(gone, asked), "") << "a font that cannot be used has none";
    AtlasRows rows;
    rows.resize(2048, 64, 1);
    rows.draw(0, anton, fontAlphabet(anton, asked));
    EXPECT_EQ(rows.letterCount(0), int(asked.size()));
    const float* ext = rows.rowExtents(0);
    for (size_t i = 0; i < asked.size(); ++i) EXPECT_GT(ext[2 * i + 1], ext[2 * i] + 0.1f) << "a glyph's own cell: " << asked[i];
}

TEST(AtlasRows, ForgetRedrawsAndResizeEmpties) {
    AtlasRows rows;
    rows.resize(0, -3, 0);
    EXPECT_EQ(rows.width(), 1);
    EXPECT_EQ(rows.rowHeight(), 1);
    EXPECT_EQ(rows.rows(), 1);
    rows.resize(128, 32, 2);
    const FontEntry pixel = builtIn(kPixelFontName);
    const float w = rows.draw(1, pixel, "HI");
    rows.markUploaded(1);
    rows.forget();
    EXPECT_EQ(rows.rowWidth(1), 0.0f);
    EXPECT_EQ(rows.draw(1, pixel, "HI"), w);
    EXPECT_TRUE(rows.dirty(1)) << "a forgotten row is drawn again";
    rows.resize(128, 32, 2);
    EXPECT_FALSE(rows.dirty(1));
    EXPECT_EQ(rows.rowWidth(1), 0.0f);
    EXPECT_TRUE(rowIsZero(rows, 1));
}

TEST(AtlasRows, EachRowReducesAloneDownToOneTexelHigh) {
    AtlasRows rows;
    rows.resize(256, 64, 3);
    ASSERT_EQ(rows.levels(), 7) << "64, 32, ... 1 texels high";
    EXPECT_EQ(rows.levelWidth(6), 4);
    EXPECT_EQ(rows.levelRowHeight(6), 1);
    const FontEntry pixel = builtIn(kPixelFontName);
    rows.draw(0, pixel, "MW");
    rows.draw(2, pixel, "#");
    for (int l = 1; l < rows.levels(); ++l) {
        const int w = rows.levelWidth(l), h = rows.levelRowHeight(l), sw = rows.levelWidth(l - 1);
        for (int chain = 0; chain < 3; ++chain)
        for (int row = 0; row < 3; ++row) {
            const auto at = [&](int level) {
                return chain == 0 ? rows.rowPixels(row, level)
                                  : (chain == 1 ? rows.rowDistance(row, level) : rows.rowGrown(row, level));
            };
            const uint8_t* src = at(l - 1);
            const uint8_t* dst = at(l);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int sum = src[2 * y * sw + 2 * x] + src[2 * y * sw + 2 * x + 1] + src[(2 * y + 1) * sw + 2 * x] +
                                    src[(2 * y + 1) * sw + 2 * x + 1];
                    ASSERT_EQ(dst[y * w + x], (sum + 2) / 4)
                        << "chain " << chain << " level " << l << " row " << row << " " << x << "," << y;
                }
        }
        EXPECT_EQ(rows.rowPixels(1, l), rows.pixels(l) + size_t(w) * size_t(h));
        EXPECT_EQ(rows.rowDistance(1, l), rows.distance(l) + size_t(w) * size_t(h));
        EXPECT_EQ(rows.rowGrown(1, l), rows.grown(l) + size_t(w) * size_t(h));
    }
    // The middle row stays empty at every level: no level takes in its neighbours.
    const uint8_t* coarse = rows.rowPixels(1, 6);
    EXPECT_TRUE(std::all_of(coarse, coarse + 4, [](uint8_t v) { return v == 0; }));
    EXPECT_GT(rows.rowPixels(0, 6)[0], 0);
    // A redrawn row gets new levels; the others keep theirs.
    const std::vector<uint8_t> before(rows.rowPixels(2, 3), rows.rowPixels(2, 3) + 32 * 8);
    rows.draw(0, pixel, "");
    EXPECT_EQ(rows.rowPixels(0, 6)[0], 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), rows.rowPixels(2, 3)));
    // Row heights that do not halve evenly have only the levels that do.
    rows.resize(64, 24, 1);
    EXPECT_EQ(rows.levels(), 4) << "24, 12, 6, 3";
}

// The distance channel against a brute-force search over every ink texel: the exact distance from
// a texel's centre to the nearest ink square (coverage of one half and more), less the texel's own
// coverage, falling from 255 on the ink to 0 a quarter of the row height away; the widest outline
// covers what lies within an eighth of the row height, antialiased over a texel.
TEST(AtlasRows, DistanceToTheInk) {
    AtlasRows rows;
    rows.resize(160, 64, 3);
    ASSERT_FLOAT_EQ(rows.reach(), 16.0f);
    ASSERT_FLOAT_EQ(rows.widest(), 8.0f);
    struct Case {
        const char* font;
        const char* text;
    } cases[] = {{kPixelFontName, "A#"}, {"Anton (Qorvix)", "Rg"}};
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(cases[row].font);
        ASSERT_GT(rows.draw(row, builtIn(cases[row].font), cases[row].text), 0.0f);
        const uint8_t* cov = rows.rowPixels(row);
        const uint8_t* dist = rows.rowDistance(row, 0);
        std::vector<std::pair<int, int>> ink;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 160; ++x)
                if (cov[y * 160 + x] >= 128) ink.emplace_back(x, y);
        ASSERT_GT(ink.size(), 100u);
        int ring = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 160; ++x) {
                float d = 1e9f;
                for (const auto& [ix, iy] : ink) {
                    const float gx = std::max(0.0f, std::abs(float(x - ix)) - 0.5f),
                                gy = std::max(0.0f, std::abs(float(y - iy)) - 0.5f);
                    d = std::min(d, std::sqrt(gx * gx + gy * gy));
                }
                const uint8_t c = cov[y * 160 + x];
                const float edge = std::max(0.0f, d - c / 255.0f);
                const float want = c >= 128 ? 255.0f : 255.0f * std::max(0.0f, 1.0f - edge / 16.0f);
                ASSERT_NEAR(dist[y * 160 + x], want, 0.51f) << x << "," << y;
                const float grown = c >= 128 ? 255.0f : 255.0f * std::clamp(8.5f - edge, 0.0f, 1.0f);
                ASSERT_NEAR(rows.rowGrown(row, 0)[y * 160 + x], grown, 0.51f) << x << "," << y;
                ring += c < 128 && dist[y * 160 + x] > 0;
            }
        EXPECT_GT(ring, 1000) << "the distance reaches well beyond the ink";
    }
    EXPECT_TRUE(std::all_of(rows.rowDistance(2, 0), rows.rowDistance(2, 0) + 160 * 64, [](uint8_t v) { return v == 0; }))
        << "an empty row is far from any ink";
}

// The distance and widest-outline channels of the linear-time transform against the search it
// replaced (every texel searched each column within reach + 1 texels, with the same arithmetic):
// the same bytes on real rows, the pixel font and built-in and installed fonts, rows 16 to 128 texels
// high, lines with dense ink, isolated dots, a line wider than the row (shrunk) and an empty one.
void searchDistance(const uint8_t* cov, int w, int h, std::vector<uint8_t>& out, std::vector<uint8_t>& grown) {
    const float reach = float(h) * 0.25f, widest = float(h) * 0.125f;
    const int span = int(std::ceil(reach)) + 1;
    const float far = float(4 * span * span);
    auto ink = [&](int x, int y) { return cov[size_t(y) * size_t(w) + size_t(x)] >= 128; };
    auto gapSq = [](int steps) {
        const float g = std::max(0.0f, float(steps) - 0.5f);
        return g * g;
    };
    std::vector<float> columnSq(size_t(w) * size_t(h));
    for (int x = 0; x < w; ++x) {
        int last = -(1 << 20);
        for (int y = 0; y < h; ++y) {
            if (ink(x, y)) last = y;
            columnSq[size_t(y) * size_t(w) + size_t(x)] = y - last <= span ? gapSq(y - last) : far;
        }
        last = 1 << 20;
        for (int y = h - 1; y >= 0; --y) {
            if (ink(x, y)) last = y;
            float& sq = columnSq[size_t(y) * size_t(w) + size_t(x)];
            if (last - y <= span) sq = std::min(sq, gapSq(last - y));
        }
    }
    out.assign(size_t(w) * size_t(h), 0);
    grown.assign(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (cov[i] >= 128) {
                out[i] = grown[i] = 255;
                continue;
            }
            float best = columnSq[i];
            for (int s = std::max(0, x - span); s <= std::min(w - 1, x + span); ++s)
                best = std::min(best, gapSq(std::abs(s - x)) + columnSq[size_t(y) * size_t(w) + size_t(s)]);
            const float d = std::max(0.0f, std::sqrt(best) - float(cov[i]) / 255.0f);
            out[i] = uint8_t(std::lround(255.0f * std::max(0.0f, 1.0f - d / reach)));
            grown[i] = uint8_t(std::lround(255.0f * std::clamp(widest - d + 0.5f, 0.0f, 1.0f)));
        }
}

TEST(AtlasRows, TheTransformGivesTheSearchsBytes) {
    std::vector<FontEntry> fonts = {builtIn(kPixelFontName), builtIn("Anton (Qorvix)")};
    for (const auto& e : fontCatalogue())
        if (e.isInstalled() && fonts.size() < 4) fonts.push_back(e);
    const char* texts[] = {"ZUNO PELK 0123 {}", ". , ' : ; i l", "WWWWWWWWWWWWWWWWWWWWWWWWWWWW", "", "\xC3\xA9t\xC3\xA9 #@%&"};
    int compared = 0;
    for (int height : {16, 24, 64, 128}) {
        AtlasRows rows;
        rows.resize(640, height, 1);
        for (const FontEntry& font : fonts)
            for (const char* text : texts) {
                SCOPED_TRACE(font.name + " / " + text + " / " + std::to_string(height));
                rows.draw(0, font, text);
                std::vector<uint8_t> out, grown;
                searchDistance(rows.rowPixels(0), 640, height, out, grown);
                ASSERT_TRUE(std::equal(out.begin(), out.end(), rows.rowDistance(0, 0)));
                ASSERT_TRUE(std::equal(grown.begin(), grown.end(), rows.rowGrown(0, 0)));
                compared += std::count_if(out.begin(), out.end(), [](uint8_t v) { return v > 0 && v < 255; }) > 0;
            }
    }
    EXPECT_GE(compared, 4 * 2 * 4) << "rows with a distance ring to compare";
    const bool installed = std::any_of(fontCatalogue().begin(), fontCatalogue().end(), [](const FontEntry& e) { return e.isInstalled(); });
    EXPECT_EQ(fonts.size() >= 3, installed) << "the installed fonts, where the machine has any";
}

}  // namespace
