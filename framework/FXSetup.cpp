// Effect setup: the framework controls, their display names and the assembled effect program.
#include "framework/FXBase.h"

#include "framework/ShaderAssembly.h"

#include <algorithm>

namespace {

std::string displayNameOf(const std::string& name) {
    std::string s = name;
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
}

}  // namespace

void FXBase::setupEffect(const char* source, const fx::EffectFeatures& features) {
    using ffglqs::ParamOption;
    using ffglqs::ParamRange;
    const std::string text = source ? source : "";
    const bool make3D = features.relief;
    const bool fullFrame = features.maskDefault == fx::Coverage::FullFrame;
    const bool lumaKey = features.maskDefault == fx::Coverage::LumaKey;

    motionReveal = features.motionReveal;
    motionAnalysis = features.motionReveal;
    genericInertia = features.inertia == fx::EffectFeatures::Inertia::Generic;
    if (motionReveal) {
        AddParam(ParamOption::Create("Motion_Mode", {"No Motion", "Motion"}, 0));
        AddParam(ParamRange::Create("Motion", 1.0f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Motion_Decay", 0.92f, {0.0f, 0.99f}));
    }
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
    AddParam(ParamOption::Create("Scope", {"Full Frame", "Person"}, fullFrame ? 0 : 1));
    AddParam(ParamOption::Create("Mask_Source", {"Alpha (QorvixAlpha)", "Luma Key"}, lumaKey ? 1 : 0));
    AddParam(ParamRange::Create("Luma_Key", 0.12f, {0.0f, 1.0f}));
    AddParam(ParamOption::Create("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0));

    for (uint32_t i = 0; i < GetNumParams(); ++i)
        SetParamDisplayName(i, displayNameOf(GetParamInfo(i)->GetName()), false);

    autoMaterial = std::clamp(features.autoMaterial, 0, 9);

    fx::FeatureSwitches f;
    f.genericInertia = genericInertia;
    f.make3D = make3D;
    f.motionReveal = motionReveal;
    f.brand = hasBrand;
    SetFragmentShader(fx::assembleEffectShader(text, f));
    // The variants: the same text with the relief and motion-reveal blocks compiled out, in every
    // combination the effect has, with and without the logo, and with and without the effect's extras;
    // InitGL builds the first alone, the others are built on first need (BuildVariantAtInit).
    // An effect that declares sky twins gets one of each (skyOf_, see skyFrom).
    fx::FeatureSwitches built[ffglqs::kMaxMainVariants] = {f};
    int count = 1;
    const auto variant = [&](const fx::FeatureSwitches& v) {
        int same = 0;
        while (same < count && !(built[same].make3D == v.make3D && built[same].motionReveal == v.motionReveal &&
                                 built[same].brandLogo == v.brandLogo &&
                                 built[same].sky == v.sky && built[same].extras == v.extras))
            ++same;
        if (same == count) {
            same = AddFragmentShaderVariant(fx::assembleEffectShader(text, v));
            if (same < 0) return -1;  // no room
            built[count++] = v;
        }
        return same;
    };
    const bool sky = features.sky;
    std::fill(std::begin(skyOf_), std::end(skyOf_), -1);
    fx::FeatureSwitches keyed[kVariantKeys];
    for (int key = 0; key < kVariantKeys; ++key) {
        fx::FeatureSwitches& v = keyed[key];
        v = f;
        if (key & kReliefOff) v.make3D = false;
        if (key & kRevealOff) v.motionReveal = false;
        if (hasBrand && (key & kNoLogo)) v.brandLogo = false;
        if (features.extras && (key & kExtrasOff)) v.extras = false;
        variantFor_[key] = std::max(variant(v), 0);  // no room: the all-features program serves
    }
    for (int key = 0; sky && key < kVariantKeys; ++key) {  // after every keyed variant
        fx::FeatureSwitches v = keyed[key];
        v.sky = true;
        skyOf_[variantFor_[key]] = variant(v);
    }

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

void FXBase::finishAppendedControls(uint32_t first, const char* group) {
    for (uint32_t i = first; i < GetNumParams(); ++i) {
        SetParamDisplayName(i, displayNameOf(GetParamInfo(i)->GetName()), false);
        GetParamInfo(i)->SetGroup(group ? group : "");
    }
}
