#include "framework/debris/DebrisSystem.h"

#include "framework/shaders/Shaders.h"

#include <cmath>

namespace fx {
namespace {

using PresetFloat = float MaterialPreset::*;
struct PresetUniform {
    const char* name;
    PresetFloat field;
};

// State pass: samplers on units 0 ... 7 in this order, then the frame's values, then the preset.
const char* const kStateSamplers[] = {"fxTex", "s0Tex", "s1Tex", "s2Tex", "physTex", "fieldTex", "motionTex", "s3Tex"};
enum StateValue { kUseMotion, kDt, kAmount, kInertia, kSeed, kStage, kAspect, kCollide, kFloor, kStateValueCount };
const char* const kStateValues[kStateValueCount] = {"useMotion", "dt",     "amount",   "inertia", "seed",
                                                    "stage",     "aspect", "mCollide", "mFloor"};
const PresetUniform kStatePreset[] = {
    {"mG", &MaterialPreset::mG},           {"mTau", &MaterialPreset::mTau},       {"mInherit", &MaterialPreset::mInherit},
    {"mPop", &MaterialPreset::mPop},       {"mSpin", &MaterialPreset::mSpin},     {"mLife", &MaterialPreset::mLife},
    {"mSizeMin", &MaterialPreset::mSizeMin}, {"mSizeMax", &MaterialPreset::mSizeMax}, {"mSpawn", &MaterialPreset::mSpawn},
    {"mDrip", &MaterialPreset::mDrip},     {"mTurb", &MaterialPreset::mTurb},     {"mSizeBy", &MaterialPreset::mSizeBy},
    {"mRest", &MaterialPreset::mRest},     {"mFric", &MaterialPreset::mFric}};
constexpr int kStateSamplerCount = 8, kStatePresetCount = 14;
constexpr int kStateValueBase = kStateSamplerCount, kStatePresetBase = kStateValueBase + kStateValueCount;

// Atlas pass.
const char* const kAtlasSamplers[] = {"fxTex", "prevAtlas", "s0Tex", "s2Tex"};
constexpr int kAtlasSamplerCount = 4, kAtlasAspect = 4;

// Render pass: samplers on units 0 ... 5, the frame's values, the preset, the shape.
const char* const kRenderSamplers[] = {"fxTex", "atlasTex", "s0Tex", "s1Tex", "s2Tex", "s3Tex"};
enum RenderValue { kLastDt, kRenderAspect, kPtime, kRenderValueCount };
const char* const kRenderValues[kRenderValueCount] = {"lastDt", "aspect", "ptime"};
const PresetUniform kRenderPreset[] = {
    {"mLife", &MaterialPreset::mLife},       {"mStretch", &MaterialPreset::mStretch}, {"mExpand", &MaterialPreset::mExpand},
    {"mTwinkle", &MaterialPreset::mTwinkle}, {"mAdditive", &MaterialPreset::mAdditive}, {"mQuant", &MaterialPreset::mQuant},
    {"mFlutA", &MaterialPreset::mFlutA},     {"mFlutW", &MaterialPreset::mFlutW}};
constexpr int kRenderSamplerCount = 6, kRenderPresetCount = 8;
constexpr int kRenderValueBase = kRenderSamplerCount, kRenderPresetBase = kRenderValueBase + kRenderValueCount;
constexpr int kRenderShape = kRenderPresetBase + kRenderPresetCount;

static_assert(kStatePresetBase + kStatePresetCount <= 32, "state locations");
static_assert(kRenderShape + 1 <= 24, "render locations");

void bindUnits(const GLuint* textures, const GLint* samplerLocs, int count) {
    for (int u = 0; u < count; ++u) {
        glActiveTexture(GL_TEXTURE0 + GLenum(u));
        glBindTexture(GL_TEXTURE_2D, textures[u]);
        glUniform1i(samplerLocs[u], u);
    }
}

void unbindUnits(int count) {
    for (int u = count - 1; u >= 0; --u) {
        glActiveTexture(GL_TEXTURE0 + GLenum(u));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

template <size_t N>
void lookUp(const ffglex::FFGLShader& s, const char* const (&names)[N], GLint* out) {
    for (size_t k = 0; k < N; ++k) out[k] = s.FindUniform(names[k]);
}

template <size_t N>
void lookUp(const ffglex::FFGLShader& s, const PresetUniform (&fields)[N], GLint* out) {
    for (size_t k = 0; k < N; ++k) out[k] = s.FindUniform(fields[k].name);
}

template <size_t N>
void upload(const PresetUniform (&fields)[N], const GLint* locs, const MaterialPreset& m) {
    for (size_t k = 0; k < N; ++k) glUniform1f(locs[k], m.*(fields[k].field));
}

}  // namespace

float debrisSeed(uint32_t frameCount) { return float(frameCount % 9973u) * 0.61803f + 1.0f; }

bool DebrisSystem::buildPrograms(const Sources& s) {
    const bool ok = stateShader_.Compile(fxshaders::kPassVS, s.state ? s.state : "") &&
                    atlasShader_.Compile(fxshaders::kPassVS, s.atlas ? s.atlas : "") &&
                    renderShader_.Compile(fxshaders::kPassVS, s.render ? s.render : "");
    if (!ok) return false;
    lookUp(stateShader_, kStateSamplers, stateLoc_);
    lookUp(stateShader_, kStateValues, stateLoc_ + kStateValueBase);
    lookUp(stateShader_, kStatePreset, stateLoc_ + kStatePresetBase);
    lookUp(atlasShader_, kAtlasSamplers, atlasLoc_);
    atlasLoc_[kAtlasAspect] = atlasShader_.FindUniform("aspect");
    lookUp(renderShader_, kRenderSamplers, renderLoc_);
    lookUp(renderShader_, kRenderValues, renderLoc_ + kRenderValueBase);
    lookUp(renderShader_, kRenderPreset, renderLoc_ + kRenderPresetBase);
    renderLoc_[kRenderShape] = renderShader_.FindUniform("mShape");
    return true;
}

bool DebrisSystem::createStateTextures() {
    for (int copy = 0; copy < 2; ++copy) {
        for (auto& s : stateTex_)
            if (!s[copy].create(kPieces, 1, GL_RGBA32F)) return false;
        if (!atlas_[copy].create(kAtlasWidth, kAtlasHeight, GL_RGBA8)) return false;
    }
    for (int copy = 0; copy < 2; ++copy) {
        for (auto& s : stateTex_) s[copy].clear();
        atlas_[copy].clear();
    }
    return true;
}

bool DebrisSystem::prepare(int w, int h, const Sources& sources) {
    if (w <= 0 || h <= 0) return false;
    if (!stateShader_.IsReady() || !atlasShader_.IsReady() || !renderShader_.IsReady()) {
        if (compileFailed_) return false;
        if (!buildPrograms(sources)) {
            stateShader_.FreeGLResources();
            atlasShader_.FreeGLResources();
            renderShader_.FreeGLResources();
            compileFailed_ = true;
            return false;
        }
    }
    if (!SharedTargetRegistry::instance().acquire(fxTarget_, w, h)) return false;
    bool exist = true;
    for (int copy = 0; copy < 2; ++copy) {
        for (const auto& s : stateTex_) exist = exist && s[copy].exists();
        exist = exist && atlas_[copy].exists();
    }
    if (w == width_ && h == height_ && exist) return true;
    if (!exist && !createStateTextures()) {
        releaseTextures();  // nothing half-made is kept: the next frame starts all ten again
        return false;
    }
    width_ = w;
    height_ = h;
    return true;
}

void DebrisSystem::render(const FrameInputs& in, const ffglex::FFGLScreenQuad& quad) {
    if (!fxTarget_ || !stateShader_.IsReady() || !atlasShader_.IsReady() || !renderShader_.IsReady()) return;
    const float aspect = height_ < 1 ? 1.7778f : float(width_) / float(height_);
    clock_ = std::fmod(clock_ + in.dt, 4096.0f);
    ++frameCount_;
    const float seed = debrisSeed(frameCount_);
    const MaterialPreset& m = materialPreset(in.preset);
    const GLuint fxTex = fxTarget_->target.texture();
    const int cur = current_, next = 1 - current_;
    GLint prevActive = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &prevActive);

    // Piece update: four stages into the next copies, reading the current ones.
    {
        glUseProgram(stateShader_.GetGLID());
        const GLuint tex[kStateSamplerCount] = {
            fxTex,          stateTex_[0][cur].texture(), stateTex_[1][cur].texture(),
            stateTex_[2][cur].texture(), in.physField,   in.maskField,
            in.motionField ? in.motionField : in.maskField, stateTex_[3][cur].texture()};
        bindUnits(tex, stateLoc_, kStateSamplerCount);
        const GLint* v = stateLoc_ + kStateValueBase;
        glUniform1f(v[kUseMotion], in.motionField ? 1.0f : 0.0f);
        glUniform1f(v[kDt], in.dt);
        glUniform1f(v[kAmount], in.amount);
        glUniform1f(v[kInertia], in.inertia);
        glUniform1f(v[kSeed], seed);
        glUniform1f(v[kAspect], aspect);
        glUniform1f(v[kCollide], m.mCollide * in.collide);
        glUniform1f(v[kFloor], in.ground);
        upload(kStatePreset, stateLoc_ + kStatePresetBase, m);
        for (int stage = 0; stage < 4; ++stage) {
            ffglex::ScopedFBOBinding bind(stateTex_[stage][next].fbo());
            glViewport(0, 0, kPieces, 1);
            glUniform1f(v[kStage], float(stage));
            quad.Draw();
        }
        unbindUnits(kStateSamplerCount);
    }

    // Atlas capture: tiles of pieces born this frame take the effect's image.
    {
        glUseProgram(atlasShader_.GetGLID());
        const GLuint tex[kAtlasSamplerCount] = {fxTex, atlas_[cur].texture(), stateTex_[0][next].texture(),
                                                stateTex_[2][next].texture()};
        bindUnits(tex, atlasLoc_, kAtlasSamplerCount);
        glUniform1f(atlasLoc_[kAtlasAspect], aspect);
        {
            ffglex::ScopedFBOBinding bind(atlas_[next].fbo());
            glViewport(0, 0, kAtlasWidth, kAtlasHeight);
            quad.Draw();
        }
        unbindUnits(kAtlasSamplerCount);
    }

    current_ = next;

    // Composite into the host's frame buffer at its viewport; the result replaces the pixels.
    {
        glViewport(in.hostViewport[0], in.hostViewport[1], in.hostViewport[2], in.hostViewport[3]);
        glUseProgram(renderShader_.GetGLID());
        const GLuint tex[kRenderSamplerCount] = {fxTex,
                                                 atlas_[current_].texture(),
                                                 stateTex_[0][current_].texture(),
                                                 stateTex_[1][current_].texture(),
                                                 stateTex_[2][current_].texture(),
                                                 stateTex_[3][current_].texture()};
        bindUnits(tex, renderLoc_, kRenderSamplerCount);
        const GLint* v = renderLoc_ + kRenderValueBase;
        glUniform1f(v[kLastDt], in.dt);
        glUniform1f(v[kRenderAspect], aspect);
        glUniform1f(v[kPtime], clock_);
        upload(kRenderPreset, renderLoc_ + kRenderPresetBase, m);
        glUniform1i(renderLoc_[kRenderShape], m.mShape);
        quad.Draw();
        unbindUnits(kRenderSamplerCount);
    }
    glUseProgram(0);
    glActiveTexture(GLenum(prevActive));
}

void DebrisSystem::releaseTextures() {
    for (int copy = 0; copy < 2; ++copy) {
        for (auto& s : stateTex_) s[copy].release();
        atlas_[copy].release();
    }
}

void DebrisSystem::release() {
    stateShader_.FreeGLResources();
    atlasShader_.FreeGLResources();
    renderShader_.FreeGLResources();
    releaseTextures();
    SharedTargetRegistry::instance().release(fxTarget_);
    width_ = height_ = 0;
    compileFailed_ = false;
}

}  // namespace fx
