// Loads the GL entry points for the current context through GLEW.
#pragma once

#include <GL/glew.h>

namespace platform {

// True when the GL part of GLEW is loaded. On Linux the context may come from EGL: glewInit then
// loads the GL part and afterwards reports that it found no GLX display, which is not a failure
// for us (nothing here uses GLX extensions).
inline bool loadGLEntryPoints() {
    glewExperimental = GL_TRUE;
    GLenum rc = glewInit();
#if defined(_WIN32)
    bool ok = rc == GLEW_OK;
#else
    bool ok = rc == GLEW_OK || rc == GLEW_ERROR_NO_GLX_DISPLAY;
#endif
    // Loading can leave an error behind (core contexts reject the old extension-string query).
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    return ok && glCreateShader != nullptr && glGenVertexArrays != nullptr && glBindFramebuffer != nullptr;
}

}  // namespace platform
