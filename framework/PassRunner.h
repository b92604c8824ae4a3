// The framework's pass programs and the one way they are drawn: FXBase owns the runner and hands it
// to each analysis subsystem (mask field, motion field, stabiliser, body physics) by reference.
#pragma once

#include "framework/Passes.h"
#include "host/GLHelpers.h"

namespace fx {

// Where a pass program's fragment text comes from (FXBase: overridable, so tests can exercise
// failed compiles).
class PassSources {
public:
    virtual const char* passSource(Pass pass) const = 0;

protected:
    ~PassSources() = default;
};

class PassRunner {
public:
    PassRunner(const PassSources& sources, const ffglex::FFGLScreenQuad& quad) : sources_(sources), quad_(quad) {}
    PassRunner(const PassRunner&) = delete;
    PassRunner& operator=(const PassRunner&) = delete;

    // Builds the programs marked to be built at Init (those of a feature only with it); false
    // when one of them fails.
    bool buildAtInit(bool motionAnalysis, bool genericInertia);
    // Builds a pass program marked "on first need" unless it has failed before; true when ready.
    bool ensure(Pass pass);
    // Not built yet and not failed before: a build ahead may still try it.
    bool pending(Pass pass) const { return !programs_[int(pass)].ready() && !failed_[int(pass)]; }
    bool ready(Pass pass) const { return programs_[int(pass)].ready(); }
    const PassProgram& program(Pass pass) const { return programs_[int(pass)]; }
    // Every program released and every failure forgotten (Clean).
    void release();

    // Binds `target` (a fx::RenderTarget or fx::TargetPair) and the program of `pass`, lets
    // `setUniforms` bind its textures and set its uniforms through a fx::PassDraw, draws the quad
    // and restores what it touched.
    template <class Target, class SetUniforms>
    void draw(Pass pass, const Target& target, SetUniforms&& setUniforms) const {
        const PassProgram& p = program(pass);
        ffglex::ScopedPass scope;
        scope.target(target.fbo(), target.width(), target.height()).program(p.id());
        PassDraw d(scope, p);
        setUniforms(d);
        quad_.Draw();
    }

private:
    const PassSources& sources_;
    const ffglex::FFGLScreenQuad& quad_;
    PassProgram programs_[kPassCount];
    bool failed_[kPassCount] = {};
};

}  // namespace fx
