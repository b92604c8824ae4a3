/*
 * Describes the pass programs in a constant table and builds a program from a description. A table
 * entry gives the fragment text, the build time, the uniforms used and optionally a macro;
 * passFragment turns the text into what is compiled, and PassProgram::compile joins it to the
 * shared vertex stage and then finds the uniform locations by name. The table and the name list
 * are indexed by enum value, so their order ties them to Pass and PassUniform.
 */
#include "framework/Passes.h"

#include "framework/ShaderAssembly.h"
#include "framework/shaders/Shaders.h"

#include <atomic>

namespace fx {

namespace {
using U = PassUniform;
// Entries must stand in the order of the Pass enum, because passInfo indexes by value: an entry
// out of place would hand one pass the text and bindings of another. Passes may share one text and
// differ only by macro, as Stab and StabTexels do. The bindings become a bit mask: for Blur, Src
// is 4, Dir 18 and PassIndex 21, so the mask is 0x240010. The debris entries carry 0 because their
// uniforms are declared elsewhere.
const PassInfo kPasses[kPassCount] = {
    {Pass::Mask, "mask", &fxshaders::kMaskFS, PassBuild::AtInit,
     bindings(U::InputTexture, U::MaxUV, U::FieldTexel, U::MaskMode, U::LumaKey)},
    {Pass::Blur, "blur", &fxshaders::kBlurFS, PassBuild::AtInit, bindings(U::Src, U::Dir, U::PassIndex)},
    {Pass::Motion, "motion", &fxshaders::kMotionFS, PassBuild::AtInitWithMotionAnalysis,
     bindings(U::InputTexture, U::PrevTex, U::MaxUV, U::FieldTexel, U::Sens, U::Decay, U::Warm)},
    {Pass::PhysTerms, "phys_terms", &fxshaders::kPhysFS, PassBuild::AtInit,
     bindings(U::FieldTex, U::PhysVTex, U::FieldTexel, U::Dt), "FX_PHYS_TERMS"},
    {Pass::PhysRing, "phys_ring", &fxshaders::kPhysFS, PassBuild::AtInit, bindings(U::FieldTex, U::PhysTex),
     "FX_PHYS_RING"},
    {Pass::PhysRows, "phys_rows", &fxshaders::kPhysFS, PassBuild::AtInit, bindings(U::TermsTex, U::TermsOddTex),
     "FX_PHYS_ROWS"},
    {Pass::PhysSums, "phys_sums", &fxshaders::kPhysFS, PassBuild::AtInit,
     bindings(U::FieldTex, U::PhysTex, U::PhysVTex, U::FieldTexel, U::Dt, U::Warm, U::Inertia, U::RowsTex, U::RowsTex1,
              U::RowsOddTex, U::RowsOddTex1, U::RingTex),
     "FX_PHYS_SUMS"},
    {Pass::Phys, "phys", &fxshaders::kPhysFS, PassBuild::OnFirstNeed,  // the straightforward form
     bindings(U::FieldTex, U::PhysTex, U::PhysVTex, U::FieldTexel, U::Dt, U::Warm, U::Inertia, U::Stage)},
    {Pass::Stab, "stab", &fxshaders::kStabFS, PassBuild::AtInit, bindings(U::InputTexture, U::PrevTex, U::Amin, U::Warm)},
    {Pass::StabTexels, "stab_texels", &fxshaders::kStabFS, PassBuild::AtInit,  // the target at the input's size
     bindings(U::InputTexture, U::PrevTex, U::Amin, U::Warm), "FX_STAB_TEXELS"},
    {Pass::Smooth, "smooth", &fxshaders::kSmoothFS, PassBuild::AtInit, bindings(U::CurTex, U::PrevTex, U::Amin, U::Warm)},
    {Pass::Inertia, "inertia", &fxshaders::kInertiaFS, PassBuild::AtInitWithGenericInertia,
     bindings(U::PhysTex, U::AspYX, U::Stage)},
    {Pass::Hist, "hist", &fxshaders::kHistFS, PassBuild::OnFirstNeed,
     bindings(U::CurTex, U::PrevTex, U::HistTex, U::Texel, U::Thr, U::Decay, U::Warm)},
    {Pass::Copy, "copy", &fxshaders::kCopyFS, PassBuild::OnFirstNeed, bindings(U::Src)},
    {Pass::DebrisState, "debris_state", &fxshaders::kDebrisStateFS, PassBuild::ByDebrisSystem, 0},
    {Pass::DebrisAtlas, "debris_atlas", &fxshaders::kDebrisAtlasFS, PassBuild::ByDebrisSystem, 0},
    {Pass::DebrisRender, "debris_render", &fxshaders::kDebrisRenderFS, PassBuild::ByDebrisSystem, 0},
    {Pass::DebrisTiles, "debris_tiles", &fxshaders::kDebrisTilesFS, PassBuild::ByDebrisSystem, 0},
    // The mask pass drawing the motion step too (two outputs): the fast form's, with motion analysis.
    {Pass::MaskMotion, "mask_motion", &fxshaders::kMaskFS, PassBuild::AtInitWithMotionAnalysis,
     bindings(U::InputTexture, U::PrevTex, U::MaxUV, U::FieldTexel, U::MaskMode, U::LumaKey, U::Sens, U::Decay, U::Warm),
     "FX_MASK_MOTION"},
};

// Same order as PassUniform, up to Count. The compiler does not catch a missing name: the later
// ones would move up one place and the last would be a null pointer.
const char* const kUniformNames[int(PassUniform::Count)] = {
    "inputTexture", "prevTex", "curTex", "histTex", "src", "fieldTex", "physTex", "physVTex", "termsTex", "termsOddTex",
    "rowsTex", "rowsTex1", "rowsOddTex", "rowsOddTex1", "ringTex",
    "maxUV", "fieldTexel", "texel", "dir",
    "maskMode", "lumaKey", "passIndex", "amin", "warm", "thr", "decay", "sens", "dt", "inertia", "stage", "aspYX",
};

}  // namespace

const char* passUniformName(PassUniform name) {
    const int i = int(name);
    // Count itself and values outside the enum give an empty name instead of a read past the
    // array.
    return i >= 0 && i < int(PassUniform::Count) ? kUniformNames[i] : "";
}

const PassInfo (&passTable())[kPassCount] { return kPasses; }

// No range check here: the value must be one of the table's passes.
const PassInfo& passInfo(Pass pass) { return kPasses[int(pass)]; }

std::string passFragment(const PassInfo& info, const char* source) {
    // A std::string cannot be built from a null pointer, hence the empty text for a null source
    // when there is no macro.
    return info.define ? withDefine(source, info.define) : std::string(source ? source : "");
}

bool PassProgram::compile(const char* fragment, Bindings declared) {
    // Forgotten before the build, so that a failed compile cannot leave locations that belonged to
    // the previous program.
    locations_.forget();
    if (!shader_.Compile(fxshaders::kPassVS, fragment ? fragment : "")) return false;
    // Needs the program just built, and looks up only the declared bindings.
    locations_.lookUp(shader_, kUniformNames, declared);
    return true;
}

void PassProgram::release() {
    shader_.FreeGLResources();
    locations_.forget();
}

}  // namespace fx
