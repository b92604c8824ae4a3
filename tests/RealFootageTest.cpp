// The product on real camera footage keyed by a real, imperfect keyer: people walking past a
// fixed camera and a film clip of a face, each matte made by background subtraction (soft, noisy,
// flickering, with holes). The clips are made at test time from Debian's opencv-doc samples by
// tests/fixtures/real-footage/make-keyed-clip.py.
#include "effects/trevane/Trevane.h"
#include "tests/support/EffectRig.h"
#include "tools/ImageIO.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using qvxtest::EffectRig;

namespace {

// `time` follows the host in these tests.
const bool kDemoClock = [] {
    qvxtest::setEnv("FX_DEMO_CLOCK", "1");
    return true;
}();

constexpr int kFrames = 16;     // frames of each clip
constexpr int kSettled = 4;     // frames before these are not measured (warm-up of the passes)
constexpr double kClipFps = 10;  // the street clip's own rate

std::vector<fxhost::Image> loadClip(const std::string& name) {
    std::vector<fxhost::Image> clip;
    for (int i = 0; i < kFrames; ++i) {
        char file[64];
        std::snprintf(file, sizeof(file), "/frame_%05d.png", i);
        fxhost::Image img;
        std::string err;
        if (!fxhost::readPng(std::string(QVX_REAL_FOOTAGE) + "/" + name + file, img, err)) {
            ADD_FAILURE() << err;
            return {};
        }
        clip.push_back(std::move(img));
    }
    return clip;
}

struct Setting {
    const char* name;
    std::vector<std::pair<const char*, float>> params;
    // Mean |difference| above the horizon, per pixel, 0 … 1: alpha, premultiplied colour.
    double alphaTolerance, colourTolerance;
};

class RealFootage : public qvxtest::GLFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(kDemoClock);
        qvxtest::GLFixture::SetUp();
    }
};

TEST_P(RealFootage, AboveTheHorizonThePerformerIsTheKeyedInput) {
    // Above the horizon only the background and the person may appear: on "Transparent" that is the
    // keyed input itself, whatever "Inertia" does to the floor. A person read at the displaced
    // coordinate comes out torn (legs dissolve, holes open, pieces appear beside them): the mean
    // alpha error there was about half of the input's own mean alpha. What stays is the stab pass
    // steadying the flickering matte ("Edge_Smooth"), and with debris the pieces themselves.
    const std::vector<fxhost::Image> clip = loadClip(GetParam());
    ASSERT_EQ(clip.size(), size_t(kFrames));
    const int w = clip[0].width, h = clip[0].height;
    const Setting settings[] = {
        {"Inertia 0", {{"Inertia", 0.0f}}, 0.003, 0.002},
        {"Inertia 1", {{"Inertia", 1.0f}}, 0.003, 0.002},
        {"Inertia 2", {{"Inertia", 2.0f}}, 0.003, 0.002},
        {"motion reveal", {{"Motion_Mode", 1.0f}, {"Motion_Decay", 0.99f}}, 0.003, 0.002},
        {"debris", {{"Inertia", 2.0f}, {"Material", 1.0f}, {"Debris", 1.0f}}, 0.012, 0.01},
    };
    for (const Setting& s : settings) {
        Trevane e;
        EffectRig rig(e, w, h);
        ASSERT_TRUE(rig.init());
        for (const auto& [name, value] : s.params) rig.setParam(name, value);
        const int top = int(std::ceil((1.0 - 0.42) * h)) + 1;  // rows bottom-up: the horizon's row and above
        double alphaErr = 0, colourErr = 0, inputAlpha = 0;
        long long pixels = 0;
        for (int i = 0; i < kFrames; ++i) {
            rig.setInput(clip[size_t(i)].rgba, w, h);
            e.SetHostTime(1.0 + i / kClipFps);
            ASSERT_EQ(rig.frame(), FF_SUCCESS);
            if (i < kSettled) continue;
            const std::vector<uint8_t> out = rig.output();
            const std::vector<uint8_t>& in = clip[size_t(i)].rgba;
            for (int y = h - top; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const size_t p = (size_t(y) * size_t(w) + size_t(x)) * 4;
                    alphaErr += std::abs(out[p + 3] - in[p + 3]) / 255.0;
                    for (int k = 0; k < 3; ++k) colourErr += std::abs(out[p + size_t(k)] - in[p + size_t(k)]) / 255.0 / 3;
                    inputAlpha += in[p + 3] / 255.0;
                    ++pixels;
                }
        }
        EXPECT_GT(inputAlpha / double(pixels), 0.02) << "the clip shows people above the horizon";
        EXPECT_LE(alphaErr / double(pixels), s.alphaTolerance) << GetParam() << ", " << s.name;
        EXPECT_LE(colourErr / double(pixels), s.colourTolerance) << GetParam() << ", " << s.name;
    }
}

// One step of a half float at v: the fields are stored as half floats.
double halfStep(double v) {
    const double a = std::fabs(v);
    return a < 6.103515625e-05 ? 5.960464477539063e-08 : std::ldexp(1.0, std::ilogb(a) - 10);
}

TEST_P(RealFootage, TheSeparableWindowSumsGiveTheFieldsOfTheExactForm) {
    // The window sums of the body physics made in separable steps are the same sums in another
    // order: on a real matte the fields may differ from the exact form's only by rounding, every
    // texel of every frame, and the pictures must not show it.
    const std::vector<fxhost::Image> clip = loadClip(GetParam());
    ASSERT_EQ(clip.size(), size_t(kFrames));
    const int w = clip[0].width, h = clip[0].height;
    const Setting settings[] = {
        {"Inertia 1", {{"Inertia", 1.0f}}, 0, 0},
        {"Inertia 2", {{"Inertia", 2.0f}}, 0, 0},
        {"debris", {{"Inertia", 2.0f}, {"Material", 1.0f}, {"Debris", 1.0f}}, 0, 0},
    };
    for (const Setting& s : settings) {
        Trevane exact, fast;
        exact.setStraightforward(true);
        EffectRig exactRig(exact, w, h), fastRig(fast, w, h);
        ASSERT_TRUE(exactRig.init());
        ASSERT_TRUE(fastRig.init());
        for (const auto& [name, value] : s.params) {
            exactRig.setParam(name, value);
            fastRig.setParam(name, value);
        }
        double maxD = 0, maxVSteps = 0, sumV2 = 0, worstPsnr = 1e9, maxDExact = 0;
        long long texels = 0;
        for (int i = 0; i < kFrames; ++i) {
            for (auto run : {std::make_pair(&exactRig, &exact), std::make_pair(&fastRig, &fast)}) {
                run.first->setInput(clip[size_t(i)].rgba, w, h);
                run.second->SetHostTime(1.0 + i / kClipFps);
                ASSERT_EQ(run.first->frame(), FF_SUCCESS);
            }
            const fx::RenderTarget &fa = exact.physFieldTarget(), &fb = fast.physFieldTarget();
            const auto va = qvxtest::readPixels(fa.fbo(), fa.width(), fa.height());
            const auto vb = qvxtest::readPixels(fb.fbo(), fb.width(), fb.height());
            ASSERT_EQ(va.size(), vb.size());
            for (size_t k = 0; k < va.size(); k += 4) {
                for (size_t c = 0; c < 2; ++c) {
                    const double d = std::fabs(double(va[k + c]) - double(vb[k + c]));
                    maxVSteps = std::max(maxVSteps, d / halfStep(va[k + c]));
                    sumV2 += d * d;
                    maxD = std::max(maxD, std::fabs(double(va[k + 2 + c]) - double(vb[k + 2 + c])));
                    maxDExact = std::max(maxDExact, std::fabs(double(va[k + 2 + c])));
                }
                ++texels;
            }
            const auto a = exactRig.output(), b = fastRig.output();
            double se = 0;
            for (size_t k = 0; k < a.size(); ++k) se += double(a[k] - b[k]) * double(a[k] - b[k]);
            const double mse = se / double(a.size());
            worstPsnr = std::min(worstPsnr, mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0);
        }
        std::printf("%s, %s: displacement max |diff| %.2e (largest %.4f), velocity max %.2f half steps, RMS %.2e; "
                    "worst PSNR %.1f dB\n",
                    GetParam(), s.name, maxD, maxDExact, maxVSteps, std::sqrt(sumV2 / double(2 * texels)), worstPsnr);
        EXPECT_GT(maxDExact, 1e-3) << "the body moves the fields";
        EXPECT_LE(maxD, 1e-4) << GetParam() << ", " << s.name;
        EXPECT_LE(maxVSteps, 4.0) << GetParam() << ", " << s.name;
        EXPECT_GE(worstPsnr, 45.0) << GetParam() << ", " << s.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, RealFootage, ::testing::Values("street", "film"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
