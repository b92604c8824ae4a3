// FXBase: GL lifetime (the pass runner, the subsystems' targets, shared targets) and the frame as a list of
// sections, each run by the subsystem that owns it with the frame's values.
#include "framework/FXBase.h"

#include "framework/TextureUnits.h"

#include <algorithm>
#include <limits>
#include <iterator>

using fx::Section;

FXBase::FXBase()
    : main_{DeclareMain("fieldTexel", ffglqs::BindingKind::Vec2),
            DeclareMain("maskField", ffglqs::BindingKind::Sampler, int(fx::unit::kMaskField)),
            DeclareMain("beatClock", ffglqs::BindingKind::Float, -1, true),
            DeclareMain("motionField", ffglqs::BindingKind::Sampler, int(fx::unit::kMotionField), true),
            DeclareMain("physField", ffglqs::BindingKind::Sampler, int(fx::unit::kPhysField)),
            DeclareMain("inertiaField", ffglqs::BindingKind::Sampler, int(fx::unit::kInertiaField)),
            DeclareMain("revealField", ffglqs::BindingKind::Sampler, int(fx::unit::kRevealField)),
            DeclareMain("hostInput", ffglqs::BindingKind::Sampler, int(fx::unit::kHostInput), true)} {
    SetMinInputs(1);
    SetMaxInputs(1);
    std::fill(std::begin(skyOf_), std::end(skyOf_), -1);
}

FXBase::~FXBase() = default;

// ---- pass programs -------------------------------------------------------------------------

const char* FXBase::passSource(Pass pass) const { return *fx::passInfo(pass).text; }

uint32_t FXBase::Init() { return passes_.buildAtInit(motionAnalysis, genericInertia) ? FF_SUCCESS : FF_FAIL; }

// The conditions are the main wrapper's own, on the same values the uniforms get.
int FXBase::SelectMainVariant() const {
    if (straightforward_) return 0;
    const bool relief = param(c_.studio3D) > 0.001f;
    const bool reveal = param(c_.motionMode) > 0.5f && param(c_.motion) > 0.001f;
    frameKey_ = (relief ? 0 : kReliefOff) | (reveal ? 0 : kRevealOff) |
                (drawsLogo() ? 0 : kNoLogo) | (extrasInUse() ? 0 : kExtrasOff) |
                (lettersInUse() ? 0 : kLettersOff) | (lettersInUse() && scrambleInUse() ? 0 : kScrambleOff);
    return variantFor_[frameKey_];
}

// ---- targets ----------------------------------------------------------------------------------

void FXBase::releaseTargets() {
    for (auto& t : maskMotion_) t.release();
    mask_.release();
    motion_.release();
    physics_.release();
    stab_.release();  // and what it remembers of its frames
}

// Every GL object of the instance is released here.
void FXBase::Clean() {
    passes_.release();  // and the failures it remembers
    releaseTargets();
    releaseSharedTarget(Slot::Offscreen);
    debris_.release();  // programs, state textures and the debris colour target
    perf_.clean();
    passes_.releaseTiming();
    fieldW_ = fieldH_ = 0;
    offscreenW_ = offscreenH_ = 0;
    framesSinceInit_ = 0;
    warmTarget_.release();
    warmSource_.release();
    copyDrawn_ = false;
    drawnVariants_.reset();
    frameKey_ = -1;
    for (int& v : debrisTargetsTried_) v = -1;
}

bool FXBase::acquireSharedTarget(Slot slot, int width, int height) {
    return fx::SharedTargetRegistry::instance().acquire(slot == Slot::Offscreen ? offscreen_ : debris_.colourSlot(),
                                                         width, height);
}

void FXBase::releaseSharedTarget(Slot slot) {
    fx::SharedTargetRegistry::instance().release(slot == Slot::Offscreen ? offscreen_ : debris_.colourSlot());
}

bool FXBase::ensureFields(int w, int h) {
    if (w == fieldW_ && h == fieldH_ && mask_.exists()) return true;
    fieldW_ = fieldH_ = 0;  // kept only when every target exists
    for (auto& t : maskMotion_) t.release();  // drew into the targets made again here
    bool ok = mask_.ensure(w, h);
    if (ok && motionAnalysis) {
        ok = motion_.ensure(w, h);
        for (int i = 0; ok && i < 2; ++i) ok = maskMotion_[i].create(mask_.raw(), motion_.target(i));
    }
    ok = ok && physics_.ensure(w, h, genericInertia);
    interval_.forget();
    if (!ok) return false;
    fieldW_ = w;
    fieldH_ = h;
    return true;
}

float FXBase::renderScale(int w, int h) const { return fx::renderScaleFor(param(c_.renderScale), w, h); }

// ---- the frame --------------------------------------------------------------------------------

uint32_t FXBase::Render(ProcessOpenGLStruct* pGL) {
    if (!pGL || pGL->numInputTextures < 1 || !pGL->inputTextures || !pGL->inputTextures[0]) return FF_FAIL;
    const FFGLTextureStruct& input = *pGL->inputTextures[0];
    maxU_ = input.HardwareWidth ? float(input.Width) / float(input.HardwareWidth) : 1.0f;
    maxV_ = input.HardwareHeight ? float(input.Height) / float(input.HardwareHeight) : 1.0f;
    currentInput_ = hostInput_ = input.Handle;

    const int fieldH = fx::fieldHeightFor(int(currentViewport_.width), int(currentViewport_.height));
    if (!ensureFields(fx::kFieldWidth, fieldH)) return FF_FAIL;

    float maskMode = param(c_.maskSource);
    if (param(c_.scope) < 0.5f) maskMode = 2.0f;
    const float lumaKey = param(c_.lumaKey);

    GLint hostViewport[4];
    glGetIntegerv(GL_VIEWPORT, hostViewport);
    perfFrameStart();
    const float scale = renderScale(hostViewport[2], hostViewport[3]);
    internal_ = fx::internalSizeFor(hostViewport[2], hostViewport[3], scale);
    const float edgeSmooth = param(c_.edgeSmooth);

    passes_.section(Section::Stab);
    runStab(input, edgeSmooth, scale);

    passes_.section(Section::Fields);
    runFields(maskMode, lumaKey, edgeSmooth, hostViewport);
    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    beforeMainPass();

    passes_.section(Section::Main);  // OutputRoute.cpp
    barsNow_ = beat_.update(barPhase_);
    beatsNow_ = HasBeatInfo() ? barsNow_ * 4.0 : double(GetTimeSource().time() * 2.0f);
    debrisRan_ = debrisWanted() && prepareDebris(internal_.w, internal_.h);
    const bool offscreen = runMainPass(scale, debrisRan_);

    passes_.section(Section::Blit);  // OutputRoute.cpp
    if (offscreen) blitOffscreen(hostViewport);

    // "debris": the pieces and the final picture (framework/debris/).
    passes_.section(Section::Debris);
    if (debrisRan_) renderDebris(hostViewport, maskMode, lumaKey);
    passes_.frameEnd();
    for (int k = 0; k < 4; ++k) hostViewport_[k] = hostViewport[k];
    if (framesSinceInit_ < 2) ++framesSinceInit_;
    else buildAhead(hostViewport, maskMode, lumaKey);
    perfFrameEnd(hostViewport[2], hostViewport[3], scale);  // the frame's CPU time covers the build ahead
    return FF_SUCCESS;
}

// Stabiliser.cpp: the stabilised input, which the rest of the frame reads in place of the host's.
void FXBase::runStab(const FFGLTextureStruct& input, float edgeSmooth, float scale) {
    fx::Stabiliser::FrameInputs in;
    in.input = input.Handle;
    in.inputW = int(input.HardwareWidth);
    in.inputH = int(input.HardwareHeight);
    in.internal = internal_;
    in.scale = scale;
    in.personScope = param(c_.scope) >= 0.5f;
    in.edgeSmooth = edgeSmooth;
    in.motionRequested = motionReveal && param(c_.motionMode) > 0.5f && param(c_.motion) > 0.001f;
    in.motionSens = param(c_.motionSens);
    in.motionDecay = param(c_.motionDecay);
    in.dt = interval_.dt();
    currentInput_ = stab_.run(passes_, in);
}

// MaskField.cpp, MotionField.cpp, BodyPhysics.cpp: the fields read the frame interval of the frame
// before; the physics steps by this frame's.
void FXBase::runFields(float maskMode, float lumaKey, float edgeSmooth, const GLint hostViewport[4]) {
    const float dt = interval_.dt(), sens = param(c_.motionSens), decay = param(c_.motionDecay);
    if (motionAnalysis && !straightforward_ && passes_.ready(Pass::MaskMotion) && maskMotion_[0].exists()) {
        // Both sample the input at the same four points of each field texel: one draw, two outputs.
        passes_.draw(Pass::MaskMotion, maskMotion_[motion_.written()], [&](fx::PassDraw& d) {
            mask_.setMask(d, currentInput_, maxU_, maxV_, maskMode, lumaKey);
            motion_.setStep(d, sens, decay, dt);
        });
        motion_.stepped();
        mask_.blurAndSmooth(passes_, edgeSmooth, dt);
    } else {
        mask_.run(passes_, currentInput_, maxU_, maxV_, maskMode, lumaKey, edgeSmooth, dt);
        if (motionAnalysis) motion_.run(passes_, currentInput_, maxU_, maxV_, sens, decay, dt);
    }
    const ffglqs::HostClock& host = GetTimeSource().host();  // seconds, whatever unit the host sends
    if (host.unitChanged()) interval_.reread(host.previousSeconds());
    interval_.update(host.valid() ? host.seconds() : std::numeric_limits<double>::quiet_NaN());
    const float aspYX = float(hostViewport[3]) / float(std::max(1, int(hostViewport[2])));
    physics_.run(passes_, mask_.newest().texture(), interval_.dt(), param(c_.inertia), straightforward_, aspYX);
}

// A control may switch on a feature whose programs are built on first need (motion reveal's
// history, the scaled route's copy, debris): from the third frame after Init, one such program a
// frame is built ahead, while its feature is off, so that the frame switching it on finds it ready.
// Right after the copy, the scale-up (warmScaleUp) and the stabilisation's form the frames do not
// draw (filtered or texel; warmStab) are drawn once each into a tiny target.
// Then the motion history's targets are made (cleared, as the frame switching motion on would make
// them), and the programs are drawn once each, a frame apart, into a tiny target with the frame's
// textures (warmHist, warmVariant): the history pass, then the debris programs (their targets made
// first, as the first frame with debris would make them; DebrisSystem::warmStep), then the main
// variants nearest to the frame's controls first.
FXBase::Ahead FXBase::nextAhead() const {
    const auto pending = [&](Pass pass) { return passes_.pending(pass); };
    if (!straightforward_ && drawAhead_ && logoArrivalVariant() >= 0) return Ahead::WarmLogo;
    if (motionReveal && pending(Pass::Hist)) return Ahead::Hist;
    if (c_.renderScale && pending(Pass::Copy)) return Ahead::Copy;
    // What else a "Render_Scale" change needs: the scale-up and the stabilisation's other form drawn.
    const bool drawing = !straightforward_ && drawAhead_;
    if (drawing && passes_.ready(Pass::Copy) && !copyDrawn_) return Ahead::WarmCopy;
    if (drawing && stab_.active() && !stab_.stabFormsDrawn()) return Ahead::WarmStab;
    if (c_.material && c_.debris && !debrisRan_ && !debris_.compileFailed() && !debris_.programsReady())
        return Ahead::Debris;
    if (straightforward_ || !drawAhead_) return Ahead::None;
    const bool histReady = motionReveal && passes_.ready(Pass::Hist) && stab_.targetsExist();
    if (histReady && !stab_.revealTargetsExist()) return Ahead::RevealTargets;
    if (histReady && !stab_.historyDrawn()) return Ahead::WarmHist;
    if (debrisAheadWanted()) {
        const int* v = hostViewport_;
        const int tried[4] = {internal_.w, internal_.h, v[2], v[3]};
        if (!debris_.targetsReady(internal_.w, internal_.h, v[2], v[3]) &&
            !std::equal(tried, tried + 4, debrisTargetsTried_))
            return Ahead::DebrisTargets;
        if (debris_.warmPending(fx::presetIndexForOption(fx::materialOption(param(c_.material)), autoMaterial)))
            return Ahead::WarmDebris;
    }
    if (nextWarmVariant() >= 0) return Ahead::WarmVariant;
    return Ahead::None;
}

bool FXBase::debrisAheadWanted() const {
    return c_.material && c_.debris && debris_.programsReady() && !debris_.compileFailed() && internal_.w > 0;
}

void FXBase::buildAhead(const GLint hostViewport[4], float maskMode, float lumaKey) {
    switch (nextAhead()) {
    case Ahead::Hist: passes_.ensure(Pass::Hist); break;
    case Ahead::Copy: passes_.ensure(Pass::Copy); break;
    case Ahead::Debris: debris_.buildAhead(debrisSources()); break;
    case Ahead::RevealTargets: stab_.makeRevealTargetsAhead(); break;
    case Ahead::WarmHist: stab_.warmHistory(passes_, ensureWarmTarget() ? &warmTarget_ : nullptr); break;
    case Ahead::WarmCopy: warmScaleUp(); break;
    case Ahead::WarmStab: stab_.warmStab(passes_, ensureWarmTarget() ? &warmTarget_ : nullptr); break;
    case Ahead::DebrisTargets: {
        const int tried[4] = {internal_.w, internal_.h, hostViewport[2], hostViewport[3]};
        std::copy(tried, tried + 4, debrisTargetsTried_);
        debris_.makeTargetsAhead(internal_.w, internal_.h, hostViewport[2], hostViewport[3]);
        break;
    }
    case Ahead::WarmDebris: debris_.warmStep(debrisInputs(hostViewport, maskMode, lumaKey), passes_); break;
    case Ahead::WarmVariant: warmVariant(nextWarmVariant()); break;
    case Ahead::WarmLogo:
        warmingLogo_ = true;
        warmVariant(logoArrivalVariant());
        warmingLogo_ = false;
        logoDrawnAhead();
        break;
    case Ahead::None: break;
    }
}

// The variant the frames draw with once the logo on its way is shown (drawn with that logo once,
// on the frame that made its texture, a few frames before it shows).
int FXBase::logoArrivalVariant() const {
    if (!hasBrand || frameKey_ < 0 || !logoArriving()) return -1;
    return variantFor_[frameKey_ & ~kNoLogo];
}

int FXBase::nextWarmVariant() const {
    if (frameKey_ < 0 || frameKey_ >= kVariantKeys) return -1;
    const int current = variantFor_[frameKey_];
    const auto warmable = [&](int key) {
        // The textures the variant samples must be the frame's: a draw with one missing would warm
        // the driver up for a state that no frame draws with.
        if (!(key & kRevealOff) && motionReveal && !stab_.revealTargetsExist()) return false;
        if (hasBrand && !(key & kNoLogo) && !bindsLogo()) return false;
        return true;
    };
    // The letters' variant that scrambles first: a line change draws with it on its first frame.
    const int scrambles = variantFor_[frameKey_ & ~kScrambleOff];
    if (!(frameKey_ & kLettersOff) && scrambles != current && !drawnVariants_[size_t(scrambles)] &&
        warmable(frameKey_ & ~kScrambleOff))
        return scrambles;
    for (int distance = 1; distance <= 6; ++distance) {
        for (int key = 0; key < kVariantKeys; ++key) {
            int bits = 0;
            for (int d = key ^ frameKey_; d; d &= d - 1) ++bits;
            const int v = variantFor_[key];
            if (bits != distance || v == current || drawnVariants_[size_t(v)] || !warmable(key)) continue;
            return v;
        }
    }
    return -1;
}

bool FXBase::ensureWarmTarget() {
    return warmTarget_.exists() || warmTarget_.create(4, 4, GL_RGBA8);
}

void FXBase::warmScaleUp() {
    copyDrawn_ = true;  // tried once, whatever happens
    if (!ensureWarmTarget()) return;
    if (!warmSource_.exists()) {
        if (!warmSource_.create(4, 4, GL_RGBA8)) return;
        warmSource_.clear();
    }
    passes_.draw(Pass::Copy, warmTarget_, [&](fx::PassDraw& d) {
        d.texture(fx::PassUniform::Src, fx::unit::kPassFirst, warmSource_.texture());
    });
}

void FXBase::warmVariant(int variant) {
    if (variant < 0) return;
    drawnVariants_.set(size_t(variant));  // tried once, whatever happens
    if (!EnsureVariant(variant) || !ensureWarmTarget()) return;
    const int was = SwapMainVariant(variant);
    warming_ = true;
    drawMain(&warmTarget_);
    warming_ = false;
    SwapMainVariant(was);
}

// ---- debris -------------------------------------------------------------------------------------

bool FXBase::debrisWanted() const {
    return fx::materialOption(param(c_.material)) != 0 && param(c_.debris) > 0.001f;
}

fx::DebrisSystem::Sources FXBase::debrisSources() const {
    return {passSource(Pass::DebrisState), passSource(Pass::DebrisAtlas), passSource(Pass::DebrisRender),
            passSource(Pass::DebrisTiles)};
}

bool FXBase::prepareDebris(int width, int height) { return debris_.prepare(width, height, debrisSources()); }

void FXBase::renderDebris(const GLint hostViewport[4], float maskMode, float lumaKey) {
    debris_.render(debrisInputs(hostViewport, maskMode, lumaKey), passes_);
}

fx::DebrisSystem::FrameInputs FXBase::debrisInputs(const GLint hostViewport[4], float maskMode, float lumaKey) {
    fx::DebrisSystem::FrameInputs in;
    in.maskField = mask_.newest().texture();
    in.motionField = motionAnalysis ? motion_.newest().texture() : 0;
    in.physField = physics_.field().texture();
    in.input = currentInput_;  // what the main pass keyed the performer from
    in.maxUV[0] = maxU_;
    in.maxUV[1] = maxV_;
    in.maskMode = maskMode;
    in.lumaKey = lumaKey;
    in.dt = interval_.dt();
    in.amount = param(c_.debris);
    in.inertia = param(c_.inertia, 1.0f);
    in.collide = param(c_.collide, 1.0f);
    in.ground = param(c_.ground, 1.0f);
    in.preset = fx::presetIndexForOption(fx::materialOption(param(c_.material)), autoMaterial);
    for (int k = 0; k < 4; ++k) in.hostViewport[k] = hostViewport[k];
    return in;
}
