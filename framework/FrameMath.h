// The arithmetic of a frame: render scale and internal size, field size, frame interval and
// beat clock. Pure functions and small state, so they can be checked without GL.
#pragma once

namespace fx {

constexpr int kFieldWidth = 480;

// "Render_Scale" option index (rounded): 1 Full, 2 75%, 3 50%; 0 "Auto" and anything else pick
// the automatic scale for a viewport of w x h.
float renderScaleFor(float renderScaleOption, int w, int h);

struct Size {
    int w = 0;
    int h = 0;
};

// max(16, round(w * scale)) per axis, the product in single precision, halves away from zero.
Size internalSizeFor(int w, int h, float scale);

// Tallest analysis field: thin viewports (LED strips, 8 x 600) would otherwise ask for fields
// far beyond any texture limit. 1024 leaves every common portrait shape (up to 1 : 2.1) as it is.
constexpr int kMaxFieldHeight = 1024;

// max(16, round(480 * max(1, vh) / max(1, vw))) in double precision, halves away from zero, at most
// kMaxFieldHeight.
int fieldHeightFor(int vw, int vh);

// Per-frame blend floor of the temporal smoothing passes (stab and mask smoothing):
// 1 - (0.9 * edgeSmooth)^(60 * frameDt), in double precision.
float smoothingFloor(float edgeSmooth, double frameDt);

// Per-frame decay of the motion trails (history and motion field):
// clamp(motionDecay, 0, 0.999)^(60 * frameDt), in double precision.
float trailDecay(float motionDecay, double frameDt);

// Frame interval from the host time in seconds: 1/60 without a usable previous time, else the
// step clamped to 1/240 .. 1/15.
class FrameInterval {
public:
    float update(double hostSeconds);
    float dt() const { return dt_; }
    void forget() { last_ = -1.0; }
    // The host's unit was told anew: the previous time as read in the new unit (kept forgotten).
    void reread(double lastSeconds) {
        if (last_ >= 0.0) last_ = lastSeconds;
    }
    double last() const { return last_; }

private:
    double last_ = -1.0;
    float dt_ = 1.0f / 60.0f;
};

// Bars elapsed since the first frame, from the host's bar phase, in double precision: the bars
// counted plus the phase's fraction (a phase outside 0 .. 1 adds only its fraction). A fraction
// more than half a bar below the last one starts a new bar (the phase wrapped, or the host
// resynchronised); a phase that is not a number repeats the last fraction.
class BeatClock {
public:
    double update(float phase);
    double bars() const { return barCount_ + lastFraction_; }

private:
    double barCount_ = 0.0;
    double lastFraction_ = 0.0;
};

// Beats (or bars) as a shader reads them, a float: below `period` the value itself; from there on
// reduced modulo `period` in double precision, so the float keeps its fraction to 2^-7 of a beat
// however long the show (a whole number of beats: each beat's fraction is kept; the floor's rows
// jump once a period). Not a number: 0.
constexpr double kShaderBeatPeriod = 65536.0;  // beats: 6 hours at 180 BPM
float shaderBeats(double beats, double period = kShaderBeatPeriod);

}  // namespace fx
