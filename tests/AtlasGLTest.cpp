// The text atlas on real GL: layout, redraws only on key changes, re-creation.
#include "brand/BrandAtlas.h"
#include "brand/AtlasRows.h"
#include "brand/TextRaster.h"
#include "tests/support/FontFixtures.h"
#include "tests/support/GLTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace brand;

namespace {

// Fixture that owns one atlas per test and reads its texture back through a temporary framebuffer,
// so the tests compare what GL really stores rather than the CPU copy.
class Atlas : public qvxtest::GLFixture {
protected:
    // gtest calls this before the fixture is destroyed, so the GL objects are given up before any
    // member or base destructor runs.
    void TearDown() override { atlas.release(); }

    // Texel rows [row*64, row*64+64) of the atlas, top (first uploaded) row first; at a level, the
    // row's (2048 >> level) x (64 >> level) texels there; coverage (GL_RED), distance (GL_GREEN) or
    // widest outline (GL_BLUE).
    std::vector<uint8_t> readRow(int row, int level = 0, GLenum channel = GL_RED) {
        // Both sizes halve per level: level 2 is 512 x 16, so row 5 starts there at y = 80. Level
        // 6 is 32 x 1, the last one with any height.
        const int w = 2048 >> level, h = 64 >> level;
        std::vector<uint8_t> px(size_t(w) * size_t(h));
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, atlas.texture(), level);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Framebuffer y = 0 is the texture's first uploaded line, so the result needs no flip to
        // match a top-down bitmap. The bytes are packed tightly, w per line.
        glReadPixels(0, row * h, w, h, channel, GL_UNSIGNED_BYTE, px.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        return px;
    }
    static FontEntry font(const char* name) {
        for (const auto& e : builtInFonts())
            if (e.name == name) return e;
        // An unknown name gives a default entry without failing here; the test notices only
        // through what it draws.
        return FontEntry();
    }
    BrandAtlas atlas;
};

// Draws one glyph into row 2 and compares it texel by texel with the rasterizer's own bitmap.
TEST_F(Atlas, RowLayoutMatchesTheBitmap) {
    atlas.ensure(2048, 64, 16);
    ASSERT_NE(atlas.texture(), 0u);
    EXPECT_EQ(atlas.renderRow(2, font(kPixelFontName), "A"), 42.0f);
    LineBitmap a;
    rasterizePixelLine("A", 64, a);
    std::vector<uint8_t> row = readRow(2);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // 42 is the bitmap's stride, the same number as the width returned above. Columns 42
            // to 63 and the lines below the bitmap must be zero.
            const uint8_t want = (y < a.height && x < a.width) ? a.pixels[size_t(y) * 42 + size_t(x)] : 0;
            ASSERT_EQ(row[size_t(y) * 2048 + size_t(x)], want) << x << "," << y;
        }
    // The row above was never drawn, so it shows both that the texture starts cleared and that the
    // upload stayed inside row 2.
    for (uint8_t v : readRow(1)) ASSERT_EQ(v, 0);
    const float w = atlas.renderRow(3, font("Anton (Qorvix)"), "ZUNO PELK");
    EXPECT_GT(w, 100.0f);
    EXPECT_LT(w, 2048.0f);
}

// The upload counter stands in for redraws. The key is font and text together: the repeat leaves
// it at 1, the other font makes it 2, the changed last letter 3.
TEST_F(Atlas, RedrawsOnlyWhenTheKeyChanges) {
    atlas.ensure(2048, 64, 16);
    const FontEntry pixel = font(kPixelFontName), anton = font("Anton (Qorvix)");
    atlas.renderRow(0, pixel, "HELLO");
    EXPECT_EQ(atlas.uploads(), 1);
    atlas.renderRow(0, pixel, "HELLO");
    EXPECT_EQ(atlas.uploads(), 1);
    atlas.renderRow(0, anton, "HELLO");
    EXPECT_EQ(atlas.uploads(), 2);
    atlas.renderRow(0, anton, "HELLP");
    EXPECT_EQ(atlas.uploads(), 3);
    // Emptying a row is a change like any other: it costs the fourth upload, which is needed to
    // wipe the old text from the texture.
    EXPECT_EQ(atlas.renderRow(0, anton, ""), 0.0f);
    for (uint8_t v : readRow(0)) ASSERT_EQ(v, 0);
    // Valid rows are 0 to 15. Both calls outside that range return 0 and must not upload, so the
    // counter stays at 4.
    EXPECT_EQ(atlas.renderRow(16, anton, "X"), 0.0f);
    EXPECT_EQ(atlas.renderRow(-1, anton, "X"), 0.0f);
    EXPECT_EQ(atlas.uploads(), 4);
}

TEST_F(Atlas, EveryLevelOfAChangedRowIsUploadedAndNoOther) {
    atlas.ensure(2048, 64, 16);
    // 64 halves to 1 in six steps, which makes seven levels, numbered 0 to 6. The maximum level
    // must be 6, or the texture would be incomplete under a mipmapping filter.
    ASSERT_EQ(atlas.levels(), 7);
    GLint maxLevel = 0, minFilter = 0;
    glBindTexture(GL_TEXTURE_2D, atlas.texture());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(maxLevel, 6);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    const FontEntry anton = font("Anton (Qorvix)");
    atlas.renderRow(4, anton, "WIDE LINE");
    atlas.renderRow(5, font(kPixelFontName), "#####");
    // A second, CPU-only atlas of the same size draws the same line and serves as the reference
    // for all three channels at each level.
    AtlasRows cpu;
    cpu.resize(2048, 64, 16);
    cpu.draw(4, anton, "WIDE LINE");
    for (int l = 0; l < 7; ++l) {
        const std::vector<uint8_t> got = readRow(4, l);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), cpu.rowPixels(4, l))) << "level " << l;
        const std::vector<uint8_t> distance = readRow(4, l, GL_GREEN);
        ASSERT_TRUE(std::equal(distance.begin(), distance.end(), cpu.rowDistance(4, l))) << "distance, level " << l;
        const std::vector<uint8_t> grown = readRow(4, l, GL_BLUE);
        ASSERT_TRUE(std::equal(grown.begin(), grown.end(), cpu.rowGrown(4, l))) << "widest outline, level " << l;
        // Row 3 touches the drawn row 4 but was never drawn itself. Any value above 0 would mean
        // that a level had mixed neighbouring rows.
        for (GLenum channel : {GL_RED, GL_GREEN, GL_BLUE})
            for (uint8_t v : readRow(3, l, channel)) ASSERT_EQ(v, 0) << "level " << l;
    }
    // Row 4 changes: row 5 keeps its levels, row 4 gets all new ones.
    const std::vector<uint8_t> five = readRow(5, 2);
    // Clearing row 4 must reach all its levels. A stale coarse level would still show the old text
    // when the row is drawn small.
    atlas.renderRow(4, anton, "");
    EXPECT_EQ(readRow(5, 2), five);
    for (int l = 0; l < 7; ++l)
        for (GLenum channel : {GL_RED, GL_GREEN, GL_BLUE})
            for (uint8_t v : readRow(4, l, channel)) ASSERT_EQ(v, 0) << "level " << l;
}

TEST_F(Atlas, AnInvalidFontGivesAnEmptyRow) {
    qvxtest::TempFolder dir;
    FontEntry broken;
    broken.name = "Broken";
    broken.path = dir.write("broken.ttf", qvxtest::simpleFont("Broken"));
    atlas.ensure(2048, 64, 16);
    // Valid text goes in first, so the zeros checked below prove that the failed font cleared the
    // row instead of leaving the old line.
    atlas.renderRow(5, font(kPixelFontName), "TEXT");
    EXPECT_EQ(atlas.renderRow(5, broken, "TEXT"), 0.0f);
    for (uint8_t v : readRow(5)) ASSERT_EQ(v, 0);
}

// The atlas works inside a host's GL state, so drawing must leave the caller's texture binding and
// unpack alignment as they were.
TEST_F(Atlas, KeepsTheCallersBindingAndIsRecreatedAfterRelease) {
    GLuint other = 0;
    glGenTextures(1, &other);
    glBindTexture(GL_TEXTURE_2D, other);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    atlas.ensure(2048, 64, 16);
    atlas.renderRow(0, font(kPixelFontName), "A");
    GLint binding = 0, alignment = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(GLuint(binding), other);
    EXPECT_EQ(alignment, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &other);

    // The counter survives release, so the redraw is checked as one more than before. The same
    // font and text must be uploaded again because the new texture does not hold the old pixels.
    const int uploads = atlas.uploads();
    atlas.release();
    EXPECT_EQ(atlas.texture(), 0u);
    atlas.ensure(2048, 64, 16);
    ASSERT_NE(atlas.texture(), 0u);
    EXPECT_EQ(atlas.renderRow(0, font(kPixelFontName), "A"), 42.0f);
    EXPECT_EQ(atlas.uploads(), uploads + 1) << "the row is drawn again into the new texture";
    // Texel 12, 12 lies in the ink of the "A", so full coverage there shows that the pixels
    // arrived, not just the width.
    EXPECT_EQ(readRow(0)[size_t(12) * 2048 + 12], 255);
}

// The returned width is what the row really holds, not the line's natural width, so it never
// exceeds the 2048 texels available.
TEST_F(Atlas, OverWideLinesFillTheRowWidth) {
    atlas.ensure(2048, 64, 16);
    const float w = atlas.renderRow(1, font(kPixelFontName), std::string(120, 'M'));  // 4326 texels wide
    EXPECT_EQ(w, 2048.0f);
}

}  // namespace
