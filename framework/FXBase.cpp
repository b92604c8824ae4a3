#include "framework/FXBase.h"

#include "framework/ShaderAssembly.h"
#include "framework/shaders/Shaders.h"
#include "host/GLHelpers.h"

#include <algorithm>
#include <cmath>
#include <optional>

using fx::RenderTarget;

namespace {

// Texture units of the main pass.
constexpr GLuint kUnitInput = 0, kUnitMask = 1, kUnitMotion = 3, kUnitPhys = 5, kUnitReveal = 6, kUnitInertia = 15;

std::string displayNameOf(const std::string& name) {
    std::string s = name;
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
}

void unbindUnit(GLuint unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

const char* const FXBase::kSectionNames[FXBase::kSectionCount] = {"stab", "fields", "hist", "pre",
                                                                   "state", "main", "blit", "debris"};

// ---- pass programs -------------------------------------------------------------------------

bool FXBase::PassProgram::compile(const char* fragment) {
    locations_.clear();
    return shader_.Compile(fxshaders::kPassVS, fragment ? fragment : "");
}

void FXBase::PassProgram::release() {
    shader_.FreeGLResources();
    locations_.clear();
}

GLint FXBase::PassProgram::loc(const char* name) {
    // Names are string literals, so their addresses identify them.
    for (const auto& l : locations_)
        if (l.first == name) return l.second;
    GLint l = shader_.FindUniform(name);
    locations_.emplace_back(name, l);
    return l;
}

const char* FXBase::passSource(Pass pass) const {
    switch (pass) {
    case Pass::Mask: return fxshaders::kMaskFS;
    case Pass::Blur: return fxshaders::kBlurFS;
    case Pass::Motion: return fxshaders::kMotionFS;
    case Pass::Phys: return fxshaders::kPhysFS;
    case Pass::Stab: return fxshaders::kStabFS;
    case Pass::Smooth: return fxshaders::kSmoothFS;
    case Pass::Inertia: return fxshaders::kInertiaFS;
    case Pass::Hist: return fxshaders::kHistFS;
    case Pass::Copy: return fxshaders::kCopyFS;
    }
    return "";
}

// ---- construction and setup ------------------------------------------------------------------

FXBase::FXBase() {
    SetMinInputs(1);
    SetMaxInputs(1);
}

FXBase::~FXBase() = default;

void FXBase::setupEffect(const char* source, bool make3D, int autoMaterialIndex, int maskDefault) {
    using ffglqs::ParamOption;
    using ffglqs::ParamRange;
    const std::string text = source ? source : "";

    if (!GetParam("Motion_Sens")) {
        motionReveal = true;
        motionAnalysis = true;
        AddParam(ParamOption::Create("Motion_Mode", {"No Motion", "Motion"}, 0));
        AddParam(ParamRange::Create("Motion", 1.0f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Motion_Decay", 0.92f, {0.0f, 0.99f}));
    }
    genericInertia = text.find("bodyVel") == std::string::npos && text.find("inertia") == std::string::npos;
    if (make3D) AddParam(ParamRange::Create("Studio_3D", 0.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Debris", 0.35f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Collide", 1.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Ground", 1.0f, {0.0f, 1.0f}));
    AddParam(ParamOption::Create("Material",
                                 {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire",
                                  "Light", "Sparks", "Sand Dust", "Digital"},
                                 0));
    AddParam(ParamRange::Create("Edge_Smooth", 0.8f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Inertia", 1.0f, {0.0f, 2.0f}));
    AddParam(ParamOption::Create("Scope", {"Full Frame", "Person"}, maskDefault == 2 ? 0 : 1));
    AddParam(ParamOption::Create("Mask_Source", {"Alpha (QorvixAlpha)", "Luma Key"}, maskDefault == 1 ? 1 : 0));
    AddParam(ParamRange::Create("Luma_Key", 0.12f, {0.0f, 1.0f}));
    AddParam(ParamOption::Create("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0));

    for (uint32_t i = 0; i < GetNumParams(); ++i)
        SetParamDisplayName(i, displayNameOf(GetParamInfo(i)->GetName()), false);

    autoMaterial = std::clamp(autoMaterialIndex, 0, 9);

    fx::FeatureSwitches f;
    f.genericInertia = genericInertia;
    f.make3D = make3D;
    f.motionReveal = motionReveal;
    f.brand = hasBrand;
    SetFragmentShader(fx::assembleEffectShader(text, f));

    auto find = [&](const char* name) -> const ffglqs::Param* { return GetParam(name).get(); };
    c_.motionMode = find("Motion_Mode");
    c_.motion = find("Motion");
    c_.motionSens = find("Motion_Sens");
    c_.motionDecay = find("Motion_Decay");
    c_.studio3D = find("Studio_3D");
    c_.debris = find("Debris");
    c_.collide = find("Collide");
    c_.ground = find("Ground");
    c_.material = find("Material");
    c_.edgeSmooth = find("Edge_Smooth");
    c_.inertia = find("Inertia");
    c_.scope = find("Scope");
    c_.maskSource = find("Mask_Source");
    c_.lumaKey = find("Luma_Key");
    c_.renderScale = find("Render_Scale");
}

// ---- GL lifetime ------------------------------------------------------------------------------

uint32_t FXBase::Init() {
    struct Step {
        PassProgram* program;
        Pass pass;
        bool wanted;
    } steps[] = {
        {&maskShader_, Pass::Mask, true},         {&blurShader_, Pass::Blur, true},
        {&motionShader_, Pass::Motion, motionAnalysis}, {&physShader_, Pass::Phys, true},
        {&stabShader_, Pass::Stab, true},         {&smoothShader_, Pass::Smooth, true},
        {&inertiaShader_, Pass::Inertia, genericInertia},
    };
    for (const auto& s : steps)
        if (s.wanted && !s.program->compile(passSource(s.pass))) return FF_FAIL;
    return FF_SUCCESS;
}

void FXBase::OnProgramLinked() {
    ffglqs::Effect::OnProgramLinked();
    const ffglex::FFGLShader& s = shader_;
    mainLoc_.inputTexture = s.FindUniform("inputTexture");
    mainLoc_.maxUV = s.FindUniform("maxUV");
    mainLoc_.fieldTexel = s.FindUniform("fieldTexel");
    mainLoc_.resolution = s.FindUniform("resolution");
    mainLoc_.maskField = s.FindUniform("maskField");
    mainLoc_.beatClock = s.FindUniform("beatClock");
    mainLoc_.motionField = s.FindUniform("motionField");
    mainLoc_.physField = s.FindUniform("physField");
    mainLoc_.inertiaField = s.FindUniform("inertiaField");
    mainLoc_.fxInertiaPre = s.FindUniform("fxInertiaPre");
    mainLoc_.revealField = s.FindUniform("revealField");
}

void FXBase::releaseTargets() {
    fieldRaw_.release();
    fieldBlur_.release();
    inertiaTarget_.release();
    maskFieldTargets_.release();
    motionTargets_.release();
    physTargets_.release();
    physVTargets_.release();
    stabTargets_.release();
    revealTargets_.release();
}

void FXBase::Clean() {
    for (PassProgram* p : {&maskShader_, &blurShader_, &motionShader_, &physShader_, &stabShader_, &smoothShader_,
                           &histShader_, &copyShader_, &inertiaShader_})
        p->release();
    releaseTargets();
    releaseSharedTarget(Slot::Offscreen);
    releaseSharedTarget(Slot::Debris);
    fieldW_ = fieldH_ = 0;
    stabW_ = stabH_ = 0;
    offscreenW_ = offscreenH_ = 0;
    stabActive_ = revealActive_ = false;
    histFailed_ = copyFailed_ = false;
}

// ---- targets ----------------------------------------------------------------------------------

bool FXBase::acquireSharedTarget(Slot slot, int width, int height) {
    return fx::SharedTargetRegistry::instance().acquire(slot == Slot::Offscreen ? offscreen_ : debrisTarget_, width,
                                                         height);
}

void FXBase::releaseSharedTarget(Slot slot) {
    fx::SharedTargetRegistry::instance().release(slot == Slot::Offscreen ? offscreen_ : debrisTarget_);
}

bool FXBase::ensureFields(int w, int h) {
    if (w == fieldW_ && h == fieldH_ && fieldRaw_.exists() && fieldBlur_.exists()) return true;
    fieldW_ = fieldH_ = 0;  // kept only when every target exists
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    bool ok = fieldRaw_.create(w, h, GL_RGBA16F) && fieldBlur_.create(w, h, GL_RGBA16F) &&
              maskFieldTargets_.t[0].create(w, h, GL_RGBA16F) && maskFieldTargets_.t[1].create(w, h, GL_RGBA16F);
    warmMask_ = 2;
    if (ok && motionAnalysis) {
        for (auto& t : motionTargets_.t) {
            ok = ok && t.create(w, h, GL_RGBA16F);
            if (ok) t.clear();
        }
        warmMotion_ = 2;
    }
    for (int k = 0; ok && k < 2; ++k) {
        ok = physTargets_.t[k].create(w, h, GL_RGBA16F) && physVTargets_.t[k].create(w, h, GL_RGBA16F);
        if (ok && k == 0 && genericInertia) ok = inertiaTarget_.create(w, h, GL_RGBA16F);
        if (ok) {
            physTargets_.t[k].clear();
            physVTargets_.t[k].clear();
        }
    }
    warmPhys_ = 2;
    interval_.forget();
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    if (!ok) return false;
    fieldW_ = w;
    fieldH_ = h;
    return true;
}

float FXBase::renderScale(int w, int h) { return fx::renderScaleFor(param(c_.renderScale), w, h); }

// ---- passes -----------------------------------------------------------------------------------

void FXBase::bindTexture(PassProgram& program, const char* sampler, GLuint unit, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(program.loc(sampler), GLint(unit));
}

template <class SetUniforms>
void FXBase::drawPass(PassProgram& program, const RenderTarget& target, SetUniforms&& setUniforms) {
    ffglex::ScopedFBOBinding bind(target.fbo());
    glViewport(0, 0, target.width(), target.height());
    glUseProgram(program.id());
    setUniforms();
    quad_.Draw();
    for (GLuint unit : {2u, 1u, 0u}) unbindUnit(unit);  // passes use units 0..2
    glUseProgram(0);
}

void FXBase::runStabSection(const FFGLTextureStruct& input, float es, bool M, float scale) {
    histRan_ = false;
    const bool P = param(c_.scope) >= 0.5f;
    const bool E = es > 0.001f;
    if (!((P && E) || M)) {
        stabActive_ = revealActive_ = false;
        return;
    }
    if (!stabActive_) warmStab_ = warmReveal_ = 2;
    if (M && !revealActive_) warmReveal_ = 2;
    stabActive_ = true;
    revealActive_ = M;

    int sw = std::max(1, int(input.HardwareWidth)), sh = std::max(1, int(input.HardwareHeight));
    if (scale < 0.999f) {
        sw = std::min(sw, internal_.w);
        sh = std::min(sh, internal_.h);
    }
    if (sw != stabW_ || sh != stabH_ || !stabTargets_.exists()) {
        stabTargets_.release();
        revealTargets_.release();
        stabW_ = sw;
        stabH_ = sh;
        warmStab_ = warmReveal_ = 2;
        if (!stabTargets_.t[0].create(sw, sh, GL_RGBA8) || !stabTargets_.t[1].create(sw, sh, GL_RGBA8)) return;
        stabTargets_.t[0].clear();  // new memory may hold an old picture
        stabTargets_.t[1].clear();
    }
    bool runHist = false;
    if (M) {
        if (!histShader_.ready() && !histFailed_) histFailed_ = !histShader_.compile(passSource(Pass::Hist));
        if (histShader_.ready() && motionReveal && !revealTargets_.exists()) {
            warmReveal_ = 2;
            if (!revealTargets_.t[0].create(sw, sh, GL_RGBA8) || !revealTargets_.t[1].create(sw, sh, GL_RGBA8)) {
                revealTargets_.release();
            } else {
                revealTargets_.t[0].clear();  // else a phantom trail shows while the history warms up
                revealTargets_.t[1].clear();
            }
        }
        runHist = histShader_.ready() && revealTargets_.exists();
    }

    const double frameDt = interval_.dt();
    const float amin = float(1.0 - std::pow(0.9 * double(es), 60.0 * frameDt));
    const float stabWarm = warmStab_ == 0 ? 1.0f : 0.0f;
    const GLuint input0 = input.Handle;
    drawPass(stabShader_, stabTargets_.write(), [&] {
        bindTexture(stabShader_, "inputTexture", 0, input0);
        bindTexture(stabShader_, "prevTex", 1, stabTargets_.read().texture());
        glUniform1f(stabShader_.loc("amin"), amin);
        glUniform1f(stabShader_.loc("warm"), stabWarm);
    });
    stabTargets_.flip();
    if (warmStab_ > 0) --warmStab_;
    currentInput_ = stabTargets_.newest().texture();

    if (runHist) {
        const float decay =
            float(std::pow(double(std::clamp(param(c_.motionDecay), 0.0f, 0.999f)), 60.0 * frameDt));
        const float thr = 0.14f - 0.11f * param(c_.motionSens);
        const float histWarm = (warmReveal_ == 0 && warmStab_ == 0) ? 1.0f : 0.0f;
        drawPass(histShader_, revealTargets_.write(), [&] {
            bindTexture(histShader_, "curTex", 0, stabTargets_.newest().texture());
            bindTexture(histShader_, "prevTex", 1, stabTargets_.t[stabTargets_.index ^ 1].texture());
            bindTexture(histShader_, "histTex", 2, revealTargets_.read().texture());
            glUniform2f(histShader_.loc("texel"), 1.0f / float(sw), 1.0f / float(sh));
            glUniform1f(histShader_.loc("thr"), thr);
            glUniform1f(histShader_.loc("decay"), decay);
            glUniform1f(histShader_.loc("warm"), histWarm);
        });
        revealTargets_.flip();
        if (warmReveal_ > 0) --warmReveal_;
        histRan_ = true;
    }
}

void FXBase::runFieldsSection(float maskMode, float lumaKey, float es) {
    const float texelX = 1.0f / float(fx::kFieldWidth), texelY = 1.0f / float(fieldH_);
    const GLuint input = currentInput_;
    drawPass(maskShader_, fieldRaw_, [&] {
        bindTexture(maskShader_, "inputTexture", 0, input);
        glUniform2f(maskShader_.loc("maxUV"), maxU_, maxV_);
        glUniform2f(maskShader_.loc("fieldTexel"), texelX, texelY);
        glUniform1f(maskShader_.loc("maskMode"), maskMode);
        glUniform1f(maskShader_.loc("lumaKey"), lumaKey);
    });
    drawPass(blurShader_, fieldBlur_, [&] {
        bindTexture(blurShader_, "src", 0, fieldRaw_.texture());
        glUniform2f(blurShader_.loc("dir"), texelX, 0.0f);
        glUniform1f(blurShader_.loc("passIndex"), 0.0f);
    });
    drawPass(blurShader_, fieldRaw_, [&] {
        bindTexture(blurShader_, "src", 0, fieldBlur_.texture());
        glUniform2f(blurShader_.loc("dir"), 0.0f, texelY);
        glUniform1f(blurShader_.loc("passIndex"), 1.0f);
    });
    const double frameDt = interval_.dt();
    const float amin = es > 0.001f ? float(1.0 - std::pow(0.9 * double(es), 60.0 * frameDt)) : 1.0f;
    const float maskWarm = warmMask_ == 0 ? 1.0f : 0.0f;
    drawPass(smoothShader_, maskFieldTargets_.write(), [&] {
        bindTexture(smoothShader_, "curTex", 0, fieldRaw_.texture());
        bindTexture(smoothShader_, "prevTex", 1, maskFieldTargets_.read().texture());
        glUniform1f(smoothShader_.loc("amin"), amin);
        glUniform1f(smoothShader_.loc("warm"), maskWarm);
    });
    maskFieldTargets_.flip();
    if (warmMask_ > 0) --warmMask_;

    if (motionAnalysis) {
        const float decay = float(std::pow(double(std::clamp(param(c_.motionDecay), 0.0f, 0.999f)), 60.0 * frameDt));
        const float motionWarm = warmMotion_ == 0 ? 1.0f : 0.0f;
        drawPass(motionShader_, motionTargets_.write(), [&] {
            bindTexture(motionShader_, "inputTexture", 0, input);
            bindTexture(motionShader_, "prevTex", 1, motionTargets_.read().texture());
            glUniform2f(motionShader_.loc("maxUV"), maxU_, maxV_);
            glUniform2f(motionShader_.loc("fieldTexel"), texelX, texelY);
            glUniform1f(motionShader_.loc("sens"), param(c_.motionSens));
            glUniform1f(motionShader_.loc("decay"), decay);
            glUniform1f(motionShader_.loc("warm"), motionWarm);
        });
        motionTargets_.flip();
        if (warmMotion_ > 0) --warmMotion_;
    }
}

void FXBase::runMainPass(float scale, const GLint vp[4]) {
    // Route: offscreen at the internal size (then blitted up), else straight into the host's buffer.
    bool offscreen = false;
    if (scale < 0.999f) {
        if (!copyShader_.ready() && !copyFailed_) copyFailed_ = !copyShader_.compile(passSource(Pass::Copy));
        offscreen = copyShader_.ready() && acquireSharedTarget(Slot::Offscreen, internal_.w, internal_.h);
    }
    offscreenW_ = offscreen ? internal_.w : 0;
    offscreenH_ = offscreen ? internal_.h : 0;

    const GLuint program = shader_.GetGLID();
    {
        std::optional<ffglex::ScopedFBOBinding> bind;
        if (offscreen) {
            bind.emplace(offscreen_->target.fbo());
            glViewport(0, 0, internal_.w, internal_.h);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glUseProgram(program);
        const MainLocations& L = mainLoc_;
        glActiveTexture(GL_TEXTURE0 + kUnitInput);
        glBindTexture(GL_TEXTURE_2D, currentInput_);
        glUniform1i(L.inputTexture, GLint(kUnitInput));
        glUniform2f(L.maxUV, maxU_, maxV_);
        glUniform2f(L.fieldTexel, 1.0f / float(fx::kFieldWidth), 1.0f / float(fieldH_));
        if (offscreen) glUniform2f(L.resolution, float(internal_.w), float(internal_.h));
        glActiveTexture(GL_TEXTURE0 + kUnitMask);
        glBindTexture(GL_TEXTURE_2D, maskFieldTargets_.newest().texture());
        glUniform1i(L.maskField, GLint(kUnitMask));
        glUniform1f(L.beatClock, beat_.update(barPhase_));
        if (motionAnalysis) {
            glActiveTexture(GL_TEXTURE0 + kUnitMotion);
            glBindTexture(GL_TEXTURE_2D, motionTargets_.newest().texture());
            glUniform1i(L.motionField, GLint(kUnitMotion));
        }
        glActiveTexture(GL_TEXTURE0 + kUnitPhys);
        glBindTexture(GL_TEXTURE_2D, physTargets_.newest().texture());
        glUniform1i(L.physField, GLint(kUnitPhys));
        const bool inertiaBound = genericInertia && bigOutput_;
        if (inertiaBound) {
            glActiveTexture(GL_TEXTURE0 + kUnitInertia);
            glBindTexture(GL_TEXTURE_2D, inertiaTarget_.texture());
            glUniform1i(L.inertiaField, GLint(kUnitInertia));
        }
        if (genericInertia) glUniform1f(L.fxInertiaPre, bigOutput_ ? 1.0f : 0.0f);
        const bool revealBound = motionReveal && revealTargets_.newest().exists();
        if (revealBound) {
            glActiveTexture(GL_TEXTURE0 + kUnitReveal);
            glBindTexture(GL_TEXTURE_2D, revealTargets_.newest().texture());
            glUniform1i(L.revealField, GLint(kUnitReveal));
        }
        glActiveTexture(GL_TEXTURE0);

        if (hasBrand) setBrandUniforms(int(program));
        setEffectUniforms();
        quad_.Draw();
        afterEffectDraw();
        if (hasBrand) afterMainPass();

        unbindUnit(kUnitPhys);
        if (revealBound) unbindUnit(kUnitReveal);
        if (inertiaBound) unbindUnit(kUnitInertia);
        if (motionAnalysis) unbindUnit(kUnitMotion);
        unbindUnit(kUnitMask);
        unbindUnit(kUnitInput);
        glUseProgram(0);
    }  // the offscreen binding (if any) gives the host's frame buffers back here

    beginSection(6);
    if (offscreen) {
        glViewport(vp[0], vp[1], vp[2], vp[3]);
        glUseProgram(copyShader_.id());
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, offscreen_->target.texture());
        glUniform1i(copyShader_.loc("src"), 0);
        quad_.Draw();
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
    }
}

uint32_t FXBase::Render(ProcessOpenGLStruct* pGL) {
    if (!pGL || pGL->numInputTextures < 1 || !pGL->inputTextures || !pGL->inputTextures[0]) return FF_FAIL;
    const FFGLTextureStruct& input = *pGL->inputTextures[0];
    maxU_ = input.HardwareWidth ? float(input.Width) / float(input.HardwareWidth) : 1.0f;
    maxV_ = input.HardwareHeight ? float(input.Height) / float(input.HardwareHeight) : 1.0f;
    currentInput_ = input.Handle;

    const int fieldH = fx::fieldHeightFor(int(currentViewport_.width), int(currentViewport_.height));
    if (!ensureFields(fx::kFieldWidth, fieldH)) return FF_FAIL;

    float maskMode = param(c_.maskSource);
    if (param(c_.scope) < 0.5f) maskMode = 2.0f;
    const float lumaKey = param(c_.lumaKey);

    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    const float scale = renderScale(vp[2], vp[3]);
    internal_ = fx::internalSizeFor(vp[2], vp[3], scale);
    bigOutput_ = genericInertia && fx::isBigOutput(internal_);

    // "stab": input stabilisation and motion history.
    beginSection(0);
    const float es = param(c_.edgeSmooth);
    const bool motionRequested = motionReveal && param(c_.motionMode) > 0.5f && param(c_.motion) > 0.001f;
    runStabSection(input, es, motionRequested, scale);

    // "fields": mask, motion, physics and inertia at field resolution.
    beginSection(1);
    runFieldsSection(maskMode, lumaKey, es);
    const float dt = interval_.update(hostTime_);
    const float inertia = param(c_.inertia);
    const float texelX = 1.0f / float(fx::kFieldWidth), texelY = 1.0f / float(fieldH_);
    const float physWarm = warmPhys_ == 0 ? 1.0f : 0.0f;
    const GLuint maskNewest = maskFieldTargets_.newest().texture();
    const GLuint physRead = physTargets_.read().texture(), physVRead = physVTargets_.read().texture();
    for (int stage = 0; stage < 2; ++stage) {
        const RenderTarget& out = stage == 0 ? physVTargets_.write() : physTargets_.write();
        drawPass(physShader_, out, [&] {
            bindTexture(physShader_, "fieldTex", 0, maskNewest);
            bindTexture(physShader_, "physTex", 1, physRead);
            bindTexture(physShader_, "physVTex", 2, physVRead);
            glUniform2f(physShader_.loc("fieldTexel"), texelX, texelY);
            glUniform1f(physShader_.loc("dt"), dt);
            glUniform1f(physShader_.loc("warm"), physWarm);
            glUniform1f(physShader_.loc("inertia"), inertia);
            glUniform1f(physShader_.loc("stage"), float(stage));
        });
    }
    physTargets_.flip();
    physVTargets_.index = physTargets_.index;
    if (warmPhys_ > 0) --warmPhys_;
    if (bigOutput_ && inertia > 0.0f && inertiaTarget_.exists()) {
        const float aspYX = float(vp[3]) / float(std::max(1, int(vp[2])));
        const GLuint physNewest = physTargets_.newest().texture();
        drawPass(inertiaShader_, inertiaTarget_, [&] {
            bindTexture(inertiaShader_, "physTex", 0, physNewest);
            glUniform1f(inertiaShader_.loc("aspYX"), aspYX);
        });
    }
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    beforeMainPass();

    // "hist", "pre" and "state" hold no work in this system.
    beginSection(2);
    beginSection(3);
    beginSection(4);
    // "main" and "blit".
    beginSection(5);
    runMainPass(scale, vp);
    // "debris": not active until the debris system exists.
    beginSection(7);
    if (sections_) sections_->frameEnd();
    return FF_SUCCESS;
}
