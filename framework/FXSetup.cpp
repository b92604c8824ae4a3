// Effect setup: the framework controls, their display names and the assembled effect program.
#include "framework/FXBase.h"

#include "framework/ShaderAssembly.h"

#include <algorithm>

// The framework's controls, in FxControl's order; the motion controls and "Studio_3D" only for an
// effect with those features.
std::vector<ffglqs::ControlSpec> FXBase::frameworkControls(const fx::EffectFeatures& features) {
    using C = ffglqs::ControlSpec;
    std::vector<C> rows = {
        C::option("Motion_Mode", {"No Motion", "Motion"}, 0),
        C::range("Motion", 1.0f, {0.0f, 1.0f}),
        C::range("Motion_Sens", 0.6f, {0.0f, 1.0f}),
        C::range("Motion_Decay", 0.92f, {0.0f, 0.99f}),
        C::range("Studio_3D", 0.0f, {0.0f, 1.0f}),
        C::range("Debris", 0.35f, {0.0f, 1.0f}),
        C::range("Collide", 1.0f, {0.0f, 1.0f}),
        C::range("Ground", 1.0f, {0.0f, 1.0f}),
        C::option("Material", {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light",
                               "Sparks", "Sand Dust", "Digital"}, 0),
        C::range("Edge_Smooth", 0.8f, {0.0f, 1.0f}),
        C::range("Inertia", 1.0f, {0.0f, 2.0f}),
        C::option("Scope", {"Full Frame", "Person"}, features.maskDefault == fx::Coverage::FullFrame ? 0 : 1),
        C::option("Mask_Source", {"Alpha (QorvixAlpha)", "Luma Key"}, features.maskDefault == fx::Coverage::LumaKey ? 1 : 0),
        C::range("Luma_Key", 0.12f, {0.0f, 1.0f}),
        C::option("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0),
    };
    static_assert(int(FxControl::Count) == 15, "one row per handle");
    for (int i = int(FxControl::MotionMode); i <= int(FxControl::MotionDecay); ++i) rows[size_t(i)].present = features.motionReveal;
    rows[size_t(FxControl::Studio3D)].present = features.relief;
    return rows;
}

void FXBase::setupEffect(const char* source, const fx::EffectFeatures& features) {
    const std::string text = source ? source : "";
    const bool make3D = features.relief;

    motionReveal = features.motionReveal;
    motionAnalysis = features.motionReveal;
    genericInertia = features.inertia == fx::EffectFeatures::Inertia::Generic;
    const std::vector<ffglqs::ControlSpec> rows = frameworkControls(features);
    const std::vector<const ffglqs::Param*> h = AddControls(rows);
    // A row this effect leaves out may be a control the effect declares itself (its own motion).
    for (size_t i = 0; i < h.size(); ++i) controls_[i] = h[i] ? h[i] : GetParam(rows[i].name).get();
    const auto handle = [&](FxControl c) { return controls_[int(c)]; };
    c_.motionMode = handle(FxControl::MotionMode);
    c_.motion = handle(FxControl::Motion);
    c_.motionSens = handle(FxControl::MotionSens);
    c_.motionDecay = handle(FxControl::MotionDecay);
    c_.studio3D = handle(FxControl::Studio3D);
    c_.debris = handle(FxControl::Debris);
    c_.collide = handle(FxControl::Collide);
    c_.ground = handle(FxControl::Ground);
    c_.material = handle(FxControl::Material);
    c_.edgeSmooth = handle(FxControl::EdgeSmooth);
    c_.inertia = handle(FxControl::Inertia);
    c_.scope = handle(FxControl::Scope);
    c_.maskSource = handle(FxControl::MaskSource);
    c_.lumaKey = handle(FxControl::LumaKey);
    c_.renderScale = handle(FxControl::RenderScale);

    // Controls the effect declared without a display name show with blanks for underscores too.
    for (uint32_t i = 0; i < GetNumParams(); ++i) {
        ffglqs::Param* p = GetParamInfo(i);
        if (p->GetDisplayName().empty()) p->SetDisplayName(ffglqs::ControlSpec::shownName(p->GetName()));
    }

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
                                 built[same].sky == v.sky && built[same].extras == v.extras &&
                                 built[same].letters == v.letters && built[same].scramble == v.scramble))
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
        if (features.letters && (key & kLettersOff)) v.letters = false;
        if (features.scramble && (key & kScrambleOff)) v.scramble = false;
        if (!v.letters) v.scramble = false;  // the scramble's blocks lie inside the letters' ones
        variantFor_[key] = std::max(variant(v), 0);  // no room: the all-features program serves
    }
    for (int key = 0; sky && key < kVariantKeys; ++key) {  // after every keyed variant
        fx::FeatureSwitches v = keyed[key];
        v.sky = true;
        skyOf_[variantFor_[key]] = variant(v);
    }
}
