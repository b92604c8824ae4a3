// FXBase: the base of every effect of the family. Turns one effect fragment shader into the
// multi-pass pipeline of a frame: analysis fields at 480 texels wide, the effect's main pass at
// the internal resolution, and the output route into the host's frame buffer. The analysis
// sections are subsystems of their own (fx::Stabiliser, fx::MaskField, fx::MotionField,
// fx::BodyPhysics), drawing through the fx::PassRunner FXBase owns; FXBase orders them.
#pragma once

#include "framework/EffectFeatures.h"
#include "framework/BodyPhysics.h"
#include "framework/FrameMath.h"
#include "framework/MaskField.h"
#include "framework/MotionField.h"
#include "framework/PassRunner.h"
#include "framework/Passes.h"
#include "framework/PerfMonitor.h"
#include "framework/RenderTarget.h"
#include "framework/SectionTimer.h"
#include "framework/Sections.h"
#include "framework/Stabiliser.h"
#include "framework/debris/DebrisSystem.h"
#include "host/Plugin.h"

#include <bitset>
#include <string>

class FXBase : public ffglqs::Effect, private fx::PassSources {
public:
    void setSectionListener(fx::SectionListener* listener) { passes_.setListener(listener); }

    FXBase();
    ~FXBase() override;

    uint32_t Init() override;
    uint32_t Render(ProcessOpenGLStruct* pGL) override;
    void Clean() override;

    // Hooks, in this order of declaration; all empty here.
    virtual void setEffectUniforms() {}
    virtual void afterEffectDraw() {}
    virtual void beforeMainPass() {}
    // Work of the frame, with its beats, that the main variant depends on (the branding layer: the
    // rows' lines and the beats since each showed): done just before the main pass, which then
    // chooses its variant again from what it made.
    virtual void prepareMainPass() {}
    virtual void setBrandUniforms(int program) { (void)program; }
    // Whether this frame draws a logo (the branding layer knows; asked after PrepareFrame).
    virtual bool drawsLogo() const { return false; }
    // Whether the main pass binds a logo texture (the variants that draw a logo can be warmed up).
    virtual bool bindsLogo() const { return false; }
    // Whether a logo on its way (its texture made, not shown yet) waits to be drawn ahead with the
    // main variant that will show it; logoDrawnAhead is called once that draw is done.
    virtual bool logoArriving() const { return false; }
    virtual void logoDrawnAhead() {}
    // True during a draw that warms a program up (warmVariant); its picture is thrown away.
    bool warmingUp() const { return warming_; }
    // True during the warm-up draw for a logo on its way: the branding layer binds that logo.
    bool warmingUpLogo() const { return warming_ && warmingLogo_; }
    // True while the main pass draws the sky's rows, after the frame's own variant drew the rest.
    bool drawingSky() const { return drawingSky_; }
    // An effect with FX_SKY blocks: the height (0 at the bottom of the picture, 1 at its top) from
    // which its pixels are the same with those blocks and the generic inertia compiled out, this
    // frame; the main pass draws the rows above with the sky twin of its variant. Above 1: none.
    virtual float skyFrom() const { return 2.0f; }
    // An effect with FX_EXTRAS blocks: whether this frame's controls use any of them (false: the
    // frame draws with the variant that has them compiled out, the same pixels).
    virtual bool extrasInUse() const { return true; }
    // An effect with FX_LETTERS blocks: the same for those.
    virtual bool lettersInUse() const { return true; }
    // An effect with FX_SCRAMBLE blocks (inside its FX_LETTERS ones): whether a letter may scramble
    // on this frame, as of what prepareMainPass made of it (asked again after it).
    virtual bool scrambleInUse() const { return true; }

    // Declares the framework controls behind all others, sets the display names and assembles the
    // effect program text and its variants, all from the effect's declared `features`. Called
    // once, at the end of the effect's constructor.
    void setupEffect(const char* source, const fx::EffectFeatures& features);

    // The framework's controls as data (one row per FxControl, in the host's order; the rows an
    // effect's features leave out are marked absent): what setupEffect declares.
    enum class FxControl {
        MotionMode, Motion, MotionSens, MotionDecay, Studio3D, Debris, Collide, Ground, Material, EdgeSmooth, Inertia,
        Scope, MaskSource, LumaKey, RenderScale, Count
    };
    static std::vector<ffglqs::ControlSpec> frameworkControls(const fx::EffectFeatures& features);
    // A framework control's handle (nullptr for one the effect's features leave out), from setupEffect on.
    const ffglqs::Param* frameworkControl(FxControl c) const { return controls_[int(c)]; }


    // The straightforward form of the frame, for tests and the benchmark only: the main program
    // with every feature, the two body-physics stages as two draws summing their window in place,
    // and the debris composite visiting every piece. Off: the frame draws with the main variant
    // the controls need, makes the window's sums in steps (terms, rows, columns) and writes both
    // stages from the last, and composites debris from tile lists. Same pixels.
    void setStraightforward(bool on) {
        straightforward_ = on;
        debris_.setTileLists(!on);
    }
    bool straightforward() const { return straightforward_; }
    // Tests only: off, nothing is made or drawn ahead (programs are still built ahead), so that a
    // test can show that drawing ahead changes no picture.
    void setDrawAhead(bool on) { drawAhead_ = on; }

    bool ensureFields(int width, int height);
    float renderScale(int viewportWidth, int viewportHeight) const;

    enum class Slot { Offscreen = 0, Debris = 1 };
    bool acquireSharedTarget(Slot slot, int width, int height);
    void releaseSharedTarget(Slot slot);

    // Debris: programs, colour target and piece state for an internal size; false turns debris off
    // for the frame. renderDebris runs the debris passes and draws the frame into the host's buffer.
    bool prepareDebris(int width, int height);
    void renderDebris(const GLint hostViewport[4], float maskMode, float lumaKey);
    const fx::DebrisSystem& debris() const { return debris_; }
    // The one runner every draw of the instance goes through (its sections' pass counts).
    const fx::PassRunner& passRunner() const { return passes_; }
    fx::DebrisSystem& debris() { return debris_; }
    bool lastFrameDebris() const { return debrisRan_; }

    // What a frame left behind, for diagnostics and tests.
    const fx::RenderTarget& maskFieldTarget() const { return mask_.newest(); }
    const fx::RenderTarget& fieldRawTarget() const { return mask_.raw(); }
    const fx::RenderTarget& motionFieldTarget() const { return motion_.newest(); }
    const fx::RenderTarget& physFieldTarget() const { return physics_.field(); }
    const fx::RenderTarget& physVFieldTarget() const { return physics_.velocityField(); }
    const fx::RenderTarget& inertiaFieldTarget() const { return physics_.inertiaField(); }
    const fx::RenderTarget& stabTarget() const { return stab_.newest(); }
    const fx::RenderTarget& revealTarget() const { return stab_.revealNewest(); }
    const fx::SharedTarget* offscreenTarget() const { return offscreen_; }
    float frameDt() const { return interval_.dt(); }
    // The host's bars elapsed this frame (beat clock: bars counted from the first frame plus the
    // bar phase's fraction), and the beats elapsed: those bars × 4 once the host has sent beat
    // information (FFGL carries no time signature), else the effect's time at 120 BPM. In double
    // precision, set before the main pass; shaders get them through fx::shaderBeats (beatsForShader).
    double barsNow() const { return barsNow_; }
    double beatsNow() const { return beatsNow_; }
    float beatsForShader() const { return fx::shaderBeats(beatsNow_); }
    int fieldHeight() const { return fieldH_; }
    fx::Size internalSize() const { return internal_; }
    bool lastFrameOffscreen() const { return offscreenW_ > 0; }
    // The sky twin the last frame's main pass drew the rows above the floor with; -1 for none.
    int lastFrameSky() const { return lastSky_; }
    bool lastFrameStab() const { return stab_.active(); }
    bool lastFrameHistory() const { return stab_.historyRan(); }
    bool stabFormsDrawn() const { return stab_.stabFormsDrawn(); }
    bool scaleUpDrawn() const { return copyDrawn_; }
    bool hasBrandFlag() const { return hasBrand; }
    bool motionAnalysisFlag() const { return motionAnalysis; }
    bool motionRevealFlag() const { return motionReveal; }
    bool genericInertiaFlag() const { return genericInertia; }
    int autoMaterialIndex() const { return autoMaterial; }
    // True while a program that a control may switch on is still to be built ahead (one a frame
    // from the third frame after Init, while its feature is off).
    bool buildingAhead() const { return nextAhead() != Ahead::None; }
    // Bit per main variant drawn since Init, for a frame or ahead of one (warmVariant).
    const std::bitset<ffglqs::kMaxMainVariants>& drawnMainVariants() const { return drawnVariants_; }

protected:
    using Pass = fx::Pass;
    // Fragment text of a pass program (overridable so tests can exercise failed compiles).
    const char* passSource(Pass pass) const override;

    // The main variant with the blocks the controls switch off compiled out.
    int SelectMainVariant() const override;
    // InitGL builds variant 0 (every feature; the straightforward form's) alone: the others are
    // built by the frame that first selects them or by the draw that warms them up ahead of it.
    bool BuildVariantAtInit(int variant) const override { return variant == 0; }

    bool hasBrand = false;
    bool motionAnalysis = false;
    bool motionReveal = false;
    bool genericInertia = false;
    int autoMaterial = 0;

private:
    // The analysis sections, run by their subsystems (Stabiliser, MaskField, MotionField,
    // BodyPhysics) with what each reads from the frame.
    void runStab(const FFGLTextureStruct& input, float edgeSmooth, float scale);
    void runFields(float maskMode, float lumaKey, float edgeSmooth, const GLint hostViewport[4]);
    // Draws the main pass; true when it went to the offscreen target (then blitOffscreen scales it up).
    // With `debris` it goes to the debris colour target instead (then renderDebris composites it).
    bool runMainPass(float scale, bool debris);
    // The variant chosen again once prepareMainPass ran (made current, with its standard uniforms).
    void reselectMainVariant();
    // The main pass's bindings, uniforms and draw with the current main variant; into `routed`
    // (cleared first) when given, else into the bound frame buffer.
    void drawMain(const fx::RenderTarget* routed);
    // One draw of the current variant: its program, bindings and uniforms, then the quad.
    void drawMainProgram(fx::PassScope& pass, const fx::RenderTarget* routed);
    bool debrisWanted() const;
    fx::DebrisSystem::Sources debrisSources() const;
    // What the debris passes get from the frame (the fields, the input, the controls).
    fx::DebrisSystem::FrameInputs debrisInputs(const GLint hostViewport[4], float maskMode, float lumaKey);
    // Builds, makes or draws ahead one thing a control may need soon (see nextAhead).
    void buildAhead(const GLint hostViewport[4], float maskMode, float lumaKey);
    enum class Ahead {
        None, WarmLogo, Hist, Copy, WarmCopy, WarmStab, Debris, RevealTargets, WarmHist, DebrisTargets, WarmDebris,
        WarmVariant
    };
    bool debrisAheadWanted() const;
    Ahead nextAhead() const;
    // A main variant not drawn yet that the frame's controls are nearest to (fewest key bits
    // apart), whose textures the frame has; -1 when none is left.
    int nextWarmVariant() const;
    // Draws a program once into a tiny target with the frame's textures: a driver that compiles
    // at the first draw (for the state it is drawn with) does it now, not in the frame that needs it.
    void warmVariant(int variant);
    // The scale-up's copy drawn once into the tiny target, reading a target of its format.
    void warmScaleUp();
    int logoArrivalVariant() const;
    bool ensureWarmTarget();
    void blitOffscreen(const GLint (&hostViewport)[4]);

    float param(const ffglqs::Param* p, float fallback = 0.0f) const { return p ? p->GetValue() : fallback; }
    void releaseTargets();
    // The diagnostics' calls from Render; each does nothing while its diagnostic is off.
    void perfFrameStart() { perf_.frameStart(); }
    void perfFrameEnd(int width, int height, float scale) { perf_.frameEnd(width, height, scale); }

    // Controls, looked up once after setup.
    struct Controls {
        const ffglqs::Param *motionMode = nullptr, *motion = nullptr, *motionSens = nullptr, *motionDecay = nullptr,
                            *studio3D = nullptr, *debris = nullptr, *collide = nullptr, *ground = nullptr,
                            *material = nullptr, *edgeSmooth = nullptr, *inertia = nullptr, *scope = nullptr,
                            *maskSource = nullptr, *lumaKey = nullptr, *renderScale = nullptr;
    } c_;
    const ffglqs::Param* controls_[int(FxControl::Count)] = {};

    // Main variant by key: the bits below, as SelectMainVariant reads them from the frame; an
    // effect without a block maps the keys that drop it to the variant that keeps it.
    enum VariantKey {
        kReliefOff = 1,
        kRevealOff = 2,
        kNoLogo = 4,
        kExtrasOff = 8,
        kLettersOff = 16,
        kScrambleOff = 32,
        kVariantKeys = 64
    };
    int variantFor_[kVariantKeys] = {};
    // The sky twin of each main variant (-1: none): drawn on the rows from skyFrom() up.
    int skyOf_[ffglqs::kMaxMainVariants];
    bool drawingSky_ = false;
    int lastSky_ = -1;
    mutable int frameKey_ = -1;  // the key SelectMainVariant read last
    std::bitset<ffglqs::kMaxMainVariants> drawnVariants_;  // per main variant: drawn since Init (for real or to warm it)
    bool warming_ = false;
    bool warmingLogo_ = false;
    fx::RenderTarget warmTarget_;
    fx::RenderTarget warmSource_;  // what the scale-up's warm-up draw reads: a target like the one it scales up
    bool copyDrawn_ = false;       // the scale-up drawn (for a frame or ahead) since Init
    bool straightforward_ = false;
    bool drawAhead_ = true;

    // The pass programs, shared by the subsystems that draw them; and the subsystems, each owning
    // its targets and warm-up.
    fx::PassRunner passes_{*this, quad_};
    fx::Stabiliser stab_;
    fx::MaskField mask_;
    fx::MotionField motion_;
    // The mask pass's target with each of the motion field's as the second output (the mask and
    // the motion step in one draw): made with the fields, released with them.
    fx::TargetPair maskMotion_[2];
    fx::BodyPhysics physics_;
    int fieldW_ = 0, fieldH_ = 0;
    fx::FrameInterval interval_;
    fx::BeatClock beat_;
    double barsNow_ = 0.0, beatsNow_ = 0.0;
    fx::SharedTarget* offscreen_ = nullptr;
    int offscreenW_ = 0, offscreenH_ = 0;
    fx::PerfMonitor perf_;
    fx::DebrisSystem debris_;
    bool debrisRan_ = false;
    int debrisTargetsTried_[4] = {-1, -1, -1, -1};  // sizes the debris targets were last made ahead for
    GLint hostViewport_[4] = {0, 0, 0, 0};          // the last frame's
    int framesSinceInit_ = 0;  // counts to 2, then programs are built ahead

    // Per-frame values shared by the sections.
    GLuint currentInput_ = 0;  // what the frame reads as its input: the host's, or its steadied copy
    GLuint hostInput_ = 0;     // the host's input as it came (an effect's mix with its input reads it)
    float maxU_ = 1.0f, maxV_ = 1.0f;
    fx::Size internal_;

    // The main wrapper's rows of the main program's binding table (the input's and "resolution" are
    // the layers' below); the bar clock, the motion field and the host's input as it came are offered to
    // every effect (framework/shaders/common.glsl), which may not read them.
    struct MainRows {
        ffglqs::MainBinding fieldTexel, maskField, beatClock, motionField, physField, inertiaField, revealField,
            hostInput;
    };
    const MainRows main_;
};
