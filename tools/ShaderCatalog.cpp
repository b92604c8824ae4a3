/*
 * Collects the complete shader texts of the Trevane effect, of a small effect in sixteen feature
 * combinations and of the framework's passes, each under a name that tells its variant. The
 * effects are constructed only to be asked for their texts and are never initialised or drawn
 * here.
 */
#include "tools/ShaderCatalog.h"

#include "effects/trevane/Trevane.h"
#include "brand/Branded.h"
#include "framework/FXBase.h"
#include "framework/Passes.h"
#include "framework/shaders/Shaders.h"

namespace qvxshaders {
namespace {

// An effect built only to produce one combination of the framework's feature switches.
class SwitchEffect : public Branded<FXBase> {
public:
    // Two arguments work in reverse: an effect with its own Motion_Sens control turns the
    // framework's motion reveal off, and own inertia replaces the generic kind. With own inertia
    // the body calls bodyVel, so that combination's text contains a use of it.
    SwitchEffect(bool make3D, bool ownMotionSens, bool ownInertia, bool brand) {
        if (ownMotionSens) AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.5f, {0.0f, 1.0f}));
        if (brand) setupBranding("Text", "TEXT", true, 1, 0);
        fx::EffectFeatures features;
        features.relief = make3D;
        features.motionReveal = !ownMotionSens;
        features.inertia = ownInertia ? fx::EffectFeatures::Inertia::Own : fx::EffectFeatures::Inertia::Generic;
        setupEffect(ownInertia ? "void main() { fragColor = safePM(srcPM(i_uv / maxUV) + vec4(bodyVel(i_uv), 0.0, 0.0)); }\n"
                               : "void main() { fragColor = safePM(srcPM(i_uv / maxUV)); }\n",
                    features);
    }
};

}  // namespace

std::vector<Program> allPrograms() {
    std::vector<Program> out;
    {
        Trevane trevane;
        out.push_back({"trevane_main", trevane.GetVertexShaderText(), trevane.BuildFragmentShaderText()});
        // The variants a frame may draw with instead (feature blocks compiled out).
        for (int v = 1; v < trevane.GetMainVariantCount(); ++v)
            out.push_back({"trevane_main_variant" + std::to_string(v), trevane.GetVertexShaderText(),
                           trevane.BuildFragmentShaderText(v)});
    }
    // Each bit is one switch, so 0 to 15 covers all combinations. The inertia and reveal digits in
    // the name say whether the framework supplies the feature, hence the inversion: bits 5 (3D and
    // own inertia) gives "fx_main_inertia0_3d1_reveal1_brand0".
    for (int bits = 0; bits < 16; ++bits) {
        const bool make3D = bits & 1, ownMotion = bits & 2, ownInertia = bits & 4, brand = bits & 8;
        SwitchEffect e(make3D, ownMotion, ownInertia, brand);
        std::string name = std::string("fx_main_inertia") + (ownInertia ? "0" : "1") + "_3d" + (make3D ? "1" : "0") +
                           "_reveal" + (ownMotion ? "0" : "1") + "_brand" + (brand ? "1" : "0");
        out.push_back({name, e.GetVertexShaderText(), e.BuildFragmentShaderText()});
        // Starts at 1 because the main program was added just above; the variants differ only in
        // their fragment text and reuse the vertex text.
        for (int v = 1; v < e.GetMainVariantCount(); ++v)
            out.push_back({name + "_variant" + std::to_string(v), e.GetVertexShaderText(), e.BuildFragmentShaderText(v)});
    }
    // Debris tiles are the one pass in the table paired with a vertex shader of their own; the
    // others share kPassVS.
    for (const fx::PassInfo& p : fx::passTable())
        out.push_back({std::string("pass_") + p.name, p.pass == fx::Pass::DebrisTiles ? fxshaders::kDebrisTilesVS : fxshaders::kPassVS,
                       fx::passFragment(p, *p.text)});
    // The composite as it runs with tile lists: for any material, and with each material's shape
    // drawn by regions over the effect alone.
    out.push_back({"pass_debris_render_tiled", fxshaders::kPassVS, fx::debrisTiledText(fxshaders::kDebrisRenderFS)});
    out.push_back({"pass_debris_render_effect_only", fxshaders::kPassVS,
                   fx::debrisEffectOnlyText(fxshaders::kDebrisRenderFS)});
    // Drawn by regions, so it needs the matching vertex and geometry shaders together. The entries
    // above give no fourth value, which leaves `geometry` empty, meaning none.
    out.push_back({"pass_debris_render_shadow_only", fxshaders::kDebrisRegionsVS,
                   fx::debrisShadowOnlyText(fxshaders::kDebrisRenderFS), fxshaders::kDebrisRegionsGS});
    // One program per material preset, all made from the same composite source; a new preset is
    // picked up through the count.
    for (int k = 0; k < fx::kMaterialPresetCount; ++k)
        out.push_back({"pass_debris_render_material" + std::to_string(k), fxshaders::kDebrisRegionsVS,
                       fx::debrisMaterialText(fxshaders::kDebrisRenderFS, fx::materialPreset(k)),
                       fxshaders::kDebrisRegionsGS});
    return out;
}

}  // namespace qvxshaders
