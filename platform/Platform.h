// Everything this library asks of the operating system, behind one small interface.
// One implementation per system: PlatformWin.cpp and PlatformPosix.cpp.
#pragma once

#include <string>

namespace platform {

// Handle of the GL context current on the calling thread (nullptr when none). It keys the
// resources that instances in one context share.
void* currentGLContext();

// Seconds on a monotonic clock with an arbitrary origin.
double monotonicSeconds();

// An environment variable's value as UTF-8; false when it is not set.
bool getEnv(const char* name, std::string& value);

// A line for a debugger or the console when the host gave no log callback.
void debugOutput(const char* text);

}  // namespace platform
