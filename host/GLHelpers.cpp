#include "host/GLHelpers.h"

#include "host/Log.h"
#include "platform/GLLoader.h"

#include <mutex>
#include <vector>

namespace ffglex {

bool EnsureGLLoaded() {
    static std::mutex m;
    static bool loaded = false;
    std::lock_guard<std::mutex> lock(m);
    if (loaded) return true;
    loaded = platform::loadGLEntryPoints();
    if (!loaded) LogToHost("GL entry points could not be loaded");
    return loaded;
}

static bool compileStage(GLenum stage, const std::string& source, GLuint& out) {
    GLuint s = glCreateShader(stage);
    if (!s) return false;
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint len = 0;
        glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
        std::vector<char> log(size_t(len > 1 ? len : 1), '\0');
        glGetShaderInfoLog(s, GLsizei(log.size()), nullptr, log.data());
        const char* prefix = stage == GL_VERTEX_SHADER     ? "Vertex Shader error: "
                             : stage == GL_GEOMETRY_SHADER ? "Geometry Shader error: "
                                                           : "Fragment Shader error: ";
        LogToHost(std::string(prefix) + log.data());
        glDeleteShader(s);
        return false;
    }
    out = s;
    return true;
}

bool FFGLShader::Compile(const std::string& vertexSource, const std::string& fragmentSource) {
    FreeGLResources();
    GLuint vs = 0, fs = 0;
    if (!compileStage(GL_VERTEX_SHADER, vertexSource, vs)) return false;
    if (!compileStage(GL_FRAGMENT_SHADER, fragmentSource, fs)) {
        glDeleteShader(vs);
        return false;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glBindAttribLocation(p, 0, "vPosition");
    glBindAttribLocation(p, 1, "vUV");
    glLinkProgram(p);
    glDetachShader(p, vs);
    glDetachShader(p, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint len = 0;
        glGetProgramiv(p, GL_INFO_LOG_LENGTH, &len);
        std::vector<char> log(size_t(len > 1 ? len : 1), '\0');
        glGetProgramInfoLog(p, GLsizei(log.size()), nullptr, log.data());
        LogToHost(std::string("Shader link error: ") + log.data());
        glDeleteProgram(p);
        return false;
    }
    program_ = p;
    return true;
}

void FFGLShader::FreeGLResources() {
    if (program_) glDeleteProgram(program_);
    program_ = 0;
}

GLint FFGLShader::FindUniform(const char* name) const {
    return program_ ? glGetUniformLocation(program_, name) : -1;
}

bool FFGLScreenQuad::Initialise() {
    Release();
    static const float verts[6][6] = {
        {-1, -1, 0, 1, 0, 0}, {1, -1, 0, 1, 1, 0}, {1, 1, 0, 1, 1, 1},
        {-1, -1, 0, 1, 0, 0}, {1, 1, 0, 1, 1, 1},  {-1, 1, 0, 1, 0, 1},
    };
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    if (!vao_ || !vbo_) {
        Release();
        return false;
    }
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(verts), verts, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                          reinterpret_cast<const void*>(4 * sizeof(float)));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

void FFGLScreenQuad::Draw() const {
    if (!vao_) return;
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
}

void FFGLScreenQuad::Release() {
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    vbo_ = vao_ = 0;
}

ScopedFBOBinding::ScopedFBOBinding(GLuint fbo) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
}

ScopedFBOBinding::~ScopedFBOBinding() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(prevDraw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prevRead_));
}

ScopedViewport::ScopedViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    glGetIntegerv(GL_VIEWPORT, prev_);
    glViewport(x, y, w, h);
}

ScopedViewport::~ScopedViewport() { glViewport(prev_[0], prev_[1], prev_[2], prev_[3]); }

ScopedSamplerActivation::ScopedSamplerActivation(GLuint unit, GLuint texture) : unit_(unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
}

ScopedSamplerActivation::~ScopedSamplerActivation() {
    glActiveTexture(GL_TEXTURE0 + unit_);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
}

namespace {
const GLenum kUnpackStore[] = {GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST, GL_UNPACK_ROW_LENGTH, GL_UNPACK_IMAGE_HEIGHT,
                               GL_UNPACK_SKIP_ROWS,  GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_IMAGES, GL_UNPACK_ALIGNMENT};
}  // namespace

ScopedUnpackState::ScopedUnpackState(GLint alignment) {
    static_assert(sizeof(kUnpackStore) / sizeof(kUnpackStore[0]) == kCount, "one saved value per field");
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &buffer_);
    if (buffer_) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    for (int i = 0; i < kCount; ++i) {
        glGetIntegerv(kUnpackStore[i], &saved_[i]);
        const GLint wanted = kUnpackStore[i] == GL_UNPACK_ALIGNMENT ? alignment : 0;
        if (saved_[i] != wanted) glPixelStorei(kUnpackStore[i], wanted);
    }
}

ScopedUnpackState::~ScopedUnpackState() {
    for (int i = 0; i < kCount; ++i) glPixelStorei(kUnpackStore[i], saved_[i]);
    if (buffer_) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(buffer_));
}

}  // namespace ffglex
