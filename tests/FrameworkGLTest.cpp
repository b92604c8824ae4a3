// The framework on real GL: library functions evaluated on the GPU, the analysis fields, the
// output routes, shared targets, the GL state after a frame and the failure paths.
#include "framework/FXBase.h"
#include "framework/shaders/Shaders.h"
#include "host/Log.h"
#include "tests/support/EffectRig.h"
#include "tools/DemoClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using qvxtest::EffectRig;
using qvxtest::readTexel;

namespace {

// Compiles short fragment-shader sources as complete effects, renders them in a real GL context
// and compares pixels, field texels, counters and return codes with values worked out on the CPU.
// The usual order is effect, EffectRig, init, parameters and input, then frame(); results are read
// only after a frame, because the targets and the lastFrame flags describe the one just drawn. An
// effect carries smoothing, history and timing from frame to frame, so several tests first repeat
// an input until it settles. The rig works on the effect it is given, which is therefore declared
// first and destroyed last.
class SourceEffect : public FXBase {
public:
    explicit SourceEffect(const std::string& source, bool make3D = false) {
        fx::EffectFeatures features;
        features.relief = make3D;
        setupEffect(source.c_str(), features);
    }
};

using GLTest = qvxtest::GLFixture;

// ---- the common library on the GPU ------------------------------------------------------------

float fractf(float x) { return x - std::floor(x); }
// Repeats the shader function's arithmetic on the CPU, so that the expected byte in the probe
// table is computed rather than typed in. For 3.7 the product 0.38147 becomes about 12.860, then
// about 330.755, and the result is about 0.755. The order of the compound assignments matters: the
// second one yields twice the square of p.
float hash11(float p) {
    p = fractf(p * 0.1031f);
    p *= p + 33.33f;
    p *= p + p;
    return fractf(p);
}
// The third component starts equal to the first, and d is the dot product of q with its rotated
// copy offset by 33.33. Negative input works because fractf uses floor, as GLSL fract does: -3 *
// 0.1031 gives 0.6907, not -0.3093.
float hash21(float x, float y) {
    float q[3] = {fractf(x * 0.1031f), fractf(y * 0.1031f), fractf(x * 0.1031f)};
    float d = q[0] * (q[1] + 33.33f) + q[1] * (q[2] + 33.33f) + q[2] * (q[0] + 33.33f);
    for (float& v : q) v += d;
    return fractf((q[0] + q[1]) * q[2]);
}

// One shader body and the 8-bit RGBA it must produce, each channel compared with a tolerance of 1.
struct Probe {
    // Also becomes the suffix of the test's name, so it has to be unique within the table and made
    // of letters, digits and underscores only.
    const char* name;
    std::string body;  // statements ending with a write to fragColor
    int r, g, b, a;
};

class LibraryProbe : public GLTest, public ::testing::WithParamInterface<Probe> {};

// Wraps the probe's statements in main() and draws a single frame. The probe sees a constant
// colour, so the pixel that is read back does not matter beyond being inside the 4 x 4 output.
TEST_P(LibraryProbe, MatchesTheDefinition) {
    const Probe& p = GetParam();
    SourceEffect e("void main() {\n" + p.body + "\n}\n");
    EffectRig rig(e, 4, 4);
    ASSERT_TRUE(rig.init());
    // The probes for srcRGB, srcPM and maskAt depend on this exact input: srcPM must hand back
    // 200, 100, 50 untouched, while srcRGB and maskAt must give 0 because alpha is 0. Changing the
    // colour means changing those rows.
    rig.setInputColour(4, 4, 200, 100, 50, 0);  // alpha 0 with colour: not valid premultiplied
    rig.setParam("Inertia", 0.0f);
    rig.setParam("Edge_Smooth", 0.0f);  // no stabilisation: the main pass sees the raw input
    ASSERT_EQ(rig.frame(), FF_SUCCESS);
    auto px = rig.outputPixel(1, 1);
    EXPECT_NEAR(px[0], p.r, 1);
    EXPECT_NEAR(px[1], p.g, 1);
    EXPECT_NEAR(px[2], p.b, 1);
    EXPECT_NEAR(px[3], p.a, 1);
}

// Converts a shader value to the byte an 8-bit target stores: clamp first, then round to nearest,
// so 0.5 gives 127.5 and then 128.
int q(float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

INSTANTIATE_TEST_SUITE_P(
    Common, LibraryProbe,
    ::testing::Values(
        Probe{"safePM_limits_rgb_to_alpha", "fragColor = safePM(vec4(0.8, 0.2, 0.2, 0.5));", 128, 51, 51, 128},
        Probe{"safePM_nan", "fragColor = safePM(vec4(uintBitsToFloat(0x7fc00000u + uint(frame) * 0u), 0.5, 0.5, 1.0));", 0, 0, 0, 0},
        Probe{"safePM_inf", "fragColor = safePM(vec4(uintBitsToFloat(0x7f800000u + uint(frame) * 0u), 0.5, 0.5, 1.0));", 0, 0, 0, 0},
        Probe{"hudOver_empty_overlay", "vec3 c = vec3(0.2, 0.4, 0.6); float a = 0.5; hudOver(c, a, vec4(0.0)); fragColor = vec4(c, a);", 51, 102, 153, 128},
        Probe{"hudOver_both_empty", "vec3 c = vec3(0.2, 0.4, 0.6); float a = 0.0; hudOver(c, a, vec4(0.0)); fragColor = vec4(c, 1.0 - a);", 51, 102, 153, 255},
        Probe{"hudOver_half", "vec3 c = vec3(0.0, 0.0, 1.0); float a = 1.0; hudOver(c, a, vec4(0.5, 0.0, 0.0, 0.5)); fragColor = vec4(c, a);", 128, 0, 128, 255},
        Probe{"srcRGB_alpha_zero_is_black", "fragColor = vec4(srcRGB(vec2(0.5)), 1.0);", 0, 0, 0, 255},
        Probe{"srcPM_reads_input", "fragColor = srcPM(vec2(0.5)) + vec4(0.0, 0.0, 0.0, 1.0);", 200, 100, 50, 255},
        Probe{"maskAt_alpha", "fragColor = vec4(maskAt(vec2(0.5)), 0.0, 0.0, 1.0);", 0, 0, 0, 255},
        Probe{"hash11", "fragColor = vec4(hash11(3.7), 0.0, 0.0, 1.0);", q(hash11(3.7f)), 0, 0, 255},
        Probe{"hash21", "fragColor = vec4(hash21(vec2(1.0, 2.0)), hash21(vec2(17.0, -3.0)), 0.0, 1.0);", q(hash21(1, 2)), q(hash21(17, -3)), 0, 255},
        Probe{"make3DPM_zero_amounts", "fragColor = make3DPM(vec4(0.3, 0.2, 0.1, 0.6), vec2(0.5), 0.0, 0.0, 0.0);", 77, 51, 26, 153},
        Probe{"hex", "fragColor = vec4(hex(0xFF8000), 1.0);", 255, 128, 0, 255},
        Probe{"rot2_quarter_turn", "vec2 v = rot2(PI * 0.5) * vec2(1.0, 0.0); fragColor = vec4(v * 0.5 + 0.5, 0.0, 1.0);", 128, 255, 0, 255},
        Probe{"guards_never_nan", "fragColor = safePM(vec4(pow(-1.0 + float(frame) * 0.0, 0.5), sqrt(-4.0 + float(frame) * 0.0), log(0.0 * float(frame)) * 0.0, 1.0) + vec4(normalize(vec3(0.0 * float(frame))), 0.0) * 0.5);", 0, 0, 128, 255},
        Probe{"smoothstep_equal_edges_is_step", "fragColor = vec4(smoothstep(0.5, 0.5, 0.4), smoothstep(0.5, 0.5, 0.6), 0.0, 1.0);", 0, 255, 0, 255},
        Probe{"outPM_over", "fragColor = over(outPM(vec3(1.0, 0.0, 0.0), 0.5), vec4(0.0, 0.0, 1.0, 1.0));", 128, 0, 128, 255}),
    [](const ::testing::TestParamInfo<Probe>& i) { return std::string(i.param.name); });

// Runs the cases through one effect, changing parameters and input between frames, so a mask left
// over from the previous case would also show up here.
TEST_F(GLTest, MaskAtFollowsScopeAndSource) {
    SourceEffect e("void main() { fragColor = vec4(maskAt(vec2(0.5)), 0.0, 0.0, 1.0); }");
    EffectRig rig(e, 4, 4);
    ASSERT_TRUE(rig.init());
    rig.setParam("Inertia", 0.0f);
    // The grey v fills all three colour channels and a is the alpha. With scope 1, source 0 takes
    // the mask from alpha, so v = 100 has no effect on the expected 128; source 1 takes it from
    // brightness.
    struct { float scope, source; uint8_t v, a; int expect; } cases[] = {
        {0, 0, 0, 0, 255},      // Full Frame: 1 whatever the input
        {1, 0, 100, 128, 128},  // alpha
        {1, 1, 0, 0, 0},        // luma key on a transparent pixel
        {1, 1, 255, 255, 255},  // luma key passes white
        {1, 1, 10, 255, 0},     // and keys out near black
    };
    for (const auto& c : cases) {
        rig.setParam("Scope", c.scope);
        rig.setParam("Mask_Source", c.source);
        rig.setInputColour(4, 4, c.v, c.v, c.v, c.a);
        ASSERT_EQ(rig.frame(), FF_SUCCESS);
        // The cast prints v as a number; a uint8_t streamed directly would come out as a
        // character.
        EXPECT_NEAR(rig.outputPixel(2, 2)[0], c.expect, 1) << c.scope << " " << c.source << " " << int(c.v);
    }
}

// ---- analysis fields ----------------------------------------------------------------------------

const char* kPassThrough = "void main() { fragColor = safePM(srcPM(i_uv / maxUV)); }";

// CPU counterpart of GLSL smoothstep, used for expected values. It divides by b - a, so the edges
// must differ.
float smoothstepf(float a, float b, float x) {
    float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

TEST_F(GLTest, MaskFieldLumaKey) {
    SourceEffect e(kPassThrough);
    EffectRig rig(e, 16, 16);
    ASSERT_TRUE(rig.init());
    rig.setParam("Mask_Source", 1.0f);
    // Without this, the luma of one grey would be blended with that of the grey before it, and the
    // exact comparison below would fail.
    rig.setParam("Edge_Smooth", 0.0f);
    for (int grey : {20, 31, 41, 128}) {
        rig.setInputColour(16, 16, uint8_t(grey), uint8_t(grey), uint8_t(grey), 255);
        ASSERT_EQ(rig.frame(), FF_SUCCESS);
        const float y = grey / 255.0f;
        auto t = readTexel(e.maskFieldTarget().fbo(), 100, 5);
        EXPECT_NEAR(t[0], smoothstepf(0.08f, 0.16f, y), 2e-3) << grey;
        EXPECT_NEAR(t[3], y, 2e-3) << grey;
    }
    rig.setInputColour(16, 16, 0, 0, 0, 0);  // transparent: keyed out whatever the colour says
    ASSERT_EQ(rig.frame(), FF_SUCCESS);
    EXPECT_NEAR(readTexel(e.maskFieldTarget().fbo(), 100, 5)[0], 0.0f, 1e-3);
    EXPECT_EQ(e.fieldHeight(), 480);
}

// Checks how coverage is averaged when the field is coarser than the input, and that luma is
// weighted by alpha. The four channels read here are the mask, its small blur, its large blur and
// the luma.
TEST_F(GLTest, MaskFieldHalfCoveredTexelAndPremultipliedLuma) {
    SourceEffect e(kPassThrough);
    EffectRig rig(e, 960, 4);
    ASSERT_TRUE(rig.init());
    rig.setParam("Edge_Smooth", 0.0f);
    std::vector<uint8_t> stripes(960 * 4 * 4, 0);
    // Opaque white in the even columns, transparent black in the odd ones: a field texel that
    // averages a pair of columns must hold exactly one half, in coverage as well as in luma.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 960; x += 2) std::fill_n(&stripes[(size_t(y) * 960 + size_t(x)) * 4], 4, uint8_t(255));
    rig.setInput(stripes, 960, 4);
    ASSERT_EQ(rig.frame(), FF_SUCCESS);
    EXPECT_EQ(e.fieldHeight(), 16);
    // The first and last columns are included because the blurs reach past the border there;
    // reading zeros outside would pull the value below 0.5.
    for (int x : {0, 123, 479}) {
        auto t = readTexel(e.maskFieldTarget().fbo(), x, 7);
        EXPECT_NEAR(t[0], 0.5f, 1e-3) << x;
        EXPECT_NEAR(t[1], 0.5f, 1e-3) << "small blur of a uniform half";
        EXPECT_NEAR(t[2], 0.5f, 1e-3) << "large blur, edge texels repeated";
        EXPECT_NEAR(t[3], 0.5f, 1e-3);
    }
    // Full Frame forces the mask to 1 while the luma is still measured, so the two channels can be
    // told apart.
    rig.setParam("Scope", 0.0f);
    rig.setInputColour(960, 4, 128, 128, 128, 128);  // white at alpha 0.5, premultiplied
    ASSERT_EQ(rig.frame(), FF_SUCCESS);
    auto t = readTexel(e.maskFieldTarget().fbo(), 240, 8);
    EXPECT_NEAR(t[0], 1.0f, 1e-3) << "Full Frame";
    EXPECT_NEAR(t[3], 128 / 255.0f, 3e-3) << "luma 1 at alpha 0.5 counts 0.5";
}

// The share of a change taken over in one frame grows with the size of the change. The luma
// channel is used to watch it because the input is a flat grey.
TEST_F(GLTest, SmoothingFollowsSmallStepsGraduallyAndLargeStepsAtOnce) {
    SourceEffect e(kPassThrough);
    EffectRig rig(e, 16, 16);
    ASSERT_TRUE(rig.init());
    rig.setParam("Scope", 0.0f);  // no stab section: the input reaches the mask pass unchanged
    auto luma = [&] { return readTexel(e.maskFieldTarget().fbo(), 50, 50)[3]; };
    rig.setInputColour(16, 16, 128, 128, 128, 255);
    // Four frames of the same input let the smoothed luma settle, so that the step below starts
    // from a known level.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(rig.frame(), FF_SUCCESS);
    const float before = luma();
    EXPECT_NEAR(before, 128 / 255.0f, 2e-3);
    // From 128 to 141 is a step of 0.051, below the 0.06 where the ramp starts, so k stays at its
    // minimum of 0.28 and the luma moves from 0.502 to about 0.516.
    rig.setInputColour(16, 16, 141, 141, 141, 255);
    ASSERT_EQ(rig.frame(), FF_SUCCESS);
    const float amin = 1.0f - 0.72f;  // Edge_Smooth 0.8 at 1/60 s
    const float cur = 141 / 255.0f;
    const float k = amin + smoothstepf(0.06f, 0.35f, cur - before);
    EXPECT_NEAR(luma(), before + k * (cur - before), 2e-3);
    // The step is now about 0.48, past the end of the ramp at 0.35, so the expected result is the
    // new value itself with no remainder of the old one.
    rig.setInputColour(16, 16, 255, 255, 255, 255);
    ASSERT_EQ(rig.frame(), FF_SUCCESS);
    EXPECT_NEAR(luma(), 1.0f, 2e-3) << "a step above 0.35 passes within one frame";
}

// The same minimum share of 0.28 applied to the input's alpha before the mask pass. A rise from
// 128 to 141 must give about 131.6 after one frame; the tolerance of 1.5 steps allows for rounding
// but rejects both 128 and 141.
TEST_F(GLTest, StabilisedAlpha) {
    SourceEffect e(kPassThrough);
    EffectRig rig(e, 8, 8);
    ASSERT_TRUE(rig.init());
    rig.setInputColour(8, 8, 128, 128, 128, 128);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(rig.frame(), FF_SUCCESS);
    EXPECT_TRUE(e.lastFrameStab());
    EXPECT_NEAR(readTexel(e.stabTarget().fbo(), 3, 3)[3], 128 / 255.0f, 1.5 / 255);
    rig.setInputColour(8, 8, 141, 141, 141, 141);
    ASSERT_EQ(rig.frame(), FF_SUCCESS);
    EXPECT_NEAR(readTexel(e.stabTarget().fbo(), 3, 3)[3], (128 + 0.28f * 13) / 255.0f, 1.5 / 255);
    rig.setParam("Scope", 0.0f);
    ASSERT_EQ(rig.frame(), FF_SUCCESS);
    EXPECT_FALSE(e.lastFrameStab()) << "Full Frame without motion runs no stab section";
}

// The unit has to be worked out from the values themselves: a step of 0.0333 and one of 33.3 must
// both come out as 1/30 s. Where no time is sent, or the time stands still, the interval falls
// back to 1/60 s rather than 0.
TEST_F(GLTest, TheFrameIntervalFollowsTheHostInSecondsOrMilliseconds) {
    // Per frame the host's value (none: no time sent); the interval every frame but the first.
    struct Case {
        const char* what;
        double start, step;  // in the host's unit
        bool sent;
        float dt;
    } cases[] = {
        {"never sent", 0, 0, false, 1 / 60.0f},
        {"seconds at 30 frames/s", 1.0, 1 / 30.0, true, 1 / 30.0f},
        {"milliseconds at 30 frames/s", 1000.0, 1000 / 30.0, true, 1 / 30.0f},
        {"milliseconds at 60 frames/s from 58 000", 58000.0, 1000 / 60.0, true, 1 / 60.0f},
        {"milliseconds at 144 frames/s", 0.0, 1000 / 144.0, true, 1 / 144.0f},
        {"paused", 58000.0, 0, true, 1 / 60.0f},
    };
    for (const auto& c : cases) {
        // A new effect for each case, so that no host time from the previous one enters the first
        // interval.
        SourceEffect e(kPassThrough);
        EffectRig rig(e, 8, 8);
        ASSERT_TRUE(rig.init());
        rig.setInputColour(8, 8, 0, 0, 0, 0);
        for (int i = 0; i < 6; ++i) {
            // The time has to be set before the frame that is to use it. Frame 0 has no earlier
            // time to subtract, hence its fixed 1/60 s below.
            if (c.sent) e.SetHostTime(c.start + i * c.step);
            ASSERT_EQ(rig.frame(), FF_SUCCESS);
            EXPECT_NEAR(e.frameDt(), i == 0 ? 1 / 60.0f : c.dt, 1e-6) << c.what << ", frame " << i;
        }
    }
}

TEST_F(GLTest, AFadingMatteReachesZeroWithinASecondAndItsColourOnlyFades) {
    // A matte switched off must not stall on 8-bit rounding at any frame rate, and the premultiplied
    // colour kept under it never grows.
    struct { float edgeSmooth; double fps; uint8_t alpha; } cases[] = {
        {0.8f, 60, 10}, {1.0f, 60, 60}, {1.0f, 240, 40}, {0.8f, 25, 3}};
    SourceEffect e(kPassThrough);
    EffectRig rig(e, 8, 8);
    ASSERT_TRUE(rig.init());
    // Runs on through all the cases, since they share one effect and the host time must keep
    // rising between them.
    double t = 1.0;
    for (const auto& c : cases) {
        rig.setParam("Edge_Smooth", c.edgeSmooth);
        // Integer fractions of alpha keep the colour validly premultiplied: alpha 60 gives 54, 30,
        // 12 and alpha 3 gives 2, 1, 0.
        rig.setInputColour(8, 8, uint8_t(c.alpha * 9 / 10), uint8_t(c.alpha / 2), uint8_t(c.alpha / 5), c.alpha);
        for (int i = 0; i < 4; ++i) {
            e.SetHostTime(t += 1.0 / c.fps);
            ASSERT_EQ(rig.frame(), FF_SUCCESS);
        }
        rig.setInputColour(8, 8, 0, 0, 0, 0);
        auto last = readTexel(e.stabTarget().fbo(), 3, 3);
        int frames = 0;
        // The limit of int(fps) frames is one second of host time. A matte that stalls ends the
        // loop with alpha still above 0 and fails the exact comparison after it.
        while (last[3] > 0.0f && frames < int(c.fps)) {
            e.SetHostTime(t += 1.0 / c.fps);
            ASSERT_EQ(rig.frame(), FF_SUCCESS);
            ++frames;
            const auto px = readTexel(e.stabTarget().fbo(), 3, 3);
            for (int k = 0; k < 3; ++k) {
                // Compared with the previous frame and then with the current alpha: colour may
                // hold or fall but not rise, and it must not exceed its alpha even when the two
                // round differently on the way down.
                EXPECT_LE(px[size_t(k)], last[size_t(k)]) << c.fps << " fps, frame " << frames;
                EXPECT_LE(px[size_t(k)], px[3]);
            }
            last = px;
        }
        EXPECT_EQ(last, (std::array<float, 4>{0, 0, 0, 0})) << c.edgeSmooth << " at " << c.fps << " fps";
    }
}

// In the reveal target, channel 1 is the motion found in this frame and channel 0 the trail. A
// single changed pixel must count as noise, while the centre of a changed 3 x 3 block must reach
// full motion.
TEST_F(GLTest, HistoryIgnoresALonePixelAndMarksABlock) {
    SourceEffect e(kPassThrough);
    EffectRig rig(e, 32, 32);
    ASSERT_TRUE(rig.init());
    rig.setParam("Motion_Mode", 1.0f);
    std::vector<uint8_t> img(32 * 32 * 4, 0);
    // Byte 3 of each pixel is alpha. The picture is opaque throughout, and set() changes colour
    // only, so the motion seen here comes from colour alone.
    for (size_t i = 3; i < img.size(); i += 4) img[i] = 255;
    auto set = [&](int x, int y, uint8_t v) { std::fill_n(&img[(size_t(y) * 32 + size_t(x)) * 4], 3, v); };
    rig.setInput(img, 32, 32);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(rig.frame(), FF_SUCCESS);
    EXPECT_TRUE(e.lastFrameHistory());
    EXPECT_NEAR(readTexel(e.revealTarget().fbo(), 9, 9)[1], 0.0f, 1e-3) << "a still picture has no motion";
    set(20, 20, 255);
    rig.setInput(img, 32, 32);
    ASSERT_EQ(rig.frame(), FF_SUCCESS);
    EXPECT_NEAR(readTexel(e.revealTarget().fbo(), 20, 20)[1], 0.0f, 1e-3) << "one changed pixel";
    // The pixel at 20, 20 stays lit, so the block is the only difference from the previous frame.
    for (int y = 8; y <= 10; ++y)
        for (int x = 8; x <= 10; ++x) set(x, y, 255);
    rig.setInput(img, 32, 32);
    ASSERT_EQ(rig.frame(), FF_SUCCESS);
    EXPECT_NEAR(readTexel(e.revealTarget().fbo(), 9, 9)[1], 1.0f, 1e-3) << "a changed 3 x 3 block";
    EXPECT_NEAR(readTexel(e.revealTarget().fbo(), 9, 9)[0], 1.0f, 1e-3);
    rig.setParam("Motion", 0.0f);
    ASSERT_EQ(rig.frame(), FF_SUCCESS);
    EXPECT_FALSE(e.lastFrameHistory()) << "Motion 0 requests no history";
}

// Returns the whole target as interleaved floats, four per texel, which is the layout maxAbs steps
// through.
std::vector<float> readAll(const fx::RenderTarget& t) { return qvxtest::readPixels(t.fbo(), t.width(), t.height()); }

// Largest magnitude in one channel, 0 to 3, over the whole target; 0 for an empty vector. The sign
// is dropped so that velocity and displacement count in either direction.
float maxAbs(const std::vector<float>& v, int channel) {
    float m = 0;
    for (size_t i = size_t(channel); i < v.size(); i += 4) m = std::max(m, std::fabs(v[i]));
    return m;
}

TEST_F(GLTest, AMovedThenStillFigureLeavesNoTrailWithinTenSeconds) {
    // A block swings across an opaque picture and then stands still. At the
    // longest "Motion_Decay" the 8-bit trail must still reach exactly 0 everywhere within 10 s
    // (x * 0.99 rounds back to x below 50/255 unless the trail falls by a step a frame).
    struct { float decay; double fps; } cases[] = {{0.99f, 60}, {0.99f, 24}};
    for (const auto& c : cases) {
        SourceEffect e(kPassThrough);
        EffectRig rig(e, 32, 32);
        ASSERT_TRUE(rig.init());
        rig.setParam("Motion_Mode", 1.0f);
        rig.setParam("Motion_Decay", c.decay);
        double t = 1.0;
        // Draws an 8 x 12 grey block with its left edge at x0 on opaque black and advances the
        // host time by one frame. The block must fit the 32-pixel width, so x0 may be at most 24.
        auto show = [&](int x0) {
            std::vector<uint8_t> img(32 * 32 * 4, 0);
            for (size_t i = 3; i < img.size(); i += 4) img[i] = 255;
            for (int y = 10; y < 22; ++y)
                for (int x = x0; x < x0 + 8; ++x) std::fill_n(&img[(size_t(y) * 32 + size_t(x)) * 4], 3, uint8_t(220));
            rig.setInput(img, 32, 32);
            e.SetHostTime(t += 1.0 / c.fps);
            ASSERT_EQ(rig.frame(), FF_SUCCESS);
        };
        // Six positions from 2 to 22. The last one is where the block then stands still, so the
        // loop below adds no motion of its own.
        for (int x0 = 2; x0 <= 22; x0 += 4) show(x0);
        const std::vector<float> moved = readAll(e.revealTarget());
        EXPECT_GT(maxAbs(moved, 0), 0.9f) << "the swing leaves a trail";
        int frames = 0;
        // At most 600 still frames at 60 fps and 240 at 24 fps. The whole target is searched,
        // because the trail lies along the path and not only where the block stopped.
        while (maxAbs(readAll(e.revealTarget()), 0) > 0.0f && frames < int(10 * c.fps)) {
            show(22);
            ++frames;
        }
        EXPECT_EQ(maxAbs(readAll(e.revealTarget()), 0), 0.0f)
            << "decay " << c.decay << " at " << c.fps << " fps: a trail left after " << frames << " still frames";
    }
}

// Starts checking at frame 0: the first picture has no predecessor, and that must not register as
// motion. Motion must be exactly 0, whereas the physics channels are allowed a small residue.
TEST_F(GLTest, StillPictureGivesNoMotionNoVelocityNoDisplacement) {
    SourceEffect e(kPassThrough);
    EffectRig rig(e, 96, 54);
    ASSERT_TRUE(rig.init());
    fxhost::Image img;
    fxhost::renderDemoFrame(12, 30.0, 96, 54, img);
    rig.setInput(img.rgba, 96, 54);
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(rig.frame(), FF_SUCCESS);
        auto motion = readAll(e.motionFieldTarget());
        auto phys = readAll(e.physFieldTarget());
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(maxAbs(motion, 1), 0.0f);
        for (int c = 0; c < 4; ++c) EXPECT_LT(maxAbs(phys, c), 1e-3) << "channel " << c;
    }
}

// Taking every sixth picture of a 30 fps clip makes the figure jump 0.2 s of movement per frame,
// which pushes the body physics towards its limits of 0.08 for displacement and 4 for velocity.
// The lower bounds at the end show that something did move, as a field stuck at 0 would pass the
// upper ones.
TEST_F(GLTest, MovingBodyStaysWithinTheBounds) {
    SourceEffect e(kPassThrough);
    EffectRig rig(e, 96, 54);
    ASSERT_TRUE(rig.init());
    rig.setParam("Inertia", 2.0f);
    fxhost::Image img;
    float maxDisp = 0, maxVel = 0, maxRaw = 0;
    for (int i = 0; i < 12; ++i) {
        fxhost::renderDemoFrame(i * 6, 30.0, 96, 54, img);  // a fast-moving figure
        rig.setInput(img.rgba, 96, 54);
        ASSERT_EQ(rig.frame(), FF_SUCCESS);
        auto phys = readAll(e.physFieldTarget());
        // Channels 2 and 3 hold the displacement, 0 and 1 the velocity. The peaks are kept over
        // all twelve frames, not just the last.
        maxDisp = std::max({maxDisp, maxAbs(phys, 2), maxAbs(phys, 3)});
        maxVel = std::max({maxVel, maxAbs(phys, 0), maxAbs(phys, 1)});
        maxRaw = std::max(maxRaw, maxAbs(readAll(e.motionFieldTarget()), 1));
    }
    EXPECT_GT(maxDisp, 0.0f) << "the spring moved";
    EXPECT_LE(maxDisp, 0.0801f);
    EXPECT_LE(maxVel, 4.001f);
    EXPECT_GT(maxRaw, 0.5f) << "the motion field saw the figure move";
}

// ---- routes, sharing, state and failures ------------------------------------------------------

TEST_F(GLTest, RoutesLeaveTheHostStateAsTheyFoundIt) {
    for (float scale : {1.0f, 3.0f, 0.0f}) {
        SCOPED_TRACE(scale);
        SourceEffect e(kPassThrough, true);
        EffectRig rig(e, 40, 30);
        ASSERT_TRUE(rig.init());
        rig.setParam("Render_Scale", scale);
        rig.setParam("Studio_3D", 0.5f);
        rig.setParam("Motion_Mode", 1.0f);
        rig.setInputColour(40, 30, 90, 60, 30, 255);
        for (int i = 0; i < 2; ++i) {
            // Gives the frame a definite framebuffer and viewport to restore. The offscreen route
            // draws at another size, so a viewport it left behind would be noticed here.
            glBindFramebuffer(GL_FRAMEBUFFER, rig.target().fbo());
            glViewport(0, 0, 40, 30);
            // Starts as a failure, so the check below passes only if the lambda ran and the frame
            // succeeded.
            uint32_t rc = FF_FAIL;
            EXPECT_EQ(qvxtest::stateChangedBy([&] { rc = rig.frame(); }), "");
            ASSERT_EQ(rc, FF_SUCCESS);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
        // Of the three settings only 3 takes the offscreen route. It renders at half size, so the
        // 40-pixel width becomes 20.
        EXPECT_EQ(e.lastFrameOffscreen(), scale == 3.0f);
        if (scale == 3.0f) {
            EXPECT_EQ(e.internalSize().w, 20);
        }
        auto px = rig.outputPixel(20, 15);
        EXPECT_GT(px[3], 200) << "the picture reached the host's frame buffer";
    }
}

// Every draw of a frame goes through the pass runner, inside the section that the timing report
// charges it to; the draws made ahead after a frame (programs warmed, targets filled) count in no
// section.
TEST_F(GLTest, EveryDrawRunsInTheSectionItIsTimedIn) {
    using S = fx::Section;
    // One configuration and the number of passes it must run in the stabilisation, main and blit
    // sections. Motion history adds a second pass to the stabilisation section, and only scaled
    // rendering needs the blit.
    struct Row {
        const char* name;
        float scale, debris, motion;
        int stab, main, blit;
    } rows[] = {
        {"full size", 1.0f, 0.0f, 0.0f, 1, 1, 0},
        {"scaled offscreen", 3.0f, 0.0f, 0.0f, 1, 1, 1},
        {"motion history", 1.0f, 0.0f, 1.0f, 2, 1, 0},
        {"debris", 1.0f, 1.0f, 0.0f, 1, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SourceEffect e(kPassThrough);
        EffectRig rig(e, 40, 30);
        ASSERT_TRUE(rig.init());
        rig.setParam("Render_Scale", r.scale);
        rig.setParam("Motion_Mode", r.motion);
        rig.setParam("Material", r.debris > 0.0f ? 9.0f : 0.0f);  // "Sparks"
        rig.setParam("Debris", r.debris);
        // Until nothing is left to build or draw ahead: the debris programs one a frame, their
        // targets, then each drawn once (while debris is off), the history's program drawn once.
        int frames = 0;
        // At least 4 frames, then on until the work done ahead is finished, with 60 as the limit.
        // The counts are checked in every one of these frames, so a warm-up draw charged to a
        // section would be caught in the frame it happens.
        for (int i = 0; i < 60 && (i < 4 || e.buildingAhead()); ++i, ++frames) {
            // The red value changes from frame to frame and wraps at 256, for example 270 becomes
            // 14 at frame 9, so the input is not a still picture.
            rig.setInputColour(40, 30, uint8_t(30 * i), 60, 30, 255);
            ASSERT_EQ(rig.frame(), FF_SUCCESS);
            const fx::PassRunner& runner = e.passRunner();
            EXPECT_EQ(runner.passesIn(S::Stab), r.stab) << "frame " << i;
            EXPECT_GE(runner.passesIn(S::Fields), 5) << "frame " << i;  // mask, blurs, smoothing, physics
            EXPECT_EQ(runner.passesIn(S::Main), r.main) << "frame " << i;
            EXPECT_EQ(runner.passesIn(S::Blit), r.blit) << "frame " << i;
            if (r.debris > 0.0f) {
                EXPECT_GE(runner.passesIn(S::Debris), 4) << "frame " << i;  // pieces, atlas, tiles, composite
            } else {
                EXPECT_EQ(runner.passesIn(S::Debris), 0) << "frame " << i;
            }
        }
        EXPECT_FALSE(e.buildingAhead()) << "after " << frames << " frames";
        if (r.debris == 0.0f) {
            EXPECT_FALSE(e.debris().warmPending(9)) << "the debris programs were drawn ahead";
        }
        EXPECT_EQ(e.lastFrameDebris(), r.debris > 0.0f);
    }
}

// The stabilisation has two forms (texels fetched at the input's size, filtered below it): the one
// a frame does not draw is drawn ahead once, so that a "Render_Scale" change finds the driver's code
// for it made; that draw changes no picture.
TEST_F(GLTest, TheOtherStabilisationFormIsDrawnAheadAndChangesNoPicture) {
    // Two effects get identical frames and differ only in drawing ahead, so a difference between
    // their outputs can come only from the extra draw.
    SourceEffect ahead(kPassThrough), plain(kPassThrough);
    plain.setDrawAhead(false);
    EffectRig a(ahead, 40, 30), b(plain, 40, 30);
    ASSERT_TRUE(a.init());
    ASSERT_TRUE(b.init());
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const float scale = i < 6 ? 1.0f : 3.0f;  // "Full", then "50%"
        for (EffectRig* rig : {&a, &b}) {
            rig->setParam("Render_Scale", scale);
            // The picture changes each frame, so both effects have smoothing to do. Alpha rises
            // with red and stays at or above it, up to 180 against 190 at the last frame, which
            // keeps the input premultiplied.
            rig->setInputColour(40, 30, uint8_t(20 * i), 60, 30, uint8_t(100 + 10 * i));
            ASSERT_EQ(rig->frame(), FF_SUCCESS);
        }
        EXPECT_TRUE(a.output() == b.output());
        EXPECT_TRUE(ahead.lastFrameStab());
        // The last full-size frame, before the scale change makes the plain effect draw the
        // filtered form itself.
        if (i == 5) {
            EXPECT_TRUE(ahead.stabFormsDrawn()) << "the filtered form was drawn ahead at full size";
            EXPECT_FALSE(plain.stabFormsDrawn());
        }
    }
    EXPECT_TRUE(plain.stabFormsDrawn()) << "both forms drawn for frames by now";
}

// ---- bindings ----------------------------------------------------------------------------------

std::string bindingNames(fx::Bindings b) {
    // Turns a binding mask into uniform names separated by spaces, in enum order, so that a failed
    // comparison says which uniform is concerned. An empty mask gives an empty string.
    std::string out;
    for (int i = 0; i < int(fx::PassUniform::Count); ++i)
        if (b & fx::binding(fx::PassUniform(i))) out += std::string(out.empty() ? "" : " ") + fx::passUniformName(fx::PassUniform(i));
    return out;
}

// Compiles the table's programs one by one with the bindings they declare, leaving out those built
// by the debris system. A declared uniform that the linked program does not use counts as
// unresolved.
TEST_F(GLTest, EveryPassProgramHasEveryBindingItDeclares) {
    for (const fx::PassInfo& info : fx::passTable()) {
        if (info.build == fx::PassBuild::ByDebrisSystem) continue;
        SCOPED_TRACE(info.name);
        fx::PassProgram p;
        ASSERT_TRUE(p.compile(fx::passFragment(info, *info.text).c_str(), info.bindings));
        EXPECT_NE(info.bindings, 0u);
        EXPECT_EQ(bindingNames(p.unresolved()), "") << "declared, but not an active uniform of the program";
        p.release();
    }
    // A name the program lacks is reported, not a silent -1.
    fx::PassProgram copy;
    // Declares dir on purpose, which the copy shader does not have. Compilation must still
    // succeed, with only the missing name reported.
    ASSERT_TRUE(copy.compile(fx::passFragment(fx::passInfo(fx::Pass::Copy), fxshaders::kCopyFS).c_str(),
                             fx::bindings(fx::PassUniform::Src, fx::PassUniform::Dir)));
    EXPECT_EQ(bindingNames(copy.unresolved()), "dir");
    copy.release();
}

TEST_F(GLTest, EveryRouteBindsOnlyWhatItsPassesDeclare) {
    // Every pass program runs: the body physics in steps and straightforward, the inertia field,
    // motion and history, the offscreen route's copy.
    const uint32_t before = fx::PassProgram::undeclaredUses();
    // The counter is shared by all pass programs and only its growth matters, so it is read once
    // before both runs and compared after them.
    for (bool straightforward : {false, true}) {
        SCOPED_TRACE(straightforward);
        SourceEffect e(kPassThrough, true);
        e.setStraightforward(straightforward);
        EffectRig rig(e, 40, 30);
        ASSERT_TRUE(rig.init());
        rig.setParam("Render_Scale", 3.0f);
        rig.setParam("Motion_Mode", 1.0f);
        for (int i = 0; i < 6; ++i) {
            rig.setInputColour(40, 30, uint8_t(40 * i), 60, 30, 255);
            ASSERT_EQ(rig.frame(), FF_SUCCESS);
        }
        EXPECT_TRUE(e.lastFrameOffscreen());
        EXPECT_TRUE(e.lastFrameHistory());
        EXPECT_TRUE(e.inertiaFieldTarget().exists());
    }
    EXPECT_EQ(fx::PassProgram::undeclaredUses(), before) << "a pass bound a uniform its declaration lacks";
}

TEST_F(GLTest, ThinAndTinyViewportsRender) {
    // LED strips and single pixels: every viewport a host can make gets a frame.
    struct { int w, h; } sizes[] = {{8, 600}, {3, 900}, {900, 3}, {1, 1}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        SourceEffect e(kPassThrough);
        EffectRig rig(e, s.w, s.h);
        ASSERT_TRUE(rig.init());
        rig.setInputColour(s.w, s.h, 90, 60, 30, 255);
        ASSERT_EQ(rig.frame(), FF_SUCCESS);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_LE(e.fieldHeight(), fx::kMaxFieldHeight);
        EXPECT_GT(rig.outputPixel(s.w / 2, s.h / 2)[3], 200) << "the picture reached the host's frame buffer";
    }
}

// Two effects with the same size and scale must hold one common target, counted once per user. It
// has to survive the first deinit and leave the registry with the second.
TEST_F(GLTest, InstancesInOneContextShareTheOffscreenTarget) {
    SourceEffect a(kPassThrough), b(kPassThrough);
    EffectRig ra(a, 40, 40), rb(b, 40, 40);
    ASSERT_TRUE(ra.init());
    ASSERT_TRUE(rb.init());
    for (EffectRig* r : {&ra, &rb}) {
        r->setParam("Render_Scale", 3.0f);
        r->setInputColour(40, 40, 10, 200, 30, 255);
        ASSERT_EQ(r->frame(), FF_SUCCESS);
    }
    const int before = fx::SharedTargetRegistry::instance().size();
    ASSERT_NE(a.offscreenTarget(), nullptr);
    EXPECT_EQ(a.offscreenTarget(), b.offscreenTarget());
    EXPECT_EQ(a.offscreenTarget()->refCount, 2);
    // Kept to show that the target is still the same object once the first effect has let go. It
    // is not read again after the second deinit.
    const fx::SharedTarget* shared = b.offscreenTarget();
    ra.deinit();
    EXPECT_EQ(b.offscreenTarget(), shared);
    EXPECT_EQ(shared->refCount, 1);
    ASSERT_EQ(rb.frame(), FF_SUCCESS);
    EXPECT_NEAR(rb.outputPixel(5, 5)[1], 200, 2);
    rb.deinit();
    EXPECT_EQ(fx::SharedTargetRegistry::instance().size(), before - 1);
}

// An effect whose history and copy passes cannot compile, while the others use their normal
// source. Virtual calls made from this constructor's body already reach the override below.
class BrokenPasses : public FXBase {
public:
    BrokenPasses() { setupEffect(kPassThrough, {}); }

protected:
    const char* passSource(Pass p) const override {
        if (p == Pass::Hist || p == Pass::Copy) return "#version 410 core\nout vec4 fragColor;\nvoid main() { oops }\n";
        return FXBase::passSource(p);
    }
};

// Global because the log callback is a plain function with no user data. The text is copied into a
// string, so nothing depends on how long the caller's buffer lives.
std::vector<std::string> gMessages;
void FF_CALL collect(char* m) { gMessages.emplace_back(m); }

// Asks for both features whose programs are broken: scale 3 needs the copy pass, motion mode 1 the
// history pass. The frames must still succeed, drawn directly to the host and without history.
TEST_F(GLTest, FailedHistoryAndCopyProgramsFallBack) {
    gMessages.clear();
    // Installed before the effect is built, so that compile messages from construction, init or
    // the first frames are all collected.
    ffglex::SetLogCallback(collect);
    BrokenPasses e;
    EffectRig rig(e, 40, 40);
    ASSERT_TRUE(rig.init());
    rig.setParam("Render_Scale", 3.0f);
    rig.setParam("Motion_Mode", 1.0f);
    rig.setInputColour(40, 40, 0, 0, 255, 255);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(rig.frame(), FF_SUCCESS);
        EXPECT_FALSE(e.lastFrameOffscreen()) << "direct route without a copy program";
        EXPECT_FALSE(e.lastFrameHistory());
    }
    EXPECT_NEAR(rig.outputPixel(10, 10)[2], 255, 1);
    // One message for each of the two broken passes over three frames. A message from another
    // program would raise the count as well.
    EXPECT_EQ(gMessages.size(), 2u) << "each failed compile is reported once, not every frame";
    for (const auto& m : gMessages) EXPECT_EQ(m.rfind("Fragment Shader error: ", 0), 0u) << m;
    // Detaches the collector so that later tests do not log into it.
    ffglex::SetLogCallback(nullptr);
}

// Passes no textures and a null array on an effect that has initialised successfully, so the
// failure can come only from the missing input. Both entry points must report it rather than read
// the array.
TEST_F(GLTest, NoInputTextureFails) {
    SourceEffect e(kPassThrough);
    EffectRig rig(e, 8, 8);
    ASSERT_TRUE(rig.init());
    ProcessOpenGLStruct none{0, nullptr, rig.target().fbo()};
    EXPECT_EQ(e.ProcessOpenGL(&none), FF_FAIL);
    EXPECT_EQ(e.Render(&none), FF_FAIL);
}

}  // namespace
