// The "main" and "blit" sections: the output route, the effect's main pass and the scale-up.
#include "framework/FXBase.h"

#include "framework/TextureUnits.h"

bool FXBase::runMainPass(float scale, bool debris) {
    // Route: the debris colour target at the internal size (the debris composite draws the frame),
    // offscreen at the internal size (then blitted up), else straight into the host's buffer.
    const fx::RenderTarget* debrisTarget = debris ? debris_.colourTarget() : nullptr;
    bool offscreen = false;
    if (!debrisTarget && scale < 0.999f) offscreen = ensurePass(Pass::Copy) && acquireSharedTarget(Slot::Offscreen, internal_.w, internal_.h);
    offscreenW_ = offscreen ? internal_.w : 0;
    offscreenH_ = offscreen ? internal_.h : 0;

    const fx::RenderTarget* routed = debrisTarget ? debrisTarget : offscreen ? &offscreen_->target : nullptr;
    drawMain(routed);
    drawnVariants_ |= 1u << GetMainVariant();
    return offscreen;
}

void FXBase::drawMain(const fx::RenderTarget* routed) {
    ffglex::ScopedPass scope;
    scope.plainRaster();
    if (routed) {
        scope.target(routed->fbo(), routed->width(), routed->height());
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    const GLuint mainProgram = GetMainProgram();  // the variant the controls need
    scope.program(mainProgram);
    using U = MainUniform;
    const auto& mainLoc = mainLoc_[GetMainVariant()];
    const auto bind = [&](U sampler, GLuint unit, GLuint texture) {
        scope.texture(unit, texture);
        glUniform1i(mainLoc[sampler], GLint(unit));
    };
    bind(U::InputTexture, fx::unit::kInput, currentInput_);
    glUniform2f(mainLoc[U::MaxUV], maxU_, maxV_);
    glUniform2f(mainLoc[U::FieldTexel], 1.0f / float(fx::kFieldWidth), 1.0f / float(fieldH_));
    if (routed) glUniform2f(mainLoc[U::Resolution], float(routed->width()), float(routed->height()));
    bind(U::MaskField, fx::unit::kMaskField, maskFieldTargets_.newest().texture());
    glUniform1f(mainLoc[U::BeatClock], barsNow_);
    if (motionAnalysis) bind(U::MotionField, fx::unit::kMotionField, motionTargets_.newest().texture());
    bind(U::PhysField, fx::unit::kPhysField, physTargets_.newest().texture());
    if (genericInertia && bigOutput_) bind(U::InertiaField, fx::unit::kInertiaField, inertiaTarget_.texture());
    if (genericInertia) glUniform1f(mainLoc[U::FxInertiaPre], bigOutput_ ? 1.0f : 0.0f);
    if (motionReveal && revealTargets_.newest().exists())
        bind(U::RevealField, fx::unit::kRevealField, revealTargets_.newest().texture());
    scope.activeUnit(fx::unit::kInput);

    if (hasBrand) setBrandUniforms(int(mainProgram));
    setEffectUniforms();
    quad_.Draw();
    afterEffectDraw();
    if (hasBrand) afterMainPass();
}  // the scope gives back the host's frame buffers, viewport, program and units here

void FXBase::blitOffscreen(const GLint hostViewport[4]) {
    ffglex::ScopedPass scope;
    scope.plainRaster().viewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    scope.program(program(Pass::Copy).id());
    scope.texture(fx::unit::kPassFirst, offscreen_->target.texture());
    glUniform1i(program(Pass::Copy).loc(fx::PassUniform::Src), GLint(fx::unit::kPassFirst));
    quad_.Draw();
}
