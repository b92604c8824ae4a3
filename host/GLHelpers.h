// Small owners of GL objects and scoped bindings that restore what they changed.
#pragma once

#include "host/GL.h"

#include <string>

namespace ffglex {

// A linked vertex + fragment program. Compile errors go to the host's log with the stage prefix.
class FFGLShader {
public:
    FFGLShader() = default;
    ~FFGLShader() = default;  // GL names are released by FreeGLResources, with a context current
    FFGLShader(const FFGLShader&) = delete;
    FFGLShader& operator=(const FFGLShader&) = delete;

    bool Compile(const std::string& vertexSource, const std::string& fragmentSource);
    void FreeGLResources();
    bool IsReady() const { return program_ != 0; }
    GLuint GetGLID() const { return program_; }
    GLint FindUniform(const char* name) const;

private:
    GLuint program_ = 0;
};

// Two triangles covering clip space: position (vec4) at location 0, uv (vec2) at location 1,
// uv (0,0) at the bottom left.
class FFGLScreenQuad {
public:
    FFGLScreenQuad() = default;
    FFGLScreenQuad(const FFGLScreenQuad&) = delete;
    FFGLScreenQuad& operator=(const FFGLScreenQuad&) = delete;

    bool Initialise();
    void Draw() const;
    void Release();
    bool IsReady() const { return vao_ != 0; }

private:
    GLuint vao_ = 0;
    GLuint vbo_ = 0;
};

// Binds a frame buffer for drawing and reading; restores both previous bindings on exit.
class ScopedFBOBinding {
public:
    explicit ScopedFBOBinding(GLuint fbo);
    ~ScopedFBOBinding();
    ScopedFBOBinding(const ScopedFBOBinding&) = delete;
    ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

private:
    GLint prevDraw_ = 0;
    GLint prevRead_ = 0;
};

// Sets the viewport; restores the previous one on exit.
class ScopedViewport {
public:
    ScopedViewport(GLint x, GLint y, GLsizei w, GLsizei h);
    ~ScopedViewport();
    ScopedViewport(const ScopedViewport&) = delete;
    ScopedViewport& operator=(const ScopedViewport&) = delete;

private:
    GLint prev_[4] = {0, 0, 0, 0};
};

// Uses a program; leaves none bound on exit.
class ScopedShaderBinding {
public:
    explicit ScopedShaderBinding(GLuint program) { glUseProgram(program); }
    ~ScopedShaderBinding() { glUseProgram(0); }
    ScopedShaderBinding(const ScopedShaderBinding&) = delete;
    ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;
};

// Binds a 2-D texture on a unit; unbinds it and makes unit 0 active on exit.
class ScopedSamplerActivation {
public:
    ScopedSamplerActivation(GLuint unit, GLuint texture);
    ~ScopedSamplerActivation();
    ScopedSamplerActivation(const ScopedSamplerActivation&) = delete;
    ScopedSamplerActivation& operator=(const ScopedSamplerActivation&) = delete;

private:
    GLuint unit_;
};

// Pixel uploads from client memory whatever the host left behind (another plug-in in the same
// context may leave an unpack buffer bound or a row length set): unbinds the unpack buffer, sets
// the unpack store to its defaults with the given alignment, and puts the host's back on scope exit.
class ScopedUnpackState {
public:
    explicit ScopedUnpackState(GLint alignment);
    ~ScopedUnpackState();
    ScopedUnpackState(const ScopedUnpackState&) = delete;
    ScopedUnpackState& operator=(const ScopedUnpackState&) = delete;

private:
    static constexpr int kCount = 8;
    GLint buffer_ = 0;
    GLint saved_[kCount] = {};
};

}  // namespace ffglex
