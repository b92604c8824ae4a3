/*
 * Turns viewport sizes, control values, host time and bar phase into the numbers a frame runs on.
 * The sizing and decay functions keep no state, whereas the interval and the beat clock compare
 * each call with the one before. Both therefore need their calls in frame order.
 */
#include "framework/FrameMath.h"

#include <algorithm>
#include <cmath>

namespace fx {

float renderScaleFor(float renderScaleOption, int w, int h) {
    const long option = std::isfinite(renderScaleOption) ? std::lround(renderScaleOption) : 0;
    switch (option) {
    case 1: return 1.0f;
    case 2: return 0.75f;
    case 3: return 0.5f;
    default: break;
    }
    const double p = double(w) * double(h);
    if (p > 1.0) {
        const double s = std::sqrt(8294400.0 / p);
        // The square root is taken because both axes shrink: 7680 x 4320 gives 0.5. Results from
        // 0.92 up stay at full size.
        if (s < 0.92) return float(s);
    }
    return 1.0f;
}

Size internalSizeFor(int w, int h, float scale) {
    return Size{std::max(16, int(std::lround(float(w) * scale))), std::max(16, int(std::lround(float(h) * scale)))};
}

int fieldHeightFor(int vw, int vh) {
    const double v = double(kFieldWidth) * double(std::max(1, vh)) / double(std::max(1, vw));
    // The cap is tested before rounding, so an extreme ratio never reaches the int conversion.
    return v >= double(kMaxFieldHeight) ? kMaxFieldHeight : std::max(16, int(std::lround(v)));
}

float smoothingFloor(float edgeSmooth, double frameDt) {
    return float(1.0 - std::pow(0.9 * double(edgeSmooth), 60.0 * frameDt));
}

float trailDecay(float motionDecay, double frameDt) {
    return float(std::pow(double(std::clamp(motionDecay, 0.0f, 0.999f)), 60.0 * frameDt));
}

float FrameInterval::update(double t) {
    if (!std::isfinite(t)) {
        // A host time that is not a number gives no interval and is not remembered.
        dt_ = 1.0f / 60.0f;
        last_ = -1.0;
        return dt_;
    }
    // A repeated or backward time also gets 1/60, but is remembered below as the new starting
    // point.
    if (last_ < 0.0 || last_ >= t)
        dt_ = 1.0f / 60.0f;
    else
        dt_ = float(std::clamp(t - last_, 1.0 / 240.0, 1.0 / 15.0));
    last_ = t;
    return dt_;
}

double BeatClock::update(float phase) {
    const double fraction = std::isfinite(phase) ? double(phase) - std::floor(double(phase)) : lastFraction_;
    // Phase 0.98 then 0.02 counts a bar; 0.50 then 0.45 does not.
    if (fraction < lastFraction_ - 0.5) barCount_ += 1.0;
    lastFraction_ = fraction;
    return barCount_ + fraction;
}

float shaderBeats(double beats, double period) {
    if (!std::isfinite(beats)) return 0.0f;
    if (std::fabs(beats) < period) return float(beats);
    return float(beats - period * std::floor(beats / period));
}

}  // namespace fx
