/*
 * Runs one effect the way a host would, drawing into an offscreen target whose pixels can be read
 * back. A GL context has to be current throughout. init() creates the target and starts the
 * effect, setInput() or setInputColour() fills the input texture, and frame() hands that texture
 * to the effect and draws. The viewport may sit at an offset inside the target, which lets a
 * caller see whether pixels outside it were touched.
 */
#include "tests/support/EffectRig.h"

#include "tests/support/Images.h"

namespace qvxtest {

EffectRig::~EffectRig() {
    if (initialised_) effect_.DeInitGL();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool EffectRig::init() {
    // Covers the offset as well: an offset of 8 and a width of 32 need 40 columns.
    if (!target_.create(ox_ + w_, oy_ + h_)) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, target_.fbo());
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);  // nothing yet: what a frame leaves unwritten reads 0
    glViewport(ox_, oy_, w_, h_);
    FFGLViewportStruct vp{uint32_t(ox_), uint32_t(oy_), uint32_t(w_), uint32_t(h_)};
    initialised_ = effect_.InitGL(&vp) == FF_SUCCESS;
    return initialised_;
}

void EffectRig::deinit() {
    if (initialised_) effect_.DeInitGL();
    // Keeps the destructor from shutting the effect down a second time.
    initialised_ = false;
}

void EffectRig::setInput(const std::vector<uint8_t>& rgba, int w, int h, int hardwareW, int hardwareH) {
    if (input_.width() != w || input_.height() != h) input_.create(w, h, hardwareW, hardwareH);
    input_.upload(rgba.data());
}

void EffectRig::setInputColour(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    setInput(solidRGBA(w, h, r, g, b, a), w, h);
}

uint32_t EffectRig::frame() {
    glBindFramebuffer(GL_FRAMEBUFFER, target_.fbo());
    glViewport(ox_, oy_, w_, h_);
    FFGLTextureStruct tex = input_.desc();
    FFGLTextureStruct* list[1] = {&tex};
    ProcessOpenGLStruct p{1, list, target_.fbo()};
    // A scissor width of zero or less means no scissor test.
    if (scissor_[2] <= 0) return effect_.ProcessOpenGL(&p);
    glScissor(scissor_[0], scissor_[1], scissor_[2], scissor_[3]);
    glEnable(GL_SCISSOR_TEST);
    const uint32_t result = effect_.ProcessOpenGL(&p);
    glDisable(GL_SCISSOR_TEST);
    return result;
}

std::array<int, 4> EffectRig::outputPixel(int x, int y) const {
    std::vector<uint8_t> px = target_.read();
    // Coordinates count from the target's corner, not the viewport's. In a target 40 wide, (3, 2)
    // starts at byte (2 * 40 + 3) * 4 = 332.
    const uint8_t* p = &px[(size_t(y) * size_t(target_.width()) + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void EffectRig::setParam(const char* name, float value) {
    // A name the effect does not know is ignored silently.
    if (auto p = effect_.GetParam(name)) p->SetValue(value);
}

namespace {
void readFloats(GLuint fbo, int x, int y, int w, int h, float* out) {
    // The previous read binding is restored, so reading between frames does not disturb the
    // caller's GL state.
    GLint prev = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prev);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(x, y, w, h, GL_RGBA, GL_FLOAT, out);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prev));
}
}  // namespace

std::array<float, 4> readTexel(GLuint fbo, int x, int y) {
    std::array<float, 4> v{};
    readFloats(fbo, x, y, 1, 1, v.data());
    return v;
}

std::vector<float> readPixels(GLuint fbo, int w, int h) {
    std::vector<float> v(size_t(w) * size_t(h) * 4);
    readFloats(fbo, 0, 0, w, h, v.data());
    return v;
}

}  // namespace qvxtest
