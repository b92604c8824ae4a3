#include "tools/ShaderCatalog.h"

#include "effects/trevane/Trevane.h"

namespace qvxshaders {

std::vector<Program> allPrograms() {
    std::vector<Program> out;
    Trevane trevane;
    out.push_back({"trevane_main", trevane.GetVertexShaderText(), trevane.BuildFragmentShaderText()});
    return out;
}

}  // namespace qvxshaders
