// The CPU side of the text atlas, without GL: keys, widths, pixels and dirty rows.
#include "brand/AtlasRows.h"
#include "brand/TextRaster.h"

#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
