// Every GLSL program the plug-in library can compile, as complete texts (with the host prefix).
#pragma once

#include <string>
#include <vector>

namespace qvxshaders {

struct Program {
    std::string name;  // file-name friendly
    std::string vertex;
    std::string fragment;
    std::string geometry = {};  // empty: none
};

std::vector<Program> allPrograms();

}  // namespace qvxshaders
