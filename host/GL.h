// The one place that includes the GL loader.
#pragma once

#include <GL/glew.h>

namespace ffglex {

// Loads the GL entry points for the current context (once per process). False without a usable
// GL context.
bool EnsureGLLoaded();

}  // namespace ffglex
