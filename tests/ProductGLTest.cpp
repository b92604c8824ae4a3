// The product on real GL: the brand kit in shaders, the logo's sharing and re-checks, the
// branding layer's per-frame state, and the Trevane floor.
#include "brand/AtlasRows.h"
#include "brand/RowWorker.h"
#include "brand/Brand.h"
#include "brand/BrandText.h"
#include "brand/TextFeed.h"
#include "effects/trevane/Trevane.h"
#include "tests/support/EffectRig.h"
#include "tests/support/FontFixtures.h"
#include "tests/support/Images.h"
#include "tools/DemoClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using qvxtest::EffectRig;

namespace {

// `time` follows the host in these tests, and they look at the text on the frame that asks for it:
// changed rows are drawn at once (the row worker's frames: tests/RowWorkerTest.cpp).
const bool kDemoClock = [] {
    qvxtest::setEnv("FX_DEMO_CLOCK", "1");
    brand::setRowWaitForTests(true);
    return true;
}();

// These tests look at the logo and a text file's lines on the frame that asks for them: the logo
// step waits for the look and the decode, the text file's for the look (tests/LogoGLTest.cpp and
// tests/TextFeedTest.cpp cover the frames a host sees while they run).
class GL : public qvxtest::GLFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(kDemoClock);
        qvxtest::GLFixture::SetUp();
        brand::setLogoWaitForTests(true);
        brand::setTextFileWaitForTests(true);
    }
    void TearDown() override {
        brand::setLogoWaitForTests(false);
        brand::setTextFileWaitForTests(false);
    }
};

std::string writePng(const qvxtest::TempFolder& dir, const std::string& name, int w, int h, uint8_t r, uint8_t g,
                     uint8_t b, uint8_t a) {
    const std::string path = dir.path() + "/" + name;
    qvxtest::writeSolidPng(path, w, h, r, g, b, a);
    return path;
}

// The position of a font in the "Font" list (-1 for none).
float catalogueIndex(const std::string& name) {
    const auto& cat = brand::fontCatalogue();
    for (size_t i = 0; i < cat.size(); ++i)
        if (cat[i].name == name) return float(i);
    return -1.0f;
}

// A branded effect whose main is a probe expression.
class BrandProbe : public Branded<FXBase> {
public:
    explicit BrandProbe(const std::string& body) {
        setupBranding("Text", "A", true, 1, 0);
        setupEffect(("void main() {\n" + body + "\n}\n").c_str(), {});
    }
};

struct Probe {
    const char* name;
    const char* body;
    const char* text;
    int logoHeight;  // 0: no logo file
    int logoAspect;
    float place, opacity, size;
    int r, g, b, a;
};

class BrandKit : public GL, public ::testing::WithParamInterface<Probe> {};

TEST_P(BrandKit, MatchesTheDefinition) {
    const Probe& p = GetParam();
    qvxtest::TempFolder dir;
    BrandProbe e(p.body);
    EffectRig rig(e, 64, 36);
    ASSERT_TRUE(rig.init());
    rig.setInputColour(64, 36, 0, 0, 0, 0);
    e.GetParamText("Text")->text = p.text;
    if (p.logoHeight > 0)
        e.GetParamText("Logo")->text = writePng(dir, "logo.png", p.logoHeight * p.logoAspect, p.logoHeight, 200, 100, 50, 255);
    rig.setParam("Logo_Place", p.place);
    rig.setParam("Logo_Opacity", p.opacity);
    rig.setParam("Logo_Size", p.size);
    rig.setParam("Inertia", 0.0f);
    rig.setParam("Edge_Smooth", 0.0f);
    ASSERT_EQ(rig.frame(), FF_SUCCESS);
    auto px = rig.outputPixel(32, 18);
    EXPECT_NEAR(px[0], p.r, 2) << px[0] << "," << px[1] << "," << px[2] << "," << px[3];
    EXPECT_NEAR(px[1], p.g, 2);
    EXPECT_NEAR(px[2], p.b, 2);
    EXPECT_NEAR(px[3], p.a, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Brand, BrandKit,
    ::testing::Values(
        Probe{"brandW", "fragColor = vec4(brandW(0), brandW(1), brandW(-1), 1.0);", "A", 0, 10, 1, 1, 1, 167, 0, 0, 255},
        Probe{"brandW_two_lines", "fragColor = vec4(brandW(0) / 2.0, brandW(1) / 2.0, float(brandLines) / 4.0, 1.0);", "A|AA", 0, 10, 1, 1, 1, 84, 155, 128, 255},
        Probe{"brandInk_inside", "fragColor = vec4(brandInk(0, vec2(20.5 / 64.0, 1.0 - 14.5 / 64.0)), 0.0, 0.0, 1.0);", "A", 0, 10, 1, 1, 1, 255, 0, 0, 255},
        Probe{"brandInk_outside", "fragColor = vec4(brandInk(0, vec2(-0.01, 0.5)) + brandInk(0, vec2(0.3, 1.01)) + brandInk(0, vec2(0.66, 0.5)) + brandInk(1, vec2(0.3, 0.5)), 0.0, 0.0, 1.0);", "A", 0, 10, 1, 1, 1, 0, 0, 0, 255},
        Probe{"coarse_levels_keep_to_their_row", "fragColor = vec4(brandInkLod(1, vec2(0.3, 0.02), 6.0) + brandInkLod(1, vec2(0.3, 0.98), 5.5) + brandInkLod(1, vec2(0.3, 0.99), 2.5), step(0.05, brandInkLod(0, vec2(0.3, 0.5), 6.0)), float(brandLines) / 4.0, 1.0);", "MMMM| |MMMM", 0, 10, 1, 1, 1, 0, 255, 191, 255},
        Probe{"empty_line_has_no_ink", "fragColor = vec4(brandInk(0, vec2(0.001, 0.5)), brandW(0), float(brandLines), 1.0);", "", 0, 10, 1, 1, 1, 0, 0, 255, 255},
        Probe{"no_logo", "fragColor = brandLogoPM(vec2(0.5)) + brandLogoAt(toP(vec2(0.5)), vec2(0.0), 1.0) + vec4(brandLogoGap(1.0), 0.0, 0.0, 0.0) + brandScreen(vec4(0.0, 0.0, 0.4, 1.0), vec2(0.5));", "A", 0, 10, 6, 1, 1, 0, 0, 102, 255},
        Probe{"logo_at_full_opacity", "fragColor = brandLogoPM(vec2(0.5));", "A", 40, 10, 1, 1, 1, 200, 100, 50, 255},
        Probe{"logo_opacity_halves", "fragColor = brandLogoPM(vec2(0.5));", "A", 40, 10, 1, 0.5f, 1, 100, 50, 25, 128},
        Probe{"logo_mip_level", "fragColor = vec4(brandLogoLod(64.0 / resolution.y) / 8.0, brandLogoLod(20.0), 0.0, 1.0);", "A", 512, 2, 1, 1, 1, 96, 0, 0, 255},
        Probe{"with_text_gap", "fragColor = vec4(brandLogoGap(0.1), float(brandWithText()), float(brandHasLogo()), 1.0);", "A", 40, 10, 1, 1, 1, 255, 255, 255, 255},
        Probe{"screen_off_and_with_text", "fragColor = brandScreen(vec4(0.0, 0.0, 0.4, 1.0), vec2(0.5));", "A", 40, 10, 1, 1, 1, 0, 0, 102, 255},
        Probe{"screen_center", "fragColor = brandScreen(vec4(0.0, 0.0, 0.4, 1.0), vec2(0.5));", "A", 40, 10, 6, 1, 1, 200, 100, 50, 255}),
    [](const ::testing::TestParamInfo<Probe>& i) { return std::string(i.param.name); });

TEST_F(GL, AWideCentredLogoIsFittedToTheWidth) {
    // Aspect 10 at Logo_Size 2 on 64 x 36: h = 0.32 would make it 3.2 wide; fitted to A x 0.92 it
    // spans P.x 0.071 .. 1.707 (pixels 3 .. 60) and P.y 0.418 .. 0.582 (rows 15 .. 20).
    qvxtest::TempFolder dir;
    BrandProbe e("fragColor = vec4(0.0, 0.0, 0.0, 1.0);");
    EffectRig rig(e, 64, 36);
    ASSERT_TRUE(rig.init());
    rig.setInputColour(64, 36, 0, 0, 0, 0);
    e.GetParamText("Logo")->text = writePng(dir, "wide.png", 400, 40, 255, 255, 255, 255);
    rig.setParam("Logo_Place", 6.0f);
    rig.setParam("Logo_Size", 2.0f);
    ASSERT_EQ(rig.frame(), FF_SUCCESS);
    struct { int x, y; bool inside; } cases[] = {{1, 18, false}, {4, 18, true},  {59, 18, true}, {62, 18, false},
                                                {32, 14, false}, {32, 15, true}, {32, 20, true}, {32, 21, false}};
    for (const auto& c : cases) EXPECT_EQ(rig.outputPixel(c.x, c.y)[0] > 200, c.inside) << c.x << "," << c.y;
}

TEST_F(GL, BrandStateLinesLogoInfoAndClean) {
    BrandProbe e("fragColor = vec4(brandInk(0, vec2(0.1, 0.5)));");
    EffectRig rig(e, 32, 18);
    ASSERT_TRUE(rig.init());
    rig.setInputColour(32, 18, 0, 0, 0, 0);
    std::string twenty;
    for (int i = 0; i < 20; ++i) twenty += (i ? "|L" : "L") + std::to_string(i);
    e.GetParamText("Text")->text = twenty;
    rig.setParam("Logo_Place", 3.0f);
    ASSERT_EQ(rig.frame(), FF_SUCCESS);
    EXPECT_EQ(e.brandLineCount(), 16);
    EXPECT_EQ(e.brandLines().back(), "L15");
    const auto info = e.brandLogoInfo(), pos = e.brandLogoPos();
    EXPECT_EQ(info[0], 0.0f);
    EXPECT_EQ(info[1], 1.0f);
    EXPECT_EQ(info[2], 3.0f) << "Top Right";
    EXPECT_EQ(info[3], 1.0f);
    EXPECT_EQ(pos[3], 1.0f);
    EXPECT_GT(e.brandRows()[4 * 15 + 3], 0.0f);
    const int uploads = e.atlas().uploads();
    ASSERT_EQ(rig.frame(), FF_SUCCESS);
    EXPECT_EQ(e.atlas().uploads(), uploads) << "unchanged text draws nothing";
    rig.setParam("Font", 999.0f);
    ASSERT_EQ(rig.frame(), FF_SUCCESS);
    EXPECT_EQ(e.atlas().uploads(), uploads + 16) << "a new font redraws every row";
    e.DeInitGL();
    EXPECT_EQ(e.atlas().texture(), 0u);
    EXPECT_EQ(e.logoState().logoStamp, -1);
    FFGLViewportStruct vp{0, 0, 32, 18};
    ASSERT_EQ(e.InitGL(&vp), FF_SUCCESS);
    ASSERT_EQ(rig.frame(), FF_SUCCESS);
    EXPECT_NE(e.atlas().texture(), 0u) << "the atlas is back on the next frame";
    EXPECT_EQ(e.brandLineCount(), 16);
}

TEST_F(GL, ATimeRowIsRedrawnWhenTheSecondChanges) {
    brand::BrandAtlas atlas;
    atlas.ensure(2048, 64, 16);
    const brand::FontEntry pixel = brand::builtInFonts()[0];
    int uploads = 0;
    struct { int second; bool redraw; } steps[] = {{5, true}, {5, false}, {6, true}, {6, false}, {7, true}};
    for (const auto& s : steps) {
        std::string line = "LIVE {TIME}";
        brand::expandPlaceholders(line, brand::clockTexts(21, 7, s.second, 7, 3, 2025));
        atlas.renderRow(0, pixel, line);
        uploads += s.redraw ? 1 : 0;
        EXPECT_EQ(atlas.uploads(), uploads) << line;
    }
    atlas.release();
}

TEST_F(GL, LogoRecordsAreSharedPerContextAndRecheckedEveryTwoSeconds) {
    qvxtest::TempFolder dir;
    const std::string path = writePng(dir, "a.png", 30, 10, 10, 20, 30, 255);
    const int before = brand::logoRegistrySize();
    brand::LogoState one, two;
    brand::updateLogo(one, "\"file://" + path + "\"\n", 100.0);
    brand::updateLogo(two, path, 100.0);
    ASSERT_NE(one.logo, nullptr);
    EXPECT_EQ(one.logo, two.logo);
    EXPECT_EQ(one.logo->refCount, 2);
    EXPECT_TRUE(one.hasLogo);
    EXPECT_FLOAT_EQ(one.logoAspect, 3.0f);
    EXPECT_EQ(one.logoHeight, 10);
    EXPECT_EQ(brand::logoRegistrySize(), before + 1);

    // The file changes: seen after the re-check interval, not before.
    brand::LogoImage* old = one.logo;
    writePng(dir, "a.png", 40, 10, 10, 20, 30, 255);
    brand::updateLogo(one, path, 101.0);
    EXPECT_EQ(one.logo, old);
    brand::updateLogo(one, path, 102.5);
    EXPECT_NE(one.logo, old);
    EXPECT_FLOAT_EQ(one.logoAspect, 4.0f);
    EXPECT_EQ(two.logo->refCount, 1);
    GLuint sharedTexture = two.logo->texture;
    brand::releaseLogo(two);
    EXPECT_FALSE(glIsTexture(sharedTexture)) << "the last release deletes the texture";
    brand::releaseLogo(one);
    EXPECT_EQ(brand::logoRegistrySize(), before);

    // A text file named like a picture gives the placeholder, and keeps giving it.
    qvxtest::Bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    const std::string fake = dir.write("logo.png", text);
    brand::LogoState three;
    brand::updateLogo(three, fake, 10.0);
    ASSERT_NE(three.logo, nullptr);
    EXPECT_FALSE(three.hasLogo);
    EXPECT_FLOAT_EQ(three.logoAspect, 1.0f);
    EXPECT_EQ(three.logoHeight, 1);
    EXPECT_NE(three.logo->texture, 0u);
    brand::updateLogo(three, "", 10.0);  // another value is looked at at once
    EXPECT_EQ(three.requestedLogoPath, "");
    brand::releaseLogo(three);
    glActiveTexture(GL_TEXTURE0);  // the logo step leaves unit 1 active, as it does inside a frame
}

// ---- the floor ------------------------------------------------------------------------------

class Floor : public GL {
protected:
    static constexpr int W = 64, H = 36;
    void SetUp() override {
        GL::SetUp();
        rig = std::make_unique<EffectRig>(effect, W, H);
        ASSERT_TRUE(rig->init());
        rig->setInputColour(W, H, 0, 0, 0, 0);
        effect.SetHostTime(1.0);
    }
    std::vector<uint8_t> frame() {
        EXPECT_EQ(rig->frame(), FF_SUCCESS);
        return rig->output();
    }
    static std::array<int, 4> at(const std::vector<uint8_t>& px, int x, int y) {
        const uint8_t* p = &px[(size_t(y) * W + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // Pixels of the lowest rows, from column x0 on, with text ink: the text is red, every background
    // grey, so red above green by a quarter is a quarter of ink or more.
    static int redPixelsBelow(const std::vector<uint8_t>& px, int rows, int x0 = 0) {
        int n = 0;
        for (int y = 0; y < rows; ++y)
            for (int x = x0; x < W; ++x)
                if (at(px, x, y)[0] - at(px, x, y)[1] > 64) ++n;
        return n;
    }
    // The colour summed over the near floor (the lowest 14 rows): how bright the text is there.
    static long brightness(const std::vector<uint8_t>& px) {
        long sum = 0;
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c) sum += at(px, x, y)[size_t(c)];
        return sum;
    }
    Trevane effect;
    std::unique_ptr<EffectRig> rig;
};

TEST_F(Floor, EveryRouteLeavesTheHostStateAsItFoundIt) {
    qvxtest::TempFolder dir;
    effect.GetParamText("Logo")->text = writePng(dir, "logo.png", 20, 10, 255, 255, 255, 255);
    struct { float scale, place, studio, motion; } cases[] = {{1, 1, 0, 0}, {3, 6, 0.7f, 1}, {0, 3, 1, 1}};
    for (const auto& c : cases) {
        rig->setParam("Render_Scale", c.scale);
        rig->setParam("Logo_Place", c.place);
        rig->setParam("Studio_3D", c.studio);
        rig->setParam("Motion_Mode", c.motion);
        for (int i = 0; i < 2; ++i) {
            // The host's state as the contract has it.
            glBindFramebuffer(GL_FRAMEBUFFER, rig->target().fbo());
            glViewport(0, 0, W, H);
            glActiveTexture(GL_TEXTURE0);
            uint32_t rc = FF_FAIL;
            EXPECT_EQ(qvxtest::stateChangedBy([&] { rc = rig->frame(); }), "") << c.scale;
            ASSERT_EQ(rc, FF_SUCCESS);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
    }
}

TEST_F(Floor, ProgramsAreDrawnAheadAndEachVariantAControlPicksIsReady) {
    // InitGL builds the program with every feature alone; a frame builds its variant and sky twin.
    const auto built = [&] {
        int n = 0;
        for (int v = 0; v < effect.GetMainVariantCount(); ++v) n += effect.VariantBuilt(v);
        return n;
    };
    EXPECT_TRUE(effect.VariantBuilt(0));
    EXPECT_EQ(built(), 1);
    frame();
    EXPECT_TRUE(effect.VariantBuilt(effect.GetMainVariant()));
    EXPECT_TRUE(effect.VariantBuilt(effect.lastFrameSky()));
    EXPECT_EQ(built(), 3);
    qvxtest::TempFolder dir;
    effect.GetParamText("Logo")->text = writePng(dir, "logo.png", 20, 10, 255, 255, 255, 255);
    rig->setParam("Logo_Place", 1.0f);
    rig->setParam("Studio_3D", 0.0f);
    rig->setParam("Motion_Mode", 0.0f);
    int frames = 0;
    do {  // the frames that build and draw ahead give the host its state back like any other
        glBindFramebuffer(GL_FRAMEBUFFER, rig->target().fbo());
        glViewport(0, 0, W, H);
        glActiveTexture(GL_TEXTURE0);
        uint32_t rc = FF_FAIL;
        EXPECT_EQ(qvxtest::stateChangedBy([&] { rc = rig->frame(); }), "") << "frame " << frames;
        ASSERT_EQ(rc, FF_SUCCESS);
    } while (effect.buildingAhead() && ++frames < 100);
    EXPECT_LT(frames, 100);
    EXPECT_TRUE(effect.revealTarget().exists()) << "the motion history's targets are made ahead";
    struct {
        const char* name;
        float value;
    } changes[] = {{"Studio_3D", 1.0f}, {"Motion_Mode", 1.0f}, {"Logo_Place", 0.0f}, {"Studio_3D", 0.0f}};
    for (const auto& c : changes) {
        rig->setParam(c.name, c.value);
        const auto drawn = effect.drawnMainVariants();
        const int before = effect.GetMainVariant();
        frame();
        EXPECT_NE(effect.GetMainVariant(), before) << c.name;
        EXPECT_TRUE(drawn[size_t(effect.GetMainVariant())]) << c.name << ": drawn before the frame that needs it";
    }
}

TEST_F(Floor, AnotherPlugInsPixelStoreOnEntryIsKeptAndChangesNothing) {
    // What another plug-in in the context may leave: an unpack buffer, a row length, skips.
    qvxtest::TempFolder dir;
    const std::string logo = writePng(dir, "logo.png", 20, 10, 255, 255, 255, 255);
    Trevane clean;
    EffectRig reference(clean, W, H);
    ASSERT_TRUE(reference.init());
    reference.setInputColour(W, H, 0, 0, 0, 0);
    clean.SetHostTime(1.0);
    for (auto* e : {&effect, &clean}) {
        e->GetParamText("Logo")->text = logo;
        e->GetParamText("Text")->text = "HOST STATE";
    }
    rig->setParam("Logo_Place", 6.0f);
    reference.setParam("Logo_Place", 6.0f);
    ASSERT_EQ(reference.frame(), FF_SUCCESS);

    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STREAM_DRAW);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 3);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 2);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glBindFramebuffer(GL_FRAMEBUFFER, rig->target().fbo());
    glViewport(0, 0, W, H);
    auto before = fxhost::GLStateSnapshot::capture();
    const std::vector<uint8_t> px = frame();
    EXPECT_EQ(fxhost::describeDifferences(before, fxhost::GLStateSnapshot::capture()), "");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    EXPECT_EQ(px, reference.output()) << "text, logo and targets uploaded as without the host's store";
}

TEST_F(Floor, BackgroundsAboveTheHorizon) {
    struct { float bg; std::array<int, 4> above; } cases[] = {
        {0, {0, 0, 0, 255}}, {1, {247, 247, 247, 255}}, {2, {0, 0, 0, 255}}, {3, {0, 0, 0, 0}}};
    for (const auto& c : cases) {
        rig->setParam("Background", c.bg);
        auto px = frame();
        for (int y : {H - 1, 20}) {
            auto p = at(px, 10, y);
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[size_t(k)], c.above[size_t(k)], 1) << "bg " << c.bg << " y " << y;
        }
        EXPECT_GT(redPixelsBelow(px, 14), 20) << "the floor shows text below the horizon, bg " << c.bg;
    }
}

TEST_F(Floor, ThePersonStaysInFrontAndMixZeroGivesTheSource) {
    std::vector<uint8_t> img(size_t(W) * H * 4, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W / 2; ++x) {
            uint8_t* p = &img[(size_t(y) * W + size_t(x)) * 4];
            p[0] = 40;
            p[1] = 160;
            p[2] = 90;
            p[3] = 255;
        }
    rig->setInput(img, W, H);
    rig->setParam("Background", 0.0f);
    rig->setParam("Inertia", 0.0f);
    auto px = frame();
    for (int y : {2, 10, 30}) {
        auto p = at(px, 10, y);
        EXPECT_NEAR(p[0], 40, 2);
        EXPECT_NEAR(p[1], 160, 2);
        EXPECT_NEAR(p[3], 255, 1);
    }
    EXPECT_GT(redPixelsBelow(px, 14, W / 2), 10) << "the floor shows around the person";
    rig->setParam("Mix", 0.0f);
    px = frame();
    EXPECT_EQ(at(px, 50, 5), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_NEAR(at(px, 10, 5)[1], 160, 2);
}

TEST_F(Floor, FullFrameScopeGivesTheSourceOpaque) {
    rig->setInputColour(W, H, 100, 150, 200, 255);
    rig->setParam("Scope", 0.0f);
    auto px = frame();
    for (int y : {0, 8, 30}) {
        auto p = at(px, 33, y);
        EXPECT_NEAR(p[0], 100, 1);
        EXPECT_NEAR(p[1], 150, 1);
        EXPECT_NEAR(p[2], 200, 1);
        EXPECT_EQ(p[3], 255);
    }
}

TEST_F(Floor, ScrollAndStagger) {
    rig->setParam("Stagger", 0.0f);
    rig->setParam("Scroll", 0.0f);
    effect.SetHostTime(1.0);
    auto a = frame();
    effect.SetHostTime(2.3);
    EXPECT_EQ(frame(), a) << "Scroll 0 freezes the rows";
    rig->setParam("Scroll", 0.6f);
    EXPECT_NE(frame(), a);
    // time x Scroll moves the rows: -0.5 at t = 1 equals +0.5 at t = 4095 (2048 units = 1024 rows).
    rig->setParam("Scroll", -0.5f);
    effect.SetHostTime(1.0);
    auto back = frame();
    rig->setParam("Scroll", 0.5f);
    effect.SetHostTime(4095.0);
    auto fwd = frame();
    int differing = 0;
    for (size_t i = 0; i < back.size(); ++i) differing += std::abs(int(back[i]) - int(fwd[i])) > 8;
    EXPECT_LT(differing, 8);
    rig->setParam("Stagger", 1.0f);
    EXPECT_NE(frame(), fwd) << "Stagger shifts the rows";
}

TEST_F(GL, AScissorBoxTheHostLeftOnCutsOnlyTheFinalPicture) {
    // A walking figure with debris, strong inertia and motion reveal, and a font change half way:
    // the host's box must not cut the analysis fields, debris state or atlas passes, so inside it the
    // picture is the one without a box, and nothing is written outside it.
    constexpr int w = 96, h = 54;
    const int box[4] = {15, 9, 66, 36};
    Trevane boxed, open;
    EffectRig rb(boxed, w, h), ro(open, w, h);
    rb.setHostScissor(box[0], box[1], box[2], box[3]);
    ASSERT_TRUE(rb.init());
    ASSERT_TRUE(ro.init());
    for (EffectRig* r : {&rb, &ro}) {
        r->setParam("Material", 9.0f);
        r->setParam("Debris", 1.0f);
        r->setParam("Inertia", 2.0f);
        r->setParam("Motion_Mode", 1.0f);
    }
    fxhost::Image img;
    int inside = 0, differing = 0, outside = 0;
    for (int f = 0; f < 8; ++f) {
        if (f == 4)
            for (EffectRig* r : {&rb, &ro}) r->setParam("Font", 1.0f);
        fxhost::renderDemoFrame(f * 4, 30.0, w, h, img);
        for (Trevane* e : {&boxed, &open}) e->SetHostTime(f / 30.0);
        rb.setInput(img.rgba, w, h);
        ro.setInput(img.rgba, w, h);
        ASSERT_EQ(rb.frame(), FF_SUCCESS);
        ASSERT_EQ(ro.frame(), FF_SUCCESS);
        const auto a = rb.output(), b = ro.output();
        for (size_t k = 0; k < a.size(); k += 4) {
            const int x = int(k / 4) % w, y = int(k / 4) / w;
            if (x >= box[0] && x < box[0] + box[2] && y >= box[1] && y < box[1] + box[3]) {
                ++inside;
                differing += std::memcmp(&a[k], &b[k], 4) != 0;
            } else {
                outside += (a[k] | a[k + 1] | a[k + 2] | a[k + 3]) != 0;
            }
        }
    }
    EXPECT_EQ(differing, 0) << "of " << inside << " pixels inside the box";
    EXPECT_EQ(outside, 0) << "pixels written outside the box";
}

TEST_F(GL, RasterStateTheHostLeftOnChangesNoPicture) {
    // Blending, depth and stencil tests, culling of every face, a colour mask and a clear colour the host left on:
    // every pass of the plug-in's own and its draws into the host's buffer set the plain state, so
    // the pictures are byte for byte those of a clean host, through the debris composite and the
    // offscreen route, with inertia, relief and motion reveal; the host's state comes back.
    constexpr int w = 96, h = 54;
    for (bool debris : {true, false}) {
        SCOPED_TRACE(debris ? "debris" : "offscreen");
        Trevane dirty, clean;
        EffectRig rd(dirty, w, h), rc(clean, w, h);
        ASSERT_TRUE(rd.init());
        ASSERT_TRUE(rc.init());
        for (EffectRig* r : {&rd, &rc}) {
            r->setParam("Render_Scale", debris ? 1.0f : 3.0f);
            r->setParam("Material", debris ? 9.0f : 0.0f);
            r->setParam("Debris", 1.0f);
            r->setParam("Inertia", 2.0f);
            r->setParam("Motion_Mode", 1.0f);
            r->setParam("Studio_3D", 0.6f);
        }
        // Left by the host (true), or GL's defaults (false).
        const auto hostRaster = [](bool dirty) {
            for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE}) dirty ? glEnable(cap) : glDisable(cap);
            glBlendFunc(GL_ONE, dirty ? GL_ONE : GL_ZERO);
            glDepthFunc(dirty ? GL_NEVER : GL_LESS);
            glStencilFunc(dirty ? GL_NEVER : GL_ALWAYS, 0, 0xff);
            glCullFace(dirty ? GL_FRONT_AND_BACK : GL_BACK);
            glColorMask(GL_TRUE, !dirty, GL_TRUE, !dirty);
            glClearColor(dirty ? 0.25f : 0.0f, dirty ? 0.5f : 0.0f, 0.0f, dirty ? 1.0f : 0.0f);
        };
        fxhost::Image img;
        for (int f = 0; f < 6; ++f) {
            fxhost::renderDemoFrame(f * 4, 30.0, w, h, img);
            for (Trevane* e : {&dirty, &clean}) e->SetHostTime(f / 30.0);
            rd.setInput(img.rgba, w, h);
            rc.setInput(img.rgba, w, h);
            glBindFramebuffer(GL_FRAMEBUFFER, rd.target().fbo());
            glViewport(0, 0, w, h);
            hostRaster(true);
            uint32_t result = FF_FAIL;
            EXPECT_EQ(qvxtest::stateChangedBy([&] { result = rd.frame(); }), "") << "frame " << f;
            hostRaster(false);
            ASSERT_EQ(result, FF_SUCCESS);
            ASSERT_EQ(rc.frame(), FF_SUCCESS);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            EXPECT_TRUE(rd.output() == rc.output()) << "frame " << f;
        }
        EXPECT_EQ(dirty.lastFrameDebris(), debris);
        EXPECT_EQ(dirty.lastFrameOffscreen(), !debris);
    }
}

// ---- the floor on the beat ----------------------------------------------------------------------

// A fresh floor run from host time 0 at `fps`, the host sending its tempo and the bar phase of the
// beats passed (beatAt(t): the beats at host time t); returns the last frame and, per frame, the
// beats the effect counted.
struct BeatRun {
    std::vector<uint8_t> last;
    std::vector<float> beats;
};
template <class BeatAt>
BeatRun runOnTheBeat(int frames, double fps, float bpm, BeatAt beatAt, float pulse = 0.0f, bool sendBeat = true,
                     double phaseOffset = 0.0) {
    constexpr int W = 64, H = 36;
    Trevane e;
    EffectRig rig(e, W, H);
    BeatRun run;
    if (!rig.init()) return run;
    rig.setInputColour(W, H, 0, 0, 0, 0);
    rig.setParam("Scroll_Sync", 1.0f);
    rig.setParam("Scroll", 0.6f);
    rig.setParam("Background", 0.0f);
    rig.setParam("Beat_Pulse", pulse);
    for (int i = 0; i < frames; ++i) {
        const double t = i / fps;
        e.SetHostTime(t);
        const double beats = beatAt(t);
        if (sendBeat) e.SetBeatInfo(bpm, float(std::fmod(beats / 4.0, 1.0) + phaseOffset));
        EXPECT_EQ(rig.frame(), FF_SUCCESS);
        run.beats.push_back(float(e.beatsNow()));
    }
    run.last = rig.output();
    return run;
}

TEST_F(GL, BeatSyncedRowsDependOnTheBeatsNotOnTheTempoOrTheFrames) {
    // Each run ends on 9.5 beats (bar 2 and a half beat), whatever its tempo and frame count.
    std::vector<uint8_t> first;
    for (float bpm : {60.0f, 120.0f, 174.0f}) {
        const double end = 9.5 * 60.0 / bpm;  // seconds
        const int frames = int(std::ceil(end * 5.0)) + 1;
        const double fps = (frames - 1) / end;  // the last frame lands on the end exactly
        const BeatRun run = runOnTheBeat(frames, fps, bpm, [&](double t) { return std::min(9.5, t * bpm / 60.0); });
        ASSERT_FALSE(run.last.empty());
        EXPECT_NEAR(run.beats.back(), 9.5f, 1e-4f) << bpm;
        if (first.empty()) first = run.last;
        else EXPECT_EQ(run.last, first) << bpm << " BPM, " << frames << " frames";
    }
    const BeatRun later = runOnTheBeat(21, 4.0, 120.0f, [](double t) { return std::min(9.75, t * 2.0); });
    EXPECT_NE(later.last, first) << "a quarter beat later the rows have moved";
}

TEST_F(GL, ATempoChangeMovesNoRowAtOnceAndAPhaseJumpMovesWithTheHost) {
    // 120 BPM for 2 s, then 174 BPM: the beats keep growing from where they were.
    const auto tempo = [](double t) { return t < 2.0 ? t * 2.0 : 4.0 + (t - 2.0) * 2.9; };
    const BeatRun run = runOnTheBeat(30, 10.0, 120.0f, tempo);
    ASSERT_EQ(run.beats.size(), 30u);
    float most = 0.0f;
    for (size_t i = 1; i < run.beats.size(); ++i) most = std::max(most, std::fabs(run.beats[i] - run.beats[i - 1]));
    EXPECT_LT(most * 0.6f, 2.0f) << "a row is 2 units";
    EXPECT_LT(most, 0.3f) << "at most 2.9 beats a second at 10 frames a second";
    EXPECT_NEAR(run.beats.back(), float(tempo(29 / 10.0)), 1e-3f);
    // The host jumps from beat 1 to beat 3 of its bar (a resync): the floor goes with it.
    const BeatRun jump = runOnTheBeat(4, 30.0, 120.0f, [](double t) { return t < 0.05 ? 1.0 : 3.0; });
    ASSERT_EQ(jump.beats.size(), 4u);
    EXPECT_NEAR(jump.beats[1] - jump.beats[0], 0.0f, 1e-5f);
    EXPECT_NEAR(jump.beats[2] - jump.beats[1], 2.0f, 1e-5f);
}

// A host that sends its bar count in the phase (or a phase beyond 0 .. 1): only the fraction
// counts, so the floor is the one of that fraction, text and all (held in a float, 1e8 bars lost the
// floor's text and 1e7 smeared it).
TEST_F(GL, APhaseBeyondOneAddsOnlyItsFraction) {
    struct Case {
        double beats, offset;
    } cases[] = {{0.0, 1e8}, {0.0, 1e7}, {1.0, 4096.0}, {1.0, -1.0}, {3.5, 1e6}};
    for (const auto& c : cases) {
        const BeatRun plain = runOnTheBeat(3, 30.0, 120.0f, [&](double) { return c.beats; }, 0.5f);
        const BeatRun shifted = runOnTheBeat(3, 30.0, 120.0f, [&](double) { return c.beats; }, 0.5f, true, c.offset);
        ASSERT_FALSE(plain.last.empty());
        EXPECT_FLOAT_EQ(shifted.beats.back(), float(c.beats)) << c.offset;
        EXPECT_EQ(shifted.last, plain.last) << c.offset;
    }
}

TEST_F(GL, WithoutBeatInformationTheBeatsRunAt120BPM) {
    const auto at120 = [](double t) { return t * 2.0; };
    const BeatRun told = runOnTheBeat(12, 10.0, 120.0f, at120);
    const BeatRun untold = runOnTheBeat(12, 10.0, 0.0f, at120, 0.0f, false);
    ASSERT_FALSE(told.last.empty());
    ASSERT_FALSE(untold.last.empty());
    EXPECT_NEAR(untold.beats.back(), told.beats.back(), 1e-4f);
    int worst = 0;
    for (size_t i = 0; i < told.last.size(); ++i) worst = std::max(worst, std::abs(int(told.last[i]) - int(untold.last[i])));
    EXPECT_LE(worst, 2);
}

TEST_F(Floor, FreeScrollIgnoresTheBeatAndThePulsePeaksOnEveryBeat) {
    // "Free" and no pulse: what the host says of its beats changes nothing.
    auto before = frame();
    effect.SetBeatInfo(174.0f, 0.6f);
    EXPECT_EQ(frame(), before);
    // Over a bar in sixteenths (the rows stopped), the text is brightest on each beat's first
    // sixteenth and dims through the beat.
    rig->setParam("Scroll", 0.0f);
    rig->setParam("Background", 0.0f);
    rig->setParam("Beat_Pulse", 1.0f);
    std::vector<long> b;
    for (int i = 0; i <= 16; ++i) {
        effect.SetBeatInfo(120.0f, float(i % 16) / 16.0f);
        b.push_back(brightness(frame()));
    }
    rig->setParam("Beat_Pulse", 0.0f);
    const long calm = brightness(frame());
    for (int beat = 0; beat < 4; ++beat) {
        const long* q = &b[size_t(beat) * 4];
        EXPECT_GT(q[0], q[1]) << "beat " << beat;
        EXPECT_GT(q[1], q[2]) << "beat " << beat;
        EXPECT_GT(q[2], q[3]) << "beat " << beat;
        EXPECT_GT(q[3], calm) << "beat " << beat;
        EXPECT_GT(q[0], calm + (q[0] - q[3]) / 2) << "the peak stands well above the release";
    }
}

// ---- the floor with the music ---------------------------------------------------------------------

// The host's FFT buffer as the measured host fills it: 64 bins, a new spectrum every 43 ms (every
// third frame at 60 frames a second) held in between. A kick every 8 spectra over a bed of mids.
struct HostFft {
    Trevane& effect;
    uint32_t index = 0;
    void send(int frame) {
        const int n = frame / 3;
        for (uint32_t e = 0; e < Trevane::kFftBins; ++e) {
            const float v = e == 0 ? 0.01f + 0.2f * std::exp(-1.2f * float(n % 8)) : (e < 10 ? 0.02f : 0.002f);
            EXPECT_TRUE(effect.SetElementValue(index, e, v));
        }
    }
};

TEST_F(Floor, TheAudioPulseFlashesOnEachKickFollowsTheLevelAndIsNothingWithoutSound) {
    rig->setParam("Scroll", 0.0f);
    rig->setParam("Background", 0.0f);
    uint32_t fftIndex = 0;
    while (effect.GetParamInfo(fftIndex)->GetName() != "FFT") ++fftIndex;
    HostFft fft{effect, fftIndex};
    double t = 1.0;
    const auto step = [&](int i, bool sound) {
        t += 1.0 / 60.0;
        effect.SetHostTime(t);
        if (sound) fft.send(i);
        return frame();
    };
    const std::vector<uint8_t> calm = step(0, false);
    // "Audio_Pulse" 0: the music changes no byte; 1 with no sound yet: nothing shows either.
    for (int i = 0; i < 48; ++i) ASSERT_EQ(step(i, true), calm) << "frame " << i;  // two kicks
    rig->setParam("Audio_Pulse", 1.0f);
    {
        Trevane quiet;
        EffectRig r(quiet, W, H);
        ASSERT_TRUE(r.init());
        r.setInputColour(W, H, 0, 0, 0, 0);
        r.setParam("Scroll", 0.0f);
        r.setParam("Background", 0.0f);
        r.setParam("Audio_Pulse", 1.0f);
        for (int i = 0; i < 6; ++i) {
            quiet.SetHostTime(1.0 + i / 60.0);
            EXPECT_EQ(r.frame(), FF_SUCCESS);
        }
        EXPECT_EQ(brightness(r.output()), brightness(calm)) << "no FFT data: no pulse";
    }
    // "Kick": brightest on the kick's frame, then dimmer frame by frame; the pulse gone before the next.
    std::vector<long> b;
    for (int i = 48; i < 48 + 72; ++i) b.push_back(brightness(step(i, true)));
    const long base = brightness(calm);
    for (int kick = 0; kick < 3; ++kick) {
        const long* k = &b[size_t(kick) * 24];
        SCOPED_TRACE("kick " + std::to_string(kick));
        EXPECT_GT(k[0], base + (base / 4)) << "the flash";
        EXPECT_GT(k[0], k[1]);
        EXPECT_GT(k[1], k[3]);
        EXPECT_LT(k[20] - base, (k[0] - base) / 10) << "late between kicks";
    }
    EXPECT_EQ(effect.audioBands().onsets(), 5u) << "two kicks at \"Audio_Pulse\" 0, three after";
    // "Level": the pulse follows the whole spectrum's level (the gain: tests/AudioBandsTest.cpp).
    rig->setParam("Audio_Band", 4.0f);
    std::vector<long> level;
    for (int i = 120; i < 120 + 48; ++i) level.push_back(brightness(step(i, true)));
    EXPECT_GT(level[26], level[20]) << "the kick raises the level (a 20 ms attack)";
    EXPECT_GT(level[26], level[40]) << "and its release lowers it";
    EXPECT_GT(*std::min_element(level.begin(), level.end()), base) << "music plays throughout";
    // "Audio_Pulse" back to 0: the picture without the pulse, byte for byte.
    rig->setParam("Audio_Pulse", 0.0f);
    EXPECT_EQ(step(168, true), calm);
}

// ---- the floor against its own supersampled picture ------------------------------------------

// The floor alone (no person, "Background" Black) at w x h beside the same floor at 4 w x 4 h,
// box-downsampled: far rows are minified strongly and unevenly (tall, narrow footprints), so text
// read one texel a pixel aliases into noise there that crawls as the floor scrolls.
class FloorFootprint : public GL {
protected:
    static constexpr int w = 160, h = 90, k = 4;
    static constexpr float kHorizon = 0.42f;
    void SetUp() override {
        GL::SetUp();
        for (auto* r : {&small, &big}) {
            ASSERT_TRUE(r->init());
            r->setInputColour(r->width(), r->height(), 0, 0, 0, 0);
            r->setParam("Background", 0.0f);
            r->setParam("Horizon", kHorizon);
            r->setParam("Inertia", 0.0f);
        }
    }
    void set(const char* name, float value) {
        small.setParam(name, value);
        big.setParam(name, value);
    }
    // Both pictures at one time, as floats (rows bottom-up), the large one box-downsampled.
    void frames(double time, std::vector<float>& s, std::vector<float>& ref) {
        smallFx.SetHostTime(time);
        bigFx.SetHostTime(time);
        ASSERT_EQ(small.frame(), FF_SUCCESS);
        ASSERT_EQ(big.frame(), FF_SUCCESS);
        const auto a = small.output(), b = big.output();
        s.assign(a.begin(), a.end());
        ref.assign(size_t(w) * h * 4, 0.0f);
        for (int y = 0; y < h * k; ++y)
            for (int x = 0; x < w * k; ++x)
                for (int c = 0; c < 4; ++c)
                    ref[(size_t(y / k) * w + size_t(x / k)) * 4 + size_t(c)] +=
                        b[(size_t(y) * w * k + size_t(x)) * 4 + size_t(c)] / float(k * k);
    }
    // Mean |a - b| over the colour channels of rows [y0, y1).
    static double meanDiff(const std::vector<float>& a, const std::vector<float>& b, int y0, int y1) {
        double sum = 0;
        for (size_t i = size_t(y0) * w * 4; i < size_t(y1) * w * 4; ++i)
            if (i % 4 != 3) sum += std::fabs(double(a[i]) - double(b[i]));
        return sum / (double(y1 - y0) * w * 3);
    }
    Trevane smallFx, bigFx;
    EffectRig small{smallFx, w, h}, big{bigFx, w * k, h * k};
};

TEST_F(FloorFootprint, FarRowsFollowTheSupersampledFloor) {
    // Rows of the far fifth of the floor (under the horizon) and of the near fifth (at the bottom).
    const int floorTop = int(std::lround(kHorizon * h)), farRows[2] = {int(std::lround(kHorizon * h * 0.8f)), floorTop},
              nearRows[2] = {0, int(std::lround(kHorizon * h * 0.2f))};
    qvxtest::TempFolder dir;
    const std::string logo = writePng(dir, "logo.png", 64, 32, 255, 255, 255, 255);
    const auto fontIndex = [](const std::string& name) {
        const auto& cat = brand::fontCatalogue();
        for (size_t i = 0; i < cat.size(); ++i)
            if (cat[i].name == name) return float(i);
        return -1.0f;
    };
    struct {
        const char* font;
        float place;         // "Logo_Place": 1 draws the logo "With Text"
        double changeSlack;  // how far the far rows' change may be from the reference's, a share of it
    } cases[] = {{brand::kPixelFontName, 0, 0.45}, {"Anton (Qorvix)", 0, 0.45}, {brand::kPixelFontName, 1, 0.75}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.font) + (c.place > 0 ? " with the logo" : ""));
        ASSERT_GE(fontIndex(c.font), 0.0f);
        set("Font", fontIndex(c.font));
        set("Logo_Place", c.place);
        smallFx.GetParamText("Logo")->text = bigFx.GetParamText("Logo")->text = c.place > 0 ? logo : "";
        std::vector<float> s0, r0, s1, r1;
        frames(1.0, s0, r0);
        frames(1.0 + 1.0 / 30, s1, r1);
        // Read one texel a pixel, these rows were 5.6 to 11 off, and changed 60 to 90 % more or less
        // than the supersampled ones from one frame to the next (a solid logo's hard box edges stay
        // the hardest: past the most samples a pixel takes, several rows fall into one pixel).
        for (const auto* f : {&s0, &s1}) EXPECT_LT(meanDiff(*f, f == &s0 ? r0 : r1, farRows[0], farRows[1]), 2.0);
        EXPECT_LT(meanDiff(s0, r0, nearRows[0], nearRows[1]), 0.2) << "the near floor stays as sharp";
        const double change = meanDiff(s1, s0, farRows[0], farRows[1]), refChange = meanDiff(r1, r0, farRows[0], farRows[1]);
        EXPECT_NEAR(change, refChange, c.changeSlack * refChange) << "the scrolling far rows change as the supersampled ones";
    }
}

// The outline is read at the ink's footprint, so the far rows follow the supersampled floor as
// closely with the widest outline as without: in the default black (unseen on this black floor),
// within half as much again; in white, which brings several times more light there, within half as
// much again measured against the light the supersampled far rows hold.
TEST_F(FloorFootprint, TheWidestOutlineKeepsTheFarRowsClean) {
    const int farRows[2] = {int(std::lround(kHorizon * h * 0.8f)), int(std::lround(kHorizon * h))};
    const auto far = [&](double& err, double& level) {
        err = level = 0.0;
        for (double t : {1.0, 1.0 + 1.0 / 30}) {
            std::vector<float> s, r;
            frames(t, s, r);
            err += meanDiff(s, r, farRows[0], farRows[1]) / 2.0;
            level += meanDiff(r, std::vector<float>(r.size(), 0.0f), farRows[0], farRows[1]) / 2.0;
        }
    };
    for (const char* font : {brand::kPixelFontName, "Anton (Qorvix)"}) {
        SCOPED_TRACE(font);
        ASSERT_GE(catalogueIndex(font), 0.0f);
        set("Font", catalogueIndex(font));
        double err0, level0, err1, level1;
        set("Outline", 0.0f);
        far(err0, level0);
        set("Outline", 1.0f);
        set("Outline_Color", 0.0f);
        far(err1, level1);
        ASSERT_GT(err0, 0.0);
        EXPECT_LE(err1, 1.5 * err0) << "black: without " << err0 << ", with " << err1;
        set("Outline_Color", 1.0f);
        far(err1, level1);
        EXPECT_GT(level1, 2.0 * level0) << "the white outline shows";
        EXPECT_LE(err1 / level1, 1.5 * err0 / level0) << "white: without " << err0 << " of " << level0 << ", with "
                                                      << err1 << " of " << level1;
    }
}

// ---- soft mattes on the floor -----------------------------------------------------------------

// A keyed disc: straight colour (230, 170, 70), alpha 1 inside radius r, falling to 0 over `soft`
// pixels; premultiplied, rows bottom-up, transparent around it.
std::vector<uint8_t> softDisc(int w, int h, float cx, float cy, float r, float soft) {
    std::vector<uint8_t> img(size_t(w) * size_t(h) * 4, 0);
    const float rgb[3] = {230, 170, 70};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            const float a = std::clamp((r + soft - d) / soft, 0.0f, 1.0f);
            uint8_t* p = &img[(size_t(y) * size_t(w) + size_t(x)) * 4];
            const int a8 = int(std::lround(a * 255));
            for (int k = 0; k < 3; ++k) p[k] = uint8_t(std::lround(rgb[k] * float(a8) / 255.0f));
            p[3] = uint8_t(a8);
        }
    return img;
}

TEST_F(Floor, AMovingSoftDiscLeavesNoTrailOnSource) {
    // The disc crosses the frame above the horizon in one second at 60 frames per second; where it
    // was half a second ago and more, "Source" is black again, and after a still second the
    // stabilised alpha is exactly 0 everywhere the disc is not.
    const float r = 5, soft = 4, cy = 27;
    for (float maskSource : {0.0f, 1.0f}) {
        Trevane e;
        EffectRig rig(e, W, H);
        ASSERT_TRUE(rig.init());
        rig.setParam("Background", 2.0f);
        rig.setParam("Mask_Source", maskSource);
        double t = 1.0;
        float cx = 0;
        for (int i = 0; i < 60; ++i) {
            cx = 8.0f + 0.8f * float(i);
            rig.setInput(softDisc(W, H, cx, cy, r, soft), W, H);
            e.SetHostTime(t += 1.0 / 60);
            ASSERT_EQ(rig.frame(), FF_SUCCESS);
        }
        auto px = rig.output();
        const int left = int(cx - r - soft - 0.8f * 30);  // the disc's back edge half a second ago
        for (int y = 17; y < H; ++y)
            for (int x = 0; x < left; ++x)
                EXPECT_EQ(at(px, x, y), (std::array<int, 4>{0, 0, 0, 255})) << x << "," << y << " mask " << maskSource;
        for (int i = 0; i < 60; ++i) {
            e.SetHostTime(t += 1.0 / 60);
            ASSERT_EQ(rig.frame(), FF_SUCCESS);
        }
        px = rig.output();
        const auto input = softDisc(W, H, cx, cy, r, soft);
        std::vector<uint8_t> stab(size_t(W) * H * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, e.stabTarget().fbo());
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, stab.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        int outside = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                if (input[(size_t(y) * W + size_t(x)) * 4 + 3] != 0) continue;
                ++outside;
                EXPECT_EQ(at(stab, x, y)[3], 0) << x << "," << y;
                if (y >= 17) {
                    EXPECT_EQ(at(px, x, y), (std::array<int, 4>{0, 0, 0, 255})) << x << "," << y;
                }
            }
        EXPECT_GT(outside, W * H / 2);
    }
}

TEST_F(Floor, TransparentKeepsASoftDiscAsItIs) {
    // Above the horizon no ink falls: the output is the input, soft edge included.
    const auto input = softDisc(W, H, 32, 27, 5, 4);
    struct { float mix, inertia; } cases[] = {{1, 1}, {0.5f, 1}, {1, 0}};
    for (const auto& c : cases) {
        rig->setInput(input, W, H);
        rig->setParam("Mix", c.mix);
        rig->setParam("Inertia", c.inertia);
        std::vector<uint8_t> px;
        for (int i = 0; i < 6; ++i) {
            effect.SetHostTime(1.0 + i / 60.0);
            px = frame();
        }
        int soft = 0;
        for (int y = 16; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint8_t* p = &input[(size_t(y) * W + size_t(x)) * 4];
                soft += p[3] > 0 && p[3] < 255;
                EXPECT_EQ(at(px, x, y), (std::array<int, 4>{p[0], p[1], p[2], p[3]})) << x << "," << y << " mix " << c.mix;
            }
        EXPECT_GT(soft, 40);
    }
}

TEST_F(Floor, InkOverTransparencyAndAHalfTransparentPersonOverInk) {
    // Transparent input: the ink is the text colour (1, 0.05, 0.05) with its coverage as alpha. A
    // uniform person at alpha 128/255 lies over that ink by its own alpha. Mix 0.5 over the
    // transparent input halves the ink.
    rig->setParam("Inertia", 0.0f);
    const auto ink = frame();
    int soft = 0, checked = 0;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < W; ++x) {
            const auto p = at(ink, x, y);
            if (p[3] <= 32) continue;
            ++checked;
            soft += p[3] < 224;
            EXPECT_NEAR(p[0], p[3], 1) << x << "," << y;
            EXPECT_NEAR(p[1], 0.05 * p[3], 1) << x << "," << y;
            EXPECT_NEAR(p[2], 0.05 * p[3], 1) << x << "," << y;
        }
    EXPECT_GT(checked, 20);
    EXPECT_GT(soft, 5) << "antialiased ink";

    rig->setParam("Mix", 0.5f);
    auto half = frame();
    for (size_t i = 0; i < ink.size(); ++i) EXPECT_NEAR(half[i], ink[i] / 2.0, 1.0) << i;

    rig->setParam("Mix", 1.0f);
    const int person[4] = {20, 80, 45, 128};  // (40, 160, 90) at alpha 128, premultiplied
    rig->setInputColour(W, H, uint8_t(person[0]), uint8_t(person[1]), uint8_t(person[2]), uint8_t(person[3]));
    for (int i = 0; i < 3; ++i) half = frame();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const auto under = at(ink, x, y), out = at(half, x, y);
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(out[size_t(k)], person[k] + under[size_t(k)] * (1.0 - 128 / 255.0), 1.5) << x << "," << y << " " << k;
        }
}


// ---- the outline -----------------------------------------------------------------------------

// A row magnified 4 x (256 pixels a line height, an eighth of a line height before it included):
// the widest outline's ring, an eighth of a line height (8 texels) around the ink squares, is
// covered and nothing beyond it is, against a brute-force distance to the row's ink on the CPU.
TEST_F(GL, TheOutlineFollowsTheGlyphsOfAMagnifiedRow) {
    constexpr int kW = 224, kH = 256, kPx = 4;
    for (const char* font : {brand::kPixelFontName, "Anton (Qorvix)"}) {
        SCOPED_TRACE(font);
        const char* text = "AO";
        BrandProbe e("vec2 io = brandLineInkOutline(brandLineAt(0, -2.0), vec2(gl_FragCoord.x / 256.0 - 0.125, "
                     "gl_FragCoord.y / 256.0), 1.0, 1.0 / 256.0);\nfragColor = vec4(io, 0.0, 1.0);");
        EffectRig rig(e, kW, kH);
        ASSERT_TRUE(rig.init());
        rig.setInputColour(kW, kH, 0, 0, 0, 0);
        e.GetParamText("Text")->text = text;
        ASSERT_GE(catalogueIndex(font), 0.0f);
        rig.setParam("Font", catalogueIndex(font));
        rig.setParam("Inertia", 0.0f);
        ASSERT_EQ(rig.frame(), FF_SUCCESS);
        const auto px = rig.output();
        brand::AtlasRows cpu;
        cpu.resize(brand::kAtlasWidth, brand::kRowHeight, 1);
        cpu.draw(0, brand::fontCatalogue()[size_t(catalogueIndex(font))], text);
        std::vector<std::pair<int, int>> ink;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (cpu.rowPixels(0)[size_t(y) * brand::kAtlasWidth + size_t(x)] >= 128) ink.emplace_back(x, y);
        ASSERT_GT(ink.size(), 200u);
        int ring = 0, beyond = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // The pixel's centre in texels, top row first.
                const float tx = (x + 0.5f) / kPx - 8.0f, ty = 64.0f - (y + 0.5f) / kPx;
                float d = 1e9f;
                for (const auto& [ix, iy] : ink) {
                    const float gx = std::max(0.0f, std::abs(tx - (ix + 0.5f)) - 0.5f),
                                gy = std::max(0.0f, std::abs(ty - (iy + 0.5f)) - 0.5f);
                    d = std::min(d, std::hypot(gx, gy));
                }
                const int outline = px[(size_t(y) * kW + size_t(x)) * 4 + 1];
                if (d > 0.0f && d < 7.0f) {
                    ++ring;
                    ASSERT_GE(outline, 250) << x << "," << y << " at " << d << " texels";
                } else if (d > 9.0f && tx < 64.0f) {
                    ++beyond;
                    ASSERT_LE(outline, 2) << x << "," << y << " at " << d << " texels";
                }
            }
        EXPECT_GT(ring, 5000);
        EXPECT_GT(beyond, 5000);
    }
}

// Every outline colour on every background, on the floor near the viewer: where the plain floor
// shows the background, the outlined one shows pixels of the outline's colour, opaque; full ink and
// the sky stay as they were. The text is (1, 0.05, 0.05); "Complement" is its hue turned half way.
TEST_F(GL, OutlineColoursOnEveryBackground) {
    constexpr int kW = 128, kH = 72;
    Trevane fx;
    EffectRig rig(fx, kW, kH);
    ASSERT_TRUE(rig.init());
    rig.setInputColour(kW, kH, 128, 128, 128, 255);
    rig.setParam("Mask_Source", 1.0f);  // the luma key above every luma: no person, the grey source
    rig.setParam("Luma_Key", 1.0f);
    rig.setParam("Inertia", 0.0f);
    rig.setParam("Fade", 0.0f);
    rig.setParam("Size", 2.0f);
    fx.SetHostTime(1.0);
    using Px = std::array<int, 4>;
    const Px backgrounds[4] = {{0, 0, 0, 255}, {247, 247, 247, 255}, {128, 128, 128, 255}, {0, 0, 0, 0}};
    const Px colours[3] = {{0, 0, 0, 255}, {255, 255, 255, 255}, {13, 255, 255, 255}};
    const Px ink = {255, 13, 13, 255};
    const auto near = [](const uint8_t* p, const Px& q, int tol) {
        for (int k = 0; k < 4; ++k)
            if (std::abs(p[k] - q[size_t(k)]) > tol) return false;
        return true;
    };
    const int horizonRow = int(0.42f * kH);
    for (int bg = 0; bg < 4; ++bg) {
        rig.setParam("Background", float(bg));
        if (bg == 3) rig.setInputColour(kW, kH, 0, 0, 0, 0);  // nothing to keep: transparent
        rig.setParam("Outline", 0.0f);
        ASSERT_EQ(rig.frame(), FF_SUCCESS);
        const auto plain = rig.output();
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE("background " + std::to_string(bg) + ", colour " + std::to_string(c));
            rig.setParam("Outline", 1.0f);
            rig.setParam("Outline_Color", float(c));
            ASSERT_EQ(rig.frame(), FF_SUCCESS);
            const auto out = rig.output();
            int ring = 0, inked = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const size_t i = (size_t(y) * kW + size_t(x)) * 4;
                    if (y > horizonRow + 1) {
                        ASSERT_TRUE(std::equal(&out[i], &out[i] + 4, &plain[i])) << x << "," << y;
                    } else if (near(&plain[i], ink, 2)) {
                        ++inked;
                        ASSERT_TRUE(near(&out[i], ink, 2)) << x << "," << y;
                    } else if (near(&plain[i], backgrounds[bg], 2) && near(&out[i], colours[c], 3)) {
                        ++ring;
                    }
                }
            EXPECT_GT(inked, 50);
            if (backgrounds[bg] == colours[c])
                EXPECT_EQ(out, plain) << "black on black shows nothing";
            else
                EXPECT_GT(ring, 50);
        }
    }
}

// The outline is ink to "Mix" and to the person: over a transparent input, Mix 0.5 halves it, and
// a uniform person at alpha 128/255 lies over it by its own alpha.
TEST_F(Floor, TheOutlineMixesAndHidesBehindThePersonAsTheInkDoes) {
    rig->setParam("Inertia", 0.0f);
    rig->setParam("Outline", 1.0f);
    rig->setParam("Outline_Color", 1.0f);
    const auto lined = frame();
    int white = 0;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < W; ++x) white += at(lined, x, y)[1] > 128;
    EXPECT_GT(white, 20) << "the white outline shows";
    rig->setParam("Mix", 0.5f);
    auto half = frame();
    for (size_t i = 0; i < lined.size(); ++i) EXPECT_NEAR(half[i], lined[i] / 2.0, 1.0) << i;
    rig->setParam("Mix", 1.0f);
    const int person[4] = {20, 80, 45, 128};
    rig->setInputColour(W, H, uint8_t(person[0]), uint8_t(person[1]), uint8_t(person[2]), uint8_t(person[3]));
    for (int i = 0; i < 3; ++i) half = frame();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const auto under = at(lined, x, y), out = at(half, x, y);
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(out[size_t(k)], person[k] + under[size_t(k)] * (1.0 - 128 / 255.0), 1.5) << x << "," << y << " " << k;
        }
}

// ---- the fast frame against the straightforward form -----------------------------------------

// The main program's binding table catches what a silent -1 used to hide: a row a layer declares
// that the program with every feature lacks (a misspelt name, a renamed uniform) is listed, and a
// value set with another kind than its row's is counted and not sent.
TEST_F(GL, AMainBindingTheProgramLacksOrSetWithTheWrongKindIsReported) {
    class Misspelt : public Trevane {
    public:
        Misspelt() : beats_(DeclareMain("floorBeatz", ffglqs::BindingKind::Float)), size_(GetMainBindings().size()) {}
        void setEffectUniforms() override {
            Trevane::setEffectUniforms();
            for (ffglqs::MainBinding b = 0; b < size_; ++b)
                if (GetMainBindings().row(b).name == "Horizon") SetMain(b, 3);  // a float row set as an int
        }
        const ffglqs::MainBinding beats_;
        const int size_;
    };
    // The effect with the misspelt row, then the product as it is.
    const auto check = [&](Trevane& e, const char* unresolved, bool counted) {
        EffectRig rig(e, 32, 18);
        ASSERT_TRUE(rig.init());
        EXPECT_EQ(e.UnresolvedUniforms(0), unresolved);
        rig.setInputColour(32, 18, 200, 100, 50, 255);
        const uint32_t before = ffglex::UndeclaredUniformUses();
        ASSERT_EQ(rig.frame(), FF_SUCCESS);
        EXPECT_EQ(ffglex::UndeclaredUniformUses() > before, counted) << unresolved;  // once per draw of the main program
    };
    Misspelt misspelt;
    check(misspelt, "floorBeatz", true);
    Trevane product;
    check(product, "", false);
}

// Two instances side by side on the same moving soft disc: one in the straightforward form (the
// all-features main program, the physics stages as two draws, debris visiting every piece), one as
// it runs by default (the main variant the controls need, the physics window summed in steps and
// both stages from the last, debris from tile lists with the material's own composite). Every
// frame of every row of settings must give the same bytes in the output and the same bits in both
// physics fields. The logo is drawn until "Logo_Place" goes "Off", then again in the last rows.
TEST_F(GL, TheFastFrameIsBitIdenticalToTheStraightforwardForm) {
    constexpr int W = 64, H = 36, kFrames = 4;
    qvxtest::TempFolder dir;
    const std::string logo = writePng(dir, "logo.png", 20, 10, 255, 255, 255, 255);
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, float>> set;
    };
    const Row rows[] = {
        {"defaults", {}},
        {"black", {{"Background", 0}}},
        {"white", {{"Background", 1}}},
        {"source", {{"Background", 2}}},
        {"transparent", {{"Background", 3}}},
        {"studio 3D", {{"Studio_3D", 0.7f}}},
        {"motion reveal", {{"Studio_3D", 0}, {"Motion_Mode", 1}, {"Motion", 0.8f}}},
        {"3D and motion", {{"Studio_3D", 1}, {"Background", 2}}},
        {"motion, 3D off again", {{"Studio_3D", 0}, {"Background", 0}}},
        {"scale full", {{"Motion_Mode", 0}, {"Render_Scale", 1}}},
        {"scale 75%", {{"Render_Scale", 2}}},
        {"scale 50%", {{"Render_Scale", 3}, {"Studio_3D", 0.4f}}},
        {"scale auto", {{"Render_Scale", 0}, {"Studio_3D", 0}}},
        {"logo with text", {{"Logo_Place", 1}}},
        {"logo in a corner", {{"Logo_Place", 3}, {"Motion_Mode", 1}}},
        {"debris", {{"Logo_Place", 0}, {"Motion_Mode", 0}, {"Material", 9}, {"Debris", 1}}},
        {"debris, 3D, motion, 50%", {{"Studio_3D", 0.8f}, {"Motion_Mode", 1}, {"Render_Scale", 3}}},
        {"debris off, no inertia", {{"Material", 0}, {"Inertia", 0}, {"Studio_3D", 0}, {"Render_Scale", 0}}},
        {"inertia 1.5", {{"Inertia", 1.5f}, {"Motion_Mode", 0}}},
        {"inertia 1.5, 3D", {{"Studio_3D", 0.6f}}},
        {"inertia 1.5, 3D, motion", {{"Motion_Mode", 1}, {"Background", 2}}},
        {"inertia 1.5, motion, sparks", {{"Studio_3D", 0}, {"Material", 9}, {"Debris", 1}}},
        {"inertia 1.5, gas fire", {{"Motion_Mode", 0}, {"Material", 7}}},
        {"no logo, 3D", {{"Studio_3D", 0.5f}}},
        {"inertia 1.5, logo with text", {{"Logo_Place", 1}, {"Studio_3D", 0}}},
        {"inertia 1.5, logo, 3D", {{"Studio_3D", 0.7f}}},
        {"inertia 1.5, logo in a corner, 3D, motion", {{"Logo_Place", 5}, {"Motion_Mode", 1}}},
        {"inertia 1.5, logo, motion", {{"Studio_3D", 0}}},
        {"inertia 2, horizon 0.6", {{"Inertia", 2.0f}, {"Horizon", 0.6f}, {"Logo_Place", 0}, {"Motion_Mode", 0}}},
        {"inertia 2, horizon 0.9: no sky", {{"Horizon", 0.9f}}},
        {"inertia 2, horizon 0.1, beat pulse", {{"Horizon", 0.1f}, {"Beat_Pulse", 1}, {"Background", 1}}},
    };
    double t = 1.0;
    float cx = 6.0f;
    int frames = 0;
    std::bitset<ffglqs::kMaxMainVariants> variantsSeen, skiesSeen;
    size_t pixels = 0;
    std::vector<uint8_t> previous;
    bool changes = false, sawDebris = false, sawOffscreen = false, sawField = false;
    const auto runRows = [&](Trevane& plain, Trevane& fast, EffectRig& plainRig, EffectRig& fastRig) {
        for (const Row& row : rows) {
            for (const auto& kv : row.set) {
                plainRig.setParam(kv.first, kv.second);
                fastRig.setParam(kv.first, kv.second);
            }
            for (int i = 0; i < kFrames; ++i) {
                const auto input = softDisc(W, H, cx, 20.0f + 6.0f * std::sin(cx * 0.2f), 6, 5);
                cx = cx > 58.0f ? 6.0f : cx + 1.7f;
                t += 1.0 / 60.0;
                for (auto run : {std::make_pair(&plainRig, &plain), std::make_pair(&fastRig, &fast)}) {
                    run.first->setInput(input, W, H);
                    run.second->SetHostTime(t);
                    ASSERT_EQ(run.first->frame(), FF_SUCCESS) << row.name;
                }
                sawDebris = sawDebris || fast.lastFrameDebris();
                sawOffscreen = sawOffscreen || fast.lastFrameOffscreen();
                if (!sawField) {  // the body moves the low-passed displacement the floor follows
                    const fx::RenderTarget& f = fast.inertiaFieldTarget();
                    for (float v : qvxtest::readPixels(f.fbo(), f.width(), f.height()))
                        sawField = sawField || (v != 1.0f && std::fabs(v) > 1e-3f);
                }
                EXPECT_EQ(plain.GetMainVariant(), 0);
                variantsSeen.set(size_t(fast.GetMainVariant()));
                if (fast.lastFrameSky() >= 0) skiesSeen.set(size_t(fast.lastFrameSky()));
                EXPECT_EQ(plain.lastFrameSky(), -1);
                const auto a = plainRig.output(), b = fastRig.output();
                ASSERT_EQ(a.size(), b.size());
                int differing = 0;
                for (size_t k = 0; k < a.size(); k += 4) differing += std::memcmp(&a[k], &b[k], 4) != 0;
                EXPECT_EQ(differing, 0) << row.name << ", frame " << i;
                for (auto field : {&FXBase::physFieldTarget, &FXBase::physVFieldTarget}) {
                    const fx::RenderTarget &fa = (plain.*field)(), &fb = (fast.*field)();
                    const auto va = qvxtest::readPixels(fa.fbo(), fa.width(), fa.height());
                    const auto vb = qvxtest::readPixels(fb.fbo(), fb.width(), fb.height());
                    ASSERT_EQ(va.size(), vb.size());
                    int bitsDiffer = 0;
                    for (size_t k = 0; k < va.size(); ++k) bitsDiffer += std::memcmp(&va[k], &vb[k], sizeof(float)) != 0;
                    EXPECT_EQ(bitsDiffer, 0) << row.name << ", frame " << i;
                }
                changes = changes || (!previous.empty() && previous != b);
                previous = b;
                pixels += a.size() / 4;
                ++frames;
            }
        }
    };
    // The rows four times: Trevane's extras and letters off (until the last row's pulse), then with an
    // outline, then with an outline and the letters' wave, then with those and the scramble, a new
    // line every half beat (so that a letter always scrambles).
    struct Round {
        float outline, wave, scramble;
    };
    for (const Round& round : {Round{0.0f, 0.0f, 0.0f}, Round{0.6f, 0.0f, 0.0f}, Round{0.6f, 0.5f, 0.0f}, Round{0.6f, 0.5f, 1.0f}}) {
        Trevane plain, fast;
        plain.setStraightforward(true);
        EffectRig plainRig(plain, W, H), fastRig(fast, W, H);
        ASSERT_TRUE(plainRig.init());
        ASSERT_TRUE(fastRig.init());
        // All features (key 0), 15 more with the scramble, 16 with the letters off, 16 with the letters
        // but not the scramble, and their 48 sky twins.
        ASSERT_EQ(fast.GetMainVariantCount(), 96);
        // Every uniform the host layer, the framework and the brand layer look up is in the program
        // with every feature (a name a layer misspells or a shader renames would be a silent -1).
        EXPECT_EQ(fast.UnresolvedUniforms(0), "");
        for (Trevane* e : {&plain, &fast}) e->GetParamText("Logo")->text = logo;
        for (EffectRig* r : {&plainRig, &fastRig}) {
            r->setParam("Outline", round.outline);
            r->setParam("Letter_Wave", round.wave);
            r->setParam("Scramble", round.scramble);
            if (round.scramble > 0.0f) {
                r->setParam("Lines", 2.0f);  // "Cycle"
                r->setParam("Line_Hold", 0.25f);
            }
        }
        if (round.scramble > 0.0f)
            for (Trevane* e : {&plain, &fast}) e->GetParamText("Text")->text = "ZUNO PELK|LORU VESH";
        runRows(plain, fast, plainRig, fastRig);
    }
    // Variant k is key k (FXBase::VariantKey; 8 extras off, 16 letters off, 32 scramble off) up to 31,
    // the keys from 48 (letters and scramble off) are those from 16 again, 32 ... 47 are keys 32 ... 47;
    // the sky twin of variant k is 48 + k. Every key with the letters off, and those with the letters
    // and the extras on, with the scramble and without.
    std::bitset<ffglqs::kMaxMainVariants> keys(0xFFFFFF00FFull);
    EXPECT_EQ(variantsSeen, keys) << "every variant drew";
    EXPECT_EQ(skiesSeen, keys << 48) << "every sky twin drew";
    EXPECT_TRUE(changes);
    EXPECT_TRUE(sawDebris);
    EXPECT_TRUE(sawOffscreen);
    EXPECT_TRUE(sawField);
    std::printf("%d frames, %zu pixels compared\n", frames, pixels);
}

// ---- live text --------------------------------------------------------------------------------

// A Trevane on its own rig, the floor still (Scroll 0), black behind, no fade, "Size" 0.8.
struct StillFloor {
    static constexpr int W = 480, H = 270;
    Trevane effect;
    EffectRig rig{effect, W, H};
    bool init(const std::string& text, float lines) {
        if (!rig.init()) return false;
        rig.setInputColour(W, H, 0, 0, 0, 0);
        effect.SetHostTime(1.0);
        effect.GetParamText("Text")->text = text;
        rig.setParam("Lines", lines);
        rig.setParam("Scroll", 0.0f);
        rig.setParam("Horizon", 0.9f);
        rig.setParam("Fade", 0.0f);
        rig.setParam("Background", 0.0f);
        rig.setParam("Logo_Place", 0.0f);
        rig.setParam("Size", 0.8f);
        return true;
    }
};

TEST_F(GL, RowByRowShowsLineKOnRowKAsThatLineAloneWould) {
    const std::vector<std::string> list = {"AB", "CDEF", "GH", "IJKLMN", "OP", "QRS", "TUV"};
    std::string joined;
    for (const auto& l : list) joined += (joined.empty() ? "" : "|") + l;
    StillFloor rows;
    ASSERT_TRUE(rows.init(joined, 1.0f));
    ASSERT_EQ(rows.rig.frame(), FF_SUCCESS);
    EXPECT_EQ(rows.effect.brandLineCount(), 7) << "the whole list has its own atlas rows";
    const std::vector<uint8_t> byRow = rows.rig.output();
    const int uploads = rows.effect.atlas().uploads();
    ASSERT_EQ(rows.rig.frame(), FF_SUCCESS);
    EXPECT_EQ(rows.effect.atlas().uploads(), uploads) << "a steady frame draws no row";

    // The floor row under pixel row y (rows bottom-up), from either edge of the pixel: -1 where
    // they differ (a sample may fall in either row) or above the horizon.
    const float horizon = 0.9f;
    auto floorRow = [&](int y) {
        int r[2];
        for (int e = 0; e < 2; ++e) {
            const float v = (float(y) + float(e)) / float(StillFloor::H);
            const float depth = (horizon - v) / horizon;
            if (depth <= 0.0f) return -1;
            r[e] = int(std::floor(1.0f / (depth + 0.03f) * 0.9f / 0.8f / 2.0f));
        }
        return r[0] == r[1] ? r[0] : -1;
    };
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(list[size_t(k)]);
        StillFloor one;
        ASSERT_TRUE(one.init(list[size_t(k)], 0.0f));
        ASSERT_EQ(one.rig.frame(), FF_SUCCESS);
        const std::vector<uint8_t> alone = one.rig.output();
        int band = 0, inked = 0, worst = 0;
        for (int y = 0; y < StillFloor::H; ++y) {
            if (floorRow(y) != k) continue;
            ++band;
            for (int x = 0; x < StillFloor::W; ++x)
                for (int c = 0; c < 4; ++c) {
                    const size_t i = (size_t(y) * StillFloor::W + size_t(x)) * 4 + size_t(c);
                    worst = std::max(worst, std::abs(int(byRow[i]) - int(alone[i])));
                    if (c == 0 && alone[i] > 32) ++inked;  // red text on black
                }
        }
        std::printf("row %d: %d pixel rows, %d inked pixels, largest difference %d\n", k, band, inked, worst);
        EXPECT_GE(band, 2) << "pixel rows in the band";
        EXPECT_GT(inked, 4) << "the band shows text";
        // The same line from another place in a taller atlas: the filter's weights may round apart.
        EXPECT_LE(worst, 2);
    }
}

TEST_F(GL, CycleStepsEveryHoldOfBeats) {
    // No beat information: the effect's time at 120 BPM, so two beats a second.
    StillFloor cycle;
    ASSERT_TRUE(cycle.init("ONE|TWO||THREE", 2.0f));
    cycle.rig.setParam("Line_Hold", 2.0f);
    struct { double time; const char* line; } steps[] = {
        {0.25, "ONE"}, {0.95, "ONE"}, {1.05, "TWO"}, {1.95, "TWO"}, {2.05, "THREE"}, {3.05, "ONE"}, {4.5, "TWO"}};
    for (const auto& s : steps) {
        cycle.effect.SetHostTime(s.time);
        ASSERT_EQ(cycle.rig.frame(), FF_SUCCESS);
        ASSERT_EQ(cycle.effect.brandLineCount(), 1);
        EXPECT_EQ(cycle.effect.brandLines()[0], s.line) << s.time;
    }
}

TEST_F(GL, ALiveFileFeedsTheFloorAndALongListGoesRound) {
    qvxtest::TempFolder dir;
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "LINE " + std::to_string(i) + "\n";
    const std::string path = dir.write("list.txt", qvxtest::Bytes(text.begin(), text.end()));
    StillFloor floor;
    ASSERT_TRUE(floor.init("FALLBACK", 1.0f));
    floor.effect.GetParamText("Text_File")->text = path;
    floor.rig.setParam("Size", 0.2f);
    floor.rig.setParam("Scroll", 3.0f);
    ASSERT_EQ(floor.rig.frame(), FF_SUCCESS);
    EXPECT_EQ(floor.effect.textList().size(), 1000u);
    EXPECT_EQ(floor.effect.brandLineCount(), Trevane::kFloorRows);
    EXPECT_EQ(floor.effect.atlas().uploads(), brand::kRowsDrawnPerFrame) << "a new list is drawn a budget a frame";
    // Time moves the rows; every row in view holds line r mod 1000 in atlas row r mod 80.
    for (int f = 0; f < 12; ++f) {
        floor.effect.SetHostTime(1.0 + f * 0.5);
        ASSERT_EQ(floor.rig.frame(), FF_SUCCESS);
    }
    const auto& rows = floor.effect.brandLines();
    const double wzNear = (1.0 / 2.03) * 0.9 / 0.2 + 6.5 * 3.0;
    const long long first = (long long)std::floor(wzNear / 2.0) - 1;
    for (long long r = first; r < first + Trevane::kFloorRows; ++r)
        ASSERT_EQ(rows[size_t(r % Trevane::kFloorRows)], "LINE " + std::to_string(r % 1000)) << r;
    const int uploads = floor.effect.atlas().uploads();
    ASSERT_EQ(floor.rig.frame(), FF_SUCCESS);
    EXPECT_EQ(floor.effect.atlas().uploads(), uploads) << "the same time draws nothing";

    // A path with no file: the Text control's line at once (a new path is looked at at once).
    floor.effect.GetParamText("Text_File")->text = dir.path() + "/gone.txt";
    ASSERT_EQ(floor.rig.frame(), FF_SUCCESS);
    EXPECT_EQ(floor.effect.textList(), std::vector<std::string>{"FALLBACK"});
    EXPECT_EQ(floor.effect.brandLines(), std::vector<std::string>{"FALLBACK"});
}

// "Cycle" at 120 BPM (no beat information: two beats a second), "Line_Hold" 4: the line changes at
// 2 s. The near floor (the picture's lowest quarter) with the letters' controls against a twin
// without them, frame by frame at the same times.
struct LetterFloors {
    StillFloor moving, plain;
    bool init(const std::vector<std::pair<const char*, float>>& letters, const char* lines = "ZUNO PELK KAMI|LORU VESH TANO") {
        for (StillFloor* f : {&moving, &plain}) {
            if (!f->init(lines, 2.0f)) return false;
            f->rig.setParam("Stagger", 0.0f);
            f->rig.setParam("Line_Hold", 4.0f);
        }
        for (const auto& [name, value] : letters) moving.rig.setParam(name, value);
        return true;
    }
    // Both at host time t; false on a failed frame.
    bool at(double t) {
        for (StillFloor* f : {&moving, &plain}) {
            f->effect.SetHostTime(t);
            if (f->rig.frame() != FF_SUCCESS) return false;
        }
        return true;
    }
    // Inked pixels (red text on black) of the near floor, in the left and the right half.
    static std::pair<int, int> nearInk(const std::vector<uint8_t>& px) {
        int left = 0, right = 0;
        for (int y = 0; y < StillFloor::H / 4; ++y)
            for (int x = 0; x < StillFloor::W; ++x)
                if (px[(size_t(y) * StillFloor::W + size_t(x)) * 4] > 96) ++(x < StillFloor::W / 2 ? left : right);
        return {left, right};
    }
    // Pixels of the near floor (the lowest `rows`) whose red differs by more than 64.
    static int nearDiffer(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int rows = StillFloor::H / 4) {
        int n = 0;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < StillFloor::W; ++x) {
                const size_t i = (size_t(y) * StillFloor::W + size_t(x)) * 4;
                n += std::abs(int(a[i]) - int(b[i])) > 64 ? 1 : 0;
            }
        return n;
    }
    // Where along the picture the near floor's pixels that differ (by more than 24 in any colour)
    // lie: their mean x over the width (0 .. 1, weighted by how much they differ; -1 for none), and
    // how many.
    static std::pair<double, int> whereDiffer(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        double sum = 0.0, weight = 0.0;
        int n = 0;
        for (int y = 0; y < StillFloor::H / 4; ++y)
            for (int x = 0; x < StillFloor::W; ++x) {
                const size_t i = (size_t(y) * StillFloor::W + size_t(x)) * 4;
                int d = 0;
                for (size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a[i + c]) - int(b[i + c])));
                if (d > 24) {
                    sum += d * (x + 0.5) / StillFloor::W;
                    weight += d;
                    ++n;
                }
            }
        return {n ? sum / weight : -1.0, n};
    }
};

TEST_F(GL, WriteOnFillsTheNearFloorLeftFirstAndEndsOnTheLineWithout) {
    LetterFloors f;
    ASSERT_TRUE(f.init({{"Write_On", 1.0f}}));
    ASSERT_TRUE(f.at(1.0));  // the first line writes on from the first frame
    ASSERT_TRUE(f.at(1.9));
    EXPECT_EQ(f.moving.rig.output(), f.plain.rig.output()) << "written on a beat and more ago: the line without";
    // Over the beat after the change the near floor's ink grows, its left half ahead of its right.
    int before = -1;
    bool leftAhead = false;
    for (double beat : {0.02, 0.2, 0.35, 0.5, 0.65, 0.8, 0.95}) {
        ASSERT_TRUE(f.at(2.0 + beat / 2.0));
        const auto [l, r] = LetterFloors::nearInk(f.moving.rig.output());
        const auto [fullL, fullR] = LetterFloors::nearInk(f.plain.rig.output());  // the new line
        ASSERT_GT(fullL, 200);
        ASSERT_GT(fullR, 200);
        std::printf("beat %.2f: left %d of %d, right %d of %d\n", beat, l, fullL, r, fullR);
        EXPECT_GE(l + r, before) << beat;
        EXPECT_LE(l, fullL + 2);
        EXPECT_LE(r, fullR + 2);
        if (beat == 0.02) {
            EXPECT_LT(l + r, (fullL + fullR) / 10) << "the new line starts empty";
        }
        if (float(l) / float(fullL) > 0.6f && float(r) / float(fullR) < 0.3f) leftAhead = true;
        before = l + r;
    }
    EXPECT_TRUE(leftAhead) << "a frame with the left half mostly filled and the right mostly empty";
    ASSERT_TRUE(f.at(2.5));
    EXPECT_EQ(f.moving.rig.output(), f.plain.rig.output()) << "a beat after the change: the line without Write_On";
}

TEST_F(GL, ScrambleShowsNeitherLineThenTheNewOneWithinABeat) {
    // The letters flip through the font's alphabet, not the line's own letters: a line of one
    // letter scrambles as much as one of many; in the pixel font (the default) and in a proportional one.
    struct Case {
        const char* lines;
        float font;
    } cases[] = {{"ZUNO PELK KAMI|LORU VESH TANO", 0.0f}, {"OOOOOOOOOOOO|IIIIIIIIIIII", 0.0f},
                 {"OOOOOOOOOOOO|IIIIIIIIIIII", catalogueIndex("Anton (Qorvix)")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lines) + " / font " + std::to_string(c.font));
        ASSERT_GE(c.font, 0.0f);
        LetterFloors f;
        ASSERT_TRUE(f.init({{"Scramble", 1.0f}}, c.lines));
        for (StillFloor* s : {&f.moving, &f.plain}) s->rig.setParam("Font", c.font);
        ASSERT_TRUE(f.at(1.0));  // the first line scrambles in from the first frame
        ASSERT_TRUE(f.at(1.9));
        const std::vector<uint8_t> old = f.plain.rig.output();
        EXPECT_EQ(f.moving.rig.output(), old);
        EXPECT_GT(f.moving.effect.atlas().alphabetLetters(), 30) << "the alphabet is drawn";
        EXPECT_FALSE(f.moving.effect.scrambling()) << "settled: the alphabet is not read";
        const int settled = f.moving.effect.GetMainVariant();  // the scramble compiled out
        for (double beat : {0.02, 0.1, 0.2}) {
            // 0.02: the first frame that shows the new line, chosen before its rows were made.
            ASSERT_TRUE(f.at(2.0 + beat / 2.0));
            EXPECT_TRUE(f.moving.effect.scrambling()) << beat;
            EXPECT_NE(f.moving.effect.GetMainVariant(), settled) << beat << ": drawn with the scramble";
            const std::vector<uint8_t> now = f.moving.rig.output(), fresh = f.plain.rig.output();
            // The whole floor: Anton's rows leave the near floor mostly to the gap between rows.
            const int all = StillFloor::H;
            const int fromOld = LetterFloors::nearDiffer(now, old, all), fromNew = LetterFloors::nearDiffer(now, fresh, all);
            std::printf("beat %.2f: %d pixels from the old line, %d from the new\n", beat, fromOld, fromNew);
            EXPECT_GT(fromOld, 1500) << beat;
            EXPECT_GT(fromNew, 1500) << beat;
        }
        ASSERT_TRUE(f.at(2.0 + 1.0 / 2.0));
        EXPECT_EQ(f.moving.rig.output(), f.plain.rig.output()) << "a beat after the change: exactly the new line";
        ASSERT_TRUE(f.at(2.0 + 1.1 / 2.0));
        EXPECT_EQ(f.moving.rig.output(), f.plain.rig.output());
        EXPECT_EQ(f.moving.effect.GetMainVariant(), settled) << "settled again: the scramble compiled out";
    }
}

// With "Letter_Wave" the pulses run through the letters: what "Beat_Pulse" adds to the picture (the
// wave's twin without it) lies at the letters whose turn it is and those just before them (their
// pulse fading), left of the line's middle early in the beat and right of it late; without the wave
// the whole line pulses at once.
TEST_F(GL, WithTheWaveTheBeatPulseRunsThroughTheLetters) {
    for (float wave : {1.0f, 0.0f}) {
        SCOPED_TRACE("Letter_Wave " + std::to_string(wave));
        LetterFloors f;
        ASSERT_TRUE(f.init({{"Beat_Pulse", 1.0f}}));
        for (StillFloor* s : {&f.moving, &f.plain}) s->rig.setParam("Letter_Wave", wave);
        std::vector<std::pair<double, int>> at;
        for (double b : {0.35, 0.6, 0.85}) {  // beats 2 + b (two a second, no beat information)
            ASSERT_TRUE(f.at((2.0 + b) / 2.0));
            at.push_back(LetterFloors::whereDiffer(f.moving.rig.output(), f.plain.rig.output()));
            std::printf("beat %.2f: %d pixels differ, about x %.2f\n", b, at.back().second, at.back().first);
            ASSERT_GT(at.back().second, wave > 0.0f || b < 0.8 ? 100 : 0) << b;
        }
        if (wave > 0.0f) {
            EXPECT_LT(at[0].first, 0.45) << "early in the beat: the first letters";
            EXPECT_GT(at[2].first, 0.55) << "late: the last";
            EXPECT_LT(at[0].first + 0.15, at[1].first);
            EXPECT_LT(at[1].first + 0.15, at[2].first);
        } else {
            EXPECT_NEAR(at[0].first, 0.5, 0.1) << "the whole line at once";
            EXPECT_NEAR(at[1].first, 0.5, 0.1) << "the whole line at once";
        }
    }
}

// The audio pulse likewise: after a kick the letters light up one after another, each as the pulse
// was its turn (a share of a beat) ago, so what the pulse adds moves right frame by frame. Kicks 1.6
// beats apart (30 frames a second at 120 BPM), so one kick at a time runs along the line.
TEST_F(GL, WithTheWaveTheAudioPulseRunsThroughTheLetters) {
    LetterFloors f;
    ASSERT_TRUE(f.init({{"Audio_Pulse", 1.0f}, {"Letter_Wave", 1.0f}}));
    f.plain.rig.setParam("Letter_Wave", 1.0f);
    uint32_t fftIndex = 0;
    while (f.moving.effect.GetParamInfo(fftIndex)->GetName() != "FFT") ++fftIndex;
    HostFft fftMoving{f.moving.effect, fftIndex}, fftPlain{f.plain.effect, fftIndex};
    // 30 frames a second from host time 1 (beat 2): a kick every 24 frames (1.6 beats).
    std::vector<std::pair<double, int>> after;
    uint64_t onsets = 0;
    int sinceKick = -1;
    for (int i = 0; i < 24 * 6 && after.size() < 3; ++i) {
        fftMoving.send(i);
        fftPlain.send(i);
        ASSERT_TRUE(f.at(1.0 + i / 30.0));
        if (f.moving.effect.audioBands().onsets() != onsets) {
            onsets = f.moving.effect.audioBands().onsets();
            sinceKick = onsets >= 3 ? 0 : -1;  // the detector has settled by the third
        } else if (sinceKick >= 0) {
            ++sinceKick;
        }
        if (sinceKick == 3 || sinceKick == 7 || sinceKick == 11) {  // 0.2, 0.47 and 0.73 beats after
            after.push_back(LetterFloors::whereDiffer(f.moving.rig.output(), f.plain.rig.output()));
            std::printf("%d frames after a kick: %d pixels differ, about x %.2f\n", sinceKick, after.back().second,
                        after.back().first);
        }
    }
    ASSERT_EQ(after.size(), 3u) << "three kicks detected";
    for (const auto& a : after) EXPECT_GT(a.second, 100);
    EXPECT_LT(after[0].first + 0.1, after[1].first) << "the pulse moves on along the line";
    EXPECT_LT(after[1].first + 0.1, after[2].first);
    EXPECT_LT(after[0].first, 0.4) << "the first letters first";
}

// "Row by Row" with "Scroll_Sync" Free: a row writes on as it comes in over the far end of the
// floor, over "Write_On" beats of the host's tempo. At 60 BPM a beat lasts twice as long as at 120,
// so less of the incoming rows shows; without beat information it is 120 BPM; without "Write_On"
// the tempo changes nothing (the rows move in seconds).
TEST_F(GL, RowByRowWritesOnOverTheHostsBeats) {
    struct Run {
        float bpm;  // 0: no beat information
        float writeOn;
        std::vector<uint8_t> last;
    } runs[] = {{120.0f, 8.0f, {}}, {60.0f, 8.0f, {}}, {0.0f, 8.0f, {}}, {120.0f, 0.0f, {}}, {60.0f, 0.0f, {}}};
    for (Run& r : runs) {
        StillFloor f;
        ASSERT_TRUE(f.init("ZUNO PELK|KAMI LORU|VESH TANO|MIRA SOLE", 1.0f));
        f.rig.setParam("Scroll", 1.0f);
        f.rig.setParam("Stagger", 0.0f);
        f.rig.setParam("Size", 4.0f);  // the floor 7.4 units deep: a row crosses it in 7 s
        f.rig.setParam("Write_On", r.writeOn);
        // 1 s to 7 s (the rows drawn at 1 s are long written on by then), the host's bar phase at
        // 120 BPM whatever it says its tempo is.
        for (int i = 0; i <= 60; ++i) {
            const double t = 1.0 + i / 10.0;
            f.effect.SetHostTime(t);
            if (r.bpm > 0.0f) f.effect.SetBeatInfo(r.bpm, float(std::fmod(t * 2.0 / 4.0, 1.0)));
            ASSERT_EQ(f.rig.frame(), FF_SUCCESS);
        }
        EXPECT_FLOAT_EQ(f.effect.floorTempo(), r.bpm > 0.0f ? r.bpm / 60.0f : 2.0f);
        r.last = f.rig.output();
    }
    const auto ink = [](const std::vector<uint8_t>& px) {
        long n = 0;
        for (size_t i = 0; i < px.size(); i += 4) n += px[i] > 96 ? 1 : 0;
        return n;
    };
    const long at120 = ink(runs[0].last), at60 = ink(runs[1].last), full = ink(runs[3].last);
    std::printf("ink: %ld at 120 BPM, %ld at 60 BPM, %ld without Write_On\n", at120, at60, full);
    EXPECT_LT(at60, at120 - full / 20) << "the rows coming in write on over twice the time";
    EXPECT_LE(at120, full);
    EXPECT_EQ(runs[2].last, runs[0].last) << "no beat information: 120 BPM";
    EXPECT_EQ(runs[4].last, runs[3].last) << "without Write_On the tempo changes nothing";
}

TEST_F(GL, LetterWaveLiftsOneLetterAtATime) {
    // The wave's crest at a letter lifts it: the picture moves, and differs as the crest moves on.
    LetterFloors f;
    ASSERT_TRUE(f.init({{"Letter_Wave", 1.0f}}));
    ASSERT_TRUE(f.at(1.9));
    const std::vector<uint8_t> a = f.moving.rig.output();
    EXPECT_GT(LetterFloors::nearDiffer(a, f.plain.rig.output()), 100);
    ASSERT_TRUE(f.at(1.9 + 0.25));  // half a beat on: the crest half a line on
    EXPECT_GT(LetterFloors::nearDiffer(a, f.moving.rig.output()), 100);
    // A lifted letter keeps its top: it reaches into the gap above its row (the picture's lines
    // whose depth lies in the gaps of the floor's second and third rows, "Size" 0.8, "Horizon"
    // 0.9), where the line without the wave has no ink, rather than being cut at the row's edge.
    const auto gapInk = [](const std::vector<uint8_t>& px) {
        int n = 0;
        for (int y = 0; y < StillFloor::H; ++y) {
            const double depth = (0.9 - (y + 0.5) / StillFloor::H) / 0.9;
            const double wz = depth > 0.0 ? 0.9 / 0.8 / (depth + 0.03) : 0.0, lz = std::fmod(wz, 2.0);
            if (wz < 2.0 || wz >= 6.0 || lz < 1.45 || lz > 1.75) continue;
            for (int x = 0; x < StillFloor::W; ++x) n += px[(size_t(y) * StillFloor::W + size_t(x)) * 4] > 96 ? 1 : 0;
        }
        return n;
    };
    for (double beat : {0.0, 0.25, 0.5, 0.75}) {
        ASSERT_TRUE(f.at(1.9 + beat / 2.0));
        EXPECT_EQ(gapInk(f.plain.rig.output()), 0) << beat;
        EXPECT_GT(gapInk(f.moving.rig.output()), 10) << beat;
    }
    // Zero again: the line as without.
    f.moving.rig.setParam("Letter_Wave", 0.0f);
    ASSERT_TRUE(f.at(1.95));
    EXPECT_EQ(f.moving.rig.output(), f.plain.rig.output());
}

}  // namespace

namespace {

// The near floor of a line, shaped and put in bidi order, against the same line written in its
// visual form (Arabic as presentation forms, the ligature as its own character) under a
// left-to-right override: the same glyphs at the same places, so within 1 % of the ink.
class NearFloor : public GL {
protected:
    static constexpr int W = 256, H = 144;
    std::vector<uint8_t> floorOf(const std::string& text, float font) {
        Trevane effect;
        EffectRig rig(effect, W, H);
        EXPECT_TRUE(rig.init());
        rig.setInputColour(W, H, 0, 0, 0, 0);
        rig.setParam("Font", font);
        rig.setParam("Scroll", 0.0f);
        rig.setParam("Stagger", 0.0f);
        effect.GetParamText("Text")->text = text;
        effect.SetHostTime(1.0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.frame(), FF_SUCCESS);
        std::vector<uint8_t> px = rig.output();
        px.resize(size_t(W) * size_t(H / 3) * 4);  // the lowest third, rows bottom-up
        return px;
    }
};

TEST_F(NearFloor, ShapedLinesEqualTheirVisualForms) {
    const float dejavu = catalogueIndex("DejaVu Sans");
    if (dejavu < 0) GTEST_SKIP() << "DejaVu Sans not installed (Debian package fonts-dejavu-core)";
    const std::string lro = "\xE2\x80\xAD", pdf = "\xE2\x80\xAC";
    struct Case {
        const char* text;
        std::string visual;
    } cases[] = {
        // سلام عليكم: seen initial, lam-alef final, meem isolated; ain initial, lam, yeh, kaf medial, meem final
        {"\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD8\xB9\xD9\x84\xD9\x8A\xD9\x83\xD9\x85",
         "\xEF\xBB\xA2\xEF\xBB\x9C\xEF\xBB\xB4\xEF\xBB\xA0\xEF\xBB\x8B \xEF\xBB\xA1\xEF\xBB\xBC\xEF\xBA\xB3"},
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9"},  // שלום
        // The number after the Arabic word takes its side: DJ, the number, the word.
        {"DJ \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 2024", "DJ 2024 \xEF\xBB\xA1\xEF\xBB\xBC\xEF\xBA\xB3"},
        {"office", "o\xEF\xAC\x83" "ce"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> shaped = floorOf(c.text, dejavu), visual = floorOf(lro + c.visual + pdf, dejavu);
        int ink = 0, differing = 0;
        for (size_t i = 0; i < shaped.size(); i += 4) {
            const bool a = shaped[i] > 64 || shaped[i + 1] > 64 || shaped[i + 2] > 64;
            const bool b = visual[i] > 64 || visual[i + 1] > 64 || visual[i + 2] > 64;
            ink += a || b;
            int d = 0;
            for (int k = 0; k < 4; ++k) d = std::max(d, std::abs(int(shaped[i + size_t(k)]) - int(visual[i + size_t(k)])));
            differing += d > 16;
        }
        ASSERT_GT(ink, 200) << c.text << ": the near floor shows the line";
        EXPECT_LE(differing, ink / 100) << c.text << ": " << differing << " of " << ink << " pixels of ink differ";
    }
}

}  // namespace
