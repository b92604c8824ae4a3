// The debris system: 96 pieces that break off the moving body, simulated on the GPU in four
// 96 x 1 float state textures, each carrying a 32 x 32 image in the piece atlas, composited with
// the effect's output into the host's frame buffer.
#pragma once

#include "framework/PassRunner.h"
#include "framework/RenderTarget.h"
#include "framework/debris/MaterialPreset.h"
#include "host/GLHelpers.h"

#include <cstdint>
#include <string>

namespace fx {

// Every uniform a debris program may bind; its name in the shaders is debrisUniformName.
enum class DebrisUniform {
    FxTex, S0Tex, S1Tex, S2Tex, S3Tex, PhysTex, FieldTex, MotionTex, PrevAtlas, AtlasTex, InputTexture, TileTex,
    ShadowTileTex, UseMotion, Dt, Amount, Inertia, Seed, Aspect, Collide, Floor, LastDt, Ptime, MaxUV, MaskMode,
    LumaKey, Shape, TileOrigin, ViewSize, RegionGrid, RegionTiles, FirstRegion, RegionKind,
    // the material's values
    G, Tau, Inherit, Pop, Spin, Life, SizeMin, SizeMax, Spawn, Drip, Turb, SizeBy, Rest, Fric, Stretch, Expand, Twinkle,
    Additive, Quant, FlutA, FlutW,
    Count
};
const char* debrisUniformName(DebrisUniform u);
// The uniforms a debris program binds, one bit per DebrisUniform, and their locations.
using DebrisLocations = ffglex::UniformLocations<DebrisUniform, int(DebrisUniform::Count)>;
using DebrisBindings = DebrisLocations::Mask;

class DebrisSystem {
public:
    static constexpr int kPieces = 96;
    static constexpr int kAtlasWidth = 384, kAtlasHeight = 256;

    // Fragment texts of the three programs.
    struct Sources {
        const char* state;
        const char* atlas;
        const char* render;
        const char* tiles;  // piece lists per screen tile for the composite
    };

    // What a frame hands to the debris passes.
    struct FrameInputs {
        GLuint maskField = 0;    // newest mask field
        GLuint motionField = 0;  // newest motion field, 0 without motion analysis
        GLuint physField = 0;    // newest physics field
        GLuint input = 0;        // the effect's input (the performer's coverage is keyed from it)
        float maxUV[2] = {1.0f, 1.0f};
        float maskMode = 0.0f;   // as the mask pass: 0 alpha, 1 luma key, 2 full frame
        float lumaKey = 0.5f;
        float dt = 1.0f / 60.0f;
        float amount = 0.0f;     // "Debris"
        float inertia = 1.0f;    // "Inertia"
        float collide = 1.0f;    // "Collide"
        float ground = 1.0f;     // "Ground"
        int preset = 0;          // material preset index
        GLint hostViewport[4] = {0, 0, 0, 0};
    };

    DebrisSystem() = default;
    DebrisSystem(const DebrisSystem&) = delete;
    DebrisSystem& operator=(const DebrisSystem&) = delete;

    // Builds the programs not built yet, holds the colour target at width x height and creates the
    // state and atlas textures once. False: debris is off this frame.
    bool prepare(int width, int height, const Sources& sources);
    // Builds one more program, ahead of the frame that needs it; false when there was none to build.
    // A failure here is remembered (and reported) as in `prepare`.
    bool buildAhead(const Sources& sources);
    // Every program built (a material whose own composite failed is drawn by the tiled one).
    bool programsReady() const;
    // Ahead of the first frame with debris: the colour target at width x height, the state and
    // atlas textures and the tile lists for the viewport, made (and filled) as that frame would.
    // False when nothing was left to make or it failed (the frame that needs them tries again).
    bool targetsReady(int width, int height, int viewportW, int viewportH) const;
    bool makeTargetsAhead(int width, int height, int viewportW, int viewportH);
    // Draws one built program not drawn yet once, into a tiny target of the format its frame draws
    // into, with the textures and state that frame binds: the state pass, the atlas, the tile pass,
    // the effect alone, the material `preset`'s own composite, the shadows only, the other
    // materials' composites nearest to `preset` first, then the tiled composite. A driver that
    // generates a program's code at its first draw for that state does it then. The frame's inputs
    // are `in` (its composite's target and viewport are not used). False when none was left.
    bool warmStep(const FrameInputs& in, const PassRunner& passes);
    // Whether warmStep has a program left to draw (the targets made ahead, the programs built).
    bool warmPending(int preset) const { return nextWarm(preset) >= 0; }
    // Update, atlas capture, swap and the composite into the frame buffer bound when called, every
    // pass drawn through `passes`.
    void render(const FrameInputs& in, const PassRunner& passes);
    // Releases programs, textures and the colour target; clock, frame count and current copy stay.
    void release();

    // The colour target slot (an entry of the shared-target registry) and its frame buffer.
    SharedTarget*& colourSlot() { return fxTarget_; }
    const RenderTarget* colourTarget() const { return fxTarget_ ? &fxTarget_->target : nullptr; }

    // State after the last frame: S0 ... S3 and the atlas, current copies.
    const RenderTarget& state(int k) const { return stateTex_[k][current_]; }
    const RenderTarget& atlas() const { return atlas_[current_]; }
    bool compileFailed() const { return compileFailed_; }
    // The uniforms a built program declares but does not have, as "program: name ..." lines; empty
    // when every declared uniform of every built program resolves.
    std::string unresolvedBindings() const;
    float clock() const { return clock_; }
    uint32_t frameCount() const { return frameCount_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The composite visits only the pieces listed for each screen tile, with the material's shape
    // compiled in (the same pixels as visiting all 96 in the program for every shape, for less
    // work); off, every pixel visits every piece in the one program that serves every material.
    void setTileLists(bool on) { tileLists_ = on; }
    bool tileLists() const { return tileLists_; }
    // Which composite drew the last frame.
    enum class Composite { None, EveryPiece, Tiled, TiledMaterial };
    Composite lastComposite() const { return lastComposite_; }
    // Sets the clock and frame count, e.g. to resume a recorded run.
    void setTime(float clock, uint32_t frameCount) {
        clock_ = clock;
        frameCount_ = frameCount;
    }

private:
    static constexpr int kBuildSteps = 7 + kMaterialPresetCount;
    bool buildStep(const Sources& sources);
    bool buildRemaining(const Sources& sources);
    bool createStateTextures();
    void releaseTextures();

    void releasePrograms();
    // What warmStep draws, in its order (kWarmMaterial + k: material k's own composite).
    enum Warm { kWarmState, kWarmAtlas, kWarmTiles, kWarmEffectOnly, kWarmShadowOnly, kWarmTiled, kWarmMaterial };
    int nextWarm(int preset) const;
    bool warmable(int item) const;
    void useState(ffglex::ScopedPass& scope, const FrameInputs& in, float aspect, float seed, const MaterialPreset& m);
    void useAtlas(ffglex::ScopedPass& scope, float aspect, int from, int pieces);
    void useTiles(ffglex::ScopedPass& scope, const FrameInputs& in, float aspect, const MaterialPreset& m, int vw, int vh);
    void drawComposite(const FrameInputs& in, const PassRunner& passes, float aspect, const MaterialPreset& m);
    static void drawTiles(const PassScope& pass);
    void useEffectOnly(ffglex::ScopedPass& scope);
    void useComposite(ffglex::ScopedPass& scope, const DebrisLocations& loc, const FrameInputs& in, float aspect,
                      const MaterialPreset& m, bool tiled);
    void drawRegions(ffglex::ScopedScissorSlots& slots, const PassScope& pass, const DebrisLocations& loc,
                     const GLint (&viewport)[4], int kind);

    ffglex::FFGLShader stateShader_, renderShader_, atlasShader_;
    ffglex::FFGLShader tileShader_, tiledRenderShader_;  // the tile pass and the composite that reads it
    // The tiled composite with one material's shape compiled in, per material, drawn only into the
    // regions of the screen that list a piece, over the effect alone (`effectOnlyShader_`) drawn
    // everywhere first; when one is not ready, the tiled composite above draws that material.
    ffglex::FFGLShader materialShader_[kMaterialPresetCount];
    ffglex::FFGLShader effectOnlyShader_;
    DebrisLocations effectOnlyLoc_;
    ffglex::FFGLShader shadowOnlyShader_;  // the regions that list floor shadows only
    DebrisLocations shadowOnlyLoc_;
    RenderTarget tiles_, shadowTiles_;  // the tile pass's two lists
    TargetPair tilePair_;       // draws both lists at once
    bool tileLists_ = true;
    Composite lastComposite_ = Composite::None;
    bool compileFailed_ = false;
    int built_ = 0;  // build steps done
    uint32_t drawn_ = 0;  // bit per Warm item drawn since the programs were built (for a frame or ahead)
    RenderTarget warmColour_, warmFloat_[4];  // 1 x 1 targets of the formats the passes draw into
    TargetPair warmFloatPair_;
    TargetQuad warmFloatQuad_;
    SharedTarget* fxTarget_ = nullptr;
    RenderTarget stateTex_[4][2];
    TargetQuad stateQuad_[2];  // each copy's four textures, written by one draw
    bool stateExists() const;
    RenderTarget atlas_[2];
    int current_ = 0;
    int width_ = 0, height_ = 0;
    float clock_ = 0.0f;
    uint32_t frameCount_ = 0;

    // Uniform locations, looked up once per build, of what each program declares it binds.
    DebrisLocations stateLoc_, atlasLoc_, renderLoc_, tiledLoc_, tileLoc_;
    DebrisLocations materialLoc_[kMaterialPresetCount];
};

// The composite's fragment text with its tile-list switch on.
std::string debrisTiledText(const char* render);
// The composite's fragment text with no piece: what it gives where no piece is listed.
std::string debrisEffectOnlyText(const char* render);
// The tiled composite with floor shadows only: what it gives where no piece reaches the tile.
std::string debrisShadowOnlyText(const char* render);
// The tiled composite with material `m`'s shape as a constant (its other values stay uniforms).
std::string debrisMaterialText(const char* render, const MaterialPreset& m);

// The seed of debris frame `frameCount` (counted after the increment): repeats every 9973 frames.
float debrisSeed(uint32_t frameCount);

}  // namespace fx
