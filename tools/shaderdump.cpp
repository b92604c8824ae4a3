// shaderdump: writes every GLSL program text the plug-in library can compile, one file per stage
// (NAME.vert, NAME.frag and, for a program with one, NAME.geom), for validation with the reference compiler.
#include "tools/ShaderCatalog.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: shaderdump OUTPUT_DIR\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    int count = 0;
    for (const auto& p : qvxshaders::allPrograms()) {
        std::ofstream(dir / (p.name + ".vert"), std::ios::binary) << p.vertex;
        std::ofstream(dir / (p.name + ".frag"), std::ios::binary) << p.fragment;
        if (!p.geometry.empty()) std::ofstream(dir / (p.name + ".geom"), std::ios::binary) << p.geometry;
        ++count;
    }
    std::printf("%d programs written to %s\n", count, dir.string().c_str());
    return count > 0 ? 0 : 1;
}
