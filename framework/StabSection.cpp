// The "stab" section: input stabilisation and, with a motion request, the motion history.
#include "framework/DrawPass.h"

#include "framework/TextureUnits.h"

#include <algorithm>

using fx::PassUniform;

// Runs up to two passes per frame. Each reads the newest texture of its pair, writes the other and
// then flips; the history pass comes second because it compares the stabilised picture just made
// with the one before.
void FXBase::runStabSection(const FFGLTextureStruct& input, float edgeSmooth, bool motionRequested, float scale) {
    // Cleared before any return, so it speaks for this frame only.
    histRan_ = false;
    const bool personScope = param(c_.scope) >= 0.5f;
    const bool smoothing = edgeSmooth > 0.001f;
    if (!((personScope && smoothing) || motionRequested)) {
        // The textures are kept, so switching on again at the same size costs a warm-up but no new
        // allocation.
        stabActive_ = revealActive_ = false;
        return;
    }
    // Two frames of warm-up: the counter runs 2, 1, 0, so Warm is 0 for two draws and 1 from the
    // third, when both textures hold fresh pictures.
    if (!stabActive_) warmStab_ = warmReveal_ = 2;
    if (motionRequested && !revealActive_) warmReveal_ = 2;
    stabActive_ = true;
    revealActive_ = motionRequested;

    int sw = std::max(1, int(input.HardwareWidth)), sh = std::max(1, int(input.HardwareHeight));
    if (scale < 0.999f) {
        // The internal size is only a cap: a 1920x1080 input with 960x540 internal gives 960x540,
        // while a 640x360 input keeps its size.
        sw = std::min(sw, internal_.w);
        sh = std::min(sh, internal_.h);
    }
    if (sw != stabW_ || sh != stabH_ || !stabTargets_.exists()) {
        stabTargets_.release();
        // The history is drawn at the same size as the stabilised pair, so it has to go too.
        revealTargets_.release();
        stabW_ = sw;
        stabH_ = sh;
        warmStab_ = warmReveal_ = 2;
        // On failure currentInput_ is left as it was, and the incomplete pair makes the next frame
        // try again.
        if (!stabTargets_.t[0].create(sw, sh, GL_RGBA8) || !stabTargets_.t[1].create(sw, sh, GL_RGBA8)) return;
        stabTargets_.t[0].clear();  // new memory may hold an old picture
        stabTargets_.t[1].clear();
    }
    bool runHist = false;
    if (motionRequested) {
        if (ensurePass(Pass::Hist) && motionReveal && !revealTargets_.exists()) {
            warmReveal_ = 2;
            if (!revealTargets_.t[0].create(sw, sh, GL_RGBA8) || !revealTargets_.t[1].create(sw, sh, GL_RGBA8)) {
                revealTargets_.release();
            } else {
                revealTargets_.t[0].clear();  // else a phantom trail shows while the history warms up
                revealTargets_.t[1].clear();
            }
        }
        // Without a ready program or targets the history is skipped, and stabilisation goes on
        // alone.
        runHist = program(Pass::Hist).ready() && revealTargets_.exists();
    }

    const double frameDt = interval_.dt();
    const float amin = fx::smoothingFloor(edgeSmooth, frameDt);
    const float stabWarm = warmStab_ == 0 ? 1.0f : 0.0f;
    const GLuint inputTexture = input.Handle;
    drawPass(Pass::Stab, stabTargets_.write(), [&](fx::PassDraw& d) {
        d.texture(PassUniform::InputTexture, fx::unit::kPassFirst, inputTexture);
        d.texture(PassUniform::PrevTex, fx::unit::kPassSecond, stabTargets_.newest().texture());
        d.set(PassUniform::Amin, amin);
        d.set(PassUniform::Warm, stabWarm);
    });
    stabTargets_.flip();
    if (warmStab_ > 0) --warmStab_;
    // Read after the flip; before it, this would be the previous frame's picture.
    currentInput_ = stabTargets_.newest().texture();

    if (runHist) {
        const float decay = fx::trailDecay(param(c_.motionDecay), frameDt);
        // More sensitivity lowers the threshold: 0 gives 0.14, 0.5 gives 0.085 and 1 gives 0.03.
        const float thr = 0.14f - 0.11f * param(c_.motionSens);
        // warmStab_ has already been counted down for this frame, warmReveal_ not yet. After a
        // fresh start the pairs seen here are (1, 2), (0, 1) and (0, 0), so the third frame is the
        // first to pass 1.
        const float histWarm = (warmReveal_ == 0 && warmStab_ == 0) ? 1.0f : 0.0f;
        drawPass(Pass::Hist, revealTargets_.write(), [&](fx::PassDraw& d) {
            d.texture(PassUniform::CurTex, fx::unit::kPassFirst, stabTargets_.newest().texture());
            d.texture(PassUniform::PrevTex, fx::unit::kPassSecond, stabTargets_.t[stabTargets_.index ^ 1].texture());
            d.texture(PassUniform::HistTex, fx::unit::kPassThird, revealTargets_.newest().texture());
            d.set(PassUniform::Texel, 1.0f / float(sw), 1.0f / float(sh));
            d.set(PassUniform::Thr, thr);
            d.set(PassUniform::Decay, decay);
            d.set(PassUniform::Warm, histWarm);
        });
        revealTargets_.flip();
        if (warmReveal_ > 0) --warmReveal_;
        histRan_ = histDrawn_ = true;
    }
}

// Draws the history pass once into a separate target. Nothing is flipped or counted down, so the
// real history stays as it was.
void FXBase::warmHist() {
    histDrawn_ = true;  // tried once, whatever happens
    if (!ensureWarmTarget()) return;
    drawPass(Pass::Hist, warmTarget_, [&](fx::PassDraw& d) {
        d.texture(PassUniform::CurTex, fx::unit::kPassFirst, stabTargets_.newest().texture());
        d.texture(PassUniform::PrevTex, fx::unit::kPassSecond, stabTargets_.t[stabTargets_.index ^ 1].texture());
        d.texture(PassUniform::HistTex, fx::unit::kPassThird, revealTargets_.newest().texture());
        // Needs a size already set by runStabSection, as a zero here would make the texel
        // infinite.
        d.set(PassUniform::Texel, 1.0f / float(stabW_), 1.0f / float(stabH_));
        d.set(PassUniform::Thr, 0.1f);
        d.set(PassUniform::Decay, 0.9f);
        d.set(PassUniform::Warm, 0.0f);
    });
}
