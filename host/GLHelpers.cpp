/*
 * Builds GL programs, draws a two-triangle quad and brackets GL work with scope objects that put
 * state back in their destructors. ScopedPass saves a piece of state the first time a call is
 * about to change it, while ScopedHostState, ScopedAdditiveBlend and ScopedScissorSlots read all
 * they keep on construction. Each restores what it found, so nested scopes must end in reverse
 * order, with the same context current throughout. The quad's attribute locations 0 and 1 are the
 * ones FFGLShader::Compile binds by name before linking, which lets any program built there draw
 * it.
 */
#include "host/GLHelpers.h"

#include "host/Log.h"
#include "platform/GLLoader.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace ffglex {

// Only success is remembered: after a failed load the next call tries again. The mutex makes a
// second thread wait for a load in progress.
bool EnsureGLLoaded() {
    static std::mutex m;
    static bool loaded = false;
    std::lock_guard<std::mutex> lock(m);
    if (loaded) return true;
    loaded = platform::loadGLEntryPoints();
    if (!loaded) LogToHost("GL entry points could not be loaded");
    return loaded;
}

// The info log of a shader or program (GL's getter pair for it), empty when GL reports none.
template <class GetIv, class GetLog>
static std::string infoLog(GLuint object, GetIv getIv, GetLog getLog) {
    // GL's length counts the closing zero and is 0 when there is no log. The buffer therefore has
    // at least one byte, and data() is a valid empty string even then.
    GLint len = 0;
    getIv(object, GL_INFO_LOG_LENGTH, &len);
    std::vector<char> log(size_t(len > 1 ? len : 1), '\0');
    getLog(object, GLsizei(log.size()), nullptr, log.data());
    return log.data();
}

// Writes `out` only on success. After a failure the caller's slot is still 0, so its clean-up
// skips the stage already deleted here.
static bool compileStage(GLenum stage, const std::string& source, GLuint& out) {
    GLuint s = glCreateShader(stage);
    if (!s) return false;
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        const char* prefix = stage == GL_VERTEX_SHADER     ? "Vertex Shader error: "
                             : stage == GL_GEOMETRY_SHADER ? "Geometry Shader error: "
                                                           : "Fragment Shader error: ";
        LogToHost(prefix + infoLog(s, glGetShaderiv, glGetShaderInfoLog));
        glDeleteShader(s);
        return false;
    }
    out = s;
    return true;
}

bool FFGLShader::Compile(const std::string& vertexSource, const std::string& fragmentSource,
                         const std::string& geometrySource) {
    // The old program goes first, so after a failed compile the shader is not ready, rather than
    // still holding the previous program.
    FreeGLResources();
    GLuint stages[3] = {0, 0, 0};  // vertex, geometry (when given), fragment
    const auto deleteStages = [&] {
        for (GLuint s : stages)
            if (s) glDeleteShader(s);
    };
    if (!compileStage(GL_VERTEX_SHADER, vertexSource, stages[0]) ||
        (!geometrySource.empty() && !compileStage(GL_GEOMETRY_SHADER, geometrySource, stages[1])) ||
        !compileStage(GL_FRAGMENT_SHADER, fragmentSource, stages[2])) {
        deleteStages();
        return false;
    }
    // A local owner until the link succeeds. Its destructor deletes nothing, so the failure path
    // below has to call reset() itself.
    ProgramName linked;
    linked.create();
    const GLuint p = linked.get();
    if (!p) {
        deleteStages();
        return false;
    }
    for (GLuint s : stages)
        if (s) glAttachShader(p, s);
    // Attribute locations take effect at link time, so these must come before glLinkProgram. They
    // match the layout set in FFGLScreenQuad::Initialise.
    glBindAttribLocation(p, 0, "vPosition");
    glBindAttribLocation(p, 1, "vUV");
    glLinkProgram(p);
    // The linked program no longer needs its stages. GL only marks a shader for deletion while it
    // is attached, so detaching first lets deleteStages free them at once.
    for (GLuint s : stages)
        if (s) glDetachShader(p, s);
    deleteStages();
    GLint linkedOk = GL_FALSE;
    glGetProgramiv(p, GL_LINK_STATUS, &linkedOk);
    if (!linkedOk) {
        LogToHost("Shader link error: " + infoLog(p, glGetProgramiv, glGetProgramInfoLog));
        linked.reset();
        return false;
    }
    program_ = std::move(linked);
    return true;
}

// Without a program the answer is -1, a location that GL's uniform setters ignore.
GLint FFGLShader::FindUniform(const char* name) const {
    return program_ ? glGetUniformLocation(program_.get(), name) : -1;
}

namespace {
// Relaxed order is enough: this is a plain count, and no other data is published through it.
std::atomic<uint32_t> undeclaredUniforms{0};
}

void NoteUndeclaredUniform() { undeclaredUniforms.fetch_add(1, std::memory_order_relaxed); }

uint32_t UndeclaredUniformUses() { return undeclaredUniforms.load(std::memory_order_relaxed); }

bool FFGLScreenQuad::Initialise() {
    Release();
    // Each row is x, y, z, w, then u, v: 6 floats, so the stride is 24 bytes and uv starts at byte
    // 16.
    static const float verts[6][6] = {
        {-1, -1, 0, 1, 0, 0}, {1, -1, 0, 1, 1, 0}, {1, 1, 0, 1, 1, 1},
        {-1, -1, 0, 1, 0, 0}, {1, 1, 0, 1, 1, 1},  {-1, 1, 0, 1, 0, 1},
    };
    if (!vao_.create() || !vbo_.create()) {
        Release();
        return false;
    }
    glBindVertexArray(vao_.get());
    glBindBuffer(GL_ARRAY_BUFFER, vbo_.get());
    glBufferData(GL_ARRAY_BUFFER, sizeof(verts), verts, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                          reinterpret_cast<const void*>(4 * sizeof(float)));
    // The vertex array has recorded vbo_ in its attribute pointers, so the array buffer can be
    // unbound. Both bindings end at 0, not at what the caller had; ScopedHostState gives the
    // host's back.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

void FFGLScreenQuad::Draw() const {
    if (!vao_) return;
    glBindVertexArray(vao_.get());
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
}

void FFGLScreenQuad::DrawInstanced(int instances) const {
    // A quad that was released or never initialised draws nothing, and neither does a count of
    // zero or less.
    if (!vao_ || instances <= 0) return;
    glBindVertexArray(vao_.get());
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, instances);
    glBindVertexArray(0);
}

void FFGLScreenQuad::Release() {
    vbo_.reset();
    vao_.reset();
}

ScopedPass& ScopedPass::framebuffer(GLuint fbo) {
    // Drawing and reading may have had different frame buffers, and GL_FRAMEBUFFER replaces both,
    // so both are remembered.
    if (!fbo_) {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw_);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead_);
        fbo_ = true;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    return *this;
}

ScopedPass& ScopedPass::viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    if (!viewport_) {
        glGetIntegerv(GL_VIEWPORT, prevViewport_);
        viewport_ = true;
    }
    glViewport(x, y, width, height);
    return *this;
}

ScopedPass& ScopedPass::target(GLuint fbo, int width, int height) {
    // Indexed calls touch slot 0 alone and leave the other slots' switches as they were. The flag
    // is raised only if the test was on, so the destructor never turns on one that was off.
    if (!scissorWasOn_ && glIsEnabledi(GL_SCISSOR_TEST, 0)) {
        glDisablei(GL_SCISSOR_TEST, 0);
        scissorWasOn_ = true;
    }
    plainRaster();
    framebuffer(fbo);
    return viewport(0, 0, width, height);
}

namespace {
// The position in this table is the bit in capsWereOn_, for switching off and for restoring:
// blending and face culling both on give 1 + 8 = 9.
const GLenum kPlainOff[] = {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE};
}

ScopedPass& ScopedPass::plainRaster() {
    // Runs once per scope. State that is switched on after the first call, such as additive
    // blending, is left alone by later target() calls.
    if (raster_) return *this;
    raster_ = true;
    for (unsigned k = 0; k < sizeof(kPlainOff) / sizeof(kPlainOff[0]); ++k)
        if (glIsEnabled(kPlainOff[k])) {
            glDisable(kPlainOff[k]);
            capsWereOn_ |= 1u << k;
        }
    glGetBooleanv(GL_COLOR_WRITEMASK, prevMask_);
    // The mask is written, and later restored, only when at least one channel was blocked.
    maskKept_ = !(prevMask_[0] && prevMask_[1] && prevMask_[2] && prevMask_[3]);
    if (maskKept_) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    return *this;
}

ScopedPass& ScopedPass::clearTransparent() {
    if (!clearKept_) {
        glGetFloatv(GL_COLOR_CLEAR_VALUE, prevClear_);
        clearKept_ = true;
    }
    // glClear obeys the scissor test and the colour mask, so call this after target(), which lifts
    // both for slot 0.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    return *this;
}

ScopedPass& ScopedPass::program(GLuint program) {
    if (!program_) {
        glGetIntegerv(GL_CURRENT_PROGRAM, &prevProgram_);
        program_ = true;
    }
    glUseProgram(program);
    return *this;
}

void ScopedPass::keepActiveUnit() {
    if (active_) return;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &prevActive_);
    active_ = true;
}

// The unit must already be active, because the query reads the active unit's binding. A unit seen
// before returns early, which keeps the binding from before the scope instead of one made inside
// it.
void ScopedPass::keepUnit(GLuint unit) {
    for (int i = 0; i < unitCount_; ++i)
        if (units_[i].unit == unit) return;
    if (unitCount_ == kMaxUnits) return;  // more units than any pass binds: not restored
    UnitBinding& b = units_[unitCount_++];
    b.unit = unit;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &b.previous);
}

ScopedPass& ScopedPass::activeUnit(GLuint unit) {
    keepActiveUnit();
    glActiveTexture(GL_TEXTURE0 + unit);
    return *this;
}

ScopedPass& ScopedPass::texture(GLuint unit, GLuint texture) {
    activeUnit(unit);
    keepUnit(unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    return *this;
}

ScopedPass& ScopedPass::texture(GLuint texture) {
    keepActiveUnit();
    // Asks GL instead of using prevActive_: that is the unit from before the scope, and an earlier
    // texture(unit, ...) or activeUnit call may have moved on. Subtracting GL_TEXTURE0 turns the
    // enum into a unit index.
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    keepUnit(GLuint(active) - GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    return *this;
}

ScopedPass& ScopedPass::pixelAlignment(GLenum which, KeptAlignment& keep, GLint alignment) {
    if (!keep.kept) {
        glGetIntegerv(which, &keep.previous);
        keep.kept = true;
    }
    glPixelStorei(which, alignment);
    return *this;
}

namespace {
// The order here is the order of KeptUnpack::previous, for saving and restoring alike.
const GLenum kUnpackStore[] = {GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST, GL_UNPACK_ROW_LENGTH, GL_UNPACK_IMAGE_HEIGHT,
                               GL_UNPACK_SKIP_ROWS,  GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_IMAGES, GL_UNPACK_ALIGNMENT};
}  // namespace

ScopedPass& ScopedPass::unpackAlignment(GLint alignment) {
    static_assert(sizeof(kUnpackStore) / sizeof(kUnpackStore[0]) == KeptUnpack::kCount, "one saved value per field");
    if (!unpack_.kept) {
        unpack_.kept = true;
        // With an unpack buffer bound, GL takes the upload pointer as an offset into that buffer,
        // so client memory could not be read.
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_.buffer);
        if (unpack_.buffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        for (int i = 0; i < KeptUnpack::kCount; ++i) {
            glGetIntegerv(kUnpackStore[i], &unpack_.previous[i]);
            // Each field but the alignment defaults to 0, so only non-zero ones need a write. The
            // alignment is set below, on every call.
            if (kUnpackStore[i] != GL_UNPACK_ALIGNMENT && unpack_.previous[i] != 0) glPixelStorei(kUnpackStore[i], 0);
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return *this;
}

ScopedPass::~ScopedPass() {
    if (pack_.kept) glPixelStorei(GL_PACK_ALIGNMENT, pack_.previous);
    if (unpack_.kept) {
        for (int i = 0; i < KeptUnpack::kCount; ++i) glPixelStorei(kUnpackStore[i], unpack_.previous[i]);
        if (unpack_.buffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpack_.buffer));
    }
    // Restoring a texture moves the active unit, so the active unit itself goes back after this
    // loop. active_ is set whenever a unit was kept, as both texture calls go through
    // keepActiveUnit.
    for (int i = unitCount_ - 1; i >= 0; --i) {
        glActiveTexture(GL_TEXTURE0 + units_[i].unit);
        glBindTexture(GL_TEXTURE_2D, GLuint(units_[i].previous));
    }
    if (active_) glActiveTexture(GLenum(prevActive_));
    if (program_) glUseProgram(GLuint(prevProgram_));
    if (viewport_) glViewport(prevViewport_[0], prevViewport_[1], prevViewport_[2], prevViewport_[3]);
    if (scissorWasOn_) glEnablei(GL_SCISSOR_TEST, 0);
    if (clearKept_) glClearColor(prevClear_[0], prevClear_[1], prevClear_[2], prevClear_[3]);
    if (maskKept_) glColorMask(prevMask_[0], prevMask_[1], prevMask_[2], prevMask_[3]);
    for (unsigned k = 0; k < sizeof(kPlainOff) / sizeof(kPlainOff[0]); ++k)
        if (capsWereOn_ & (1u << k)) glEnable(kPlainOff[k]);
    if (fbo_) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(prevDraw_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prevRead_));
    }
}

ScopedHostState::ScopedHostState() {
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray_);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer_);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer_);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer_);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active_);
    for (int u = 0; u < kUnits; ++u) {
        glActiveTexture(GLenum(GL_TEXTURE0 + u));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &textures_[u]);
    }
    // The loop above walked through the units; this puts the active one back, so construction
    // leaves the bindings as it found them.
    glActiveTexture(GLenum(active_));
}

ScopedHostState::~ScopedHostState() {
    for (int u = kUnits - 1; u >= 0; --u) {
        glActiveTexture(GLenum(GL_TEXTURE0 + u));
        glBindTexture(GL_TEXTURE_2D, GLuint(textures_[u]));
    }
    // Has to follow the texture loop, which leaves unit 0 active.
    glActiveTexture(GLenum(active_));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpackBuffer_));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packBuffer_));
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer_));
    glBindVertexArray(GLuint(vertexArray_));
    glUseProgram(GLuint(program_));
}

// Create this after the pass has called target() or plainRaster(), whose first call would switch
// blending off again. Colour and alpha factors are read separately because the host may have set
// them apart.
ScopedAdditiveBlend::ScopedAdditiveBlend() {
    enabled_ = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_RGB, &src_[0]);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &src_[1]);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst_[0]);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &dst_[1]);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &equation_[0]);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &equation_[1]);
    glBlendFunc(GL_ONE, GL_ONE);
    glBlendEquation(GL_FUNC_ADD);
    glEnable(GL_BLEND);
}

ScopedAdditiveBlend::~ScopedAdditiveBlend() {
    glBlendFuncSeparate(GLenum(src_[0]), GLenum(dst_[0]), GLenum(src_[1]), GLenum(dst_[1]));
    glBlendEquationSeparate(GLenum(equation_[0]), GLenum(equation_[1]));
    if (!enabled_) glDisable(GL_BLEND);
}

ScopedScissorSlots::ScopedScissorSlots() {
    for (int i = 0; i < kSlots; ++i) {
        glGetIntegeri_v(GL_SCISSOR_BOX, GLuint(i), boxes_[i]);
        enabled_[i] = glIsEnabledi(GL_SCISSOR_TEST, GLuint(i));
    }
}

// Cuts always start from the boxes saved on construction, so a second call does not shrink the
// first one's result. Example: box (10, 10, 100, 50) under a host box (50, 0, 40, 40) spans x 50
// to 90 and y 10 to 40, giving (50, 10, 40, 30).
void ScopedScissorSlots::set(const GLint (&boxes)[kSlots][4]) {
    GLint cut[kSlots][4];
    const GLint* host = boxes_[0];
    for (int i = 0; i < kSlots; ++i) {
        const GLint* b = boxes[i];
        if (!enabled_[0]) {
            std::copy(b, b + 4, cut[i]);
            continue;
        }
        const GLint x0 = std::max(b[0], host[0]), y0 = std::max(b[1], host[1]);
        const GLint x1 = std::min(b[0] + b[2], host[0] + host[2]), y1 = std::min(b[1] + b[3], host[1] + host[3]);
        // Boxes that do not overlap would give a negative size, which GL rejects with an error.
        // Clamped to 0, the slot draws nothing.
        cut[i][0] = x0, cut[i][1] = y0, cut[i][2] = std::max(x1 - x0, 0), cut[i][3] = std::max(y1 - y0, 0);
    }
    glScissorArrayv(0, kSlots, &cut[0][0]);
    glEnable(GL_SCISSOR_TEST);  // in every slot
}

ScopedScissorSlots::~ScopedScissorSlots() {
    // Boxes go back for every slot, including those whose test was off, since set() replaced them
    // all.
    glScissorArrayv(0, kSlots, &boxes_[0][0]);
    for (int i = 0; i < kSlots; ++i) {
        if (enabled_[i]) glEnablei(GL_SCISSOR_TEST, GLuint(i));
        else glDisablei(GL_SCISSOR_TEST, GLuint(i));
    }
}

}  // namespace ffglex
