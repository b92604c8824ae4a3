// FXBase::drawPass, shared by the files that run the analysis passes.
#pragma once

#include "framework/FXBase.h"

template <class Target, class SetUniforms>
void FXBase::drawPass(Pass pass, const Target& target, SetUniforms&& setUniforms) {
    const fx::PassProgram& p = program(pass);
    ffglex::ScopedPass scope;
    scope.target(target.fbo(), target.width(), target.height()).program(p.id());
    fx::PassDraw draw(scope, p);
    setUniforms(draw);
    quad_.Draw();
}
