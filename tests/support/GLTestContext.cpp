/*
 * Gives the GL tests one lazily created context per process, plug-in library paths and environment
 * changes.
 */
#include "tests/support/GLTestContext.h"

#include "tools/PluginLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace qvxtest {

fxhost::HeadlessGL* glContext() {
    // Runs once: a failed creation leaves null here, so later calls return nullptr without
    // retrying.
    static std::unique_ptr<fxhost::HeadlessGL> ctx = [] {
        std::string err;
        auto c = fxhost::HeadlessGL::create(err);
        if (!c) std::fprintf(stderr, "no GL context: %s\n", err.c_str());
        return c;
    }();
    if (ctx) ctx->makeCurrent();
    return ctx.get();
}

std::string pluginPath(const std::string& name) {
#if defined(_WIN32)
    return fxhost::besideExecutable(name + ".dll");
#else
    return fxhost::besideExecutable(name + ".so");
#endif
}

void setEnv(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value ? value : "");  // "" removes it
#else
    // The 1 replaces an existing value; with 0 the old one would stay.
    if (value) setenv(name, value, 1);
    else unsetenv(name);
#endif
}

}  // namespace qvxtest
