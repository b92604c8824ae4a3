// The motion field of the "fields" section (effects with motion analysis only): the change of the
// input against the field's previous result, decaying over time (its own ping-pong and warm-up).
#pragma once

#include "framework/PassRunner.h"
#include "framework/RenderTarget.h"

namespace fx {

class MotionField {
public:
    // Both targets at w x h, cleared; false when one could not be made. Warms up again.
    bool ensure(int w, int h);
    void release() { targets_.release(); }

    // One step from `input` (its used part: maxU x maxV); `sens` and `decayControl` are the
    // "Motion_Sens" and "Motion_Decay" controls, `dt` the frame interval the decay is computed for.
    void run(const PassRunner& passes, GLuint input, float maxU, float maxV, float sens, float decayControl,
             float dt);
    // The same step drawn by another pass that samples the input as the motion pass does (the mask
    // pass, FX_MASK_MOTION): its uniforms of the step, then stepped() once it is drawn into target(written()).
    void setStep(PassDraw& d, float sens, float decayControl, float dt) const;
    void stepped();
    int written() const { return targets_.index ^ 1; }

    const RenderTarget& newest() const { return targets_.t[targets_.index]; }
    const RenderTarget& target(int i) const { return targets_.t[i]; }

private:
    PingPong targets_;
    int h_ = 0;
    int warm_ = 0;
};

}  // namespace fx
