// An OpenGL 4.1 core context that shows nothing: EGL surfaceless on Linux, a hidden window with
// WGL on Windows. Made current on the creating thread; GL entry points are loaded.
#pragma once

#include <memory>
#include <string>

namespace fxhost {

class HeadlessGL {
public:
    virtual ~HeadlessGL() = default;
    virtual bool makeCurrent() = 0;
    // Opaque handle of the context (as the plug-in sees it when keying shared resources).
    virtual void* handle() const = 0;

    // nullptr with a reason in `error` when no context can be made.
    static std::unique_ptr<HeadlessGL> create(std::string& error);
};

}  // namespace fxhost
