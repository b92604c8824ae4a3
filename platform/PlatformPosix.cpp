#include "platform/Platform.h"

#include <EGL/egl.h>
#include <GL/glx.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

void* currentGLContext() {
    EGLContext egl = eglGetCurrentContext();
    if (egl != EGL_NO_CONTEXT) return egl;
    return reinterpret_cast<void*>(glXGetCurrentContext());
}

double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

bool getEnv(const char* name, std::string& value) {
    const char* v = std::getenv(name);
    if (!v) return false;
    value = v;
    return true;
}

void debugOutput(const char* text) {
    std::fprintf(stderr, "%s\n", text ? text : "");
}

}  // namespace platform
