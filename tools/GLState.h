// A snapshot of the GL state a plug-in must hand back unchanged, and a readable comparison.
#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

namespace fxhost {

struct GLStateSnapshot {
    std::vector<std::pair<std::string, long long>> values;
    static GLStateSnapshot capture();
};

// Names of the entries that differ, with both values; empty when equal.
std::string describeDifferences(const GLStateSnapshot& before, const GLStateSnapshot& after);

}  // namespace fxhost
