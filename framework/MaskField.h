// The mask field of the "fields" section: the performer's coverage at the field size, blurred in
// two passes and smoothed over time (its own targets, warm-up and ping-pong).
#pragma once

#include "framework/PassRunner.h"
#include "framework/RenderTarget.h"

namespace fx {

class MaskField {
public:
    // The targets at w x h (kept while they exist at that size is the caller's test); false when
    // one could not be made. The smoothing warms up again either way.
    bool ensure(int w, int h);
    bool exists() const { return raw_.exists() && blur_.exists(); }
    void release();

    // Mask pass from `input` (its used part: maxU x maxV), the two blurs and the smoothing.
    // `maskMode`: 0 alpha, 1 luma key, 2 full frame; `edgeSmooth`: the control; `dt`: the frame
    // interval the smoothing floor is computed for.
    void run(const PassRunner& passes, GLuint input, float maxU, float maxV, float maskMode, float lumaKey,
             float edgeSmooth, float dt);
    // The mask pass's uniforms, for a pass that draws it with another (the motion step).
    void setMask(PassDraw& d, GLuint input, float maxU, float maxV, float maskMode, float lumaKey) const;
    // What follows the mask pass, once raw() holds its result: the two blurs and the smoothing.
    void blurAndSmooth(const PassRunner& passes, float edgeSmooth, float dt);

    // The smoothed field (what the frame reads) and the unsmoothed, blurred one.
    const RenderTarget& newest() const { return smoothed_.t[smoothed_.index]; }
    const RenderTarget& raw() const { return raw_; }

private:
    RenderTarget raw_, blur_;
    PingPong smoothed_;
    int h_ = 0;
    int warm_ = 2;
};

}  // namespace fx
