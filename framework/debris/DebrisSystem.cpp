#include "framework/debris/DebrisSystem.h"

#include "framework/ShaderAssembly.h"
#include "framework/TextureUnits.h"
#include "framework/shaders/Shaders.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <string>

namespace fx {
namespace {

using U = DebrisUniform;
using PresetFloat = float MaterialPreset::*;
struct PresetUniform {
    DebrisUniform name;
    PresetFloat field;
};

const char* const kUniformNames[int(U::Count)] = {
    "fxTex",         "s0Tex",         "s1Tex",         "s2Tex",         "s3Tex",         "physTex",
    "fieldTex",      "motionTex",     "prevAtlas",     "atlasTex",      "inputTexture",  "tileTex",
    "shadowTileTex", "useMotion",     "dt",            "amount",        "inertia",       "seed",
    "aspect",        "mCollide",      "mFloor",        "lastDt",        "ptime",         "maxUV",
    "maskMode",      "lumaKey",       "mShape",        "tileOrigin",    "viewSize",      "regionGrid",
    "regionTiles",   "firstRegion",   "regionKind",    "mG",            "mTau",          "mInherit",
    "mPop",          "mSpin",         "mLife",         "mSizeMin",      "mSizeMax",      "mSpawn",
    "mDrip",         "mTurb",         "mSizeBy",       "mRest",         "mFric",         "mStretch",
    "mExpand",       "mTwinkle",      "mAdditive",     "mQuant",        "mFlutA",        "mFlutW"};

// State pass: samplers on the debris units in this order, then the frame's values and the preset.
constexpr DebrisUniform kStateSamplers[] = {U::FxTex, U::S0Tex, U::S1Tex, U::S2Tex, U::PhysTex, U::FieldTex, U::MotionTex, U::S3Tex};
constexpr DebrisUniform kStateValues[] = {U::UseMotion, U::Dt, U::Amount, U::Inertia, U::Seed, U::Aspect, U::Collide, U::Floor};
constexpr PresetUniform kStatePreset[] = {
    {U::G, &MaterialPreset::mG},           {U::Tau, &MaterialPreset::mTau},       {U::Inherit, &MaterialPreset::mInherit},
    {U::Pop, &MaterialPreset::mPop},       {U::Spin, &MaterialPreset::mSpin},     {U::Life, &MaterialPreset::mLife},
    {U::SizeMin, &MaterialPreset::mSizeMin}, {U::SizeMax, &MaterialPreset::mSizeMax}, {U::Spawn, &MaterialPreset::mSpawn},
    {U::Drip, &MaterialPreset::mDrip},     {U::Turb, &MaterialPreset::mTurb},     {U::SizeBy, &MaterialPreset::mSizeBy},
    {U::Rest, &MaterialPreset::mRest},     {U::Fric, &MaterialPreset::mFric}};
constexpr int kStateSamplerCount = 8;

// Atlas pass.
constexpr DebrisUniform kAtlasSamplers[] = {U::FxTex, U::PrevAtlas, U::S0Tex, U::S2Tex};
constexpr int kAtlasSamplerCount = 4;

// Composite: samplers on the debris units in this order, the frame's values, the preset, the shape.
constexpr DebrisUniform kRenderSamplers[] = {U::FxTex, U::AtlasTex, U::S0Tex, U::S1Tex, U::S2Tex, U::S3Tex, U::InputTexture};
constexpr DebrisUniform kRenderValues[] = {U::LastDt, U::Aspect, U::Ptime, U::MaxUV, U::MaskMode, U::LumaKey};
constexpr PresetUniform kRenderPreset[] = {
    {U::Life, &MaterialPreset::mLife},       {U::Stretch, &MaterialPreset::mStretch}, {U::Expand, &MaterialPreset::mExpand},
    {U::Twinkle, &MaterialPreset::mTwinkle}, {U::Additive, &MaterialPreset::mAdditive}, {U::Quant, &MaterialPreset::mQuant},
    {U::FlutA, &MaterialPreset::mFlutA},     {U::FlutW, &MaterialPreset::mFlutW}};
constexpr int kRenderSamplerCount = 7;
// The tile lists of the tiled composite, and the region-drawn composite's geometry stage.
constexpr DebrisUniform kTiledExtra[] = {U::TileTex, U::ShadowTileTex, U::TileOrigin};
constexpr DebrisUniform kRegionValues[] = {U::TileTex, U::RegionGrid, U::RegionTiles, U::FirstRegion, U::RegionKind};
enum RegionKind { kAnyListed = 0, kReachListed = 1, kShadowsOnly = 2 };
static_assert(unit::kDebrisTiles == unit::kDebrisFirst + kRenderSamplerCount, "tile lists follow the samplers");

// Tile pass: the four state textures on the first debris units, then its values.
constexpr DebrisUniform kTileSamplers[] = {U::S0Tex, U::S1Tex, U::S2Tex, U::S3Tex};
constexpr DebrisUniform kTileValues[] = {U::LastDt, U::Aspect, U::Stretch, U::Expand, U::FlutA, U::FlutW, U::Shape, U::ViewSize};
constexpr int kTileSize = 16;
constexpr int kMaxRegions = 32 * ffglex::ScopedScissorSlots::kSlots;  // at most 32 region draws a frame

constexpr DebrisBindings bit(DebrisUniform u) { return DebrisBindings(1) << int(u); }
template <size_t N>
constexpr DebrisBindings bits(const DebrisUniform (&list)[N]) {
    DebrisBindings b = 0;
    for (DebrisUniform u : list) b |= bit(u);
    return b;
}
template <size_t N>
constexpr DebrisBindings bits(const PresetUniform (&list)[N]) {
    DebrisBindings b = 0;
    for (const PresetUniform& u : list) b |= bit(u.name);
    return b;
}

// What each program binds. The composites compiled for a purpose keep only the uniforms that purpose
// reads: the effect alone its image; the shadows only the pieces' state and the performer's key; a
// material's own composite drops the shape (a constant there) and the values only other shapes read.
constexpr DebrisBindings kStateBindings = bits(kStateSamplers) | bits(kStateValues) | bits(kStatePreset);
constexpr DebrisBindings kAtlasBindings = bits(kAtlasSamplers) | bit(U::Aspect);
constexpr DebrisBindings kTileBindings = bits(kTileSamplers) | bits(kTileValues);
constexpr DebrisBindings kRenderBindings = bits(kRenderSamplers) | bits(kRenderValues) | bits(kRenderPreset) | bit(U::Shape);
constexpr DebrisBindings kTiledBindings = kRenderBindings | bits(kTiledExtra);
constexpr DebrisBindings kEffectOnlyBindings = bit(U::FxTex);
constexpr DebrisBindings kShadowOnlyBindings = bit(U::FxTex) | bit(U::S0Tex) | bit(U::S1Tex) | bit(U::S2Tex) |
                                               bit(U::S3Tex) | bit(U::InputTexture) | bit(U::Aspect) | bit(U::MaxUV) |
                                               bit(U::MaskMode) | bit(U::LumaKey) | bits(kTiledExtra) | bits(kRegionValues);
// Shapes (debris_render.frag): 4 the cloud (additive), 5 the point of light and 6 the spark (both
// twinkle), from 8 on the flickering square pixel; the clock drives the twinkle and the flicker.
DebrisBindings materialBindings(const MaterialPreset& m) {
    const int shape = m.mShape;
    const bool twinkles = shape == 5 || shape == 6;
    DebrisBindings b = (kTiledBindings | bits(kRegionValues)) & ~(bit(U::Shape) | bit(U::Ptime) | bit(U::Twinkle) | bit(U::Additive));
    if (twinkles || shape >= 8) b |= bit(U::Ptime);
    if (twinkles) b |= bit(U::Twinkle);
    if (shape == 4) b |= bit(U::Additive);
    return b;
}

// Binds textures on the debris units in the order of `samplers`; the scope gives the units back.
template <size_t N>
void bindUnits(ffglex::ScopedPass& scope, const GLuint (&textures)[N], const DebrisLocations& loc,
               const DebrisUniform (&samplers)[N]) {
    for (size_t k = 0; k < N; ++k) {
        const GLuint u = unit::kDebrisFirst + GLuint(k);
        scope.texture(u, textures[k]);
        if (loc.declares(samplers[k])) glUniform1i(loc[samplers[k]], GLint(u));
    }
}

template <size_t N>
void upload(const PresetUniform (&fields)[N], const DebrisLocations& loc, const MaterialPreset& m) {
    for (const PresetUniform& f : fields)
        if (loc.declares(f.name)) glUniform1f(loc[f.name], m.*(f.field));
}

}  // namespace

const char* debrisUniformName(DebrisUniform u) { return kUniformNames[int(u)]; }

namespace {
// Tiles along a region's side: regions as small as a few dozen draws of 16 allow.
int regionTilesFor(int tilesAcross, int tilesDown) {
    int r = 1;
    while (((tilesAcross + r - 1) / r) * ((tilesDown + r - 1) / r) > kMaxRegions) ++r;
    return r;
}
}  // namespace

std::string debrisTiledText(const char* render) { return withDefine(render, "FX_TILE_LIST"); }

std::string debrisEffectOnlyText(const char* render) { return withDefine(render, "FX_EFFECT_ONLY"); }

std::string debrisShadowOnlyText(const char* render) { return withDefine(debrisTiledText(render).c_str(), "FX_SHADOW_ONLY"); }

std::string debrisMaterialText(const char* render, const MaterialPreset& m) {
    return withLines(debrisTiledText(render), "#define FX_FIXED_SHAPE\nconst int mShape = " + std::to_string(m.mShape) + ";\n");
}

float debrisSeed(uint32_t frameCount) { return float(frameCount % 9973u) * 0.61803f + 1.0f; }

// One program a step, in this order: state, atlas, every-piece composite (a failure of any of these
// is a failure of the system), then the programs that only make the composite cheaper: the tile
// pass, the tiled composite, the effect alone, the shadows only and one composite per material. Each
// of those that fails is left out and the frame takes the next slower form: a material whose own
// composite does not build is drawn by the tiled composite in one draw; without the shadows-only
// program the material's composite draws the shadow regions too; without the tile pass or any tiled
// composite, the every-piece composite draws the frame.
bool DebrisSystem::buildStep(const Sources& s) {
    constexpr int kMaterialsFirst = 7;
    const int step = built_++;
    switch (step) {
    case 0:
        if (!stateShader_.Compile(fxshaders::kPassVS, s.state ? s.state : "")) return false;
        stateLoc_.lookUp(stateShader_, kUniformNames, kStateBindings);
        return true;
    case 1:
        if (!atlasShader_.Compile(fxshaders::kPassVS, s.atlas ? s.atlas : "")) return false;
        atlasLoc_.lookUp(atlasShader_, kUniformNames, kAtlasBindings);
        return true;
    case 2:
        if (!renderShader_.Compile(fxshaders::kPassVS, s.render ? s.render : "")) return false;
        renderLoc_.lookUp(renderShader_, kUniformNames, kRenderBindings);
        return true;
    case 3:
        if (tileShader_.Compile(fxshaders::kDebrisTilesVS, s.tiles ? s.tiles : "")) {
            tileLoc_.lookUp(tileShader_, kUniformNames, kTileBindings);
        }
        return true;
    case 4:
        if (tiledRenderShader_.Compile(fxshaders::kPassVS, debrisTiledText(s.render)))
            tiledLoc_.lookUp(tiledRenderShader_, kUniformNames, kTiledBindings);
        return true;
    case 5: {
        GLint slots = 0;
        glGetIntegerv(GL_MAX_VIEWPORTS, &slots);
        if (slots >= ffglex::ScopedScissorSlots::kSlots &&
            effectOnlyShader_.Compile(fxshaders::kPassVS, debrisEffectOnlyText(s.render)))
            effectOnlyLoc_.lookUp(effectOnlyShader_, kUniformNames, kEffectOnlyBindings);
        return true;
    }
    case 6:
        if (effectOnlyShader_.IsReady() &&
            shadowOnlyShader_.Compile(fxshaders::kDebrisRegionsVS, debrisShadowOnlyText(s.render),
                                      fxshaders::kDebrisRegionsGS))
            shadowOnlyLoc_.lookUp(shadowOnlyShader_, kUniformNames, kShadowOnlyBindings);
        else
            shadowOnlyShader_.FreeGLResources();
        return true;
    default: {
        const int k = step - kMaterialsFirst;
        if (k < 0 || k >= kMaterialPresetCount) return true;
        if (effectOnlyShader_.IsReady() &&
            materialShader_[k].Compile(fxshaders::kDebrisRegionsVS, debrisMaterialText(s.render, materialPreset(k)),
                                       fxshaders::kDebrisRegionsGS))
            materialLoc_[k].lookUp(materialShader_[k], kUniformNames, materialBindings(materialPreset(k)));
        else
            materialShader_[k].FreeGLResources();
        return true;
    }
    }
}

bool DebrisSystem::buildRemaining(const Sources& s) {
    while (!programsReady())
        if (!buildStep(s)) {
            releasePrograms();
            compileFailed_ = true;
            return false;
        }
    return true;
}

bool DebrisSystem::buildAhead(const Sources& s) {
    if (compileFailed_ || programsReady()) return false;
    if (!buildStep(s)) {
        releasePrograms();
        compileFailed_ = true;
    }
    return true;
}

bool DebrisSystem::programsReady() const { return built_ >= kBuildSteps; }

namespace {
int tilesFor(int side) { return (side + 15) / 16; }
}  // namespace

bool DebrisSystem::targetsReady(int w, int h, int vw, int vh) const {
    const bool exist = fxTarget_ && fxTarget_->width == w && fxTarget_->height == h && stateExists();
    const bool tilesWanted = tileLists_ && tileShader_.IsReady() && vw > 0 && vh > 0;
    return exist && (!tilesWanted || (tilePair_.exists() && tiles_.width() == tilesFor(vw) &&
                                      tiles_.height() == tilesFor(vh)));
}

bool DebrisSystem::makeTargetsAhead(int w, int h, int vw, int vh) {
    if (w <= 0 || h <= 0 || !programsReady() || targetsReady(w, h, vw, vh)) return false;
    if (!SharedTargetRegistry::instance().acquire(fxTarget_, w, h)) return false;
    fxTarget_->target.clear();  // its memory touched now rather than by the first frame's main pass
    const bool exist = stateExists();
    if (!exist && !createStateTextures()) {
        releaseTextures();
        return false;
    }
    if (tileLists_ && tileShader_.IsReady() && vw > 0 && vh > 0 &&
        !(tiles_.create(tilesFor(vw), tilesFor(vh), GL_RGBA32F) &&
          shadowTiles_.create(tilesFor(vw), tilesFor(vh), GL_RGBA32F) && tilePair_.create(tiles_, shadowTiles_))) {
        tilePair_.release();
        tiles_.release();
        shadowTiles_.release();
        return false;
    }
    return true;
}

// Whether item's program is built and the textures its frame binds exist.
bool DebrisSystem::warmable(int item) const {
    const bool tiles = tilePair_.exists();
    switch (item) {
    case kWarmState:
    case kWarmAtlas: return true;
    case kWarmTiles: return tiles && tileShader_.IsReady();
    case kWarmEffectOnly: return tiles && effectOnlyShader_.IsReady();
    case kWarmShadowOnly: return tiles && shadowOnlyShader_.IsReady();
    case kWarmTiled: return tiles && tiledRenderShader_.IsReady();
    default: return tiles && materialShader_[item - kWarmMaterial].IsReady();
    }
}

int DebrisSystem::nextWarm(int preset) const {
    if (!(fxTarget_ && programsReady() && tileLists_ && stateExists())) return -1;
    // The programs every frame with debris draws, the current material's composite, the shadows;
    // then the other materials, nearest in the list first; the tiled composite (a fallback) last.
    const int current = std::clamp(preset, 0, kMaterialPresetCount - 1);
    int order[kWarmMaterial + kMaterialPresetCount];
    int n = 0;
    for (int item : {int(kWarmState), int(kWarmAtlas), int(kWarmTiles), int(kWarmEffectOnly)}) order[n++] = item;
    order[n++] = kWarmMaterial + current;
    order[n++] = kWarmShadowOnly;
    for (int d = 1; d < kMaterialPresetCount; ++d)
        for (int k : {current + d, current - d})
            if (k >= 0 && k < kMaterialPresetCount) order[n++] = kWarmMaterial + k;
    order[n++] = kWarmTiled;
    for (int i = 0; i < n; ++i)
        if (!((drawn_ >> order[i]) & 1u) && warmable(order[i])) return order[i];
    return -1;
}

bool DebrisSystem::warmStep(const FrameInputs& in, const PassRunner& passes) {
    const int item = nextWarm(in.preset);
    if (item < 0) return false;
    drawn_ |= 1u << item;  // tried once, whatever happens
    bool floatTargets = warmFloatQuad_.exists();
    if (!floatTargets) {
        floatTargets = true;
        for (RenderTarget& t : warmFloat_) floatTargets = floatTargets && t.create(1, 1, GL_RGBA32F);
        floatTargets = floatTargets && warmFloatPair_.create(warmFloat_[0], warmFloat_[1]) && warmFloatQuad_.create(warmFloat_);
    }
    if (!floatTargets || !(warmColour_.exists() || warmColour_.create(1, 1, GL_RGBA8))) return true;
    const float aspect = height_ < 1 ? (fxTarget_->height < 1 ? 1.7778f : float(fxTarget_->width) / float(fxTarget_->height))
                                     : float(width_) / float(height_);
    const int material = item >= kWarmMaterial ? item - kWarmMaterial : std::clamp(in.preset, 0, kMaterialPresetCount - 1);
    const MaterialPreset& m = materialPreset(material);
    const GLint tiny[4] = {0, 0, 1, 1};
    switch (item) {
    case kWarmState:
        passes.run("debris_state", warmFloatQuad_, stateShader_.GetGLID(), [&](PassScope& pass) {
            useState(pass.state(), in, aspect, debrisSeed(frameCount_ + 1), m);
            pass.draw();
        });
        break;
    case kWarmAtlas:
        passes.run("debris_atlas", warmColour_, atlasShader_.GetGLID(), [&](PassScope& pass) {
            useAtlas(pass.state(), aspect, current_, current_);
            pass.draw();
        });
        break;
    case kWarmTiles:
        passes.run("debris_tiles", PassTarget(warmFloatPair_).cleared(), tileShader_.GetGLID(), [&](PassScope& pass) {
            useTiles(pass.state(), in, aspect, m, in.hostViewport[2], in.hostViewport[3]);
            drawTiles(pass);
        });
        break;
    case kWarmEffectOnly:
        passes.run("debris_effect_only", warmColour_, effectOnlyShader_.GetGLID(), [&](PassScope& pass) {
            useEffectOnly(pass.state());
            pass.draw();
        });
        break;
    case kWarmTiled:
        passes.run("debris_composite", warmColour_, tiledRenderShader_.GetGLID(), [&](PassScope& pass) {
            useComposite(pass.state(), tiledLoc_, in, aspect, m, true);
            pass.draw();
        });
        break;
    default: {  // a region-drawn composite: material k's own or the shadows only
        const bool shadows = item == kWarmShadowOnly;
        const ffglex::FFGLShader& program = shadows ? shadowOnlyShader_ : materialShader_[material];
        const DebrisLocations& loc = shadows ? shadowOnlyLoc_ : materialLoc_[material];
        passes.run(shadows ? "debris_shadows" : "debris_material", warmColour_, program.GetGLID(), [&](PassScope& pass) {
            ffglex::ScopedScissorSlots slots;
            useComposite(pass.state(), loc, in, aspect, m, true);
            drawRegions(slots, pass, loc, tiny, shadows ? kShadowsOnly : kReachListed);
        });
        break;
    }
    }
    return true;
}

std::string DebrisSystem::unresolvedBindings() const {
    std::string out;
    const auto add = [&](const std::string& name, const ffglex::FFGLShader& program, const DebrisLocations& loc) {
        if (program.IsReady() && loc.unresolved()) out += name + ": " + loc.unresolvedNames() + "\n";
    };
    add("state", stateShader_, stateLoc_);
    add("atlas", atlasShader_, atlasLoc_);
    add("composite", renderShader_, renderLoc_);
    add("tiles", tileShader_, tileLoc_);
    add("tiled composite", tiledRenderShader_, tiledLoc_);
    add("effect alone", effectOnlyShader_, effectOnlyLoc_);
    add("shadows only", shadowOnlyShader_, shadowOnlyLoc_);
    for (int k = 0; k < kMaterialPresetCount; ++k)
        add("material " + std::to_string(k), materialShader_[k], materialLoc_[k]);
    return out;
}

void DebrisSystem::releasePrograms() {
    for (ffglex::FFGLShader* p :
         {&stateShader_, &atlasShader_, &renderShader_, &tileShader_, &tiledRenderShader_, &effectOnlyShader_,
          &shadowOnlyShader_})
        p->FreeGLResources();
    for (ffglex::FFGLShader& p : materialShader_) p.FreeGLResources();
    built_ = 0;
    drawn_ = 0;
}

// The state and atlas textures of both copies, and each copy's frame buffer of its four state textures.
bool DebrisSystem::stateExists() const {
    bool exist = true;
    for (int copy = 0; copy < 2; ++copy) {
        for (const auto& s : stateTex_) exist = exist && s[copy].exists();
        exist = exist && atlas_[copy].exists() && stateQuad_[copy].exists();
    }
    return exist;
}

bool DebrisSystem::createStateTextures() {
    for (int copy = 0; copy < 2; ++copy) {
        for (auto& s : stateTex_)
            if (!s[copy].create(kPieces, 1, GL_RGBA32F)) return false;
        if (!atlas_[copy].create(kAtlasWidth, kAtlasHeight, GL_RGBA8)) return false;
        const RenderTarget* quad[4] = {&stateTex_[0][copy], &stateTex_[1][copy], &stateTex_[2][copy], &stateTex_[3][copy]};
        if (!stateQuad_[copy].create(quad, 4)) return false;
    }
    for (int copy = 0; copy < 2; ++copy) {
        for (auto& s : stateTex_) s[copy].clear();
        atlas_[copy].clear();
    }
    return true;
}

bool DebrisSystem::prepare(int w, int h, const Sources& sources) {
    if (w <= 0 || h <= 0) return false;
    if (compileFailed_ || !buildRemaining(sources)) return false;
    if (!SharedTargetRegistry::instance().acquire(fxTarget_, w, h)) return false;
    const bool exist = stateExists();
    if (w == width_ && h == height_ && exist) return true;
    if (!exist && !createStateTextures()) {
        releaseTextures();  // nothing half-made is kept: the next frame starts all ten again
        return false;
    }
    width_ = w;
    height_ = h;
    return true;
}

// The piece update's textures (the current copies) and values; the stage is set per draw.
void DebrisSystem::useState(ffglex::ScopedPass& scope, const FrameInputs& in, float aspect, float seed,
                            const MaterialPreset& m) {
    const int cur = current_;
    const GLuint tex[kStateSamplerCount] = {
        fxTarget_->target.texture(), stateTex_[0][cur].texture(), stateTex_[1][cur].texture(),
        stateTex_[2][cur].texture(), in.physField,                in.maskField,
        in.motionField ? in.motionField : in.maskField, stateTex_[3][cur].texture()};
    bindUnits(scope, tex, stateLoc_, kStateSamplers);
    const DebrisLocations& v = stateLoc_;
    glUniform1f(v[U::UseMotion], in.motionField ? 1.0f : 0.0f);
    glUniform1f(v[U::Dt], in.dt);
    glUniform1f(v[U::Amount], in.amount);
    glUniform1f(v[U::Inertia], in.inertia);
    glUniform1f(v[U::Seed], seed);
    glUniform1f(v[U::Aspect], aspect);
    glUniform1f(v[U::Collide], m.mCollide * in.collide);
    glUniform1f(v[U::Floor], in.ground);
    upload(kStatePreset, stateLoc_, m);
}

// The atlas capture's textures: the atlas copy `from`, the pieces of state copy `pieces`.
void DebrisSystem::useAtlas(ffglex::ScopedPass& scope, float aspect, int from, int pieces) {
    const GLuint tex[kAtlasSamplerCount] = {fxTarget_->target.texture(), atlas_[from].texture(),
                                            stateTex_[0][pieces].texture(), stateTex_[2][pieces].texture()};
    bindUnits(scope, tex, atlasLoc_, kAtlasSamplers);
    glUniform1f(atlasLoc_[U::Aspect], aspect);
}

// The tile pass's textures (the current copies) and values for a vw x vh viewport.
void DebrisSystem::useTiles(ffglex::ScopedPass& scope, const FrameInputs& in, float aspect, const MaterialPreset& m,
                            int vw, int vh) {
    const GLuint state[std::size(kTileSamplers)] = {stateTex_[0][current_].texture(), stateTex_[1][current_].texture(),
                             stateTex_[2][current_].texture(), stateTex_[3][current_].texture()};
    bindUnits(scope, state, tileLoc_, kTileSamplers);
    const DebrisLocations& v = tileLoc_;
    glUniform1f(v[U::LastDt], in.dt);
    glUniform1f(v[U::Aspect], aspect);
    glUniform1f(v[U::Stretch], m.mStretch);
    glUniform1f(v[U::Expand], m.mExpand);
    glUniform1f(v[U::FlutA], m.mFlutA);
    glUniform1f(v[U::FlutW], m.mFlutW);
    glUniform1i(v[U::Shape], m.mShape);
    glUniform2f(v[U::ViewSize], float(vw), float(vh));
}

void DebrisSystem::render(const FrameInputs& in, const PassRunner& passes) {
    if (!fxTarget_ || !programsReady()) return;
    const float aspect = height_ < 1 ? 1.7778f : float(width_) / float(height_);
    clock_ = std::fmod(clock_ + in.dt, 4096.0f);
    ++frameCount_;
    const float seed = debrisSeed(frameCount_);
    const MaterialPreset& m = materialPreset(in.preset);
    const int cur = current_, next = 1 - current_;

    // Piece update: into the next copies, reading the current ones.
    passes.run("debris_state", stateQuad_[next], stateShader_.GetGLID(), [&](PassScope& pass) {
        useState(pass.state(), in, aspect, seed, m);
        pass.draw();
    });

    // Atlas capture: tiles of pieces born this frame take the effect's image.
    passes.run("debris_atlas", atlas_[next], atlasShader_.GetGLID(), [&](PassScope& pass) {
        useAtlas(pass.state(), aspect, cur, next);
        pass.draw();
    });

    current_ = next;
    drawn_ |= 1u << kWarmState | 1u << kWarmAtlas;

    drawComposite(in, passes, aspect, m);
}

// Composite into the host's frame buffer at its viewport; the result replaces the pixels. With tile
// lists, a small pass first lists per 16 x 16 tile the pieces that can touch it.
void DebrisSystem::drawComposite(const FrameInputs& in, const PassRunner& passes, float aspect,
                                 const MaterialPreset& m) {
    const int vw = in.hostViewport[2], vh = in.hostViewport[3];
    const int material = std::clamp(in.preset, 0, kMaterialPresetCount - 1);
    bool tiled = tileLists_ && vw > 0 && vh > 0 && tileShader_.IsReady() &&
                 (tiledRenderShader_.IsReady() || materialShader_[material].IsReady());
    if (tiled) {
        const int tw = (vw + kTileSize - 1) / kTileSize, th = (vh + kTileSize - 1) / kTileSize;
        if (!tilePair_.exists() || tiles_.width() != tw || tiles_.height() != th)
            tiled = tiles_.create(tw, th, GL_RGBA32F) && shadowTiles_.create(tw, th, GL_RGBA32F) &&
                    tilePair_.create(tiles_, shadowTiles_);
    }
    if (tiled) {
        passes.run("debris_tiles", PassTarget(tilePair_).cleared(), tileShader_.GetGLID(), [&](PassScope& pass) {
            useTiles(pass.state(), in, aspect, m, vw, vh);
            drawTiles(pass);
        });
        drawn_ |= 1u << kWarmTiles;
    }

    const PassTarget host = PassTarget::host(in.hostViewport);
    if (tiled && materialShader_[material].IsReady()) {
        lastComposite_ = Composite::TiledMaterial;
        drawn_ |= 1u << kWarmEffectOnly | 1u << (kWarmMaterial + material);
        // Everywhere first what the composite gives where no piece is listed; then the material's
        // composite over the regions that list a piece reaching them and, where there is one, the
        // shadows-only composite over the regions that list floor shadows only.
        passes.run("debris_effect_only", host, effectOnlyShader_.GetGLID(), [&](PassScope& pass) {
            useEffectOnly(pass.state());
            pass.draw();
        });
        const bool shadowsApart = shadowOnlyShader_.IsReady();
        passes.run("debris_material", host, materialShader_[material].GetGLID(), [&](PassScope& pass) {
            ffglex::ScopedScissorSlots slots;
            useComposite(pass.state(), materialLoc_[material], in, aspect, m, true);
            drawRegions(slots, pass, materialLoc_[material], in.hostViewport, shadowsApart ? kReachListed : kAnyListed);
        });
        if (shadowsApart) {
            drawn_ |= 1u << kWarmShadowOnly;
            passes.run("debris_shadows", host, shadowOnlyShader_.GetGLID(), [&](PassScope& pass) {
                ffglex::ScopedScissorSlots slots;
                useComposite(pass.state(), shadowOnlyLoc_, in, aspect, m, true);
                drawRegions(slots, pass, shadowOnlyLoc_, in.hostViewport, kShadowsOnly);
            });
        }
        return;
    }
    lastComposite_ = tiled ? Composite::Tiled : Composite::EveryPiece;
    if (tiled) drawn_ |= 1u << kWarmTiled;
    passes.run("debris_composite", host, (tiled ? tiledRenderShader_ : renderShader_).GetGLID(), [&](PassScope& pass) {
        useComposite(pass.state(), tiled ? tiledLoc_ : renderLoc_, in, aspect, m, tiled);
        pass.draw();
    });
}

// The tile lists (cleared by the pass): a quad per piece over the tiles it may touch, each adding its
// bit where it is listed.
void DebrisSystem::drawTiles(const PassScope& pass) {
    ffglex::ScopedAdditiveBlend adding;
    pass.quad().DrawInstanced(kPieces);
}

// The effect alone: the colour target as it is, where no piece is listed.
void DebrisSystem::useEffectOnly(ffglex::ScopedPass& scope) {
    scope.texture(unit::kDebrisFirst, fxTarget_->target.texture());
    glUniform1i(effectOnlyLoc_[U::FxTex], GLint(unit::kDebrisFirst));
}

// A composite's textures and values (its program current, its locations `loc`).
void DebrisSystem::useComposite(ffglex::ScopedPass& scope, const DebrisLocations& loc, const FrameInputs& in,
                                float aspect, const MaterialPreset& m, bool tiled) {
    const GLuint tex[kRenderSamplerCount] = {fxTarget_->target.texture(),       atlas_[current_].texture(),
                                             stateTex_[0][current_].texture(), stateTex_[1][current_].texture(),
                                             stateTex_[2][current_].texture(), stateTex_[3][current_].texture(),
                                             in.input};
    bindUnits(scope, tex, loc, kRenderSamplers);
    if (tiled) {
        scope.texture(unit::kDebrisTiles, tiles_.texture());
        glUniform1i(loc[U::TileTex], GLint(unit::kDebrisTiles));
        scope.texture(unit::kDebrisShadowTiles, shadowTiles_.texture());
        glUniform1i(loc[U::ShadowTileTex], GLint(unit::kDebrisShadowTiles));
        glUniform2f(loc[U::TileOrigin], float(in.hostViewport[0]), float(in.hostViewport[1]));
    }
    if (loc.declares(U::LastDt)) glUniform1f(loc[U::LastDt], in.dt);
    if (loc.declares(U::Aspect)) glUniform1f(loc[U::Aspect], aspect);
    if (loc.declares(U::Ptime)) glUniform1f(loc[U::Ptime], clock_);
    glUniform2f(loc[U::MaxUV], in.maxUV[0], in.maxUV[1]);
    glUniform1f(loc[U::MaskMode], in.maskMode);
    glUniform1f(loc[U::LumaKey], in.lumaKey);
    upload(kRenderPreset, loc, m);
    if (loc.declares(U::Shape)) glUniform1i(loc[U::Shape], m.mShape);
}

// The current composite into the regions (squares of tiles) of one kind, 16 regions a draw, each
// region a viewport slot scissored to it; the geometry stage drops the regions of other kinds.
void DebrisSystem::drawRegions(ffglex::ScopedScissorSlots& slots, const PassScope& pass, const DebrisLocations& loc,
                               const GLint (&viewport)[4], int kind) {
    constexpr int kSlots = ffglex::ScopedScissorSlots::kSlots;
    const int tw = tiles_.width(), th = tiles_.height();
    const int r = regionTilesFor(tw, th), side = r * kTileSize;
    const int across = (tw + r - 1) / r, down = (th + r - 1) / r;
    glUniform2i(loc[U::RegionGrid], across, down);
    glUniform1i(loc[U::RegionTiles], r);
    glUniform1i(loc[U::RegionKind], kind);
    GLint boxes[kSlots][4] = {};
    for (int first = 0; first < across * down; first += kSlots) {
        for (int k = 0; k < kSlots; ++k) {
            const int region = first + k;
            boxes[k][0] = viewport[0] + (region % across) * side;
            boxes[k][1] = viewport[1] + (region / across) * side;
            boxes[k][2] = boxes[k][3] = region < across * down ? side : 0;
        }
        slots.set(boxes);
        glUniform1i(loc[U::FirstRegion], first);
        pass.draw();
    }
}

void DebrisSystem::releaseTextures() {
    for (int copy = 0; copy < 2; ++copy) {
        stateQuad_[copy].release();
        for (auto& s : stateTex_) s[copy].release();
        atlas_[copy].release();
    }
    tilePair_.release();
    tiles_.release();
    shadowTiles_.release();
    warmFloatPair_.release();
    warmFloatQuad_.release();
    for (RenderTarget& t : warmFloat_) t.release();
    warmColour_.release();
}

void DebrisSystem::release() {
    releasePrograms();
    releaseTextures();
    SharedTargetRegistry::instance().release(fxTarget_);
    width_ = height_ = 0;
    compileFailed_ = false;
}

}  // namespace fx
