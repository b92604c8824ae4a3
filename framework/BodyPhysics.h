// Body physics of the "fields" section: the two spring stages (a velocity field and the body's
// displacement field) driven by the mask field, the window's sums in steps, and the inertia field
// (the displacement low-passed) that the main pass reads.
#pragma once

#include "framework/PassRunner.h"
#include "framework/RenderTarget.h"

namespace fx {

class BodyPhysics {
public:
    // Every target at w x h (the inertia field, at half that in each direction, only
    // `withInertiaField`), the stages cleared; false when one could not be made. Warms up again
    // either way.
    bool ensure(int w, int h, bool withInertiaField);
    void release();

    // One step from the newest mask field `maskField`; `dt` the frame interval, `inertia` the
    // control. `straightforward`: the two stages as two draws summing their window in place (same
    // pixels). With `inertia` above 0 (and an inertia field) the inertia field is drawn too, for
    // an output of aspect `aspYX` (height / width).
    void run(PassRunner& passes, GLuint maskField, float dt, float inertia, bool straightforward, float aspYX);

    const RenderTarget& field() const { return phys_.t[phys_.index]; }
    const RenderTarget& velocityField() const { return physV_.t[physV_.index]; }
    const RenderTarget& inertiaField() const { return inertia_; }

private:
    PingPong phys_, physV_;
    // Both stages in one draw: frame buffer k writes physV_.t[k] and phys_.t[k].
    TargetPair pairs_[2];
    // The window sums in steps: terms per half-texel point, one target per parity of the point
    // (even or odd along x, then along y; w + 6 by h + 6 each, written by one draw through
    // termsQuad_), then along x, per parity of the
    // row (w by h + 6, two targets written by one draw: rows_[parity][0, 1], the second
    // one float a texel).
    RenderTarget terms_[4], rows_[2][2];
    TargetQuad termsQuad_;
    TargetPair rowsPairs_[2];
    // The two fields the sums' ring filters, in one target (w by h).
    RenderTarget ring_;
    // The displacement low-passed along x, then along y too (the inertia field): both w / 2 by h / 2.
    RenderTarget inertiaRows_, inertia_;
    int h_ = 0;
    int warm_ = 0;
};

}  // namespace fx
