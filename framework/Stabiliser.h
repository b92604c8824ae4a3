// The "stab" section: the input stabilised over time at the input's size (capped at the internal
// size when the output is scaled down) and, when motion is requested, the motion history the
// reveal reads (its own targets, sizes, warm-up counters and the history's draw ahead).
#pragma once

#include "framework/FrameMath.h"
#include "framework/PassRunner.h"
#include "framework/RenderTarget.h"

namespace fx {

class Stabiliser {
public:
    // What the section reads from the frame.
    struct FrameInputs {
        GLuint input = 0;          // the host's input texture
        int inputW = 1, inputH = 1;  // its hardware size
        Size internal;             // the frame's internal size
        float scale = 1.0f;        // the render scale
        bool personScope = false;  // "Scope" is "Person"
        float edgeSmooth = 0.0f;   // "Edge_Smooth"
        bool motionRequested = false;  // motion reveal on (the effect has it and the controls ask)
        float motionSens = 0.0f, motionDecay = 0.0f;  // "Motion_Sens", "Motion_Decay"
        float dt = 1.0f / 60.0f;   // the frame interval
    };
    // Runs the section; returns the texture the rest of the frame reads as its input: the
    // stabilised picture, or `in.input` when the section is off or its targets could not be made.
    GLuint run(PassRunner& passes, const FrameInputs& in);

    bool targetsExist() const { return targets_.exists(); }
    bool revealTargetsExist() const { return reveal_.exists(); }
    // Ahead of the frame that switches motion on (the history's program built, the stabiliser's
    // targets made): the history's targets, made and cleared as that frame would make them.
    void makeRevealTargetsAhead();
    // Whether the history pass was drawn (for a frame or ahead of one) since Clean.
    bool historyDrawn() const { return histDrawn_; }
    // Draws the history pass once into `into` with the section's textures (nullptr: none could be
    // made, it only counts as drawn).
    void warmHistory(const PassRunner& passes, const RenderTarget* into);
    // Whether both forms of the stabilisation (texels fetched at the input's size, filtered below
    // it) were drawn since Clean; warmStab draws the one not drawn yet once into `into` with the
    // last frame's textures, so that a "Render_Scale" change does not make the driver generate its
    // code in the frame that needs it (nullptr: it only counts as drawn).
    bool stabFormsDrawn() const { return stabDrawn_ == 3u; }
    void warmStab(const PassRunner& passes, const RenderTarget* into);

    void release();

    bool active() const { return active_; }        // the last frame ran the section
    bool historyRan() const { return histRan_; }   // the last frame drew the history
    const RenderTarget& newest() const { return targets_.t[targets_.index]; }
    const RenderTarget& revealNewest() const { return reveal_.t[reveal_.index]; }

private:
    const RenderTarget& previous() const { return targets_.t[targets_.index ^ 1]; }
    bool makeRevealTargets(int w, int h);

    PingPong targets_, reveal_;
    int w_ = 0, h_ = 0;
    int warmStab_ = 2, warmReveal_ = 2;
    bool active_ = false;
    bool revealActive_ = false;
    bool histRan_ = false;
    bool histDrawn_ = false;
    unsigned stabDrawn_ = 0;  // bit 0: the filtered form drawn, bit 1: the texel form
    GLuint input_ = 0;        // the last frame's input (valid until the host's call returns)
};

}  // namespace fx
