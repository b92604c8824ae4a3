// The framework's pass programs: one table naming each pass, its fragment text and when it is
// built, the uniforms the passes use, and the program of one pass with its locations.
#pragma once

#include "host/GLHelpers.h"

#include <string>

namespace fx {

enum class Pass {
    Mask, Blur, Motion, PhysTerms, PhysRows, PhysSums, Phys, Stab, Smooth, Inertia, Hist, Copy, DebrisState,
    DebrisAtlas, DebrisRender, DebrisTiles
};
constexpr int kPassCount = 16;

// When a pass program is built: at Init (some only with a feature of the effect), or on the first
// frame that needs it (a failure is remembered and not retried). The debris programs are built by
// the debris system on the first frame with debris, under the same rule (framework/debris/).
enum class PassBuild { AtInit, AtInitWithMotionAnalysis, AtInitWithGenericInertia, OnFirstNeed, ByDebrisSystem };

struct PassInfo {
    Pass pass;
    const char* name;          // file-name friendly
    const char* const* text;   // fragment stage (the vertex stage is the shared pass stage)
    PassBuild build;
    const char* define = nullptr;  // a macro defined after the version line, or nullptr
};

// The fragment text a pass program is compiled from: `source` with the pass's macro defined.
std::string passFragment(const PassInfo& info, const char* source);

// In the order Init builds them.
const PassInfo (&passTable())[kPassCount];
const PassInfo& passInfo(Pass pass);

// Every uniform a pass program may have; a program without one gets location -1.
enum class PassUniform {
    InputTexture, PrevTex, CurTex, HistTex, Src, FieldTex, PhysTex, PhysVTex, TermsTex, RowsTex, RowsTex1,
    MaxUV, FieldTexel, Texel, Dir,
    MaskMode, LumaKey, PassIndex, Amin, Warm, Thr, Decay, Sens, Dt, Inertia, Stage, AspYX,
    Count
};

// A pass program with its uniform locations looked up once per link.
class PassProgram {
public:
    bool compile(const char* fragment);
    void release();
    bool ready() const { return shader_.IsReady(); }
    GLuint id() const { return shader_.GetGLID(); }
    GLint loc(PassUniform name) const { return locations_[name]; }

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
