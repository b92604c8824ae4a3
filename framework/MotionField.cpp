// The motion field of the "fields" section (effects with motion analysis only).
#include "framework/DrawPass.h"

#include "framework/TextureUnits.h"

using fx::PassUniform;

void FXBase::runMotionField() {
    if (!motionAnalysis) return;
    const float decay = fx::trailDecay(param(c_.motionDecay), interval_.dt());
    const float motionWarm = warmMotion_ == 0 ? 1.0f : 0.0f;
    const GLuint input = currentInput_;
    drawPass(Pass::Motion, motionTargets_.write(), [&](fx::PassDraw& d) {
        d.texture(PassUniform::InputTexture, fx::unit::kPassFirst, input);
        d.texture(PassUniform::PrevTex, fx::unit::kPassSecond, motionTargets_.newest().texture());
        d.set(PassUniform::MaxUV, maxU_, maxV_);
        d.set(PassUniform::FieldTexel, 1.0f / float(fx::kFieldWidth), 1.0f / float(fieldH_));
        d.set(PassUniform::Sens, param(c_.motionSens));
        d.set(PassUniform::Decay, decay);
        d.set(PassUniform::Warm, motionWarm);
    });
    motionTargets_.flip();
    if (warmMotion_ > 0) --warmMotion_;
}
