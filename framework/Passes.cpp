#include "framework/Passes.h"

#include "framework/ShaderAssembly.h"
#include "framework/shaders/Shaders.h"

namespace fx {

namespace {
const PassInfo kPasses[kPassCount] = {
    {Pass::Mask, "mask", &fxshaders::kMaskFS, PassBuild::AtInit},
    {Pass::Blur, "blur", &fxshaders::kBlurFS, PassBuild::AtInit},
    {Pass::Motion, "motion", &fxshaders::kMotionFS, PassBuild::AtInitWithMotionAnalysis},
    {Pass::PhysTerms, "phys_terms", &fxshaders::kPhysFS, PassBuild::AtInit, "FX_PHYS_TERMS"},
    {Pass::PhysRows, "phys_rows", &fxshaders::kPhysFS, PassBuild::AtInit, "FX_PHYS_ROWS"},
    {Pass::PhysSums, "phys_sums", &fxshaders::kPhysFS, PassBuild::AtInit, "FX_PHYS_SUMS"},
    {Pass::Phys, "phys", &fxshaders::kPhysFS, PassBuild::OnFirstNeed},  // the straightforward form
    {Pass::Stab, "stab", &fxshaders::kStabFS, PassBuild::AtInit},
    {Pass::Smooth, "smooth", &fxshaders::kSmoothFS, PassBuild::AtInit},
    {Pass::Inertia, "inertia", &fxshaders::kInertiaFS, PassBuild::AtInitWithGenericInertia},
    {Pass::Hist, "hist", &fxshaders::kHistFS, PassBuild::OnFirstNeed},
    {Pass::Copy, "copy", &fxshaders::kCopyFS, PassBuild::OnFirstNeed},
    {Pass::DebrisState, "debris_state", &fxshaders::kDebrisStateFS, PassBuild::ByDebrisSystem},
    {Pass::DebrisAtlas, "debris_atlas", &fxshaders::kDebrisAtlasFS, PassBuild::ByDebrisSystem},
    {Pass::DebrisRender, "debris_render", &fxshaders::kDebrisRenderFS, PassBuild::ByDebrisSystem},
    {Pass::DebrisTiles, "debris_tiles", &fxshaders::kDebrisTilesFS, PassBuild::ByDebrisSystem},
};

const char* const kUniformNames[int(PassUniform::Count)] = {
    "inputTexture", "prevTex", "curTex", "histTex", "src", "fieldTex", "physTex", "physVTex", "termsTex", "rowsTex",
    "rowsTex1",
    "maxUV", "fieldTexel", "texel", "dir",
    "maskMode", "lumaKey", "passIndex", "amin", "warm", "thr", "decay", "sens", "dt", "inertia", "stage", "aspYX",
};
}  // namespace

const PassInfo (&passTable())[kPassCount] { return kPasses; }

const PassInfo& passInfo(Pass pass) { return kPasses[int(pass)]; }

std::string passFragment(const PassInfo& info, const char* source) {
    return info.define ? withDefine(source, info.define) : std::string(source ? source : "");
}

bool PassProgram::compile(const char* fragment) {
    locations_.forget();
    if (!shader_.Compile(fxshaders::kPassVS, fragment ? fragment : "")) return false;
    locations_.lookUp(shader_, kUniformNames);
    return true;
}

void PassProgram::release() {
    shader_.FreeGLResources();
    locations_.forget();
}

}  // namespace fx
