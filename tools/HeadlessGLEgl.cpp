/*
 * Creates an OpenGL 4.1 core context on Mesa's surfaceless EGL platform and makes it current
 * without a drawing surface. The factory works through display, API binding, context and entry
 * points, and reports the first step that fails. Contexts share one EGL display, so a count under
 * a mutex decides when a failed creation or a destructor may terminate it.
 */
#include "tools/HeadlessGL.h"

#include "platform/GLLoader.h"

#include <GL/glew.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <mutex>

namespace fxhost {
namespace {

// Every context is made on the same display, and terminating it ends every context on it: the
// display is terminated only when no context of ours is left.
std::mutex gDisplayMutex;
int gLiveContexts = 0;

// Takes the mutex itself, and std::mutex is not recursive: a caller that still holds it would
// deadlock.
void releaseDisplay(EGLDisplay dpy) {
    std::lock_guard<std::mutex> lock(gDisplayMutex);
    if (gLiveContexts == 0) eglTerminate(dpy);
}

class EglContext : public HeadlessGL {
public:
    EglContext(EGLDisplay d, EGLContext c) : display_(d), context_(c) {
        std::lock_guard<std::mutex> lock(gDisplayMutex);
        ++gLiveContexts;
    }
    // The context is unbound if current on this thread, then destroyed, and only then leaves the
    // count, so the display still exists for both calls. The inner block drops the lock before
    // releaseDisplay() takes it again.
    ~EglContext() override {
        if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
        {
            std::lock_guard<std::mutex> lock(gDisplayMutex);
            --gLiveContexts;
        }
        releaseDisplay(display_);
    }
    bool makeCurrent() override {
        return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    }
    void* handle() const override { return context_; }

private:
    EGLDisplay display_;
    EGLContext context_;
};

}  // namespace

std::unique_ptr<HeadlessGL> HeadlessGL::create(std::string& error) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        error = "EGL has no eglGetPlatformDisplayEXT";
        return nullptr;
    }
    EGLDisplay dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, &major, &minor)) {
        error = "no surfaceless EGL display";
        return nullptr;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        releaseDisplay(dpy);
        error = "EGL cannot bind the OpenGL API";
        return nullptr;
    }
    const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 1,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    // No config is given because no surface will ever be attached; makeCurrent() passes
    // EGL_NO_SURFACE for both draw and read.
    EGLContext ctx = eglCreateContext(dpy, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
    if (ctx == EGL_NO_CONTEXT) {
        releaseDisplay(dpy);
        error = "no OpenGL 4.1 core context";
        return nullptr;
    }
    // From here the object owns the context: the failure returns below destroy it and release the
    // display through the destructor, where the earlier ones call releaseDisplay() by hand.
    auto gl = std::make_unique<EglContext>(dpy, ctx);
    if (!gl->makeCurrent()) {
        error = "cannot make the context current";
        return nullptr;
    }
    if (!platform::loadGLEntryPoints()) {
        error = "cannot load GL entry points";
        return nullptr;
    }
    return gl;
}

}  // namespace fxhost
