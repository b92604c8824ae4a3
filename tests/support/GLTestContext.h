// What the GL tests share: one headless context per test process and the paths of the
// plug-in libraries built beside the test executables.
#pragma once

#include "tools/GLState.h"
#include "tools/HeadlessGL.h"

#include <gtest/gtest.h>

#include <string>

namespace qvxtest {

// The process's GL context, created on first use and current; nullptr when none can be made.
fxhost::HeadlessGL* glContext();

// Path of a plug-in library built with the tests (name without extension).
std::string pluginPath(const std::string& name);

// Base of the GL test fixtures: the shared context exists and is current.
class GLFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(glContext(), nullptr); }
};

// Runs `call` and says which parts of the GL state it left changed ("" for none).
template <class Call>
std::string stateChangedBy(Call&& call) {
    const fxhost::GLStateSnapshot before = fxhost::GLStateSnapshot::capture();
    call();
    return fxhost::describeDifferences(before, fxhost::GLStateSnapshot::capture());
}

// Sets an environment variable for this process.
void setEnv(const char* name, const char* value);  // nullptr: removed

}  // namespace qvxtest
