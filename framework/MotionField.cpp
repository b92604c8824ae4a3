// The motion field of the "fields" section (effects with motion analysis only).
#include "framework/MotionField.h"

#include "framework/FrameMath.h"
#include "framework/TextureUnits.h"

namespace fx {

bool MotionField::ensure(int w, int h) {
    bool ok = true;
    for (auto& t : targets_.t) {
        ok = ok && t.create(w, h, GL_RGBA16F);
        // Cleared because the first step already binds one of them as the previous field.
        if (ok) t.clear();
    }
    warm_ = 2;
    h_ = h;
    return ok;
}

void MotionField::run(const PassRunner& passes, GLuint input, float maxU, float maxV, float sens, float decayControl,
                      float dt) {
    passes.draw(Pass::Motion, targets_.write(), [&](PassDraw& d) {
        d.texture(PassUniform::InputTexture, unit::kPassFirst, input);
        d.set(PassUniform::MaxUV, maxU, maxV);
        d.set(PassUniform::FieldTexel, 1.0f / float(kFieldWidth), 1.0f / float(h_));
        setStep(d, sens, decayControl, dt);
    });
    stepped();
}

void MotionField::setStep(PassDraw& d, float sens, float decayControl, float dt) const {
    d.texture(PassUniform::PrevTex, unit::kPassSecond, newest().texture());
    d.set(PassUniform::Sens, sens);
    // A control of 0.92 over a 1/30 s frame gives 0.92 squared, about 0.846, so the fade follows
    // time and not the frame count.
    d.set(PassUniform::Decay, trailDecay(decayControl, dt));
    d.set(PassUniform::Warm, warm_ == 0 ? 1.0f : 0.0f);
}

// Call once per drawn step, after setStep() has bound the previous field: the flip makes the
// target just written newest(), and the countdown turns Warm to 1 from the third step.
void MotionField::stepped() {
    targets_.flip();
    if (warm_ > 0) --warm_;
}

}  // namespace fx
