// The product on real camera footage keyed by a real, imperfect keyer: people walking past a
// fixed camera and a film clip of a face, each matte made by background subtraction (soft, noisy,
// flickering, with holes). The clips are made at test time from Debian's opencv-doc samples by
// tests/fixtures/real-footage/make-keyed-clip.py.
#include "effects/trevane/Trevane.h"
#include "tests/support/EffectRig.h"
#include "tools/DemoClip.h"
#include "tools/ImageIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using qvxtest::EffectRig;

namespace {

// `time` follows the host in these tests.
const bool kDemoClock = [] {
    qvxtest::setEnv("FX_DEMO_CLOCK", "1");
    return true;
}();

constexpr int kSettled = 4;     // frames before these are not measured (warm-up of the passes)
constexpr double kClipFps = 10;  // the street clip's own rate

// The clips CTest makes (192 x 144, 16 frames each). QVX_REAL_FOOTAGE_DIR and QVX_REAL_FOOTAGE_FRAMES
// point the tests at other clips made by the same script, for a longer or larger run by hand.
const char* envOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}
const std::string kClipDir = envOr("QVX_REAL_FOOTAGE_DIR", QVX_REAL_FOOTAGE);
const int kFrames = std::max(kSettled + 1, std::atoi(envOr("QVX_REAL_FOOTAGE_FRAMES", "16")));

std::vector<fxhost::Image> loadClip(const std::string& name) {
    std::vector<fxhost::Image> clip;
    for (int i = 0; i < kFrames; ++i) {
        char file[64];
        std::snprintf(file, sizeof(file), "/frame_%05d.png", i);
        fxhost::Image img;
        std::string err;
        if (!fxhost::readPng(kClipDir + "/" + name + file, img, err)) {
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

class Footage : public qvxtest::GLFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(kDemoClock);
        qvxtest::GLFixture::SetUp();
    }
};

class RealFootage : public Footage, public ::testing::WithParamInterface<const char*> {};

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

// The fast form makes the body physics' window sums in steps (terms per point, rows, columns), the
// straightforward form sums the window in place; both do the same float operations in the same
// order. On a real matte, with the body moving the fields, every bit of both fields and every byte
// of the output must agree, frame after frame.
void expectFastFormGivesTheSameBits(const std::vector<fxhost::Image>& clip, double fps, const char* label) {
    ASSERT_FALSE(clip.empty());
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
        long long fieldValues = 0, fieldsDiffer = 0, bytesDiffer = 0;
        double largestD = 0;
        for (size_t i = 0; i < clip.size(); ++i) {
            for (auto run : {std::make_pair(&exactRig, &exact), std::make_pair(&fastRig, &fast)}) {
                run.first->setInput(clip[i].rgba, w, h);
                run.second->SetHostTime(1.0 + double(i) / fps);
                ASSERT_EQ(run.first->frame(), FF_SUCCESS);
            }
            for (bool body : {true, false}) {
                const fx::RenderTarget& a = body ? exact.physFieldTarget() : exact.physVFieldTarget();
                const fx::RenderTarget& b = body ? fast.physFieldTarget() : fast.physVFieldTarget();
                const std::vector<float> va = qvxtest::readPixels(a.fbo(), a.width(), a.height());
                const std::vector<float> vb = qvxtest::readPixels(b.fbo(), b.width(), b.height());
                ASSERT_EQ(va.size(), vb.size());
                for (size_t k = 0; k < va.size(); ++k) {
                    fieldsDiffer += std::memcmp(&va[k], &vb[k], sizeof(float)) != 0;
                    if (body && k % 4 >= 2) largestD = std::max(largestD, std::fabs(double(va[k])));
                }
                fieldValues += (long long)va.size();
            }
            const std::vector<uint8_t> oa = exactRig.output(), ob = fastRig.output();
            ASSERT_EQ(oa.size(), ob.size());
            for (size_t k = 0; k < oa.size(); ++k) bytesDiffer += oa[k] != ob[k];
        }
        std::printf("%s %dx%d, %s, %zu frames: %lld field values, %lld differ; output bytes differing %lld; "
                    "largest displacement %.4f\n",
                    label, w, h, s.name, clip.size(), fieldValues, fieldsDiffer, bytesDiffer, largestD);
        EXPECT_GT(largestD, 1e-3) << label << ", " << s.name << ": the body moves the fields";
        EXPECT_EQ(fieldsDiffer, 0) << label << ", " << s.name;
        EXPECT_EQ(bytesDiffer, 0) << label << ", " << s.name;
    }
}

TEST_P(RealFootage, TheFastFormGivesTheBitsOfTheStraightforwardForm) {
    expectFastFormGivesTheSameBits(loadClip(GetParam()), kClipFps, GetParam());
}

TEST_F(Footage, OnTheDemoClipTheFastFormGivesTheBitsOfTheStraightforwardForm) {
    // The built-in demo clip, at the real clips' size and length.
    const std::vector<fxhost::Image> street = loadClip("street");
    ASSERT_FALSE(street.empty());
    std::vector<fxhost::Image> clip(street.size());
    for (size_t i = 0; i < clip.size(); ++i) fxhost::renderDemoFrame(int(i), 30.0, street[0].width, street[0].height, clip[i]);
    expectFastFormGivesTheSameBits(clip, 30.0, "demo");
}

// A host sending its time in milliseconds gets the pictures of one sending seconds, on the street
// clip at 60 frames a second: the frame interval, the demo clock, the debris clock and the beats of
// the effect's time all read the host's time in seconds. A show starting at 0 matches from its
// first frame (0 is 0 in either unit); one starting at 58 s from its second: the first frame, before
// any step tells the unit, reads 58 000 as seconds (its floor scrolled to 58 000 mod 4096 s).
TEST_F(Footage, AHostInMillisecondsGetsThePicturesOfOneInSeconds) {
    const std::vector<fxhost::Image> clip = loadClip("street");
    ASSERT_FALSE(clip.empty());
    const int w = clip[0].width, h = clip[0].height, frames = 30;
    struct Show {
        const char* name;
        std::vector<std::pair<const char*, float>> params;
    } shows[] = {
        {"defaults", {}},
        {"Inertia 2", {{"Inertia", 2.0f}}},
        {"Motion with Sparks debris", {{"Inertia", 2.0f}, {"Motion_Mode", 1.0f}, {"Material", 9.0f}, {"Debris", 1.0f}}},
        {"Cycle at 120 BPM", {{"Lines", 2.0f}, {"Line_Hold", 0.25f}}},
    };
    struct Start {
        double seconds;
        int firstEqual;
    } starts[] = {{0.0, 0}, {58.0, 1}};
    for (const Show& show : shows)
        for (const Start& start : starts) {
            SCOPED_TRACE(std::string(show.name) + ", from " + std::to_string(start.seconds) + " s");
            Trevane inSeconds, inMs;
            EffectRig rigS(inSeconds, w, h), rigMs(inMs, w, h);
            ASSERT_TRUE(rigS.init());
            ASSERT_TRUE(rigMs.init());
            for (auto* rig : {&rigS, &rigMs})
                for (const auto& [name, value] : show.params) rig->setParam(name, value);
            for (Trevane* e : {&inSeconds, &inMs}) e->GetParamText("Text")->text = "ONE|TWO|THREE";
            long long differing = 0, debrisFrames = 0;
            std::vector<std::string> lines;
            for (int i = 0; i < frames; ++i) {
                const size_t k = size_t(i) % (2 * clip.size() - 2);  // the clip forwards, then backwards
                const fxhost::Image& in = clip[k < clip.size() ? k : 2 * clip.size() - 2 - k];
                const double t = start.seconds + i / 60.0;
                rigS.setInput(in.rgba, w, h);
                rigMs.setInput(in.rgba, w, h);
                inSeconds.SetHostTime(t);
                inMs.SetHostTime(t * 1000.0);
                ASSERT_EQ(rigS.frame(), FF_SUCCESS);
                ASSERT_EQ(rigMs.frame(), FF_SUCCESS);
                // 1/60 s on every frame (milliseconds read as seconds would give the largest, 1/15).
                EXPECT_NEAR(inMs.frameDt(), 1.0 / 60.0, 1e-5) << "frame " << i;
                debrisFrames += inMs.lastFrameDebris();
                if (inMs.brandLineCount() == 1 && (lines.empty() || lines.back() != inMs.brandLines()[0]))
                    lines.push_back(inMs.brandLines()[0]);
                if (i < start.firstEqual) continue;
                const std::vector<uint8_t> a = rigS.output(), b = rigMs.output();
                ASSERT_EQ(a.size(), b.size());
                for (size_t p = 0; p < a.size(); ++p) differing += a[p] != b[p];
                EXPECT_EQ(inMs.frameDt(), inSeconds.frameDt()) << "frame " << i;
                EXPECT_EQ(inMs.beatsNow(), inSeconds.beatsNow()) << "frame " << i;
            }
            EXPECT_EQ(differing, 0) << "bytes differing from frame " << start.firstEqual << " on";
            if (show.params.size() == 4) {
                EXPECT_EQ(debrisFrames, frames) << "the debris ran";
            }
            // Two beats a second, a line every quarter beat (7.5 frames at 60 frames a second).
            if (show.params.size() == 2) {
                EXPECT_GE(lines.size(), 4u) << "the lines cycle";
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Clips, RealFootage, ::testing::Values("street", "film"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
