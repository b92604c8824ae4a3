// Owners of GL names, the programs and the quad built on them, and the scoped pass that restores
// what it touched.
#pragma once

#include "host/GL.h"

#include <cstdint>
#include <string>
#include <utility>

namespace ffglex {

enum class GLKind { Texture, Framebuffer, Buffer, VertexArray, Program };
// A fresh name of that kind (0 when GL gives none), and its deletion. Inline: the headless host
// uses the owners without the plug-in's host layer.
inline GLuint createGLName(GLKind kind) {
    GLuint n = 0;
    switch (kind) {
    case GLKind::Texture: glGenTextures(1, &n); break;
    case GLKind::Framebuffer: glGenFramebuffers(1, &n); break;
    case GLKind::Buffer: glGenBuffers(1, &n); break;
    case GLKind::VertexArray: glGenVertexArrays(1, &n); break;
    case GLKind::Program: n = glCreateProgram(); break;
    }
    return n;
}

inline void deleteGLName(GLKind kind, GLuint n) {
    switch (kind) {
    case GLKind::Texture: glDeleteTextures(1, &n); break;
    case GLKind::Framebuffer: glDeleteFramebuffers(1, &n); break;
    case GLKind::Buffer: glDeleteBuffers(1, &n); break;
    case GLKind::VertexArray: glDeleteVertexArrays(1, &n); break;
    case GLKind::Program: glDeleteProgram(n); break;
    }
}

// One GL name of one kind. Move-only: a move hands the name over, reset() deletes it (with the
// context current). The destructor deletes nothing: a plug-in releases its names in Clean, while
// the host's context is current, and a name left behind at destruction belongs to a lost context.
template <GLKind Kind>
class GLName {
public:
    GLName() = default;
    ~GLName() = default;
    GLName(const GLName&) = delete;
    GLName& operator=(const GLName&) = delete;
    GLName(GLName&& other) noexcept : name_(std::exchange(other.name_, 0u)) {}
    GLName& operator=(GLName&& other) noexcept {
        if (this != &other) {
            reset();
            name_ = std::exchange(other.name_, 0u);
        }
        return *this;
    }

    // Deletes the name (if any) and takes `name` instead.
    void reset(GLuint name = 0) {
        if (name_ && name_ != name) deleteGLName(Kind, name_);
        name_ = name;
    }
    // Creates a fresh name in place of the held one; false when GL gave none.
    bool create() {
        reset(createGLName(Kind));
        return name_ != 0;
    }
    GLuint get() const { return name_; }
    explicit operator bool() const { return name_ != 0; }

private:
    GLuint name_ = 0;
};

using TextureName = GLName<GLKind::Texture>;
using FramebufferName = GLName<GLKind::Framebuffer>;
using BufferName = GLName<GLKind::Buffer>;
using VertexArrayName = GLName<GLKind::VertexArray>;
using ProgramName = GLName<GLKind::Program>;

// A linked vertex + fragment program. Compile errors go to the host's log with the stage prefix.
class FFGLShader {
public:
    // With a geometry stage when `geometrySource` is not empty.
    bool Compile(const std::string& vertexSource, const std::string& fragmentSource,
                 const std::string& geometrySource = std::string());
    void FreeGLResources() { program_.reset(); }
    bool IsReady() const { return bool(program_); }
    GLuint GetGLID() const { return program_.get(); }
    GLint FindUniform(const char* name) const;

private:
    ProgramName program_;
};

// Process-wide: how often a program was asked for the location of a uniform it does not declare
// (see UniformLocations); the tests check that no draw does.
void NoteUndeclaredUniform();
uint32_t UndeclaredUniformUses();

// Uniform locations of one program, looked up once per link: the one way every program of the
// plug-in finds its uniforms. `Names` is an enum class whose values index `names`. A program
// declares the names it binds (all by default); asking for another is counted (not an error at
// run time: the location is -1 and GL ignores it), and a declared name the linked program has no
// active uniform for is listed by unresolved(), unless it is declared optional (a value a layer
// offers every program, which a program may not read).
template <class Names, int Count>
class UniformLocations {
public:
    using Mask = uint64_t;
    static_assert(Count <= 64, "one bit per name");
    static constexpr Mask kAll = Count == 64 ? ~Mask(0) : (Mask(1) << Count) - 1;
    static constexpr Mask bit(Names name) { return Mask(1) << int(name); }

    UniformLocations() { forget(); }
    void lookUp(const FFGLShader& program, const char* const (&names)[Count], Mask declared = kAll,
                Mask optional = 0) {
        names_ = names;
        declared_ = declared;
        unresolved_ = 0;
        for (int i = 0; i < Count; ++i) {
            const Mask b = Mask(1) << i;
            locations_[i] = (declared & b) ? program.FindUniform(names[i]) : -1;
            if ((declared & ~optional & b) && locations_[i] < 0) unresolved_ |= b;
        }
    }
    void forget() {
        names_ = nullptr;
        declared_ = unresolved_ = 0;
        for (GLint& l : locations_) l = -1;
    }
    bool declares(Names name) const { return (declared_ & bit(name)) != 0; }
    // The location of a declared name; -1, and counted in UndeclaredUniformUses, for any other.
    GLint operator[](Names name) const {
        if (!declares(name)) NoteUndeclaredUniform();
        return locations_[int(name)];
    }
    Mask unresolved() const { return unresolved_; }
    // The unresolved names, separated by spaces ("" when every declared one resolved).
    std::string unresolvedNames() const {
        std::string out;
        for (int i = 0; i < Count && names_; ++i)
            if (unresolved_ & (Mask(1) << i)) out += std::string(out.empty() ? "" : " ") + names_[i];
        return out;
    }

private:
    const char* const* names_ = nullptr;
    Mask declared_ = 0, unresolved_ = 0;
    GLint locations_[Count];
};

// Two triangles covering clip space: position (vec4) at location 0, uv (vec2) at location 1,
// uv (0,0) at the bottom left.
class FFGLScreenQuad {
public:
    bool Initialise();
    void Draw() const;
    // The quad `instances` times in one draw (gl_InstanceID 0 ... instances - 1).
    void DrawInstanced(int instances) const;
    void Release();
    bool IsReady() const { return bool(vao_); }

private:
    VertexArrayName vao_;
    BufferName vbo_;
};

// One scoped piece of GL work (a pass, an upload): binds what it is told to, remembering what was
// bound before, and on exit puts back everything it touched, in reverse order. Binding the same
// thing twice remembers the first previous value only.
class ScopedPass {
public:
    ScopedPass() = default;
    ~ScopedPass();
    ScopedPass(const ScopedPass&) = delete;
    ScopedPass& operator=(const ScopedPass&) = delete;

    // Binds one of the plug-in's own frame buffers for drawing and reading and sets the viewport to
    // (0, 0, w, h), with the plain raster state below. The host's scissor test, if it left one on,
    // is off for the scope: a box meant for the host's frame buffer must not cut a target of the
    // plug-in's own.
    ScopedPass& target(GLuint fbo, int width, int height);
    // The raster state every draw of the plug-in's own is written for, whatever the host left on:
    // no blending, no depth, stencil or face-culling test, every colour channel written. Only what
    // differs is changed, and put back on exit. (The scissor test is the caller's: see target.)
    ScopedPass& plainRaster();
    // Clears the bound frame buffer's colour to transparent black; the clear colour is put back on exit.
    ScopedPass& clearTransparent();
    // Binds a frame buffer for drawing and reading; the viewport stays.
    ScopedPass& framebuffer(GLuint fbo);
    ScopedPass& viewport(GLint x, GLint y, GLsizei width, GLsizei height);
    ScopedPass& program(GLuint program);
    // Binds a 2-D texture on a unit; leaves that unit active until the next texture call.
    ScopedPass& texture(GLuint unit, GLuint texture);
    // Binds a 2-D texture on the unit that is active.
    ScopedPass& texture(GLuint texture);
    // Pixel uploads from client memory whatever the host left behind (another plug-in in the same
    // context may leave an unpack buffer bound or a row length set): unbinds the unpack buffer and
    // sets the unpack store to its defaults with this alignment; all of it is put back on exit.
    ScopedPass& unpackAlignment(GLint alignment);
    ScopedPass& packAlignment(GLint alignment) { return pixelAlignment(GL_PACK_ALIGNMENT, pack_, alignment); }
    // Makes a unit active (remembering the active unit), binding nothing.
    ScopedPass& activeUnit(GLuint unit);

private:
    static constexpr int kMaxUnits = 16;  // every unit a fragment stage is sure to have
    struct UnitBinding {
        GLuint unit = 0;
        GLint previous = 0;
    };
    // A pixel-store value and whether it was changed (then `previous` holds the caller's).
    struct KeptAlignment {
        bool kept = false;
        GLint previous = 4;
    };
    void keepActiveUnit();
    void keepUnit(GLuint unit);
    ScopedPass& pixelAlignment(GLenum which, KeptAlignment& keep, GLint alignment);
    // The unpack buffer binding and every unpack store field, saved on first use.
    struct KeptUnpack {
        static constexpr int kCount = 8;
        bool kept = false;
        GLint buffer = 0;
        GLint previous[kCount] = {};
    };

    bool fbo_ = false, viewport_ = false, program_ = false, active_ = false;
    bool scissorWasOn_ = false;  // the first viewport slot's scissor test (the only slot these draws use)
    // The caps plainRaster turned off (bit k: kPlainOff[k] was on), and the colour mask it replaced.
    bool raster_ = false;
    unsigned capsWereOn_ = 0;
    bool maskKept_ = false;
    GLboolean prevMask_[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    bool clearKept_ = false;
    GLfloat prevClear_[4] = {0, 0, 0, 0};
    GLint prevDraw_ = 0, prevRead_ = 0, prevViewport_[4] = {0, 0, 0, 0}, prevProgram_ = 0, prevActive_ = 0;
    KeptAlignment pack_;
    KeptUnpack unpack_;
    UnitBinding units_[kMaxUnits];
    int unitCount_ = 0;
};

// The state boundary of one host call that draws (instantiate, a frame, deinstantiate): the
// bindings the plug-in's work may change outside any pass, saved on construction and given back on
// exit — the program, the vertex array (with its element buffer), the array and pixel buffers,
// the active unit and the 2-D texture of each of the first kUnits units (the plug-in binds no
// unit above them). Passes keep restoring what they touch (ScopedPass); this is the host's
// guarantee for the rest: the input bound for the main program, the branding layer's units, the
// quad's vertex array, whatever unit a step leaves active.
class ScopedHostState {
public:
    static constexpr int kUnits = 16;
    ScopedHostState();
    ~ScopedHostState();
    ScopedHostState(const ScopedHostState&) = delete;
    ScopedHostState& operator=(const ScopedHostState&) = delete;

private:
    GLint program_ = 0, vertexArray_ = 0, arrayBuffer_ = 0, packBuffer_ = 0, unpackBuffer_ = 0, active_ = GL_TEXTURE0;
    GLint textures_[kUnits] = {};
};

// The scissor boxes and scissor-test switches of the first kSlots viewport slots, saved on
// construction and given back, slot by slot, on exit. For draws that a geometry stage sends into
// several slots at once (GL 4.1 guarantees 16).
class ScopedScissorSlots {
public:
    static constexpr int kSlots = 16;
    ScopedScissorSlots();
    ~ScopedScissorSlots();
    ScopedScissorSlots(const ScopedScissorSlots&) = delete;
    ScopedScissorSlots& operator=(const ScopedScissorSlots&) = delete;
    // Sets every slot's box (x, y, width, height) and turns the test on in every slot. When the
    // host left its scissor test on (slot 0, the slot every ordinary draw goes through), each box is
    // cut to the host's box: nothing lands outside it, as with one draw under the host's state.
    void set(const GLint (&boxes)[kSlots][4]);

private:
    GLint boxes_[kSlots][4] = {};
    GLboolean enabled_[kSlots] = {};
};

// Additive blending (source and destination added, both at full weight) for the scope: the blend
// switch, functions and equations are saved on construction and given back on exit. For a pass
// that adds up what several draws write into one target.
class ScopedAdditiveBlend {
public:
    ScopedAdditiveBlend();
    ~ScopedAdditiveBlend();
    ScopedAdditiveBlend(const ScopedAdditiveBlend&) = delete;
    ScopedAdditiveBlend& operator=(const ScopedAdditiveBlend&) = delete;

private:
    GLboolean enabled_ = GL_FALSE;
    GLint src_[2] = {GL_ONE, GL_ONE}, dst_[2] = {GL_ZERO, GL_ZERO}, equation_[2] = {GL_FUNC_ADD, GL_FUNC_ADD};
};

// A texture-backed frame buffer: one colour texture (linear filters, edges clamped) and the frame
// buffer drawing into it as colour output 0. Made, checked and released here for the plug-in's
// targets (fx::RenderTarget), the headless host's (fxhost::HostTarget) and the tests'; all in this
// header, as the host tools use it without the plug-in's layers. Like every GL owner here, deleting
// is `release`'s, not the destructor's.
class TextureFramebuffer {
public:
    // GL_RGBA8, GL_RGBA16F or GL_RGBA32F, no contents. A failure (an empty size, no texture, an
    // incomplete frame buffer) leaves nothing. Every binding it touches is given back.
    bool create(int width, int height, GLenum internalFormat) {
        release();
        if (width <= 0 || height <= 0) return false;
        GLint texture = 0, unpackBuffer = 0, draw = 0, read = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        if (unpackBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);  // it would turn nullptr into an offset
        tex_.create();
        glBindTexture(GL_TEXTURE_2D, tex_.get());
        for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
        }
        const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, GL_RGBA, type, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        bool ok = glGetError() == GL_NO_ERROR && tex_;
        if (ok) {
            fbo_.create();
            glBindFramebuffer(GL_FRAMEBUFFER, fbo_.get());
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex_.get(), 0);
            ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        }
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
        glBindTexture(GL_TEXTURE_2D, GLuint(texture));
        if (unpackBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpackBuffer));
        if (!ok) {
            release();
            return false;
        }
        w_ = width;
        h_ = height;
        format_ = internalFormat;
        return true;
    }
    void release() {
        fbo_.reset();
        tex_.reset();
        w_ = h_ = 0;
        format_ = 0;
    }

    bool exists() const { return bool(fbo_); }
    GLuint fbo() const { return fbo_.get(); }
    GLuint texture() const { return tex_.get(); }
    int width() const { return w_; }
    int height() const { return h_; }
    GLenum format() const { return format_; }

private:
    FramebufferName fbo_;
    TextureName tex_;
    int w_ = 0, h_ = 0;
    GLenum format_ = 0;
};

}  // namespace ffglex
