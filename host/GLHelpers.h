// Owners of GL names, the programs and the quad built on them, and the scoped pass that restores
// what it touched.
#pragma once

#include "host/GL.h"

#include <string>
#include <utility>

namespace ffglex {

// One GL name of one kind. Move-only: a move hands the name over, reset() deletes it (with the
// context current). The destructor deletes nothing: a plug-in releases its names in Clean, while
// the host's context is current, and a name left behind at destruction belongs to a lost context.
template <class Kind>
class GLName {
public:
    GLName() = default;
    explicit GLName(GLuint name) : name_(name) {}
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
        if (name_ && name_ != name) Kind::destroy(name_);
        name_ = name;
    }
    // Creates a fresh name of this kind in place of the held one; false when GL gave none.
    bool create() {
        reset(Kind::create());
        return name_ != 0;
    }
    GLuint get() const { return name_; }
    explicit operator bool() const { return name_ != 0; }

private:
    GLuint name_ = 0;
};

struct TextureKind {
    static GLuint create() {
        GLuint n = 0;
        glGenTextures(1, &n);
        return n;
    }
    static void destroy(GLuint n) { glDeleteTextures(1, &n); }
};
struct FramebufferKind {
    static GLuint create() {
        GLuint n = 0;
        glGenFramebuffers(1, &n);
        return n;
    }
    static void destroy(GLuint n) { glDeleteFramebuffers(1, &n); }
};
struct BufferKind {
    static GLuint create() {
        GLuint n = 0;
        glGenBuffers(1, &n);
        return n;
    }
    static void destroy(GLuint n) { glDeleteBuffers(1, &n); }
};
struct VertexArrayKind {
    static GLuint create() {
        GLuint n = 0;
        glGenVertexArrays(1, &n);
        return n;
    }
    static void destroy(GLuint n) { glDeleteVertexArrays(1, &n); }
};
struct ProgramKind {
    static GLuint create() { return glCreateProgram(); }
    static void destroy(GLuint n) { glDeleteProgram(n); }
};

using TextureName = GLName<TextureKind>;
using FramebufferName = GLName<FramebufferKind>;
using BufferName = GLName<BufferKind>;
using VertexArrayName = GLName<VertexArrayKind>;
using ProgramName = GLName<ProgramKind>;

// A linked vertex + fragment program. Compile errors go to the host's log with the stage prefix.
class FFGLShader {
public:
    bool Compile(const std::string& vertexSource, const std::string& fragmentSource);
    void FreeGLResources() { program_.reset(); }
    bool IsReady() const { return bool(program_); }
    GLuint GetGLID() const { return program_.get(); }
    GLint FindUniform(const char* name) const;

private:
    ProgramName program_;
};

// Uniform locations of one program, looked up once per link. `Names` is an enum class whose
// values index `names`; `lookUp` runs after each (re)link.
template <class Names, int Count>
class UniformLocations {
public:
    UniformLocations() { forget(); }
    void lookUp(const FFGLShader& program, const char* const (&names)[Count]) {
        for (int i = 0; i < Count; ++i) locations_[i] = program.FindUniform(names[i]);
    }
    void forget() {
        for (GLint& l : locations_) l = -1;
    }
    GLint operator[](Names name) const { return locations_[int(name)]; }

private:
    GLint locations_[Count];
};

// Two triangles covering clip space: position (vec4) at location 0, uv (vec2) at location 1,
// uv (0,0) at the bottom left.
class FFGLScreenQuad {
public:
    bool Initialise();
    void Draw() const;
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

    // Binds a frame buffer for drawing and reading and sets the viewport to (0, 0, w, h).
    ScopedPass& target(GLuint fbo, int width, int height);
    // Binds a frame buffer for drawing and reading; the viewport stays.
    ScopedPass& framebuffer(GLuint fbo);
    ScopedPass& viewport(GLint x, GLint y, GLsizei width, GLsizei height);
    ScopedPass& program(GLuint program);
    // Binds a 2-D texture on a unit; leaves that unit active until the next texture call.
    ScopedPass& texture(GLuint unit, GLuint texture);
    // Binds a 2-D texture on the unit that is active.
    ScopedPass& texture(GLuint texture);
    ScopedPass& unpackAlignment(GLint alignment);
    ScopedPass& packAlignment(GLint alignment);
    // Makes a unit active (remembering the active unit), binding nothing.
    ScopedPass& activeUnit(GLuint unit);

private:
    static constexpr int kMaxUnits = 8;
    struct UnitBinding {
        GLuint unit = 0;
        GLint previous = 0;
    };
    void keepActiveUnit();
    void keepUnit(GLuint unit);

    bool fbo_ = false, viewport_ = false, program_ = false, active_ = false, unpack_ = false, pack_ = false;
    GLint prevDraw_ = 0, prevRead_ = 0, prevViewport_[4] = {0, 0, 0, 0}, prevProgram_ = 0, prevActive_ = 0,
          prevUnpack_ = 4, prevPack_ = 4;
    UnitBinding units_[kMaxUnits];
    int unitCount_ = 0;
};

}  // namespace ffglex
