// The product on real camera footage keyed by a real, imperfect keyer: people walking past a
// fixed camera and a film clip of a face, each matte made by background subtraction (soft, noisy,
// flickering, with holes). The clips are made at test time from Debian's opencv-doc samples by
// tests/fixtures/real-footage/make-keyed-clip.py.
#include "brand/RowWorker.h"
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

// `time` follows the host in these tests, and they compare frames of instances frame by frame:
// changed text rows are drawn on the frame that asks for them.
const bool kDemoClock = [] {
    qvxtest::setEnv("FX_DEMO_CLOCK", "1");
    brand::setRowWaitForTests(true);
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

std::vector<fxhost::Image> loadClip(const std::string& name, int frames = kFrames) {
    std::vector<fxhost::Image> clip;
    for (int i = 0; i < frames; ++i) {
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

TEST_P(RealFootage, AtMixZeroTheOutputIsTheInputItself) {
    // "Mix" 0 is how a VJ fades the effect out before the host bypasses it: the picture must then be
    // the input byte for byte, alpha included, or the bypass shows a jump. The steadied matte
    // ("Edge_Smooth") once showed through: the alpha was up to 8/255 (street) and 15/255 (film)
    // off. Close to 0 the fade is smooth: at "Mix" 0.1 no byte is more than a tenth of the way off.
    const std::vector<fxhost::Image> clip = loadClip(GetParam());
    ASSERT_EQ(clip.size(), size_t(kFrames));
    const int w = clip[0].width, h = clip[0].height;
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, float>> params;
    };
    const Case cases[] = {
        {"defaults", {}},
        {"Edge_Smooth 1, Inertia 2", {{"Edge_Smooth", 1.0f}, {"Inertia", 2.0f}}},
        {"Edge_Smooth 0", {{"Edge_Smooth", 0.0f}}},
        {"Background Source, Outline", {{"Background", 2.0f}, {"Outline", 1.0f}, {"Edge_Smooth", 1.0f}}},
        {"Background White, Full Frame", {{"Background", 1.0f}, {"Scope", 0.0f}}},
    };
    for (const Case& c : cases) {
        for (const float mixValue : {0.0f, 0.1f}) {
            Trevane e;
            EffectRig rig(e, w, h);
            ASSERT_TRUE(rig.init());
            for (const auto& [name, value] : c.params) rig.setParam(name, value);
            rig.setParam("Mix", mixValue);
            int largest[4] = {};  // per channel, over every frame
            for (int i = 0; i < kFrames; ++i) {
                rig.setInput(clip[size_t(i)].rgba, w, h);
                e.SetHostTime(1.0 + i / kClipFps);
                ASSERT_EQ(rig.frame(), FF_SUCCESS);
                const std::vector<uint8_t> out = rig.output();
                const std::vector<uint8_t>& in = clip[size_t(i)].rgba;
                ASSERT_EQ(out.size(), in.size());
                for (size_t k = 0; k < out.size(); ++k) largest[k % 4] = std::max(largest[k % 4], std::abs(out[k] - in[k]));
            }
            std::printf("%s, %s, Mix %.1f: largest |output - input| R %d G %d B %d A %d (of 255)\n", GetParam(), c.name,
                        double(mixValue), largest[0], largest[1], largest[2], largest[3]);
            const int allowed = mixValue == 0.0f ? 0 : int(std::ceil(mixValue * 255.0f)) + 1;
            for (int k = 0; k < 4; ++k)
                EXPECT_LE(largest[k], allowed) << GetParam() << ", " << c.name << ", Mix " << mixValue << ", channel "
                                               << "RGBA"[k];
        }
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


// The same frames through two instances: "Inertia" 0 and "Inertia" at `inertia`.
struct InertiaPair {
    Trevane still, moved;
    EffectRig stillRig, movedRig;
    InertiaPair(int w, int h, float inertia) : stillRig(still, w, h), movedRig(moved, w, h) {
        if (!stillRig.init() || !movedRig.init()) return;
        ready = true;
        stillRig.setParam("Inertia", 0.0f);
        movedRig.setParam("Inertia", inertia);
    }
    void set(const char* name, float value) {
        stillRig.setParam(name, value);
        movedRig.setParam(name, value);
    }
    bool frame(const std::vector<uint8_t>& in, int w, int h, double t) {
        for (auto run : {std::make_pair(&stillRig, &still), std::make_pair(&movedRig, &moved)}) {
            run.first->setInput(in, w, h);
            run.second->SetHostTime(t);
            if (run.first->frame() != FF_SUCCESS) return false;
        }
        return true;
    }
    bool ready = false;
};

TEST_P(RealFootage, TheFloorLagsOvershootsAndSettlesWhenThePictureStopsStill) {
    // The clip plays, then its last frame stays on screen. The displacement the floor follows (the
    // inertia field) swings back past zero once the body stops, then settles: after five still
    // seconds the floor is exactly where "Inertia" 0 draws it.
    const std::vector<fxhost::Image> clip = loadClip(GetParam());
    ASSERT_FALSE(clip.empty());
    const int w = clip[0].width, h = clip[0].height;
    InertiaPair pair(w, h, 1.0f);
    ASSERT_TRUE(pair.ready);
    constexpr double kStillFps = 30;
    const int stillFrames = int(5 * kStillFps);
    double t = 1.0;
    // The texel of the inertia field that moved most when the clip stopped, and its displacement
    // (the larger component) frame after frame from then on.
    size_t at = 0;
    double start = 0, opposite = 0;
    for (int i = 0; i < kFrames + stillFrames; ++i) {
        ASSERT_TRUE(pair.frame(clip[size_t(std::min(i, kFrames - 1))].rgba, w, h, t));
        t += i < kFrames ? 1.0 / kClipFps : 1.0 / kStillFps;
        if (i < kFrames - 1) continue;
        const fx::RenderTarget& f = pair.moved.inertiaFieldTarget();
        const std::vector<float> d = qvxtest::readPixels(f.fbo(), f.width(), f.height());
        if (i == kFrames - 1) {
            for (size_t k = 0; k < d.size(); k += 4)
                for (size_t c = 0; c < 2; ++c)
                    if (std::fabs(d[k + c]) > std::fabs(start)) start = d[k + c], at = k + c;
        } else {
            opposite = std::max(opposite, -d[at] / start);
        }
    }
    std::printf("%s: displacement %.4f when the picture stops, %.0f %% of it the other way later\n", GetParam(),
                start, 100 * opposite);
    EXPECT_GT(std::fabs(start), 0.005) << "the floor followed the body";
    EXPECT_GT(opposite, 0.05) << "the spring overshoots";
    EXPECT_EQ(pair.movedRig.output(), pair.stillRig.output()) << "after five still seconds no trail is left";
}

// ---- the floor beside the people: whole letters, following the body ----------------------------

// The floor beside the people in one frame: floor pixels (below the horizon) whose input alpha is
// below 0.05 within 24 pixels of input alpha above 0.5. Rows bottom-up.
std::vector<bool> besideThePeople(const std::vector<uint8_t>& in, int w, int h, float horizon) {
    constexpr int kReach = 24;
    constexpr int kFar = 1 << 20;
    // Along each row the distance to the nearest opaque pixel, then the nearest over the rows
    // within reach: the Euclidean distance as far as kReach.
    std::vector<int> dx(size_t(w) * size_t(h), kFar);
    for (int y = 0; y < h; ++y) {
        int last = -kFar;
        for (int x = 0; x < w; ++x) {
            if (in[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3] > 127) last = x;
            dx[size_t(y) * size_t(w) + size_t(x)] = x - last;
        }
        last = kFar * 2;
        for (int x = w - 1; x >= 0; --x) {
            if (in[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3] > 127) last = x;
            int& d = dx[size_t(y) * size_t(w) + size_t(x)];
            d = std::min(d, last - x);
        }
    }
    std::vector<bool> band(size_t(w) * size_t(h), false);
    for (int y = 0; y < h && (y + 0.5f) / float(h) < horizon; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t p = size_t(y) * size_t(w) + size_t(x);
            if (in[p * 4 + 3] >= 13) continue;  // alpha 0.05 and above
            bool near = false;
            for (int j = std::max(0, y - kReach); j <= std::min(h - 1, y + kReach) && !near; ++j) {
                const long long d = dx[size_t(j) * size_t(w) + size_t(x)];
                near = d * d + (long long)(j - y) * (j - y) <= kReach * kReach;
            }
            band[p] = near;
        }
    return band;
}

// The edge density of the floor beside the people, "Inertia" 1 against 0: the output's total
// variation per unit of ink (light over black), whole frames and 32 x 16 blocks. Torn text has
// many more edges per ink than whole text moved. A block counts when the band covers half of it
// and its text at "Inertia" 0 crosses at least two strokes (four edges a row): inside one large
// letter's stroke any shift of the floor, torn or not, changes the few edges there.
struct EdgeDensity {
    double worstFrame = 0, worstBlock = 0;
    double follow = 0;  // mean |"Inertia" 1 - "Inertia" 0| in the band, 0 ... 1 (colour channels)
    int frames = 0, blocks = 0;

    void add(const std::vector<uint8_t>& in, const std::vector<uint8_t>& still, const std::vector<uint8_t>& moved,
             int w, int h, float horizon) {
        const std::vector<bool> band = besideThePeople(in, w, h, horizon);
        const auto light = [&](const std::vector<uint8_t>& o, int x, int y) {
            const size_t p = (size_t(y) * size_t(w) + size_t(x)) * 4;
            return (o[p] + o[p + 1] + o[p + 2]) / (3.0 * 255.0);
        };
        // Per pixel: the variation to the next pixel along x and along y, and the ink.
        const auto tv = [&](const std::vector<uint8_t>& o, int x, int y) {
            const double l = light(o, x, y);
            return (x + 1 < w ? std::fabs(light(o, x + 1, y) - l) : 0.0) + (y + 1 < h ? std::fabs(light(o, x, y + 1) - l) : 0.0);
        };
        constexpr int BW = 32, BH = 16;
        double tv0 = 0, ink0 = 0, tv1 = 0, ink1 = 0, diff = 0;
        long long pixels = 0;
        for (int by = 0; by < h; by += BH)
            for (int bx = 0; bx < w; bx += BW) {
                double btv0 = 0, bink0 = 0, btv1 = 0, bink1 = 0, top0 = 0;
                int inBand = 0;
                for (int y = by; y < std::min(h, by + BH); ++y)
                    for (int x = bx; x < std::min(w, bx + BW); ++x) {
                        const size_t p = size_t(y) * size_t(w) + size_t(x);
                        if (!band[p]) continue;
                        ++inBand;
                        const double l0 = light(still, x, y);
                        btv0 += tv(still, x, y);
                        bink0 += l0;
                        btv1 += tv(moved, x, y);
                        bink1 += light(moved, x, y);
                        top0 = std::max(top0, l0);
                        for (int k = 0; k < 3; ++k) diff += std::abs(int(moved[p * 4 + size_t(k)]) - int(still[p * 4 + size_t(k)])) / 255.0 / 3;
                    }
                tv0 += btv0, ink0 += bink0, tv1 += btv1, ink1 += bink1, pixels += inBand;
                if (inBand * 2 < BW * BH || bink0 < 8 || bink1 < 8 || btv0 < 4 * BH * top0) continue;
                worstBlock = std::max(worstBlock, (btv1 / bink1) / (btv0 / bink0));
                ++blocks;
            }
        if (pixels < 200 || ink0 < 20 || ink1 < 20) return;  // no people beside the floor's text
        worstFrame = std::max(worstFrame, (tv1 / ink1) / (tv0 / ink0));
        follow += diff / double(pixels);
        ++frames;
    }
    double meanFollow() const { return frames ? follow / frames : 0; }
};

// Clips of people walking beside the floor, keyed two ways (KNN: softer and noisier; MOG2), at
// 640 x 360, and the follow figure each gave before the floor's displacement was low-passed as a
// whole (the nine sparse taps of the raw spring field): the floor must still follow the body at
// least half as much.
constexpr int kFloorFrames = 72;
struct FloorClip {
    const char* name;
    double followBefore;
};

class FloorBesideThePeople : public Footage, public ::testing::WithParamInterface<FloorClip> {};

TEST_P(FloorBesideThePeople, LettersStayWholeAndTheFloorFollowsTheBody) {
    // Black behind the floor, defaults otherwise. At "Inertia" 1 the text beside walking people
    // was torn into shreds, frame after frame: the displacement the floor follows varied at the
    // scale of a letter (one spring per field texel, each kicked by the flow of its own texel at a
    // flickering matte edge). "Inertia" 0 shows whole letters.
    const FloorClip& clip = GetParam();
    const std::vector<fxhost::Image> frames = loadClip(clip.name, kFloorFrames);
    ASSERT_FALSE(frames.empty());
    const int w = frames[0].width, h = frames[0].height;
    InertiaPair pair(w, h, 1.0f);
    ASSERT_TRUE(pair.ready);
    pair.set("Background", 0.0f);
    EdgeDensity m;
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::vector<uint8_t>& in = frames[i].rgba;
        ASSERT_TRUE(pair.frame(in, w, h, 1.0 + double(i) / kClipFps));
        if (int(i) >= kSettled) m.add(in, pair.stillRig.output(), pair.movedRig.output(), w, h, 0.42f);
    }
    std::printf("%s %dx%d: %d frames, %d blocks beside the people: worst frame %.3f, worst block %.3f, "
                "follow %.5f (before %.5f)\n",
                clip.name, w, h, m.frames, m.blocks, m.worstFrame, m.worstBlock, m.meanFollow(), clip.followBefore);
    ASSERT_GE(m.frames, 20) << "people walk beside the floor's text";
    EXPECT_LE(m.worstFrame, 1.15) << "edges per ink beside the people, Inertia 1 against 0";
    EXPECT_LE(m.worstBlock, 2.0);
    EXPECT_GE(m.meanFollow(), 0.5 * clip.followBefore) << "the floor still follows the body";
}

INSTANTIATE_TEST_SUITE_P(Clips, FloorBesideThePeople,
                         ::testing::Values(FloorClip{"walk-knn", 0.00771}, FloorClip{"walk-mog2", 0.00560},
                                           FloorClip{"film-knn", 0.00263}, FloorClip{"film-mog2", 0.00556}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

INSTANTIATE_TEST_SUITE_P(Clips, RealFootage, ::testing::Values("street", "film"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
