// The "main" and "blit" sections: the output route, the effect's main pass and the scale-up.
#include "framework/FXBase.h"

#include "framework/TextureUnits.h"

#include <cmath>

bool FXBase::runMainPass(float scale, bool debris) {
    // Route: the debris colour target at the internal size (the debris composite draws the frame),
    // offscreen at the internal size (then blitted up), else straight into the host's buffer.
    const fx::RenderTarget* debrisTarget = debris ? debris_.colourTarget() : nullptr;
    bool offscreen = false;
    if (!debrisTarget && scale < 0.999f) offscreen = passes_.ensure(Pass::Copy) && acquireSharedTarget(Slot::Offscreen, internal_.w, internal_.h);
    offscreenW_ = offscreen ? internal_.w : 0;
    offscreenH_ = offscreen ? internal_.h : 0;

    const fx::RenderTarget* routed = debrisTarget ? debrisTarget : offscreen ? &offscreen_->target : nullptr;
    prepareMainPass();
    reselectMainVariant();
    drawMain(routed);
    drawnVariants_.set(size_t(GetMainVariant()));
    return offscreen;
}

// The frame's variant was chosen before Render from the state of the frame before; what
// prepareMainPass made may ask for another (a row that shows a new line scrambles from its first
// frame). A variant that cannot be built gives way to variant 0, which has every feature.
void FXBase::reselectMainVariant() {
    const int wanted = SelectMainVariant();
    if (wanted == GetMainVariant()) return;
    SwapMainVariant(wanted > 0 && EnsureVariant(wanted) ? wanted : 0);
    glUseProgram(GetMainProgram());
    SetStandardUniforms();
}

void FXBase::drawMain(const fx::RenderTarget* routed) {
    GLint box[4] = {0, 0, 0, 0};  // what the draw covers
    if (routed) {
        box[2] = routed->width();
        box[3] = routed->height();
    } else {
        glGetIntegerv(GL_VIEWPORT, box);
    }
    // The rows from skyFrom() up (a row's margin above, for the rounding of the displacement and a
    // footprint's half pixel) are drawn with the variant's sky twin, the rows below with the
    // variant itself: the same pixels, without the floor's work where no floor is. A warm-up draw
    // splits its tiny target in two, so that both programs are warmed.
    const int twin = straightforward_ ? -1 : skyOf_[GetMainVariant()];
    const int sky = twin >= 0 && EnsureVariant(twin) ? twin : -1;  // without it: one draw, the same pixels
    const float from = skyFrom();
    const int split = warming_ ? box[3] / 2
                               : (std::isfinite(from) && from < 1.0f ? int(std::ceil(double(from) * box[3])) + 2 : box[3]);
    const bool splits = sky >= 0 && split > 0 && split < box[3];
    if (!warming_) lastSky_ = splits ? sky : -1;
    const fx::PassTarget into = routed ? fx::PassTarget(*routed).cleared() : fx::PassTarget::host(box);
    passes_.run("main", into, GetMainProgram(), [&](fx::PassScope& pass) {
        if (!splits) {
            drawMainProgram(pass, routed);
            return;
        }
        ffglex::ScopedScissorSlots scissor;
        GLint boxes[ffglex::ScopedScissorSlots::kSlots][4];
        const auto region = [&](GLint y, GLint h) {
            for (auto& b : boxes) b[0] = box[0], b[1] = y, b[2] = box[2], b[3] = h;
            scissor.set(boxes);
        };
        region(box[1], split);
        drawMainProgram(pass, routed);
        region(box[1] + split, box[3] - split);
        const int was = SwapMainVariant(sky);
        drawingSky_ = true;
        pass.state().program(GetMainProgram());
        SetStandardUniforms();  // the frame's variant got them before Render
        drawMainProgram(pass, routed);
        drawingSky_ = false;
        SwapMainVariant(was);
    });
    afterEffectDraw();
}

void FXBase::drawMainProgram(fx::PassScope& pass, const fx::RenderTarget* routed) {
    ffglex::ScopedPass& scope = pass.state();
    const GLuint mainProgram = GetMainProgram();  // the variant the controls need, already current
    const auto bind = [&](ffglqs::MainBinding sampler, GLuint texture) {
        scope.texture(MainUnit(sampler), texture);
        SetMainSampler(sampler);
    };
    bind(inputTexture_, currentInput_);
    bind(main_.hostInput, hostInput_);
    SetMain(maxUV_, maxU_, maxV_);
    SetMain(main_.fieldTexel, 1.0f / float(fx::kFieldWidth), 1.0f / float(fieldH_));
    if (routed) SetMain(resolutionBinding(), float(routed->width()), float(routed->height()));
    bind(main_.maskField, mask_.newest().texture());
    SetMain(main_.beatClock, fx::shaderBeats(barsNow_, fx::kShaderBeatPeriod / 4.0));
    if (motionAnalysis) bind(main_.motionField, motion_.newest().texture());
    bind(main_.physField, physics_.field().texture());
    if (genericInertia) bind(main_.inertiaField, physics_.inertiaField().texture());
    if (motionReveal && stab_.revealNewest().exists()) bind(main_.revealField, stab_.revealNewest().texture());
    scope.activeUnit(MainUnit(inputTexture_));

    if (hasBrand) setBrandUniforms(int(mainProgram));
    setEffectUniforms();
    pass.draw();
}

void FXBase::blitOffscreen(const GLint (&hostViewport)[4]) {
    copyDrawn_ = true;
    passes_.draw(Pass::Copy, fx::PassTarget::host(hostViewport), [&](fx::PassDraw& d) {
        d.texture(fx::PassUniform::Src, fx::unit::kPassFirst, offscreen_->target.texture());
    });
}
