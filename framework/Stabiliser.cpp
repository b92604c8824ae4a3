// The "stab" section: input stabilisation and, with a motion request, the motion history.
#include "framework/Stabiliser.h"

#include "framework/TextureUnits.h"

#include <algorithm>

namespace fx {

// Made and cleared: new memory may hold an old picture (a phantom trail would show while the
// history warms up). False, with none kept, when one could not be made.
bool Stabiliser::makeRevealTargets(int w, int h) {
    if (!reveal_.t[0].create(w, h, GL_RGBA8) || !reveal_.t[1].create(w, h, GL_RGBA8)) {
        reveal_.release();
        return false;
    }
    reveal_.t[0].clear();
    reveal_.t[1].clear();
    return true;
}

GLuint Stabiliser::run(PassRunner& passes, const FrameInputs& in) {
    histRan_ = false;
    const bool smoothing = in.edgeSmooth > 0.001f;
    if (!((in.personScope && smoothing) || in.motionRequested)) {
        // The targets stay allocated, but clearing active_ makes the next running frame warm up
        // again, as their pictures are stale by then.
        active_ = revealActive_ = false;
        return in.input;
    }
    if (!active_) warmStab_ = warmReveal_ = 2;
    // Motion switched on while smoothing already runs restarts only the history's warm-up. This
    // test must come before revealActive_ takes the new value.
    if (in.motionRequested && !revealActive_) warmReveal_ = 2;
    active_ = true;
    revealActive_ = in.motionRequested;

    int sw = std::max(1, in.inputW), sh = std::max(1, in.inputH);
    if (in.scale < 0.999f) {
        // This only shrinks: a 1920 x 1080 input with a 960 x 540 internal size is stabilised at
        // 960 x 540, while a smaller input keeps its size.
        sw = std::min(sw, in.internal.w);
        sh = std::min(sh, in.internal.h);
    }
    // The history works on the stabilised pictures at this same size, so a change drops both sets
    // and restarts both warm-ups.
    if (sw != w_ || sh != h_ || !targets_.exists()) {
        targets_.release();
        reveal_.release();
        w_ = sw;
        h_ = sh;
        warmStab_ = warmReveal_ = 2;
        if (!targets_.t[0].create(sw, sh, GL_RGBA8) || !targets_.t[1].create(sw, sh, GL_RGBA8)) return in.input;
        targets_.t[0].clear();  // new memory may hold an old picture
        targets_.t[1].clear();
    }
    bool runHist = false;
    if (in.motionRequested) {
        if (passes.ensure(Pass::Hist) && !reveal_.exists()) {
            warmReveal_ = 2;
            // The result can be ignored: runHist checks reveal_ itself, and without a history the
            // frame still gets its stabilised picture.
            makeRevealTargets(sw, sh);
        }
        runHist = passes.ready(Pass::Hist) && reveal_.exists();
    }

    const float amin = smoothingFloor(in.edgeSmooth, in.dt);
    const float stabWarm = warmStab_ == 0 ? 1.0f : 0.0f;
    // At the input's own size every pixel reads its texel of both textures (fetched, not filtered).
    const Pass stab = sw == in.inputW && sh == in.inputH ? Pass::StabTexels : Pass::Stab;
    stabDrawn_ |= stab == Pass::StabTexels ? 2u : 1u;
    input_ = in.input;
    // Reads the newest picture while drawing into the other target; the flip then makes the fresh
    // picture newest() and the last one previous(), the pair the history pass reads.
    passes.draw(stab, targets_.write(), [&](PassDraw& d) {
        d.texture(PassUniform::InputTexture, unit::kPassFirst, in.input);
        d.texture(PassUniform::PrevTex, unit::kPassSecond, newest().texture());
        d.set(PassUniform::Amin, amin);
        d.set(PassUniform::Warm, stabWarm);
    });
    targets_.flip();
    if (warmStab_ > 0) --warmStab_;

    if (runHist) {
        const float decay = trailDecay(in.motionDecay, in.dt);
        // Higher sensitivity lowers the threshold: 0.14 at 0, 0.03 at 1.
        const float thr = 0.14f - 0.11f * in.motionSens;
        // warmStab_ is already counted down for this frame. With both counters reset to 2, the
        // first two frames send 0 and the third sends 1.
        const float histWarm = (warmReveal_ == 0 && warmStab_ == 0) ? 1.0f : 0.0f;
        passes.draw(Pass::Hist, reveal_.write(), [&](PassDraw& d) {
            d.texture(PassUniform::CurTex, unit::kPassFirst, newest().texture());
            d.texture(PassUniform::PrevTex, unit::kPassSecond, previous().texture());
            d.texture(PassUniform::HistTex, unit::kPassThird, revealNewest().texture());
            d.set(PassUniform::Texel, 1.0f / float(sw), 1.0f / float(sh));
            d.set(PassUniform::Thr, thr);
            d.set(PassUniform::Decay, decay);
            d.set(PassUniform::Warm, histWarm);
        });
        reveal_.flip();
        if (warmReveal_ > 0) --warmReveal_;
        histRan_ = histDrawn_ = true;
    }
    return newest().texture();
}

void Stabiliser::makeRevealTargetsAhead() {
    if (!makeRevealTargets(w_, h_)) histDrawn_ = true;  // nothing to warm: the frame that needs them tries again
}

// Neither flips nor counts down, so the section's own pictures and warm-up stay as they were.
void Stabiliser::warmHistory(const PassRunner& passes, const RenderTarget* into) {
    histDrawn_ = true;  // tried once, whatever happens
    if (!into) return;
    passes.draw(Pass::Hist, *into, [&](PassDraw& d) {
        d.texture(PassUniform::CurTex, unit::kPassFirst, newest().texture());
        d.texture(PassUniform::PrevTex, unit::kPassSecond, previous().texture());
        d.texture(PassUniform::HistTex, unit::kPassThird, revealNewest().texture());
        d.set(PassUniform::Texel, 1.0f / float(w_), 1.0f / float(h_));
        d.set(PassUniform::Thr, 0.1f);
        d.set(PassUniform::Decay, 0.9f);
        d.set(PassUniform::Warm, 0.0f);
    });
}

void Stabiliser::warmStab(const PassRunner& passes, const RenderTarget* into) {
    // With stabDrawn_ at 1 this picks the texel form, at 2 the filtered one: whichever run() has
    // not used.
    const Pass stab = (stabDrawn_ & 1u) ? Pass::StabTexels : Pass::Stab;
    stabDrawn_ = 3u;  // tried once, whatever happens
    if (!into || !targets_.exists()) return;
    passes.draw(stab, *into, [&](PassDraw& d) {
        d.texture(PassUniform::InputTexture, unit::kPassFirst, input_);
        d.texture(PassUniform::PrevTex, unit::kPassSecond, newest().texture());
        d.set(PassUniform::Amin, 0.5f);
        d.set(PassUniform::Warm, 1.0f);
    });
}

// The warm-up counters need no reset here: with active_ false, the next running frame sets both to
// 2. Clearing the drawn flags lets the draws ahead happen again.
void Stabiliser::release() {
    targets_.release();
    reveal_.release();
    w_ = h_ = 0;
    active_ = revealActive_ = false;
    histDrawn_ = false;
    stabDrawn_ = 0;
    input_ = 0;
}

}  // namespace fx
