// The framework's pass programs: one table naming each pass, its fragment text and when it is
// built, the uniforms the passes use, and the program of one pass with its locations.
#pragma once

#include "host/GLHelpers.h"

#include <cstdint>
#include <string>

namespace fx {

enum class Pass {
    Mask, Blur, Motion, PhysTerms, PhysRing, PhysRows, PhysSums, Phys, Stab, StabTexels, Smooth, Inertia, Hist, Copy, DebrisState,
    DebrisAtlas, DebrisRender, DebrisTiles, MaskMotion
};
constexpr int kPassCount = 19;

// When a pass program is built: at Init (some only with a feature of the effect), or on the first
// frame that needs it (a failure is remembered and not retried). The debris programs are built by
// the debris system on the first frame with debris, under the same rule (framework/debris/).
enum class PassBuild { AtInit, AtInitWithMotionAnalysis, AtInitWithGenericInertia, OnFirstNeed, ByDebrisSystem };

// Every uniform a pass program may bind: its name is passUniformName.
enum class PassUniform {
    InputTexture, PrevTex, CurTex, HistTex, Src, FieldTex, PhysTex, PhysVTex, TermsTex, TermsOddTex, RowsTex, RowsTex1,
    RowsOddTex, RowsOddTex1, RingTex,
    MaxUV, FieldTexel, Texel, Dir,
    MaskMode, LumaKey, PassIndex, Amin, Warm, Thr, Decay, Sens, Dt, Inertia, Stage, AspYX,
    Count
};
const char* passUniformName(PassUniform name);

// The uniforms a pass binds, one bit per PassUniform.
using Bindings = uint32_t;
constexpr Bindings binding(PassUniform u) { return Bindings(1) << int(u); }
template <class... U>
constexpr Bindings bindings(U... u) {
    return (Bindings(0) | ... | binding(u));
}
static_assert(int(PassUniform::Count) <= 32, "one bit per uniform");

struct PassInfo {
    Pass pass;
    const char* name;          // file-name friendly
    const char* const* text;   // fragment stage (the vertex stage is the shared pass stage)
    PassBuild build;
    // What the pass binds: every one of them is an active uniform of its program (the tests build
    // every program and check), and the pass binds nothing else. The debris system's programs
    // declare theirs in framework/debris/.
    Bindings bindings;
    const char* define = nullptr;  // a macro defined after the version line, or nullptr
};

// The fragment text a pass program is compiled from: `source` with the pass's macro defined.
std::string passFragment(const PassInfo& info, const char* source);

// In the order Init builds them.
const PassInfo (&passTable())[kPassCount];
const PassInfo& passInfo(Pass pass);

// A pass program with the locations of its declared bindings, looked up once per link.
class PassProgram {
public:
    bool compile(const char* fragment, Bindings declared);
    void release();
    bool ready() const { return shader_.IsReady(); }
    GLuint id() const { return shader_.GetGLID(); }
    // The location of a declared binding; -1, and counted in undeclaredUses, for any other.
    GLint loc(PassUniform name) const { return locations_[name]; }
    // The declared bindings the linked program has no active uniform for (0 when all resolve).
    Bindings unresolved() const { return Bindings(locations_.unresolved()); }
    // Process-wide: how often a program was asked for a binding it does not declare.
    static uint32_t undeclaredUses() { return ffglex::UndeclaredUniformUses(); }

private:
    ffglex::FFGLShader shader_;
    ffglex::UniformLocations<PassUniform, int(PassUniform::Count)> locations_;
};

// What a pass's uniform setter is handed: its program and the scope that restores its bindings.
class PassDraw {
public:
    PassDraw(ffglex::ScopedPass& scope, const PassProgram& program) : scope_(scope), program_(program) {}
    void texture(PassUniform sampler, GLuint unit, GLuint texture) {
        scope_.texture(unit, texture);
        glUniform1i(program_.loc(sampler), GLint(unit));
    }
    void set(PassUniform name, float v) { glUniform1f(program_.loc(name), v); }
    void set(PassUniform name, float x, float y) { glUniform2f(program_.loc(name), x, y); }

private:
    ffglex::ScopedPass& scope_;
    const PassProgram& program_;
};

}  // namespace fx
