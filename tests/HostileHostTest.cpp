// The product library loaded and driven through plugMain the way careless and hostile hosts do it:
// one table of host behaviours, each run for a few frames. After every frame: the call succeeded,
// no GL error, the host's GL state as it was before the call, and in the host's float target
// every alpha in 0…1 and no colour above its alpha (nothing negative, nothing non-finite).
// Setting values from a second thread and two contexts on two threads: tests/ThreadTest.cpp.
#include "tests/support/FontFixtures.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/Images.h"
#include "tools/HeadlessGL.h"
#include "tools/HostSession.h"
#include "tools/PluginLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace fxhost;

namespace {

struct Size {
    int w, h;
};

enum class Life {
    Kept,               // one instance for the whole run
    ReinitialisedEach,  // initialise, instantiate, frame, deinstantiate, deinitialise, every frame
    NewContextEach,     // every frame in a context made for it, destroyed after the instance closed
    TwoContexts,        // two contexts, two instances in each, frames alternating between them
};

struct Case {
    const char* name;
    Life life = Life::Kept;
    std::vector<Size> viewports = {{24, 14}};  // cycled frame by frame
    Size input = {0, 0};                       // image size of the input (0: the viewport's)
    Size hardware = {0, 0};                    // its allocation (0: the image's)
    std::vector<double> times = {};            // host time per frame (empty: 1/60 steps)
    bool resizeCall = false;                   // FF_RESIZE before every frame
    bool hostFboZero = false;                  // the target is bound, but HostFBO says 0
    bool dirtyState = false;                   // pixel store and buffer bindings left dirty on entry
    bool randomValues = false;                 // every control set at random before every frame
    int frames = 4;
    bool scissor = false;                      // the host's scissor test left on, its box inside the viewport;
                                               // each frame is compared with a twin instance drawn without it
    std::vector<std::pair<const char*, float>> values = {};  // controls set before every frame
    int fontChangeAt = -1;                     // "Font" to its second option from this frame on
    bool dirtyBindings = false;                // a program, vertex array, active unit, textures and buffers
                                               // of the host's bound on entry
    std::vector<std::vector<std::pair<const char*, float>>> routes = {};  // controls per frame, cycled
    bool withLogo = false;                     // "Logo" set to a small PNG
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const Case kCases[] = {
    {"plain"},
    {"reinitialised per instance", Life::ReinitialisedEach},
    {"host FBO 0", Life::Kept, {{24, 14}}, {0, 0}, {0, 0}, {}, false, true},
    {"input smaller than the viewport", Life::Kept, {{24, 14}}, {7, 5}},
    {"input larger than the viewport", Life::Kept, {{24, 14}}, {61, 37}},
    {"hardware size above the size", Life::Kept, {{24, 14}}, {24, 14}, {64, 32}},
    {"resize every frame", Life::Kept, {{24, 14}, {9, 30}, {40, 4}, {1, 1}, {31, 17}}, {0, 0}, {0, 0}, {}, true,
     false, false, false, 6},
    {"values at random between frames", Life::Kept, {{24, 14}}, {0, 0}, {0, 0}, {}, false, false, false, true, 10},
    {"non-finite, huge and backwards host times", Life::Kept, {{24, 14}}, {0, 0}, {0, 0},
     {1.0, kNaN, 2.0, kInf, -kInf, -6e66, 3.0, 2.5, 1.0, -1.0, 6e66, 4.0}, false, false, false, false, 12},
    {"two contexts with two instances each", Life::TwoContexts},
    {"context destroyed and a new one made", Life::NewContextEach, {{24, 14}}, {0, 0}, {0, 0}, {}, false, false,
     false, false, 3},
    {"pixel store and buffer bindings dirty on entry", Life::Kept, {{24, 14}}, {0, 0}, {0, 0}, {}, false, false,
     true},
    {"thin and tiny viewports", Life::Kept, {{1, 1}, {2, 300}, {300, 2}, {3, 3}, {1, 64}}, {0, 0}, {0, 0}, {}, true,
     false, false, false, 5},
    {"scissor test left on: fields, debris, inertia, motion and a font change", Life::Kept, {{96, 54}}, {0, 0},
     {0, 0}, {}, false, false, false, false, 6, true,
     {{"Material", 9.0f}, {"Debris", 1.0f}, {"Inertia", 2.0f}, {"Motion_Mode", 1.0f}}, 3},
    // Frame by frame: straight into the host's buffer, scaled offscreen and blitted up, through the
    // debris composite, with the motion history and the inertia at its strongest.
    {"host's program, vertex array, active unit, textures and buffers bound on entry, every route", Life::Kept,
     {{96, 54}}, {0, 0}, {0, 0}, {}, false, false, false, false, 8, false, {}, -1, true,
     {{{"Render_Scale", 1.0f}, {"Material", 0.0f}, {"Motion_Mode", 0.0f}},
      {{"Render_Scale", 3.0f}, {"Material", 0.0f}, {"Motion_Mode", 0.0f}},
      {{"Render_Scale", 1.0f}, {"Material", 9.0f}, {"Debris", 1.0f}, {"Motion_Mode", 0.0f}},
      {{"Render_Scale", 3.0f}, {"Material", 0.0f}, {"Motion_Mode", 1.0f}, {"Inertia", 2.0f}}},
     true},
};

// The host's frame buffer: half floats, so that anything outside 0…1 shows.
constexpr GLenum kHostFormat = GL_RGBA16F;

// A keyed figure with a soft matte, moving across the frame; faint at its rim (premultiplied).
std::vector<uint8_t> figure(int w, int h, int frame) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 0);
    const float cx = float(w) * (0.2f + 0.15f * float(frame % 5)), cy = float(h) * 0.5f;
    const float r = 0.35f * float(std::min(w, h)) + 1.0f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy) / r;
            const float a = std::clamp(1.2f - d, 0.0f, 1.0f);
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(200.0f * a), p[1] = uint8_t(150.0f * a), p[2] = uint8_t(90.0f * a), p[3] = uint8_t(255.0f * a);
        }
    return px;
}

// What another plug-in or the host itself may leave bound and set.
class DirtyState {
public:
    void apply() {
        bindBuffers(true);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 5);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 3);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 2);
        glPixelStorei(GL_UNPACK_SKIP_IMAGES, 1);
        glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_TRUE);
        glPixelStorei(GL_PACK_ALIGNMENT, 2);
        glPixelStorei(GL_PACK_ROW_LENGTH, 9);
        glPixelStorei(GL_PACK_SKIP_ROWS, 1);
    }
    void undo() {
        bindBuffers(false);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
        glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    }
    void release() {
        if (buffers_[0]) glDeleteBuffers(4, buffers_);
        for (GLuint& b : buffers_) b = 0;
        if (vertexArray_) glDeleteVertexArrays(1, &vertexArray_);
        if (elements_) glDeleteBuffers(1, &elements_);
        if (textures_[0]) glDeleteTextures(kUnits, textures_);
        if (program_) glDeleteProgram(program_);
        vertexArray_ = elements_ = program_ = 0;
        for (GLuint& t : textures_) t = 0;
    }

    // The host's own program, vertex array (with its element buffer), textures on the input's unit
    // and on units the plug-in keeps for itself, a unit other than 0 active; the buffers as above.
    void applyBindings() {
        if (!program_) makeHostObjects();
        bindBuffers(true);
        glUseProgram(program_);
        glBindVertexArray(vertexArray_);
        for (int i = 0; i < kUnits; ++i) {
            glActiveTexture(GL_TEXTURE0 + units[i]);
            glBindTexture(GL_TEXTURE_2D, textures_[i]);
        }
        glActiveTexture(GL_TEXTURE5);
    }
    void undoBindings() {
        bindBuffers(false);
        glUseProgram(0);
        glBindVertexArray(0);
        for (GLuint unit : units) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
    }

private:
    // The host's four buffers bound (made with storage the first time), or those bindings cleared.
    void bindBuffers(bool bound) {
        const GLenum targets[4] = {GL_ARRAY_BUFFER, GL_UNIFORM_BUFFER, GL_PIXEL_PACK_BUFFER, GL_PIXEL_UNPACK_BUFFER};
        const bool made = buffers_[0] != 0;
        if (bound && !made) glGenBuffers(4, buffers_);
        for (int i = 0; i < 4; ++i) {
            glBindBuffer(targets[i], bound ? buffers_[i] : 0);
            if (bound && !made) glBufferData(targets[i], 64, nullptr, GL_STREAM_DRAW);
        }
    }
    void makeHostObjects() {
        const char* vs = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
        const char* fs = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
        program_ = glCreateProgram();
        for (const auto& stage : {std::make_pair(GLenum(GL_VERTEX_SHADER), vs), std::make_pair(GLenum(GL_FRAGMENT_SHADER), fs)}) {
            const GLuint sh = glCreateShader(stage.first);
            glShaderSource(sh, 1, &stage.second, nullptr);
            glCompileShader(sh);
            glAttachShader(program_, sh);
            glDeleteShader(sh);  // goes with the program
        }
        glLinkProgram(program_);
        glGenVertexArrays(1, &vertexArray_);
        glGenBuffers(1, &elements_);
        glBindVertexArray(vertexArray_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
        glBindVertexArray(0);
        glGenTextures(kUnits, textures_);
        for (GLuint t : textures_) {
            glBindTexture(GL_TEXTURE_2D, t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    GLuint buffers_[4] = {};
    // The input's unit and the branding layer's.
    static constexpr int kUnits = 5;
    static constexpr GLuint units[kUnits] = {0, 11, 12, 13, 14};
    GLuint program_ = 0, vertexArray_ = 0, elements_ = 0, textures_[kUnits] = {};
};

// One context's host side: its target, its input and its instances.
struct HostSide {
    HostTarget target;
    InputTexture input;
    Size inputSize{0, 0}, hardwareSize{0, 0};
    std::vector<void*> instances;
    DirtyState dirty;
    void* twin = nullptr;  // the scissor row's instance drawn without the box, and its target
    HostTarget twinTarget;
    void release(const HostSession& host) {
        for (void* inst : instances) host.deinstantiate(inst);
        instances.clear();
        if (twin) host.deinstantiate(twin);
        twin = nullptr;
        twinTarget.release();
        target.release();
        input.release();
        dirty.release();
        inputSize = hardwareSize = {0, 0};
    }
};

class HostileHost : public qvxtest::GLFixture {
protected:
    void SetUp() override {
        qvxtest::GLFixture::SetUp();
        qvxtest::setEnv("FX_DEMO_CLOCK", "1");  // host times reach the shaders' clock
        // Rows compare with a twin instance frame by frame: changed text drawn on the frame that asks.
        qvxtest::setEnv("FX_WAIT_FOR_TEXT", "1");
        std::string err;
        ASSERT_TRUE(lib.load(qvxtest::pluginPath("Qorvix_Trevane"), err)) << err;
        host = std::make_unique<HostSession>(lib.plugMain());
        ASSERT_TRUE(host->initialise());
        params = host->describeParams();
        logo = dir.write("logo.png", qvxtest::pngBytes(8, 4, qvxtest::solidRGBA(8, 4, 250, 250, 250, 255)));
    }
    void TearDown() override {
        if (host) host->deinitialise();
        host.reset();
        lib.unload();
    }

    // Every control to a value drawn at random: inside and outside its range, non-finite, every
    // option and one past the last, texts long and short, valid and not, logo paths good and bad.
    void randomValues(void* inst) {
        const std::string texts[] = {"", "ZUNO|PELK", "{TIME} {DATE}", std::string(3000, 'W'), "\xF0\x9F\xFF\xC3",
                                     "A|B|C|D|E|F|G|H|I|J|K|L|M|N|O|P|Q|R", "\xC3\x89T\xC3\x89 \xF0\x9F\x98\x80"};
        for (const ParamDesc& p : params) {
            if (p.type == FF_TYPE_TEXT) {
                host->setText(inst, p.index, texts[rng() % 7].c_str());
            } else if (p.type == FF_TYPE_FILE) {
                const std::string paths[] = {logo, "", "/no/such/logo.png", dir.path()};
                host->setText(inst, p.index, paths[rng() % 4].c_str());
            } else if (p.type == FF_TYPE_OPTION) {
                host->setFloat(inst, p.index, float(int(rng() % (p.options.size() + 2)) - 1));
            } else {
                const float specials[] = {float(kNaN), float(kInf), -float(kInf), -6e30f};
                const float span = p.range.max - p.range.min;
                const float v = rng() % 8 == 0 ? specials[rng() % 4]
                                               : p.range.min - 0.25f * span + 1.5f * span * float(rng() % 1001) / 1000.0f;
                host->setFloat(inst, p.index, v);
            }
        }
    }

    // One frame of one instance; every check of the table.
    void frame(const Case& c, HostSide& side, void* inst, int i) {
        const Size vp = c.viewports[size_t(i) % c.viewports.size()];
        const std::string where = std::string(c.name) + ", frame " + std::to_string(i);
        if (side.target.width() != vp.w || side.target.height() != vp.h) {
            ASSERT_TRUE(side.target.create(vp.w, vp.h, kHostFormat)) << where;
        }
        const Size in = c.input.w ? c.input : vp;
        const Size hw = c.hardware.w ? c.hardware : in;
        if (in.w != side.inputSize.w || in.h != side.inputSize.h || hw.w != side.hardwareSize.w) {
            ASSERT_TRUE(side.input.create(in.w, in.h, hw.w, hw.h)) << where;
            side.inputSize = in;
            side.hardwareSize = hw;
        }
        side.input.upload(figure(in.w, in.h, i).data());
        if (c.resizeCall) {
            ASSERT_TRUE(host->resize(inst, vp.w, vp.h)) << where;
        }
        const double t = c.times.empty() ? double(i) / 60.0 : c.times[size_t(i) % c.times.size()];
        if (c.randomValues) randomValues(inst);
        if (c.scissor && !side.twin) {
            side.twin = host->instantiate(vp.w, vp.h);
            ASSERT_NE(side.twin, nullptr) << where;
        }
        for (void* in : {inst, side.twin}) {
            if (!in) continue;
            ASSERT_TRUE(host->setTime(in, t)) << where;
            for (const auto& v : c.values) {
                ASSERT_TRUE(host->setFloat(in, controlIndex(v.first), v.second)) << where << ", " << v.first;
            }
            if (!c.routes.empty()) {
                for (const auto& v : c.routes[size_t(i) % c.routes.size()]) {
                    ASSERT_TRUE(host->setFloat(in, controlIndex(v.first), v.second)) << where << ", " << v.first;
                }
            }
            if (c.fontChangeAt >= 0 && i >= c.fontChangeAt) {
                ASSERT_TRUE(host->setFloat(in, controlIndex("Font"), 1.0f)) << where;
            }
            if (c.withLogo && i == 0) {
                ASSERT_TRUE(host->setText(in, controlIndex("Logo"), logo.c_str())) << where;
            }
        }

        glBindFramebuffer(GL_FRAMEBUFFER, side.target.fbo());
        glViewport(0, 0, vp.w, vp.h);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        if (c.dirtyState) side.dirty.apply();
        if (c.dirtyBindings) side.dirty.applyBindings();
        const GLint box[4] = {vp.w / 6, vp.h / 6, vp.w * 2 / 3, vp.h * 2 / 3};
        if (c.scissor) {
            glScissor(box[0], box[1], box[2], box[3]);
            glEnable(GL_SCISSOR_TEST);
        }
        FFGLTextureStruct tex = side.input.desc();
        FFGLTextureStruct* list[1] = {&tex};
        ProcessOpenGLStruct p{1, list, c.hostFboZero ? 0u : side.target.fbo()};
        uint32_t rc = FF_FAIL;
        EXPECT_EQ(qvxtest::stateChangedBy([&] { rc = host->callP(FF_PROCESS_OPENGL, &p, inst); }), "") << where;
        EXPECT_EQ(rc, FF_SUCCESS) << where;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << where;
        if (c.dirtyState) side.dirty.undo();
        if (c.dirtyBindings) side.dirty.undoBindings();
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        const std::vector<float> px = side.target.readFloats();
        int bad = 0, lit = 0, outsideBox = 0;
        std::ostringstream first;
        for (size_t k = 0; k < px.size(); k += 4) {
            const float a = px[k + 3];
            lit += a > 0.05f ? 1 : 0;
            const int x = int(k / 4) % vp.w, y = int(k / 4) / vp.w;
            const bool inBox = x >= box[0] && x < box[0] + box[2] && y >= box[1] && y < box[1] + box[3];
            outsideBox += c.scissor && !inBox && (px[k] != 0 || px[k + 1] != 0 || px[k + 2] != 0 || a != 0) ? 1 : 0;
            bool ok = std::isfinite(a) && a >= 0.0f && a <= 1.0f;
            for (int ch = 0; ch < 3; ++ch)
                ok = ok && std::isfinite(px[k + size_t(ch)]) && px[k + size_t(ch)] >= 0.0f && px[k + size_t(ch)] <= a + 2e-3f;
            if (!ok && bad++ == 0)
                first << "pixel " << k / 4 << ": " << px[k] << " " << px[k + 1] << " " << px[k + 2] << " " << a;
        }
        EXPECT_EQ(bad, 0) << where << ": " << first.str();
        EXPECT_EQ(outsideBox, 0) << where << ": pixels written outside the host's scissor box";
        if (vp.w >= 8 && vp.h >= 8) {
            EXPECT_GT(lit, 0) << where << ": nothing reached the host's frame buffer";
        }
        if (c.scissor) {
            // The same frame from the twin, without the box: inside the box the pictures are the same.
            const std::vector<float> open = drawTwin(side, vp);
            int inside = 0, differing = 0;
            for (size_t k = 0; k < px.size(); k += 4) {
                const int x = int(k / 4) % vp.w, y = int(k / 4) / vp.w;
                if (x < box[0] || x >= box[0] + box[2] || y < box[1] || y >= box[1] + box[3]) continue;
                ++inside;
                differing += std::memcmp(&px[k], &open[k], 4 * sizeof(float)) != 0 ? 1 : 0;
            }
            EXPECT_EQ(differing, 0) << where << ": of " << inside << " pixels inside the box, these differ from the "
                                    << "picture drawn without the box";
        }
        ++framesRun;
    }

    // The scissor row's twin drawn into its own target, the host's scissor test off.
    std::vector<float> drawTwin(HostSide& side, Size vp) {
        if (side.twinTarget.width() != vp.w || side.twinTarget.height() != vp.h) {
            EXPECT_TRUE(side.twinTarget.create(vp.w, vp.h, kHostFormat));
        }
        glBindFramebuffer(GL_FRAMEBUFFER, side.twinTarget.fbo());
        glViewport(0, 0, vp.w, vp.h);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        FFGLTextureStruct tex = side.input.desc();
        FFGLTextureStruct* list[1] = {&tex};
        ProcessOpenGLStruct p{1, list, side.twinTarget.fbo()};
        EXPECT_EQ(host->callP(FF_PROCESS_OPENGL, &p, side.twin), FF_SUCCESS);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return side.twinTarget.readFloats();
    }

    uint32_t controlIndex(const char* name) const {
        for (const ParamDesc& p : params)
            if (p.name == name) return p.index;
        ADD_FAILURE() << "no control " << name;
        return 0;
    }

    void run(const Case& c) {
        switch (c.life) {
        case Life::Kept: {
            HostSide side;
            // With the host's bindings dirty, instantiating and deinstantiating give them back too.
            const auto hostCall = [&](const char* what, auto&& call) {
                if (c.dirtyBindings) side.dirty.applyBindings();
                EXPECT_EQ(qvxtest::stateChangedBy(call), "") << c.name << ", " << what;
                if (c.dirtyBindings) side.dirty.undoBindings();
            };
            hostCall("instantiate", [&] { side.instances.push_back(host->instantiate(c.viewports[0].w, c.viewports[0].h)); });
            ASSERT_NE(side.instances[0], nullptr) << c.name;
            for (int i = 0; i < c.frames && !HasFatalFailure(); ++i) frame(c, side, side.instances[0], i);
            hostCall("deinstantiate", [&] { EXPECT_TRUE(host->deinstantiate(side.instances[0])) << c.name; });
            side.instances.clear();
            side.release(*host);
            break;
        }
        case Life::ReinitialisedEach: {
            HostSide side;
            for (int i = 0; i < c.frames && !HasFatalFailure(); ++i) {
                ASSERT_TRUE(host->initialise()) << c.name;
                void* inst = host->instantiate(c.viewports[0].w, c.viewports[0].h);
                ASSERT_NE(inst, nullptr) << c.name;
                frame(c, side, inst, i);
                EXPECT_TRUE(host->deinstantiate(inst)) << c.name;
                EXPECT_TRUE(host->deinitialise()) << c.name;
            }
            side.release(*host);
            break;
        }
        case Life::NewContextEach:
            for (int i = 0; i < c.frames && !HasFatalFailure(); ++i) {
                std::string err;
                std::unique_ptr<HeadlessGL> gl = HeadlessGL::create(err);
                ASSERT_TRUE(gl && gl->makeCurrent()) << err;
                HostSide side;
                side.instances.push_back(host->instantiate(c.viewports[0].w, c.viewports[0].h));
                ASSERT_NE(side.instances[0], nullptr) << c.name;
                frame(c, side, side.instances[0], i);
                side.release(*host);  // Clean with its context current, then the context goes
                gl.reset();
            }
            qvxtest::glContext();
            break;
        case Life::TwoContexts: {
            std::unique_ptr<HeadlessGL> gl[2];
            HostSide sides[2];
            for (int k = 0; k < 2; ++k) {
                std::string err;
                gl[k] = HeadlessGL::create(err);
                ASSERT_TRUE(gl[k] && gl[k]->makeCurrent()) << err;
                for (int n = 0; n < 2; ++n) sides[k].instances.push_back(host->instantiate(24, 14));
                for (void* inst : sides[k].instances) ASSERT_NE(inst, nullptr) << c.name;
            }
            for (int i = 0; i < c.frames && !HasFatalFailure(); ++i)
                for (int k = 0; k < 2; ++k) {
                    gl[k]->makeCurrent();
                    for (void* inst : sides[k].instances) frame(c, sides[k], inst, i);
                }
            for (int k = 0; k < 2; ++k) {
                gl[k]->makeCurrent();
                sides[k].release(*host);
            }
            gl[0].reset();
            gl[1].reset();
            qvxtest::glContext();
            break;
        }
        }
    }

    PluginLibrary lib;
    std::unique_ptr<HostSession> host;
    std::vector<ParamDesc> params;
    qvxtest::TempFolder dir;
    std::string logo;
    std::mt19937 rng{14};
    int framesRun = 0;
};

TEST_F(HostileHost, EveryFrameSucceedsCleanlyAndStaysPremultiplied) {
    int expected = 0;
    for (const Case& c : kCases) {
        run(c);
        if (HasFatalFailure()) return;
        expected += c.frames * (c.life == Life::TwoContexts ? 4 : 1);
    }
    EXPECT_EQ(framesRun, expected);
}

// What a host may put in the FFT buffer and send around it, with the audio pulse on ("Kick" and
// "Level" in turn): every frame as the table above checks it, and no line in the host's log.
std::atomic<int> gLogLines{0};
void FF_CALL countLog(char*) { ++gLogLines; }

using AudioFeed = std::function<void(const HostSession&, void* inst, uint32_t fft, int frame)>;

// A kick every 8 spectra over a bed of mids, a new spectrum every third frame.
float music(uint32_t bin, int frame) {
    const int n = frame / 3;
    if (bin == 0) return 0.01f + 0.2f * std::exp(-1.2f * float(n % 8));
    return bin < 10 ? 0.02f : 0.002f;
}
AudioFeed every(float v) {
    return [v](const HostSession& h, void* inst, uint32_t fft, int) {
        for (uint32_t e = 0; e < 64; ++e) EXPECT_TRUE(h.setElement(inst, fft, e, v));
    };
}
AudioFeed musicAt(uint32_t rate) {
    return [rate](const HostSession& h, void* inst, uint32_t fft, int f) {
        if (f == 0) {
            EXPECT_TRUE(h.setSampleRate(inst, rate));
        }
        for (uint32_t e = 0; e < 64; ++e) EXPECT_TRUE(h.setElement(inst, fft, e, music(e, f)));
    };
}

TEST_F(HostileHost, WhateverTheFftBufferHoldsEveryFrameIsClean) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        AudioFeed feed;
    } rows[] = {
        {"NaN", every(std::nanf(""))},
        {"infinity", every(inf)},
        {"minus infinity", every(-inf)},
        {"negative", every(-0.3f)},
        {"1e30", every(1e30f)},
        {"zeros", every(0.0f)},
        {"only some elements",
         [](const HostSession& h, void* inst, uint32_t fft, int f) {
             for (uint32_t e = 0; e < 64; e += 5) EXPECT_TRUE(h.setElement(inst, fft, e, music(e, f)));
         }},
        {"no elements", [](const HostSession&, void*, uint32_t, int) {}},
        {"sample rate 0", musicAt(0)},
        {"sample rate 1", musicAt(1)},
        {"sample rate 384000", musicAt(384000)},
        {"the buffer set and read as a float",
         [](const HostSession& h, void* inst, uint32_t fft, int f) {
             EXPECT_TRUE(h.setFloat(inst, fft, f % 2 ? 0.0f : 1e30f));
             EXPECT_EQ(h.getFloat(inst, fft), 0.0f);
             for (uint32_t e = 0; e < 64; ++e) EXPECT_TRUE(h.setElement(inst, fft, e, music(e, f)));
         }},
        {"element indices out of range",
         [](const HostSession& h, void* inst, uint32_t fft, int f) {
             for (uint32_t e : {64u, 65u, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) EXPECT_FALSE(h.setElement(inst, fft, e, 1.0f));
             EXPECT_FALSE(h.setElement(inst, fft + 1, 0, 1.0f)) << "not a buffer";
             EXPECT_FALSE(h.setElement(inst, 9999, 0, 1.0f));
             for (uint32_t e = 0; e < 64; ++e) EXPECT_TRUE(h.setElement(inst, fft, e, music(e, f)));
         }},
    };
    if (lib.setLogCallback()) lib.setLogCallback()(countLog);
    const uint32_t fft = controlIndex("FFT");
    for (const auto& row : rows) {
        for (float band : {0.0f, 4.0f}) {
            Case c{row.name};
            c.frames = 12;
            c.values = {{"Audio_Pulse", 1.0f}, {"Audio_Band", band}};
            const int logged = gLogLines.load();
            HostSide side;
            void* inst = host->instantiate(c.viewports[0].w, c.viewports[0].h);
            ASSERT_NE(inst, nullptr) << c.name;
            for (int i = 0; i < c.frames && !HasFatalFailure(); ++i) {
                row.feed(*host, inst, fft, i);
                frame(c, side, inst, i);
            }
            EXPECT_TRUE(host->deinstantiate(inst));
            side.release(*host);
            EXPECT_EQ(gLogLines.load(), logged) << row.name << ": the host's log";
        }
    }
    EXPECT_EQ(framesRun, int(std::size(rows)) * 2 * 12);
}

}  // namespace
