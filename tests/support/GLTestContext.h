// What the GL tests share: one headless context per test process and the paths of the
// plug-in libraries built beside the test executables.
#pragma once

#include "tools/HeadlessGL.h"

#include <string>

namespace qvxtest {

// The process's GL context, created on first use and current; nullptr when none can be made.
fxhost::HeadlessGL* glContext();

// Path of a plug-in library built with the tests (name without extension).
std::string pluginPath(const std::string& name);

// Sets an environment variable for this process.
void setEnv(const char* name, const char* value);

}  // namespace qvxtest
