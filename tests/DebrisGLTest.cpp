// The debris system on real GL: births, motion, the clock, the output, one picture per material
// and the failure path. The 96 pieces live in 96 x 1 float textures; the tests read them back
// and, where a case needs a piece in a known state, write it there.
#include "framework/FXBase.h"
#include "framework/debris/MaterialPreset.h"
#include "framework/shaders/Shaders.h"
#include "host/Log.h"
#include "tests/support/EffectRig.h"
#include "tools/DemoClip.h"
#include "tools/GLState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using qvxtest::EffectRig;

namespace {

// Runs small effects built on FXBase for a few frames and compares what GL holds afterwards: the
// piece textures, the mask and motion fields and the output pixels. Births are tested by moving a
// disc through the frame with runMovingDisc. Motion and looks are tested with PieceScene, whose
// effect draws nothing so that no piece is born, and which writes pieces into the state textures
// between frames; draw builds on it to picture a single piece. Other tests run two or more effects
// on the same input and compare bytes, or break one program and watch the fallback. The rig must
// be initialised and a debris frame run before the state textures can be written.
constexpr int kPieces = fx::DebrisSystem::kPieces;
// The order is the numbering of the "Material" control, to which these values are passed as
// floats. The presets follow "None" and "Auto", so option n is preset n - 2: Fragment is preset 0
// and Digital, option 11, is preset 9.
enum Material { None = 0, Auto, Fragment, Solid, LeafPaper, Water, Viscous, GasFire, Light, Sparks, SandDust, Digital };

// Shows the input unchanged, so the disc's alpha is also the effect's alpha and pieces can be born
// on its outline.
const char* kPassThrough = "void main() { fragColor = safePM(srcPM(i_uv / maxUV)); }";
// An output with alpha 0 everywhere is below the visibility that a birth needs, so a scene with
// this source holds just the pieces written into it.
const char* kTransparent = "void main() { fragColor = vec4(0.0); }";

// An effect of the family on the framework; with `ownMotion` it handles motion itself (declares
// "Motion_Sens" and no motion reveal), so the framework runs without motion analysis.
class DebrisEffect : public FXBase {
public:
    // The control and the missing motion reveal are set from the same flag, because the two
    // together make up an effect that handles motion itself. The last argument is the preset that
    // the "Auto" material stands for.
    explicit DebrisEffect(const std::string& source, bool ownMotion = false, int autoMaterial = 0) {
        if (ownMotion) AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.5f, {0.0f, 1.0f}));
        fx::EffectFeatures features;
        features.motionReveal = !ownMotion;
        features.autoMaterial = autoMaterial;
        setupEffect(source.c_str(), features);
    }
};

class DebrisTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test of this fixture
    // makes GL calls without a context.
    void SetUp() override { ASSERT_NE(qvxtest::glContext(), nullptr); }
};

// ---- pieces -------------------------------------------------------------------------------------

struct Piece {
    // Sixteen floats in the order of the four state textures, four to a texture. readPieces and
    // writePieces treat the struct as a flat float array and some tests compare it with memcmp, so
    // the order, type and number of the fields must match the textures.
    float x = 0, y = 0, vx = 0, vy = 0;           // S0
    // Life starts at 1 for a new piece and runs down; a piece with life 0 is dead.
    float life = 0, grav = 0, ang = 0, spin = 0;  // S1
    // The spawned field is above 0.5 for a piece born in the frame just run, which is how born()
    // finds it.
    float size = 0, phase = 0, spawned = 0, lifeS = 0;  // S2
    float z = 0, vz = 0, tilt = 0, tspd = 0;      // S3
};

std::vector<float> readTexture(const fx::RenderTarget& t) { return qvxtest::readPixels(t.fbo(), t.width(), t.height()); }

std::vector<Piece> readPieces(const FXBase& e) {
    std::vector<Piece> out(kPieces);
    for (int k = 0; k < 4; ++k) {
        // Texture k supplies the floats 4k to 4k + 3 of a piece, so k = 2 fills size, phase,
        // spawned and lifeS. Texel i belongs to piece i.
        auto v = readTexture(e.debris().state(k));
        for (int i = 0; i < kPieces; ++i) {
            float* dst = reinterpret_cast<float*>(&out[size_t(i)]) + k * 4;
            std::copy_n(&v[size_t(i) * 4], 4, dst);
        }
    }
    return out;
}

void writePieces(const FXBase& e, const std::vector<Piece>& pieces) {
    GLint prev = 0;
    // The texture binding is saved and put back, because the uploads run between an effect's
    // frames and must not change the state the next frame starts with.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
    for (int k = 0; k < 4; ++k) {
        // Slots beyond the given list are written as zeros, and life 0 means dead. A scene
        // therefore holds exactly the listed pieces, with nothing left over from earlier frames,
        // and entries past the 96th are ignored.
        std::vector<float> v(size_t(kPieces) * 4, 0.0f);
        for (size_t i = 0; i < pieces.size() && i < size_t(kPieces); ++i)
            std::copy_n(reinterpret_cast<const float*>(&pieces[i]) + k * 4, 4, &v[i * 4]);
        glBindTexture(GL_TEXTURE_2D, e.debris().state(k).texture());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kPieces, 1, GL_RGBA, GL_FLOAT, v.data());
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(prev));
}

// Fills every tile of the current atlas with one colour.
void fillAtlas(const FXBase& e, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Covers the whole atlas, so a piece shows the same colour whichever tile it takes its image
    // from.
    std::vector<uint8_t> px(size_t(fx::DebrisSystem::kAtlasWidth) * fx::DebrisSystem::kAtlasHeight * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = a;
    GLint prev = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
    glBindTexture(GL_TEXTURE_2D, e.debris().atlas().texture());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, fx::DebrisSystem::kAtlasWidth, fx::DebrisSystem::kAtlasHeight, GL_RGBA,
                    GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(prev));
}

// The shaders' hash, in 32-bit floats.
float fractf(float x) { return x - std::floor(x); }
// Must follow the shader's arithmetic step by step and stay in float: fract keeps just the low
// part of a product, so a double or another order of operations can give an unrelated value. The
// birth test and the "Digital" picture predict the shader's choices with it. For (0, 0) all terms
// vanish and the result is 0.
float h21(float a, float b) {
    float px = fractf(a * 123.34f), py = fractf(b * 456.21f);
    const float d = px * (px + 45.32f) + py * (py + 45.32f);
    px += d;
    py += d;
    return fractf(px * py);
}

// Bilinear sample of a float picture at texture coordinate (u, v), edges repeated.
float sample(const std::vector<float>& img, int w, int h, float u, float v, int channel) {
    // Texel centres lie at half positions, hence the - 0.5: in a picture 48 wide, u = 0.5 gives
    // 23.5, halfway between the texels 23 and 24. Clamping to 0 .. w - 1 repeats the edge texel
    // beyond the border.
    const float x = std::clamp(u * float(w) - 0.5f, 0.0f, float(w - 1)), y = std::clamp(v * float(h) - 0.5f, 0.0f, float(h - 1));
    const int x0 = int(x), y0 = int(y), x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const float fx = x - float(x0), fy = y - float(y0);
    auto at = [&](int px, int py) { return img[(size_t(py) * size_t(w) + size_t(px)) * 4 + size_t(channel)]; };
    return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

// A disc of grey `v` (opaque, soft edge of about a pixel) on a transparent background.
std::vector<uint8_t> disc(int w, int h, float cx, float cy, float radius, uint8_t v) {
    std::vector<uint8_t> img(size_t(w) * size_t(h) * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Both distances are in units of the frame height, which keeps the disc round on a
            // wide frame. The centre is given as a fraction of each side, while the radius is a
            // fraction of the height: 0.25 on 27 rows is 6.75 pixels.
            const float d = std::hypot((x + 0.5f) / float(h) - cx * float(w) / float(h), (y + 0.5f) / float(h) - cy);
            // The ramp is one pixel wide and centred on the outline, where alpha is 0.5.
            const float a = std::clamp((radius - d) * float(h) + 0.5f, 0.0f, 1.0f);
            uint8_t* p = &img[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // The grey is multiplied by alpha, because the effects take premultiplied input. With
            // grey 0 the colour is black throughout and just the alpha shows the disc.
            p[0] = p[1] = p[2] = uint8_t(std::lround(v * a));
            p[3] = uint8_t(std::lround(255 * a));
        }
    return img;
}

// "Sparks" at full amount.
void sparksOn(EffectRig& rig) {
    rig.setParam("Material", float(Sparks));
    rig.setParam("Debris", 1.0f);
}

std::vector<int> born(const std::vector<Piece>& p) {
    std::vector<int> out;
    for (int i = 0; i < kPieces; ++i)
        if (p[size_t(i)].spawned > 0.5f) out.push_back(i);
    return out;
}

int alive(const std::vector<Piece>& p) {
    return int(std::count_if(p.begin(), p.end(), [](const Piece& q) { return q.life > 0; }));
}

// ---- materials ------------------------------------------------------------------------------------

TEST(DebrisMaterial, OptionsMapToPresets) {
    // An option value is rounded and reduced by 2: 9.4 and 8.5 both round to 9 and give preset 7.
    // Option 1 takes the effect's own material, held to 0 .. 9, so -3 gives 0 and 12 gives 9. A
    // value past the last option, such as 14, gives the last preset.
    struct { float value; int autoMaterial; int preset; } cases[] = {
        {2, 6, 0}, {3, 6, 1}, {11, 6, 9}, {9.4f, 0, 7}, {8.5f, 0, 7},  // rounded half away from zero
        {1, 6, 6}, {1, -3, 0}, {1, 12, 9},                              // "Auto", clamped
        {14, 0, 9},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fx::presetIndexForOption(fx::materialOption(c.value), c.autoMaterial), c.preset) << c.value;
    EXPECT_EQ(fx::materialOption(0.4f), 0) << "None";
    EXPECT_EQ(fx::materialOption(0.5f), 1);
    EXPECT_EQ(fx::materialPreset(6).mCollide, 0.0f) << "Light collides with nothing";
    EXPECT_LT(fx::materialPreset(5).mG, 0.0f) << "Gas Fire rises";
}

// ---- births ---------------------------------------------------------------------------------------

// A disc moving right across a 48 x 27 frame, several frames; returns every piece born on the way
// with the fields it was born from.
struct BirthRun {
    std::vector<Piece> births;
    // Counts the frames that ran to the end. The function returns early on a failure, so most
    // callers compare this with the number they asked for before trusting the births.
    int frames = 0;
};

BirthRun runMovingDisc(DebrisEffect& e, int material, float amount, uint8_t grey, bool moving, int frames,
                       const std::function<void(const std::vector<Piece>&, const std::vector<int>&)>& check = {}) {
    BirthRun run;
    EffectRig rig(e, 48, 27);
    if (!rig.init()) return run;
    rig.setParam("Material", float(material));
    rig.setParam("Debris", amount);
    rig.setParam("Edge_Smooth", 0.0f);
    for (int f = 0; f < frames; ++f) {
        // The moving disc starts at a quarter of the width and advances 0.02 a frame, 0.96 pixels
        // on 48 columns. After 12 frames its centre is at 0.47, still well inside the picture.
        const float cx = moving ? 0.25f + 0.02f * float(f) : 0.5f;
        rig.setInput(disc(48, 27, cx, 0.5f, 0.25f, grey), 48, 27);
        if (rig.frame() != FF_SUCCESS) return run;
        auto p = readPieces(e);
        auto b = born(p);
        // The check runs in every completed frame, also when nothing was born, so a check that
        // counts frames stays in step with the effect.
        if (check) check(p, b);
        // Pieces are copied at once, with the values they were born with, because the following
        // frames move them and may reuse their slots.
        for (int i : b) run.births.push_back(p[size_t(i)]);
        ++run.frames;
    }
    return run;
}

TEST_F(DebrisTest, BirthsOnlyOnTheMovingOutlineWhereTheEffectIsVisible) {
    // The two alpha cases lie on either side of the 0.6 that a birth needs. The black disc has an
    // outline but no change in colour, and the resting one has no change at all, so neither gives
    // a birth.
    struct Case {
        const char* name;
        const char* source;
        uint8_t grey;
        bool moving;
        bool births;
    } cases[] = {
        {"moving white disc", kPassThrough, 255, true, true},
        {"moving black disc: no motion in the picture", kPassThrough, 0, true, false},
        {"effect alpha 0.5", "void main() { fragColor = vec4(0.25, 0.25, 0.25, 0.5); }", 255, true, false},
        {"effect alpha 0.7", "void main() { fragColor = vec4(0.35, 0.35, 0.35, 0.7); }", 255, true, true},
        {"disc at rest", kPassThrough, 255, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DebrisEffect e(c.source);
        // Runs after the frame that made the births, when the mask, the motion field and the
        // effect's colour are still those the births were decided on, and samples all three at
        // each new piece's position.
        auto check = [&](const std::vector<Piece>& p, const std::vector<int>& b) {
            if (b.empty()) return;
            auto mask = readTexture(e.maskFieldTarget());
            auto motion = readTexture(e.motionFieldTarget());
            auto fxOut = readTexture(*e.debris().colourTarget());
            const int fw = e.maskFieldTarget().width(), fh = e.maskFieldTarget().height();
            for (int i : b) {
                const Piece& q = p[size_t(i)];
                // Turns the mask value into closeness to the outline: 1 where the mask is 0.5,
                // falling to 0 fully inside or outside. A mask of 0.2 gives 1 - 0.3 * 2 = 0.4,
                // which passes the limit of 0.35. The 0.02 taken off each limit allows for
                // differences between this sampling and the GPU's.
                const float edge = 1 - std::fabs(sample(mask, fw, fh, q.x, q.y, 2) - 0.5f) * 2;
                EXPECT_GE(edge, 0.35f - 0.02f) << "piece " << i;
                EXPECT_GE(sample(motion, fw, fh, q.x, q.y, 0), 0.3f - 0.02f) << "piece " << i;
                EXPECT_GE(sample(fxOut, 48, 27, q.x, q.y, 3), 0.6f - 0.02f) << "piece " << i;
                EXPECT_EQ(q.life, 1.0f);
                EXPECT_EQ(q.z, 0.0f);
            }
        };
        auto run = runMovingDisc(e, Sparks, 1.0f, c.grey, c.moving, 12, check);
        ASSERT_EQ(run.frames, 12);
        if (c.births) EXPECT_GT(run.births.size(), 10u);
        else EXPECT_EQ(run.births.size(), 0u);
    }
}

TEST_F(DebrisTest, ABodyAtRestShedsOnlyDripsFromItsUnderside) {
    // With the motion gate out of the way, the disc at rest separates the two kinds of birth:
    // Sparks needs movement and gives none, while Water still drips.
    for (int material : {Sparks, Water}) {
        SCOPED_TRACE(material);
        DebrisEffect e(kPassThrough, true);  // no motion analysis: the motion field does not gate births
        auto run = runMovingDisc(e, material, 1.0f, 255, false, 20);
        ASSERT_EQ(run.frames, 20);
        if (material == Sparks) {
            EXPECT_EQ(run.births.size(), 0u);
            continue;
        }
        EXPECT_GT(run.births.size(), 0u) << "a dripping material drips";
        for (const Piece& q : run.births) {
            // The disc's centre is at 0.5 and its radius is 0.25, so a birth below 0.4 lies on the
            // lower part of the outline; y grows upwards. A drip starts with a small downward
            // speed and no sideways or depth speed.
            EXPECT_LT(q.y, 0.5f - 0.1f) << "from the underside";
            EXPECT_EQ(q.vx, 0.0f);
            EXPECT_FLOAT_EQ(q.vy, -0.05f);
            EXPECT_EQ(q.vz, 0.0f);
        }
    }
}

TEST_F(DebrisTest, BirthProbabilityFollowsAmountAndSpawnRate) {
    // The last number is the expected chance of a birth for that material and amount: 0.42 is 0.35
    // * 1.2 and 0.3 is 0.5 * 0.6.
    struct { int material; float amount; float p; } cases[] = {
        {Sparks, 0.35f, 0.42f}, {Fragment, 0.5f, 0.3f}, {SandDust, 1.0f, 0.95f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.material);
        DebrisEffect e(kPassThrough);
        uint32_t frame = 0;
        int gated = 0;
        auto check = [&](const std::vector<Piece>&, const std::vector<int>& b) {
            // The counter goes up before the seed is taken, so the first frame uses seed number 1.
            // It has to advance in frames without births too, or the predicted hashes would belong
            // to other frames.
            const float seed = fx::debrisSeed(++frame);
            for (int i : b) {
                const float h = h21(float(i), seed);
                // The gate compares the piece's hash with the chance. Hashes within 0.01 of it are
                // left out, since rounding on the GPU may put them on the other side.
                if (std::fabs(h - c.p) > 0.01f) {
                    EXPECT_LT(h, c.p) << "piece " << i << " born past the gate";
                }
                ++gated;
            }
        };
        auto run = runMovingDisc(e, c.material, c.amount, 255, true, 12, check);
        ASSERT_EQ(run.frames, 12);
        EXPECT_GT(gated, 0);
    }
}

TEST_F(DebrisTest, InertiaZeroLeavesOnlyTheRandomSpread) {
    float maxSpeed[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        DebrisEffect e(kPassThrough);
        e.GetParam("Inertia")->SetValue(float(k));
        auto run = runMovingDisc(e, Fragment, 1.0f, 255, true, 12);
        ASSERT_GT(run.births.size(), 0u);
        const float aspect = 48.0f / 27.0f;
        for (const Piece& q : run.births) {
            maxSpeed[k] = std::max(maxSpeed[k], std::hypot(q.vx * aspect, q.vy));
            // Speed in x is in frame widths, so it is multiplied by the aspect to compare it with
            // y. The bound is half of 0.14, times 1.5 at the most, over the root of 0.4: 0.105 /
            // 0.632 is about 0.166.
            if (k == 0) {
                // (hh - 0.5) * 0.14 * (0.5 + strong) / sqrt(massK), per axis in square units.
                EXPECT_LE(std::fabs(q.vx) * aspect, 0.07f * 1.5f / std::sqrt(0.4f) + 1e-4f);
                EXPECT_LE(std::fabs(q.vy), 0.07f * 1.5f / std::sqrt(0.4f) + 1e-4f);
                EXPECT_EQ(q.vz, 0.0f) << "no depth kick";
            }
        }
    }
    EXPECT_GT(maxSpeed[1], 2 * maxSpeed[0]) << "with inertia the pieces take the body's motion along";
}

// ---- motion ---------------------------------------------------------------------------------------

// A frame with debris on and no births (the effect output is transparent), the pieces written
// in before each run.
class PieceScene {
public:
    // `warm` frames first: the fields settle (a body needs a few), the debris system is prepared.
    PieceScene(int material, const std::vector<uint8_t>& input, int w = 48, int h = 27, const char* source = kTransparent,
               int warm = 4)
        : e_(source), rig_(e_, w, h) {
        // A failed init or warm-up frame leaves ok_ false and ends the loop. Tests check ok()
        // before they use the scene.
        ok_ = rig_.init();
        rig_.setParam("Material", float(material));
        rig_.setParam("Debris", 1.0f);
        rig_.setParam("Edge_Smooth", 0.0f);
        rig_.setInput(input, w, h);
        for (int i = 0; ok_ && i < warm; ++i) ok_ = rig_.frame() == FF_SUCCESS;
    }
    bool ok() const { return ok_; }
    EffectRig& rig() { return rig_; }
    DebrisEffect& effect() { return e_; }
    // Replaces all 96 pieces, runs the frames and returns the state after the last one. It relies
    // on the warm-up having made the state textures, so a scene needs at least one warm frame.
    std::vector<Piece> step(const std::vector<Piece>& start, int frames = 1) {
        writePieces(e_, start);
        for (int i = 0; i < frames; ++i) EXPECT_EQ(rig_.frame(), FF_SUCCESS);
        return readPieces(e_);
    }

private:
    // The rig is built on the effect, so the effect must be declared first: members are
    // constructed in this order and destroyed in reverse.
    DebrisEffect e_;
    EffectRig rig_;
    bool ok_ = false;
};

// A piece halfway through its life, with zero depth, spin and tilt and not marked as newly born. A
// result then depends on the values the case passes in.
Piece livePiece(float x, float y, float vx, float vy, float grav, float size = 0.007f) {
    Piece p;
    p.x = x, p.y = y, p.vx = vx, p.vy = vy, p.life = 0.5f, p.grav = grav, p.size = size, p.lifeS = 1.0f;
    return p;
}

std::vector<uint8_t> empty48() { return std::vector<uint8_t>(48 * 27 * 4, 0); }

TEST_F(DebrisTest, PiecesLeavingTheKillBoxDieThatFrame) {
    PieceScene s(Sparks, empty48());
    ASSERT_TRUE(s.ok());
    // With collisions on, the sides and the floor would stop these pieces before they could leave
    // the box.
    s.rig().setParam("Collide", 0.0f);
    // At 1/60 s a frame a speed of 3 covers 0.05: the first piece goes from 1.19 to about 1.24 and
    // dies, while the fifth goes from 1.15 to about 1.155 and lives. The others do the same at the
    // left, the bottom and the top, where the box reaches further out.
    auto p = s.step({livePiece(1.19f, 0.5f, 3, 0, 0), livePiece(-0.19f, 0.5f, -3, 0, 0), livePiece(0.5f, -0.19f, 0, -3, 0),
                     livePiece(0.5f, 1.34f, 0, 3, 0), livePiece(1.15f, 0.5f, 0.3f, 0, 0), livePiece(0.5f, 1.3f, 0, 0.3f, 0)});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p[size_t(i)].life, 0.0f) << i;
    EXPECT_GT(p[4].life, 0.0f) << "just inside the box";
    EXPECT_GT(p[5].life, 0.0f);
}

TEST_F(DebrisTest, DragIsSolvedExactlyWhateverTheFrameRate) {
    // Both runs cover the same time, one in two steps and one in a single step. Adding up speed
    // times time step by step would give different positions, so agreement to 2e-5 shows that the
    // motion with drag is solved in closed form.
    std::vector<Piece> results[2];
    for (int k = 0; k < 2; ++k) {
        PieceScene s(Sparks, empty48());
        ASSERT_TRUE(s.ok());
        s.rig().setParam("Collide", 0.0f);
        // The pieces are written before the first timed frame, which counts as 1/60 s whatever the
        // host time is, and start well above the floor so that just drag and gravity act on them.
        writePieces(s.effect(), {livePiece(0.3f, 0.8f, 0.4f, 0.9f, 2.2f), livePiece(0.6f, 0.4f, -1.0f, 0.0f, 3.0f, 0.012f)});
        // Two frames of 1/60 s, or one of 1/30 s.
        const double t0 = 10.0;
        s.effect().SetHostTime(t0);
        ASSERT_EQ(s.rig().frame(), FF_SUCCESS);  // a new time base: 1/60 s, same in both runs
        if (k == 0) {
            s.effect().SetHostTime(t0 + 1.0 / 60.0);
            ASSERT_EQ(s.rig().frame(), FF_SUCCESS);
            s.effect().SetHostTime(t0 + 2.0 / 60.0);
            ASSERT_EQ(s.rig().frame(), FF_SUCCESS);
        } else {
            s.effect().SetHostTime(t0 + 2.0 / 60.0);
            ASSERT_EQ(s.rig().frame(), FF_SUCCESS);
        }
        results[k] = readPieces(s.effect());
    }
    for (int i = 0; i < 2; ++i) {
        const Piece &a = results[0][size_t(i)], &b = results[1][size_t(i)];
        EXPECT_NEAR(a.x, b.x, 2e-5f) << i;
        EXPECT_NEAR(a.y, b.y, 2e-5f) << i;
        EXPECT_NEAR(a.vx, b.vx, 2e-5f) << i;
        EXPECT_NEAR(a.vy, b.vy, 2e-5f) << i;
    }
    // Sanity of the solution itself: falling from rest towards the terminal velocity -grav * tau.
    EXPECT_LT(results[0][0].vy, 0.9f);
}

TEST_F(DebrisTest, CollisionsWithTheFloorTheSidesAndTheBody) {
    // A body at rest: a disc on the right half of the frame.
    const auto body = disc(48, 27, 0.7f, 0.5f, 0.3f, 255);
    const float aspect = 48.0f / 27.0f;
    // Falling at 1.0 it would get from 0.04 to about 0.023 in one frame, past the floor line at
    // 0.0335. The piece at the side goes from 0.005 to about -0.012 in the same way.
    Piece floorPiece = livePiece(0.3f, 0.04f, 0, -1.0f, 2.2f);
    Piece sidePiece = livePiece(0.005f, 0.6f, -1.0f, 0, 0.0f);
    // Inside the disc near its left edge, moving right into it.
    Piece bodyPiece = livePiece(0.7f - 0.25f / aspect, 0.5f, 0.5f, 0, 0.0f);
    // The three flags say which of the three pieces is expected to be stopped. They are
    // independent: a lowered "Ground" takes away the floor alone, while "Collide" at 0 or the
    // material "Light" takes away all three.
    struct Case {
        const char* name;
        int material;
        float collide, ground;
        bool floorHit, sideHit, bodyHit;
    } cases[] = {
        {"Sparks", Sparks, 1, 1, true, true, true},
        {"Collide 0", Sparks, 0, 1, false, false, false},
        {"Ground 0.4", Sparks, 1, 0.4f, false, true, true},
        {"Light ignores Collide and Ground", Light, 1, 1, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PieceScene s(c.material, body);
        ASSERT_TRUE(s.ok());
        s.rig().setParam("Collide", c.collide);
        s.rig().setParam("Ground", c.ground);
        auto p = s.step({floorPiece, sidePiece, bodyPiece});
        // A piece rests with its lower edge on the floor at 0.03, so its centre stops half its
        // size higher: 0.03 + 0.0035 = 0.0335.
        const float fy = 0.03f + floorPiece.size * 0.5f;
        if (c.floorHit) {
            EXPECT_FLOAT_EQ(p[0].y, fy);
            EXPECT_GE(p[0].vy, 0.0f) << "bounced";
        } else {
            EXPECT_LT(p[0].y, fy - 0.005f) << "through the floor";
            EXPECT_LT(p[0].vy, -0.5f);
        }
        if (c.sideHit) {
            EXPECT_EQ(p[1].x, 0.0f);
            EXPECT_GT(p[1].vx, 0.0f);
        } else {
            EXPECT_LT(p[1].x, 0.0f);
        }
        if (c.bodyHit) {
            EXPECT_LT(p[2].vx, 0.0f) << "bounced back out of the body";
            EXPECT_LT(p[2].x, bodyPiece.x) << "and pushed out";
        } else {
            EXPECT_GT(p[2].vx, 0.3f) << "passes through the body";
        }
    }
}

TEST_F(DebrisTest, WithoutGroundPiecesFallOutAndRisingPiecesNeverTouchTheFloor) {
    PieceScene s(Sparks, empty48());
    ASSERT_TRUE(s.ok());
    s.rig().setParam("Ground", 0.4f);
    // Twelve frames are 0.2 s. At a speed of 1.5 the piece falls about 0.3, before gravity and
    // drag, which takes it from 0.1 to well below the frame.
    auto p = s.step({livePiece(0.3f, 0.1f, 0, -1.5f, 2.2f)}, 12);
    EXPECT_EQ(p[0].life, 0.0f) << "fell out of the bottom of the frame";
    s.rig().setParam("Ground", 1.0f);
    // One frame takes both pieces from 0.036 to about 0.028, below the line at 0.0335 where a
    // floor would have held them. The first has almost no gravity and the second rises, so neither
    // meets the floor although "Ground" is on again.
    p = s.step({livePiece(0.3f, 0.036f, 0, -0.5f, 0.05f), livePiece(0.6f, 0.036f, 0, -0.5f, -0.9f)});
    EXPECT_LT(p[0].y, 0.03f) << "gravity 0.05 or less: no floor";
    EXPECT_LT(p[1].y, 0.03f);
}

// ---- the clock and the seed -------------------------------------------------------------------------

TEST_F(DebrisTest, SeedRepeatsEvery9973FramesAndTheClockWraps) {
    // Runs the same eight input frames from a chosen frame count and clock, so differences between
    // runs come from those two values alone.
    auto runFrom = [](uint32_t startCount, float startClock, float* clockAfter) {
        DebrisEffect e(kPassThrough);
        EffectRig rig(e, 48, 27);
        EXPECT_TRUE(rig.init());
        sparksOn(rig);
        e.debris().setTime(startClock, startCount);
        std::vector<std::vector<Piece>> states;
        for (int f = 0; f < 8; ++f) {
            rig.setInput(disc(48, 27, 0.25f + 0.02f * float(f), 0.5f, 0.25f, 255), 48, 27);
            EXPECT_EQ(rig.frame(), FF_SUCCESS);
            states.push_back(readPieces(e));
        }
        if (clockAfter) *clockAfter = e.debris().clock();
        EXPECT_EQ(e.debris().frameCount(), startCount + 8);
        return states;
    };
    float clockA = 0, clockB = 0;
    auto a = runFrom(0, 0.0f, &clockA);
    // Starts one full period of the seed later, and 0.05 s before the clock wraps: eight frames
    // add 0.133 s, and 4096.083 becomes 0.083. That the pieces still match the first run byte for
    // byte shows that they do not depend on the clock. The third run, from count 5, shows that the
    // seed does matter.
    auto b = runFrom(9973, 4095.95f, &clockB);
    auto c = runFrom(5, 0.0f, nullptr);
    ASSERT_EQ(a.size(), 8u);
    EXPECT_EQ(std::memcmp(a.back().data(), b.back().data(), sizeof(Piece) * kPieces), 0) << "same seeds, same pieces";
    EXPECT_NE(std::memcmp(a.back().data(), c.back().data(), sizeof(Piece) * kPieces), 0);
    EXPECT_GT(alive(a.back()), 0);
    EXPECT_NEAR(clockA, 8.0f / 60.0f, 1e-5f);
    EXPECT_NEAR(clockB, std::fmod(4095.95f + 8.0f / 60.0f, 4096.0f), 1e-3f) << "wrapped at 4096 s";
    EXPECT_LT(clockB, 1.0f);
}

TEST_F(DebrisTest, DebrisOffFreezesThePiecesAndTheClock) {
    DebrisEffect e(kPassThrough);
    EffectRig rig(e, 48, 27);
    ASSERT_TRUE(rig.init());
    sparksOn(rig);
    int f = 0;
    // The disc moves on with every call, also while debris is off, so frozen pieces cannot be
    // explained by an unchanged input.
    auto frame = [&] {
        rig.setInput(disc(48, 27, 0.25f + 0.02f * float(f++), 0.5f, 0.25f, 255), 48, 27);
        return rig.frame();
    };
    for (int i = 0; i < 8; ++i) ASSERT_EQ(frame(), FF_SUCCESS);
    const auto before = readPieces(e);
    ASSERT_GT(alive(before), 0);
    const float clock = e.debris().clock();
    const uint32_t count = e.debris().frameCount();
    // Debris can be switched off in two ways, by the material "None" or by an amount close to
    // zero. Both must keep the pieces, the clock and the frame count exactly, so that debris can
    // carry on where it stopped.
    for (auto off : {std::pair<float, float>{float(None), 1.0f}, {float(Sparks), 0.001f}}) {
        rig.setParam("Material", off.first);
        rig.setParam("Debris", off.second);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(frame(), FF_SUCCESS);
        EXPECT_FALSE(e.lastFrameDebris());
        EXPECT_EQ(std::memcmp(before.data(), readPieces(e).data(), sizeof(Piece) * kPieces), 0);
        EXPECT_EQ(e.debris().clock(), clock);
        EXPECT_EQ(e.debris().frameCount(), count);
    }
    sparksOn(rig);
    ASSERT_EQ(frame(), FF_SUCCESS);
    EXPECT_TRUE(e.lastFrameDebris());
    EXPECT_EQ(e.debris().frameCount(), count + 1);
    const auto after = readPieces(e);
    // Pieces with hardly any life left are skipped, as they may end in this frame. For the others
    // life must have gone down, which rules out that the system was cleared and filled again.
    for (int i = 0; i < kPieces; ++i)
        if (before[size_t(i)].life > 0.05f && after[size_t(i)].life > 0) {
            EXPECT_LT(after[size_t(i)].life, before[size_t(i)].life) << "carries on: " << i;
            EXPECT_NE(after[size_t(i)].y, before[size_t(i)].y) << i;
        }
}

// ---- output -------------------------------------------------------------------------------------------

TEST_F(DebrisTest, OutputIsValidPremultipliedOnEveryRouteAndScale) {
    const int w = 64, h = 36;
    fxhost::Image img;
    for (float scale : {1.0f, 3.0f}) {
        for (int material = None; material <= Digital; ++material) {
            if (scale != 1.0f && material != None && material != Water && material != GasFire && material != Sparks)
                continue;  // every material at full scale; the scaled route with each kind of shading
            SCOPED_TRACE("scale " + std::to_string(scale) + " material " + std::to_string(material));
            DebrisEffect e(kPassThrough);
            EffectRig rig(e, w, h);
            ASSERT_TRUE(rig.init());
            rig.setParam("Render_Scale", scale);
            rig.setParam("Material", float(material));
            rig.setParam("Debris", 1.0f);
            rig.setParam("Inertia", 2.0f);
            // Holds the largest amount by which a colour exceeds its alpha. Premultiplied colour
            // may not exceed alpha, so it has to stay at its starting value of 0; the bytes are
            // converted to int because the difference is mostly negative.
            int worst = 0;
            for (int f = 0; f < 10; ++f) {
                fxhost::renderDemoFrame(f * 4, 30.0, w, h, img);  // a keyed figure moving fast
                rig.setInput(img.rgba, w, h);
                ASSERT_EQ(rig.frame(), FF_SUCCESS);
                const auto out = rig.output();
                for (size_t i = 0; i < out.size(); i += 4)
                    for (int c = 0; c < 3; ++c) worst = std::max(worst, int(out[i + size_t(c)]) - int(out[i + 3]));
            }
            EXPECT_LE(worst, 0) << "a colour channel above alpha";
            EXPECT_EQ(e.lastFrameDebris(), material != None);
            if (material != None) {
                EXPECT_GT(alive(readPieces(e)), 0);
            }
        }
    }
}

TEST_F(DebrisTest, DebrisOffGivesExactlyTheFrameWithoutTheSystem) {
    const int w = 64, h = 36;
    fxhost::Image img;
    // The first setting is the reference for the other three: either control alone, or both
    // together, must switch debris off.
    struct Setting { float material, amount; } settings[] = {{None, 1.0f}, {Sparks, 0.001f}, {Sparks, 0.0f}, {None, 0.0f}};
    std::vector<std::vector<uint8_t>> outputs;
    for (const auto& s : settings) {
        DebrisEffect e(kPassThrough);
        EffectRig rig(e, w, h);
        ASSERT_TRUE(rig.init());
        rig.setParam("Material", s.material);
        rig.setParam("Debris", s.amount);
        // The run has to stay short. With more frames the debris targets are made ahead even while
        // debris is off, and the check below that nothing was prepared would no longer hold.
        for (int f = 0; f < 6; ++f) {
            fxhost::renderDemoFrame(f * 4, 30.0, w, h, img);
            rig.setInput(img.rgba, w, h);
            ASSERT_EQ(rig.frame(), FF_SUCCESS);
        }
        EXPECT_FALSE(e.lastFrameDebris());
        EXPECT_EQ(e.debris().colourTarget(), nullptr) << "nothing prepared";
        outputs.push_back(rig.output());
    }
    for (size_t k = 1; k < outputs.size(); ++k) EXPECT_EQ(outputs[k], outputs[0]) << k;
}

TEST_F(DebrisTest, BelowFullScaleTheColourTargetIsInternalAndScaledUp) {
    // A ramp from left to right makes the scaling visible, as each column has its own value. The
    // transparent input and the single frame keep pieces out of the picture.
    DebrisEffect e("void main() { fragColor = vec4(i_uv.x / maxUV.x, 0.0, 0.0, 1.0); }");
    EffectRig rig(e, 64, 48);
    ASSERT_TRUE(rig.init());
    rig.setParam("Render_Scale", 3.0f);  // 50%
    sparksOn(rig);
    rig.setInputColour(64, 48, 0, 0, 0, 0);
    ASSERT_EQ(rig.frame(), FF_SUCCESS);
    ASSERT_TRUE(e.lastFrameDebris());
    EXPECT_FALSE(e.lastFrameOffscreen()) << "the debris route, not the offscreen one";
    ASSERT_NE(e.debris().colourTarget(), nullptr);
    EXPECT_EQ(e.debris().colourTarget()->width(), 32);
    EXPECT_EQ(e.debris().colourTarget()->height(), 24);
    EXPECT_EQ(e.debris().width(), 32);
    for (int x : {3, 20, 41, 60}) {
        // The 32-texel ramp read at the host pixel's centre with linear filtering.
        const float u = (float(x) + 0.5f) / 64.0f;
        // For column 20, u is 20.5 / 64 = 0.3203 and t is 9.75, between the texels 9 and 10.
        // Blending their centre values gives 10.25 / 32 = 0.3203, a red of about 82. Reading the
        // nearest texel would miss that by more than the tolerance.
        const float t = std::clamp(u * 32.0f - 0.5f, 0.0f, 31.0f);
        const float r = (std::floor(t) + 0.5f + (t - std::floor(t))) / 32.0f;
        EXPECT_NEAR(rig.outputPixel(x, 20)[0], r * 255.0f, 1.5f) << x;
        EXPECT_EQ(rig.outputPixel(x, 20)[3], 255);
    }
}

// The composite from tile lists, with each material's shape compiled in, against the one program
// that visits every piece with the values as uniforms: the same bytes. Small frames cut tiles off at
// the right and top edges; the larger ones carry fast sparks and drops across many tiles, where the
// streak lists and the floor-shadow lists are tightest, and the largest is drawn by regions of
// several tiles. A host that keeps its scissor test on gets nothing outside its box from either.
TEST_F(DebrisTest, TileListsDrawTheSamePixelsAsVisitingEveryPiece) {
    struct Case {
        int material, w, h, frames;
        int x = 0, y = 0;                      // the host viewport's origin
        std::array<int, 4> scissor = {0, 0, 0, 0};  // the host's scissor box, its test left on (width 0: off)
    };
    const Case cases[] = {{Fragment, 70, 40, 10}, {Solid, 70, 40, 10}, {LeafPaper, 70, 40, 10}, {Water, 70, 40, 10},
                          {Viscous, 70, 40, 10},  {GasFire, 70, 40, 10}, {Light, 70, 40, 10},   {Sparks, 70, 40, 10},
                          {SandDust, 70, 40, 10}, {Digital, 70, 40, 10}, {Sparks, 200, 112, 16}, {Water, 200, 112, 12},
                          {Sparks, 416, 336, 8},  // over 512 tiles: regions of 2 x 2 tiles, the last ones cut off
                          {Sparks, 200, 112, 8, 13, 7},  // a viewport that does not start at the frame buffer's origin
                          // the host's box cuts regions (and nothing the analysis draws into its own targets)
                          {Sparks, 496, 270, 6, 0, 0, {0, 0, 472, 262}}};
    fxhost::Image img;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "material " << c.material << " at " << c.w << "x" << c.h << " from " << c.x
                                          << "," << c.y);
        // The first effect uses tile lists, the second visits every piece, and the third keeps its
        // debris controls as they are. The third shows where pieces drew at all; without it two
        // empty pictures would count as equal.
        DebrisEffect a(kPassThrough), b(kPassThrough), none(kPassThrough);
        EffectRig ra(a, c.w, c.h), rb(b, c.w, c.h), rn(none, c.w, c.h);
        for (EffectRig* r : {&ra, &rb, &rn}) {
            r->setViewportOrigin(c.x, c.y);
            r->setHostScissor(c.scissor[0], c.scissor[1], c.scissor[2], c.scissor[3]);
        }
        ASSERT_TRUE(ra.init());
        ASSERT_TRUE(rb.init());
        ASSERT_TRUE(rn.init());
        b.debris().setTileLists(false);
        int differing = 0, drawnOver = 0, outsideBox = 0;
        for (EffectRig* r : {&ra, &rb}) {
            r->setParam("Material", float(c.material));
            r->setParam("Debris", 1.0f);
            r->setParam("Inertia", 2.0f);
        }
        for (int f = 0; f < c.frames; ++f) {
            fxhost::renderDemoFrame(f * 4, 30.0, c.w, c.h, img);
            ra.setInput(img.rgba, c.w, c.h);
            rb.setInput(img.rgba, c.w, c.h);
            rn.setInput(img.rgba, c.w, c.h);
            ASSERT_EQ(ra.frame(), FF_SUCCESS);
            ASSERT_EQ(rb.frame(), FF_SUCCESS);
            ASSERT_EQ(rn.frame(), FF_SUCCESS);
            // Both forms are checked in every frame, because a fallback to the same composite on
            // both sides would make the comparison below meaningless.
            ASSERT_EQ(a.debris().lastComposite(), fx::DebrisSystem::Composite::TiledMaterial);
            ASSERT_EQ(b.debris().lastComposite(), fx::DebrisSystem::Composite::EveryPiece);
            const auto oa = ra.output(), ob = rb.output(), without = rn.output();
            // The output covers the frame buffer from its corner, not just the viewport. With an
            // origin of 13 and a width of 200, a row has 213 pixels.
            const int fw = c.w + c.x;  // the frame buffer's width
            for (size_t k = 0; k < oa.size(); k += 4) {
                differing += std::memcmp(&oa[k], &ob[k], 4) != 0;
                drawnOver += std::memcmp(&oa[k], &without[k], 4) != 0;
                const int px = int(k / 4) % fw, py = int(k / 4) / fw;
                const bool inBox = px >= c.scissor[0] && px < c.scissor[0] + c.scissor[2] && py >= c.scissor[1] &&
                                   py < c.scissor[1] + c.scissor[3];
                // Counted only when the case sets a box. A pixel outside it must still be all
                // zero, so one non-zero byte is enough to show that something was written there.
                outsideBox += c.scissor[2] > 0 && !inBox && (oa[k] | oa[k + 1] | oa[k + 2] | oa[k + 3]) != 0;
            }
        }
        EXPECT_GT(alive(readPieces(a)), 0);
        EXPECT_GT(drawnOver, 0) << "pieces drew";
        EXPECT_EQ(differing, 0) << "pixels";
        EXPECT_EQ(outsideBox, 0) << "pixels written outside the host's scissor box";
        std::printf("material %d at %dx%d: %d pixels drawn over\n", c.material, c.w, c.h, drawnOver);
    }
}

// Also with the host's scissor test left on: nothing reaches the pixels outside the host's box.
TEST_F(DebrisTest, DebrisFramesLeaveTheHostStateAsTheyFoundIt) {
    const GLint box[4] = {3, 2, 30, 20};  // slot 0's, the one a host draws through
    // Both scales are run because they take different routes to the host's frame buffer, and both
    // have to respect the box and restore the state.
    for (bool scissorOn : {false, true})
        for (float scale : {1.0f, 3.0f}) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << (scissorOn ? ", scissor test on" : ""));
            DebrisEffect e(kPassThrough);
            EffectRig rig(e, 48, 27);
            ASSERT_TRUE(rig.init());
            rig.setParam("Render_Scale", scale);
            sparksOn(rig);
            rig.setParam("Motion_Mode", 1.0f);
            for (int f = 0; f < 4; ++f) {
                rig.setInput(disc(48, 27, 0.25f + 0.03f * float(f), 0.5f, 0.25f, 255), 48, 27);
                glBindFramebuffer(GL_FRAMEBUFFER, rig.target().fbo());
                glViewport(0, 0, 48, 27);
                // These values become the bytes 51, 102, 153 and 204, which the loop below looks
                // for to tell a pixel that was not written.
                glClearColor(0.2f, 0.4f, 0.6f, 0.8f);
                glClear(GL_COLOR_BUFFER_BIT);
                glClearColor(0, 0, 0, 0);
                // Each slot gets a box of its own, so a pass that changes or mixes up one of them
                // shows in the comparison. Slot 0 is set again afterwards, since the loop gave it
                // a box as well.
                for (GLuint slot = 0; slot < 16; ++slot)  // boxes a host left behind
                    glScissorIndexed(slot, GLint(slot), GLint(2 * slot), GLsizei(5 + slot), GLsizei(7 + slot));
                glScissorIndexed(0, box[0], box[1], box[2], box[3]);
                if (scissorOn) glEnable(GL_SCISSOR_TEST);
                // Captured directly before the frame, after all the setup above, so a difference
                // can only come from the effect.
                auto before = fxhost::GLStateSnapshot::capture();
                ASSERT_EQ(rig.frame(), FF_SUCCESS);
                EXPECT_EQ(fxhost::describeDifferences(before, fxhost::GLStateSnapshot::capture()), "");
                EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
                // The test must be off before the next round: glClear obeys the scissor box and
                // would leave old pixels outside it.
                glDisable(GL_SCISSOR_TEST);
                const std::vector<uint8_t> px = rig.output();
                int outside = 0, inside = 0;
                for (int y = 0; y < 27; ++y)
                    for (int x = 0; x < 48; ++x) {
                        const uint8_t* p = &px[(size_t(y) * 48 + size_t(x)) * 4];
                        const bool kept = p[0] == 51 && p[1] == 102 && p[2] == 153 && p[3] == 204;
                        const bool inBox = x >= box[0] && x < box[0] + box[2] && y >= box[1] && y < box[1] + box[3];
                        (inBox ? inside : outside) += kept ? 0 : 1;
                    }
                // Without the scissor test the effect writes the whole frame, so 1296 - 600 = 696
                // pixels outside the box change. With the test on, none may. The 600 pixels inside
                // change either way.
                EXPECT_EQ(outside, scissorOn ? 0 : 48 * 27 - box[2] * box[3]) << "pixels written outside the box";
                EXPECT_EQ(inside, box[2] * box[3]) << "pixels written inside the box";
            }
            EXPECT_TRUE(e.lastFrameDebris());
        }
}

// ---- one picture per material ------------------------------------------------------------------------

// One piece drawn alone on a 64 x 64 frame (aspect 1), the effect's output transparent unless given.
struct Picture {
    std::vector<uint8_t> px;
    int w = 64, h = 64;
    // A position outside the picture reads as 0, so callers can step over the border without
    // checks.
    int at(int x, int y, int c) const {
        // unused
        if (x < 0 || y < 0 || x >= w || y >= h) return 0;
        return px[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)];
    }
    // Distance from the centre (32, 32) along (dx, dy) to the last pixel with alpha >= threshold.
    float extent(float dx, float dy, int threshold = 64) const {
        // Steps outwards in quarter pixels and remembers the last hit instead of stopping at the
        // first miss, so a gap within a piece does not shorten its extent.
        float last = 0;
        for (float t = 0; t < 32; t += 0.25f)
            if (at(int(std::floor(32 + t * dx)), int(std::floor(32 + t * dy)), 3) >= threshold) last = t;
        return last;
    }
    // Ratio of the largest to the smallest extent over 24 directions.
    float roundness() const {
        // Compares 24 directions, 15 degrees apart. A circle gives about 1 and a long or jagged
        // shape more. If some direction has no extent, the result is 1e9, so an empty picture
        // cannot count as round.
        float lo = 1e9f, hi = 0;
        for (int k = 0; k < 24; ++k) {
            const float a = float(k) * 6.2831853f / 24;
            const float e = extent(std::cos(a), std::sin(a));
            lo = std::min(lo, e), hi = std::max(hi, e);
        }
        return lo > 0 ? hi / lo : 1e9f;
    }
    // Alpha-weighted centre and radius of gyration.
    void moments(float& cx, float& cy, float& radius) const {
        // The first pass finds the centre weighted by alpha, the second the root mean square
        // distance from it. The divisor is at least 1, so an empty picture gives zeros and no
        // division by zero.
        double sw = 0, sx = 0, sy = 0, sr = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) sw += at(x, y, 3), sx += at(x, y, 3) * (x + 0.5), sy += at(x, y, 3) * (y + 0.5);
        cx = float(sx / std::max(sw, 1.0));
        cy = float(sy / std::max(sw, 1.0));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) sr += at(x, y, 3) * (std::pow(x + 0.5 - cx, 2) + std::pow(y + 0.5 - cy, 2));
        radius = float(std::sqrt(sr / std::max(sw, 1.0)));
    }
    double sum(int c) const {
        double s = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) s += at(x, y, c);
        return s;
    }
};

// A piece at rest in the centre with no gravity, so it stays there unless the case gives it a
// speed. The phase is fixed to make pictures of the same material comparable. Positive z lies
// behind the performer, negative z in front.
Piece pictured(float life, float vx = 0, float vy = 0, float z = 0, float size = 0.12f) {
    Piece p = livePiece(0.5f, 0.5f, vx, vy, 0.0f, size);
    p.life = life;
    p.phase = 10.0f;
    p.z = z;
    return p;
}

// `input`: the effect's input (empty: transparent), `controls` set before the frame.
Picture draw(int material, const Piece& piece, float clock = 2.0f, const char* source = kTransparent,
             std::array<uint8_t, 4> tile = {200, 60, 40, 255}, std::vector<uint8_t> input = {},
             const std::function<void(EffectRig&)>& controls = {}) {
    if (input.empty()) input.assign(64 * 64 * 4, 0);
    // One warm frame is enough here, as it creates the textures that the clock, atlas and piece
    // settings below act on.
    PieceScene s(material, input, 64, 64, source, 1);
    Picture pic;
    EXPECT_TRUE(s.ok());
    // Without collisions neither the floor nor a body in the input can move the piece away from
    // where it was put.
    s.rig().setParam("Collide", 0.0f);
    if (controls) controls(s.rig());
    // The clock and frame count are set just before the one frame that matters, so shading that
    // changes with time is repeatable. The frame itself adds 1/60 s before it draws.
    s.effect().debris().setTime(clock, 100);
    fillAtlas(s.effect(), tile[0], tile[1], tile[2], tile[3]);
    s.step({piece});
    pic.px = s.rig().output();
    return pic;
}

TEST_F(DebrisTest, EachMaterialLooksLikeItself) {
    {
        SCOPED_TRACE("Fragment: an irregular shard carrying the effect's image");
        Picture p = draw(Fragment, pictured(0.9f));
        EXPECT_GT(p.roundness(), 1.15f);
        // The tile's red is 200 and its green 60, a ratio of 3.3. The lower limit of 2.5 leaves
        // room for shading.
        EXPECT_GT(p.sum(0), 2.5 * p.sum(1)) << "the tile's red";
    }
    {
        SCOPED_TRACE("Solid: a cut polygon");
        Picture p = draw(Solid, pictured(0.9f));
        EXPECT_GT(p.roundness(), 1.1f);
        EXPECT_GT(p.extent(1, 0), 4.0f);
    }
    {
        SCOPED_TRACE("Leaf Paper: sways as it ages");
        float x1, y1, r1, x2, y2, r2;
        draw(LeafPaper, pictured(0.95f)).moments(x1, y1, r1);
        draw(LeafPaper, pictured(0.8f)).moments(x2, y2, r2);
        // The two pictures differ in life alone, so a shift of the centre by more than a pixel
        // comes from the swaying.
        EXPECT_GT(std::fabs(x1 - x2), 1.0f);
    }
    for (int material : {Water, Viscous}) {
        SCOPED_TRACE("Water, Viscous: clear drops stretched along their path");
        Picture p = draw(material, pictured(0.9f, 1.5f, 0.0f));
        // The drop moves to the right. Its full length along x, both directions added, is compared
        // with its full height.
        EXPECT_GT(p.extent(1, 0) + p.extent(-1, 0), 1.3f * (p.extent(0, 1) + p.extent(0, -1)));
        Picture still = draw(material, pictured(0.9f));
        EXPECT_LT(still.roundness(), 1.2f);
        EXPECT_LT(still.at(32, 32, 3), 240) << "see-through";
    }
    {
        SCOPED_TRACE("Gas Fire: clouds grow over their life");
        float x1, y1, r1, x2, y2, r2;
        draw(GasFire, pictured(1.0f)).moments(x1, y1, r1);
        draw(GasFire, pictured(0.45f)).moments(x2, y2, r2);
        EXPECT_GT(r2, 1.5f * r1);
    }
    {
        SCOPED_TRACE("Light: a glowing point over the effect");
        const char* grey = "void main() { fragColor = vec4(0.4, 0.4, 0.4, 1.0); }";
        Picture front = draw(Light, pictured(0.9f, 0, 0, -0.3f), 2.0f, grey);
        // The effect's grey of 0.4 is the byte 102. The glow has to add at least 60 in the centre,
        // and the corner has to stay at exactly 102.
        EXPECT_GT(front.at(32, 32, 0), 102 + 60) << "adds light";
        EXPECT_EQ(front.at(5, 5, 0), 102) << "nothing far from it";
        Picture star = draw(Light, pictured(0.9f));
        EXPECT_GT(star.extent(1, 0, 16), 1.4f * star.extent(0.7071f, 0.7071f, 16)) << "a four-point star";
    }
    {
        SCOPED_TRACE("Sparks: streaks behind the direction of travel that cool to red");
        Picture hot = draw(Sparks, pictured(0.95f, 1.0f, 0.0f, 0.0f, 0.03f), 2.0f, kTransparent, {60, 60, 60, 255});
        // The piece travels to the right, so its tail lies to the left. The low threshold of 16
        // takes in the faint end of the streak.
        EXPECT_GT(hot.extent(-1, 0, 16), 2.0f * hot.extent(1, 0, 16));
        EXPECT_LT(hot.extent(0, 1, 16), 0.5f * hot.extent(-1, 0, 16)) << "thin";
        Picture cool = draw(Sparks, pictured(0.35f, 1.0f, 0.0f, 0.0f, 0.03f), 2.0f, kTransparent, {60, 60, 60, 255});
        // The tile is grey, so the ratio of green to red comes from the heat colour: nearly equal
        // while young, and clearly redder at a life of 0.35.
        EXPECT_GT(hot.sum(1) / hot.sum(0), 0.9);
        EXPECT_LT(cool.sum(1) / cool.sum(0), 0.8);
    }
    {
        SCOPED_TRACE("Sand Dust: round grains");
        EXPECT_LT(draw(SandDust, pictured(0.9f)).roundness(), 1.15f);
    }
    {
        SCOPED_TRACE("Digital: square pixels snapped to a grid");
        // Finds a time at which the flicker does not hide piece 0. The 1/60 is the time the frame
        // adds before drawing. At clock 0 the second input is floor(0.25) = 0 and the hash is 0,
        // below 0.18, so the loop moves on by at least one step.
        float clock = 0;
        while (h21(0.0f, std::floor((clock + 1.0f / 60.0f) * 15.0f)) < 0.18f) clock += 0.1f;  // not flickered off
        Piece a = pictured(0.9f), b = pictured(0.9f), c = pictured(0.9f);
        // The grid has cells of the piece's size, 0.12. Both 0.5 / 0.12 and 0.52 / 0.12 lie
        // between 4 and 5, as does 0.53 / 0.12, while 0.62 / 0.12 is above 5 and falls into the
        // next cell.
        b.x = 0.52f, b.y = 0.53f;  // the same cell of the grid of the piece's size
        c.x = 0.62f;               // the next cell
        Picture pa = draw(Digital, a, clock), pb = draw(Digital, b, clock), pc = draw(Digital, c, clock);
        EXPECT_EQ(pa.px, pb.px);
        EXPECT_NE(pa.px, pc.px);
        // The diagonal of a square reaches 1.41 times as far as its side, that of a circle 1.0, so
        // 1.25 separates the two.
        EXPECT_GT(pa.extent(0.7071f, 0.7071f), 1.25f * pa.extent(1, 0)) << "square, not round";
    }
}

// Pieces behind are hidden by the performer alone, its coverage keyed from the effect's input as
// the effect keys it; elsewhere they lie over whatever the effect drew, opaque or not, and floor
// shadows fall there too. The performer covers the left half of the frame.
TEST_F(DebrisTest, PiecesBehindAreHiddenByThePerformerAloneOnEveryBackground) {
    const char* grey = "void main() { fragColor = vec4(0.4, 0.4, 0.4, 1.0); }";
    const char* white = "void main() { fragColor = vec4(0.97, 0.97, 0.97, 1.0); }";
    const auto halves = [](std::array<uint8_t, 4> left, std::array<uint8_t, 4> right) {
        std::vector<uint8_t> px(64 * 64 * 4);
        for (size_t k = 0; k < px.size(); k += 4) std::copy_n(((k / 4) % 64 < 32 ? left : right).data(), 4, &px[k]);
        return px;
    };
    // The controls select how the performer is found. The flag says whether the right half counts
    // as performer too, which is so when the scope is the full frame; a piece behind is then
    // hidden everywhere.
    struct Keying {
        const char* name;
        std::vector<uint8_t> input;
        float maskSource, scope;
        bool rightCovered;
    };
    const Keying keyings[] = {
        {"alpha", halves({90, 120, 200, 255}, {0, 0, 0, 0}), 0.0f, 1.0f, false},
        {"luma key", halves({240, 240, 240, 255}, {10, 10, 10, 255}), 1.0f, 1.0f, false},
        {"full frame: the performer is everything", halves({90, 120, 200, 255}, {0, 0, 0, 0}), 0.0f, 0.0f, true}};
    for (const Keying& k : keyings)
        for (const char* source : {kTransparent, grey, white}) {
            SCOPED_TRACE(::testing::Message() << k.name << ", effect " << source);
            const auto controls = [&](EffectRig& r) {
                r.setParam("Mask_Source", k.maskSource);
                r.setParam("Scope", k.scope);
            };
            const auto picture = [&](const Piece& p) {
                return draw(Fragment, p, 2.0f, source, {200, 60, 40, 255}, k.input, controls);
            };
            // Pixels changed against the frame without the piece, left and right of the performer's edge.
            const Picture plain = picture(pictured(0.0f));
            const auto changed = [&](const Picture& p, int x0, int x1, int y0, int y1) {
                int n = 0;
                // Counts changed channels, not pixels: one pixel can add up to four, which matters
                // for the limits of 20 and 8 below.
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x)
                        for (int c = 0; c < 4; ++c) n += p.at(x, y, c) != plain.at(x, y, c) ? 1 : 0;
                return n;
            };
            const Picture behind = picture(pictured(0.9f, 0, 0, 0.3f)), front = picture(pictured(0.9f, 0, 0, -0.3f));
            EXPECT_EQ(changed(behind, 0, 32, 0, 64), 0) << "hidden by the performer";
            if (k.rightCovered) {
                EXPECT_EQ(changed(behind, 32, 64, 0, 64), 0);
            } else {
                EXPECT_GT(changed(behind, 32, 64, 0, 64), 20) << "shows beside it";
            }
            EXPECT_GT(changed(front, 0, 32, 0, 64), 20) << "in front of it";
            // A floor shadow under a small piece low over the floor, on each side.
            for (float x : {0.25f, 0.75f}) {
                // The piece's centre is at row 9 and it is under 3 pixels in size, so the rows 0
                // to 3 examined below can hold its shadow but not the piece itself.
                Piece low = livePiece(x, 0.14f, 0, 0, 0, 0.04f);
                const Picture shadow = picture(low);
                // The window of 16 columns is centred under the piece: 8 to 24 on the performer's
                // side and 40 to 56 beside it, so neither crosses the edge at column 32.
                const int lo = int(x * 64) - 8, hi = int(x * 64) + 8;
                if (x < 0.5f || k.rightCovered) {
                    EXPECT_EQ(changed(shadow, lo, hi, 0, 4), 0) << "no shadow on the performer at " << x;
                } else {
                    EXPECT_GT(changed(shadow, lo, hi, 0, 4), 8) << "a shadow on the floor at " << x;
                }
            }
        }
}

TEST_F(DebrisTest, MaterialsMoveLikeThemselves) {
    {
        SCOPED_TRACE("Viscous does not bounce; Solid does");
        for (int material : {Viscous, Solid}) {
            PieceScene s(material, empty48());
            ASSERT_TRUE(s.ok());
            // In one frame the piece falls from 0.05 to about 0.033, just past the line at 0.0335,
            // so both materials meet the floor and differ in what is left of their speed.
            auto p = s.step({livePiece(0.3f, 0.05f, 0, -1.0f, 4.9f)});
            if (material == Viscous) {
                EXPECT_EQ(p[0].vy, 0.0f);
            } else {
                EXPECT_GT(p[0].vy, 0.3f);
            }
        }
    }
    {
        SCOPED_TRACE("Gas Fire rises, Sand Dust sheds the smallest grains");
        DebrisEffect gas(kPassThrough), sand(kPassThrough);
        auto g = runMovingDisc(gas, GasFire, 1.0f, 255, true, 12);
        auto d = runMovingDisc(sand, SandDust, 1.0f, 255, true, 12);
        ASSERT_GT(g.births.size(), 0u);
        ASSERT_GT(d.births.size(), 0u);
        for (const Piece& q : g.births) EXPECT_LT(q.grav, 0.0f);
        for (const Piece& q : d.births) EXPECT_LE(q.size, 0.014f + 1e-6f);
        EXPECT_GT(d.births.size(), g.births.size()) << "the highest birth rate";
    }
}

// ---- a failed debris program ------------------------------------------------------------------------

// One debris program that does not compile: the pass's text, or (with `under`) only the programs
// built from it with that macro defined.
class BrokenDebris : public FXBase {
public:
    explicit BrokenDebris(Pass broken, const char* under = nullptr) : broken_(broken) {
        setupEffect(kPassThrough, {});
        if (!under) {
            // The whole pass is replaced by text with a valid version line and a body that cannot
            // compile, so each program built from it fails.
            text_ = "#version 410 core\nout vec4 fragColor;\nvoid main() { oops }\n";
            return;
        }
        text_ = FXBase::passSource(broken);
        // The block goes in after the first line, because #version has to stay in front. The stray
        // word is seen only by programs that define the macro; the others compile as usual.
        text_.insert(text_.find('\n') + 1, std::string("#ifdef ") + under + "\noops\n#endif\n");
    }

protected:
    // Returns a pointer into text_, so that string must not change while a program is being built
    // from it.
    const char* passSource(Pass p) const override { return p == broken_ ? text_.c_str() : FXBase::passSource(p); }

private:
    Pass broken_;
    std::string text_;
};
// Makes the pass names of FXBase usable in the tests, which are not derived from it.
struct Access : FXBase {
    using FXBase::Pass;
};

// Shared by the tests that listen to the log. It is cleared before each case, and the callback is
// removed at the end so that later messages are not collected.
std::vector<std::string> gMessages;
void FF_CALL collect(char* m) { gMessages.emplace_back(m); }

TEST_F(DebrisTest, AFailedDebrisProgramIsReportedOnceAndDebrisStaysOffUntilClean) {
    const int w = 48, h = 27;
    fxhost::Image img;
    fxhost::renderDemoFrame(3, 30.0, w, h, img);
    // The frame without debris, for comparison.
    std::vector<uint8_t> plain;
    {
        DebrisEffect e(kPassThrough);
        EffectRig rig(e, w, h);
        ASSERT_TRUE(rig.init());
        rig.setInput(img.rgba, w, h);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(rig.frame(), FF_SUCCESS);
        plain = rig.output();
    }
    // Debris cannot run without any one of these three programs, unlike the ones in the next test,
    // which have a slower replacement.
    for (auto pass : {Access::Pass::DebrisState, Access::Pass::DebrisAtlas, Access::Pass::DebrisRender}) {
        gMessages.clear();
        ffglex::SetLogCallback(collect);
        BrokenDebris e(pass);
        EffectRig rig(e, w, h);
        ASSERT_TRUE(rig.init());
        sparksOn(rig);
        rig.setInput(img.rgba, w, h);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(rig.frame(), FF_SUCCESS);
            EXPECT_FALSE(e.lastFrameDebris());
        }
        EXPECT_TRUE(e.debris().compileFailed());
        // The failure must not cost the user the picture: the output is byte for byte that of an
        // effect with debris off.
        EXPECT_EQ(rig.output(), plain) << "the frame as without debris";
        EXPECT_EQ(gMessages.size(), 1u) << "reported once";
        // Clean clears the failure: the next frame tries (and fails, and reports) again.
        rig.deinit();
        EXPECT_FALSE(e.debris().compileFailed());
        ASSERT_TRUE(rig.init());
        ASSERT_EQ(rig.frame(), FF_SUCCESS);
        EXPECT_EQ(gMessages.size(), 2u);
        ffglex::SetLogCallback(nullptr);
    }
}

// A program that only makes the composite cheaper and fails to build is left out: debris stays on
// and the frame takes the next slower form, the same pixels as the every-piece composite.
TEST_F(DebrisTest, AFailedSpeedOnlyProgramFallsBackToTheSlowerComposite) {
    using C = fx::DebrisSystem::Composite;
    struct Case {
        Access::Pass pass;
        const char* under;  // the macro whose programs fail (none: the pass itself)
        C drawnBy;
    };
    // The last column is the fallback. Without the tile pass or the tile-list programs every piece
    // is visited; without the fixed-shape or effect-only programs the lists are still used, but
    // with the general program. A missing shadow-only program leaves the composite in its fastest
    // form.
    const Case cases[] = {{Access::Pass::DebrisTiles, nullptr, C::EveryPiece},
                          {Access::Pass::DebrisRender, "FX_TILE_LIST", C::EveryPiece},
                          {Access::Pass::DebrisRender, "FX_FIXED_SHAPE", C::Tiled},
                          {Access::Pass::DebrisRender, "FX_EFFECT_ONLY", C::Tiled},
                          {Access::Pass::DebrisRender, "FX_SHADOW_ONLY", C::TiledMaterial}};
    const int w = 70, h = 40;
    fxhost::Image img;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.under ? c.under : "the tile pass");
        gMessages.clear();
        ffglex::SetLogCallback(collect);
        BrokenDebris e(c.pass, c.under);
        DebrisEffect plain(kPassThrough);
        EffectRig rig(e, w, h), ref(plain, w, h);
        ASSERT_TRUE(rig.init());
        ASSERT_TRUE(ref.init());
        // The reference is held to the every-piece composite, so each fallback is compared with
        // the same slow form.
        plain.debris().setTileLists(false);
        size_t reported = 0;
        for (EffectRig* r : {&rig, &ref}) sparksOn(*r);
        for (int f = 0; f < 8; ++f) {
            fxhost::renderDemoFrame(f * 4, 30.0, w, h, img);
            rig.setInput(img.rgba, w, h);
            ref.setInput(img.rgba, w, h);
            ASSERT_EQ(rig.frame(), FF_SUCCESS);
            ASSERT_EQ(ref.frame(), FF_SUCCESS);
            EXPECT_TRUE(e.lastFrameDebris());
            EXPECT_EQ(e.debris().lastComposite(), c.drawnBy);
            EXPECT_EQ(rig.output(), ref.output()) << "frame " << f;
            // One fault may stop several programs, so the number after the first frame is taken as
            // it is. What matters is that it does not grow in the seven frames after that.
            if (f == 0) reported = gMessages.size();
        }
        EXPECT_FALSE(e.debris().compileFailed());
        EXPECT_GT(alive(readPieces(e)), 0);
        EXPECT_GT(reported, 0u) << "the failure is reported";
        EXPECT_EQ(gMessages.size(), reported) << "once";
        ffglex::SetLogCallback(nullptr);
    }
}

// Programs a control may switch on are built ahead while their feature is off, one a frame from the
// third frame after Init: the frame that switches debris on finds every debris program built and
// draws at once. A program that fails ahead is reported once and keeps debris off, as on demand.
TEST_F(DebrisTest, DebrisProgramsAreBuiltAheadWhileDebrisIsOff) {
    const int w = 48, h = 27;
    fxhost::Image img;
    fxhost::renderDemoFrame(3, 30.0, w, h, img);
    for (bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "a broken state pass" : "every program builds");
        gMessages.clear();
        ffglex::SetLogCallback(collect);
        std::unique_ptr<FXBase> e = broken ? std::unique_ptr<FXBase>(new BrokenDebris(Access::Pass::DebrisState))
                                           : std::unique_ptr<FXBase>(new DebrisEffect(kPassThrough));
        EffectRig rig(*e, w, h);
        ASSERT_TRUE(rig.init());
        rig.setInput(img.rgba, w, h);
        for (int i = 0; i < 2; ++i) ASSERT_EQ(rig.frame(), FF_SUCCESS);
        EXPECT_TRUE(e->buildingAhead()) << "nothing built ahead in the first two frames";
        int frames = 2;
        // The limit of 100 ends the test if building ahead never finishes.
        for (; e->buildingAhead() && frames < 100; ++frames) ASSERT_EQ(rig.frame(), FF_SUCCESS);
        // The first 2 are the frames before building starts, and 19 is the sum of 1 history, 1
        // copy, 7 debris and 10 material programs. It is an upper bound, so adding a program or a
        // step to be drawn ahead means raising it.
        EXPECT_LE(frames, 2 + 19 + 2 + 17 + 2 + e->GetMainVariantCount() - 1)
            << "one a frame: the history, the copy, seven debris programs, ten materials, the history's targets, "
               "the history drawn once, the debris targets, each debris program drawn once, the scale-up and "
               "the other stabilisation form drawn once, each other main variant drawn once";
        EXPECT_FALSE(e->lastFrameDebris());
        EXPECT_EQ(e->debris().programsReady(), !broken);
        EXPECT_EQ(e->debris().colourTarget() != nullptr, !broken) << "the debris targets are made ahead";
        EXPECT_FALSE(e->debris().warmPending(0)) << "every debris program is drawn ahead";
        EXPECT_EQ(e->debris().compileFailed(), broken);
        // The broken program is reported while debris is still off, and switching debris on
        // afterwards must not report it a second time.
        EXPECT_EQ(gMessages.size(), broken ? 1u : 0u);
        sparksOn(rig);
        for (int i = 0; i < 2; ++i) ASSERT_EQ(rig.frame(), FF_SUCCESS);
        EXPECT_EQ(e->lastFrameDebris(), !broken);
        EXPECT_EQ(gMessages.size(), broken ? 1u : 0u) << "reported once";
        ffglex::SetLogCallback(nullptr);
    }
}

// Every debris program (the state, the atlas, the tile pass and each composite, one per material
// among them) has every uniform it declares, and the frames of every material, with and without
// tile lists, bind no uniform a program does not declare.
TEST_F(DebrisTest, EveryDebrisProgramHasTheUniformsItDeclaresAndBindsNoOther) {
    const int w = 96, h = 54;
    fxhost::Image img;
    DebrisEffect e(kPassThrough);
    EffectRig rig(e, w, h);
    ASSERT_TRUE(rig.init());
    // The counter belongs to the library, not to this effect, so the test compares it with its
    // value at the start and does not expect zero.
    const uint32_t before = ffglex::UndeclaredUniformUses();
    int f = 0;
    const auto frame = [&] {
        fxhost::renderDemoFrame(f++ * 3, 30.0, w, h, img);
        rig.setInput(img.rgba, w, h);
        return rig.frame();
    };
    // Runs at least three frames and then until nothing is left to build, so that all programs
    // exist before their uniforms are checked.
    for (int i = 0; i < 3 || (e.buildingAhead() && i < 100); ++i) ASSERT_EQ(frame(), FF_SUCCESS);
    ASSERT_TRUE(e.debris().programsReady());
    EXPECT_EQ(e.debris().unresolvedBindings(), "") << "declared, but not an active uniform of the program";
    rig.setParam("Debris", 1.0f);
    // Switching the tile lists off brings in the composite that visits every piece, whose program
    // would otherwise not be used here.
    for (bool lists : {true, false}) {
        e.debris().setTileLists(lists);
        for (int material = Fragment; material <= Digital; ++material) {
            rig.setParam("Material", float(material));
            for (int i = 0; i < 2; ++i) ASSERT_EQ(frame(), FF_SUCCESS);
            EXPECT_TRUE(e.lastFrameDebris());
        }
    }
    EXPECT_EQ(ffglex::UndeclaredUniformUses(), before) << "a debris pass bound a uniform its program lacks";
    // A name a program lacks is reported, not a silent -1.
    fx::DebrisLocations copy;
    ffglex::FFGLShader program;
    ASSERT_TRUE(program.Compile(fxshaders::kPassVS, fxshaders::kCopyFS));
    const char* names[int(fx::DebrisUniform::Count)];
    for (int k = 0; k < int(fx::DebrisUniform::Count); ++k) names[k] = fx::debrisUniformName(fx::DebrisUniform(k));
    // The copy program has no debris uniforms. The mask asks for the seed alone, so its name is
    // the one reported, although the other names are missing from the program as well.
    copy.lookUp(program, names, fx::DebrisLocations::bit(fx::DebrisUniform::Seed));
    EXPECT_EQ(copy.unresolvedNames(), "seed");
    program.FreeGLResources();
}

// What is made and drawn ahead (the debris targets, each debris program drawn once into a tiny
// target, the main variants) changes no picture and no piece: the same frames with nothing drawn
// ahead give the same bytes, before debris, on the frame that switches it on, and after another
// material is chosen.
TEST_F(DebrisTest, DrawingAheadChangesNoPictureAndNoPiece) {
    const int w = 64, h = 36;
    fxhost::Image img;
    DebrisEffect ahead(kPassThrough), plain(kPassThrough);
    plain.setDrawAhead(false);
    EffectRig rig(ahead, w, h), ref(plain, w, h);
    ASSERT_TRUE(rig.init());
    ASSERT_TRUE(ref.init());
    // The amount is set from the start but no material is chosen yet, so debris stays off until
    // sparksOn below.
    for (EffectRig* r : {&rig, &ref}) r->setParam("Debris", 1.0f);
    const auto frame = [&](int f) {
        fxhost::renderDemoFrame(f * 3, 30.0, w, h, img);
        rig.setInput(img.rgba, w, h);
        ref.setInput(img.rgba, w, h);
        ASSERT_EQ(rig.frame(), FF_SUCCESS);
        ASSERT_EQ(ref.frame(), FF_SUCCESS);
        ASSERT_EQ(rig.output(), ref.output()) << "frame " << f;
    };
    int f = 0;
    // Runs until the first effect has built and drawn everything ahead, comparing both outputs in
    // each frame; the limit guards against a loop without end.
    for (; ahead.buildingAhead() || f < 3; ++f) {
        frame(f);
        ASSERT_LT(f, 100);
    }
    EXPECT_FALSE(ahead.debris().warmPending(0));
    EXPECT_EQ(plain.debris().colourTarget(), nullptr) << "nothing made ahead without drawing ahead";
    for (EffectRig* r : {&rig, &ref}) sparksOn(*r);
    for (int k = 0; k < 4; ++k) frame(f++);
    EXPECT_TRUE(ahead.lastFrameDebris());
    EXPECT_EQ(ahead.debris().lastComposite(), fx::DebrisSystem::Composite::TiledMaterial);
    // A new material needs another composite program, which must also give the same picture on its
    // first use.
    for (EffectRig* r : {&rig, &ref}) r->setParam("Material", float(Water));
    for (int k = 0; k < 3; ++k) frame(f++);
    EXPECT_GT(alive(readPieces(ahead)), 0);
    // The state textures and the atlas are compared too, because a difference in a dead or hidden
    // piece would not show in the picture.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(readTexture(ahead.debris().state(k)), readTexture(plain.debris().state(k)));
    EXPECT_EQ(readTexture(ahead.debris().atlas()), readTexture(plain.debris().atlas()));
}

TEST_F(DebrisTest, CleanReleasesDebrisAndKeepsTheClock) {
    DebrisEffect e(kPassThrough);
    EffectRig rig(e, 48, 27);
    ASSERT_TRUE(rig.init());
    sparksOn(rig);
    // The transparent input gives no births, so the count of living pieces at the end is not
    // disturbed by new ones.
    rig.setInputColour(48, 27, 0, 0, 0, 0);
    // Taken after init and before the first frame: running debris adds one shared target to the
    // registry, and deinit has to give it back.
    const int registry = fx::SharedTargetRegistry::instance().size();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(rig.frame(), FF_SUCCESS);
    EXPECT_EQ(fx::SharedTargetRegistry::instance().size(), registry + 1);
    const float clock = e.debris().clock();
    rig.deinit();
    EXPECT_EQ(e.debris().colourTarget(), nullptr);
    EXPECT_FALSE(e.debris().state(0).exists());
    EXPECT_EQ(e.debris().width(), 0);
    // The clock and the frame count outlive the GL objects, so an effect that is set up again
    // carries on in time, although its pieces start out cleared.
    EXPECT_EQ(e.debris().clock(), clock);
    EXPECT_EQ(e.debris().frameCount(), 3u);
    EXPECT_EQ(fx::SharedTargetRegistry::instance().size(), registry);
    ASSERT_TRUE(rig.init());
    ASSERT_EQ(rig.frame(), FF_SUCCESS);
    EXPECT_TRUE(e.lastFrameDebris());
    EXPECT_EQ(alive(readPieces(e)), 0) << "built and cleared again";
}

}  // namespace
