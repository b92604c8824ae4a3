/*
 * Creates an OpenGL 4.1 core context on Windows, using a window that is never shown because WGL
 * needs a device context with a pixel format. A temporary legacy context is made current first,
 * since the function that creates a core context can be looked up only through a current one. The
 * temporary context is then dropped, and the window, device context and core context pass to one
 * object that frees them together.
 */
#include "tools/HeadlessGL.h"

#include "platform/GLLoader.h"

#include <GL/glew.h>
#include <GL/wglew.h>
#include <windows.h>

namespace fxhost {
namespace {

class WglContext : public HeadlessGL {
public:
    WglContext(HWND w, HDC dc, HGLRC rc) : window_(w), dc_(dc), rc_(rc) {}
    // Teardown runs in reverse order of creation: the context goes before the device context it
    // draws to, and the device context is released while its window still exists.
    ~WglContext() override {
        wglMakeCurrent(nullptr, nullptr);
        if (rc_) wglDeleteContext(rc_);
        if (dc_) ReleaseDC(window_, dc_);
        if (window_) DestroyWindow(window_);
    }
    bool makeCurrent() override { return wglMakeCurrent(dc_, rc_) == TRUE; }
    void* handle() const override { return rc_; }

private:
    HWND window_;
    HDC dc_;
    HGLRC rc_;
};

const wchar_t* kClassName = L"QorvixHeadlessGL";

}  // namespace

std::unique_ptr<HeadlessGL> HeadlessGL::create(std::string& error) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSW wc = {};
    // CS_OWNDC gives the window one private device context for its whole life, so the pixel format
    // and the GL context stay tied to the same one.
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = inst;
    wc.lpszClassName = kClassName;
    RegisterClassW(&wc);  // fails harmlessly when already registered
    HWND w = CreateWindowW(kClassName, L"headless", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr, inst,
                           nullptr);
    if (!w) {
        error = "CreateWindow failed";
        return nullptr;
    }
    HDC dc = GetDC(w);
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cAlphaBits = 8;
    int pf = ChoosePixelFormat(dc, &pfd);
    // A window's pixel format can be set only once, and it must be set before wglCreateContext.
    if (!pf || !SetPixelFormat(dc, pf, &pfd)) {
        ReleaseDC(w, dc);
        DestroyWindow(w);
        error = "no pixel format";
        return nullptr;
    }
    HGLRC legacy = wglCreateContext(dc);
    if (!legacy || !wglMakeCurrent(dc, legacy)) {
        if (legacy) wglDeleteContext(legacy);
        ReleaseDC(w, dc);
        DestroyWindow(w);
        error = "wglCreateContext failed";
        return nullptr;
    }
    auto createAttribs =
        reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
            reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
    HGLRC rc = nullptr;
    // Without the extension rc stays null and ends in the same error as a driver that refuses
    // version 4.1.
    if (createAttribs) {
        const int attrs[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 4, WGL_CONTEXT_MINOR_VERSION_ARB, 1,
                             WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_CORE_PROFILE_BIT_ARB, 0};
        rc = createAttribs(dc, nullptr, attrs);
    }
    // The legacy context is unbound and deleted whether or not the core one was made, so the
    // failure branch below has only the window and its device context left to free.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (!rc) {
        ReleaseDC(w, dc);
        DestroyWindow(w);
        error = "no OpenGL 4.1 core context";
        return nullptr;
    }
    // The object now owns all three handles, so the later failure returns need no cleanup of their
    // own.
    auto gl = std::make_unique<WglContext>(w, dc, rc);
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
