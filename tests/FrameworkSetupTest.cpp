// The framework without GL: frame arithmetic, shader assembly and the declared controls.
#include "framework/FXBase.h"
#include "framework/FrameMath.h"
#include "framework/ShaderAssembly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The expected heights follow 480 * h / w, rounded: 1920x1080 gives 270, and 640x481 gives 360.75,
// so 361. Results are held to 16 .. 1024: 4000x100 would give 12 and becomes 16, 8x600 would give
// 36000 and becomes 1024, while 469x1000 gives 1023.45 and stays just inside at 1023. A size of
// 0x0 has no ratio to work from and expects 480.
TEST(FrameMath, FieldHeight) {
    struct { int w, h, field; } cases[] = {{1920, 1080, 270}, {1080, 1920, 853}, {4000, 100, 16},
                                           {0, 0, 480},       {1280, 720, 270},  {640, 481, 361},
                                           {8, 600, 1024},    {3, 900, 1024},    {1, 16384, 1024},
                                           {469, 1000, 1023}, {900, 3, 16}};
    for (const auto& c : cases) EXPECT_EQ(fx::fieldHeightFor(c.w, c.h), c.field) << c.w << "x" << c.h;
}

// Option 0 picks the scale from the pixel count: 4096x2160 still renders in full, and for the
// larger sizes here the scale is sqrt(3840 * 2160 / (w * h)), so 4000x2500 gives sqrt(0.82944) =
// 0.910736. Options 1, 2 and 3 are fixed at 1, 0.75 and 0.5. The option is a float, so 2.4 has to
// read as 2; the out-of-range 7 expects the same 0.75 as option 0 at 5120x2880.
TEST(FrameMath, RenderScaleAndInternalSize) {
    struct { float option; int w, h; float scale; int iw, ih; } cases[] = {
        {0, 3840, 2160, 1.0f, 3840, 2160},  {0, 4096, 2160, 1.0f, 4096, 2160},
        {0, 5120, 2880, 0.75f, 3840, 2160}, {0, 7680, 4320, 0.5f, 3840, 2160},
        {0, 4000, 2500, 0.910736f, 3643, 2277}, {3, 1920, 1080, 0.5f, 960, 540},
        {3, 20, 20, 0.5f, 16, 16},          {1, 7680, 4320, 1.0f, 7680, 4320},
        {2, 100, 100, 0.75f, 75, 75},       {2.4f, 100, 100, 0.75f, 75, 75},
        {7, 5120, 2880, 0.75f, 3840, 2160}, {0, 0, 0, 1.0f, 16, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.option) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        float s = fx::renderScaleFor(c.option, c.w, c.h);
        EXPECT_NEAR(s, c.scale, 1e-5);
        // The scale just computed goes in, not the table's rounded one, so the two functions are
        // checked as a chain: 4000 * 0.910736 = 3642.9 rounds to 3643. A side does not go below
        // 16, so 20 * 0.5 = 10 becomes 16, and 0x0 becomes 16x16.
        fx::Size in = fx::internalSizeFor(c.w, c.h, s);
        EXPECT_EQ(in.w, c.iw);
        EXPECT_EQ(in.h, c.ih);
    }
}

TEST(FrameMath, FrameInterval) {
    // The steps run through one object in order, so a row's interval depends on the time in the
    // row above it. 1.521 - 1.501 = 0.02 lies between the limits and passes as it is. After the
    // NaN, 2.0 expects 1/60 and not the clamped 1/15 that 2.0 - 1.02 would give: a bad reading
    // also drops the previous time.
    struct { double t; float dt; } steps[] = {
        {1.0, 1.0f / 60},    // no previous time
        {1.5, 1.0f / 15},    // 0.5 s clamps to 1/15
        {1.501, 1.0f / 240}, // 1 ms clamps to 1/240
        {1.521, 0.02f},      {1.0, 1.0f / 60}, // backwards
        {1.02, 0.02f},       {1.02, 1.0f / 60}, // equal
        {std::numeric_limits<double>::quiet_NaN(), 1.0f / 60}, {2.0, 1.0f / 60}, {2.01, 0.01f},
    };
    fx::FrameInterval fi;
    for (const auto& s : steps) EXPECT_NEAR(fi.update(s.t), s.dt, 1e-6) << s.t;
    // A new unit: the previous time read again in it, unless it was forgotten.
    fx::FrameInterval re;
    re.update(58000.0);
    re.reread(58.0);
    EXPECT_NEAR(re.update(58.0 + 1.0 / 60), 1.0f / 60, 1e-6);
    // After forget() there is no previous time to read again, and reread() must not create one: if
    // it did, 58.1 - 58.0 = 0.1 would clamp to 1/15 instead of the expected 1/60. The update 0.02
    // s later shows that measuring has started again.
    re.forget();
    re.reread(58.0);
    EXPECT_FLOAT_EQ(re.update(58.1), 1.0f / 60);
    EXPECT_NEAR(re.update(58.12), 0.02f, 1e-5);
    // A clock that stays at 0: the first call has no previous time and the later ones see an equal
    // time, and both cases lead to 1/60, so a stopped clock does not give an interval of 0.
    fx::FrameInterval never;
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(never.update(0.0), i == 0 ? 1.0f / 60 : 1.0f / 60);
}

TEST(FrameMath, BeatClockCountsBars) {
    // Phases in turn and the bars counted: a fraction more than half a bar below the last starts a
    // bar; a phase outside 0 .. 1 adds only its fraction; a phase that is not a number repeats.
    struct { float phase; int bar; const char* why; } steps[] = {
        {0.6f, 0, ""},       {0.2f, 0, "0.6 then 0.2 is not a new bar"},
        {0.9f, 0, ""},       {0.1f, 1, "0.9 then 0.1 is"},
        {0.95f, 1, ""},      {0.0f, 2, ""},
        {3.25f, 2, "3.25: its fraction"}, {-0.125f, 2, "below 0: its fraction"},
        {1e8f, 3, "a bar count sent as the phase: its fraction, none"}, {1e7f + 1.0f, 3, ""},
        {std::nanf(""), 3, "not a number: the last fraction again"}, {0.5f, 3, ""},
    };
    fx::BeatClock b;
    double fraction = 0.0;
    for (const auto& s : steps) {
        // floor rounds down, so -0.125 expects the fraction 0.875 and 3.25 expects 0.25. A phase
        // that is not finite leaves the fraction of the step before in place, which is 0 in this
        // table.
        if (std::isfinite(s.phase)) fraction = double(s.phase) - std::floor(double(s.phase));
        // Bars and fraction form one running value: 0.1 after 0.9 expects about 1.1. Going from
        // the fraction 0.875 to the 0 of 1e8 is a drop of more than half a bar, so that step
        // counts as bar 3.
        EXPECT_DOUBLE_EQ(b.update(s.phase), s.bar + fraction) << s.phase << " " << s.why;
    }
    // bars() gives the total of the last update, 3 + 0.5, without being handed a new phase.
    EXPECT_DOUBLE_EQ(b.bars(), 3.5);
}

// A week at 180 BPM, the host sending its phase 8 times a bar: the bars are counted exactly, and the
// shader's float keeps each beat's fraction to 2^-7 of a beat, the same float below the period.
TEST(FrameMath, AWeekOfBeatsKeepsItsFraction) {
    const long long bars = 180LL * 60 * 24 * 7 / 4;  // 453 600
    fx::BeatClock b;
    double counted = 0.0;
    // A bar is counted when 0.875 falls back to 0, so the first bar adds nothing and the loop ends
    // at bars - 1 + 0.875. The update(0.0f) after the loop supplies the last wrap and brings the
    // total to exactly bars.
    for (long long bar = 0; bar < bars; ++bar)
        for (int k = 0; k < 8; ++k) counted = b.update(float(k) / 8.0f);
    b.update(0.0f);
    // 0.3984375 is 51/128, which a float holds exactly, so the checks below can ask for equality.
    counted = b.update(0.3984375f);  // 1.59375 beats into the next bar
    EXPECT_DOUBLE_EQ(counted, double(bars) + 0.3984375);
    const double beats = counted * 4.0;
    // beats is 1814401.59375 here. Floats of that size lie 0.125 apart, so converting directly
    // would round the fraction to 0.625. Taking the remainder by the period first leaves a smaller
    // number whose float still has room for 0.59375.
    const float shader = fx::shaderBeats(beats);
    EXPECT_LT(shader, float(fx::kShaderBeatPeriod));
    EXPECT_DOUBLE_EQ(double(shader), std::fmod(beats, fx::kShaderBeatPeriod));
    EXPECT_EQ(shader - std::floor(shader), 0.59375f) << "the beat's fraction, for the pulse";
    EXPECT_NE(float(beats) - std::floor(float(beats)), 0.59375f) << "a float of the beats themselves has lost it";
    for (double small : {0.0, 9.5, 1234.567, 65535.9})
        EXPECT_EQ(fx::shaderBeats(small), float(small)) << "below the period the float is the value's own";
    // A small negative count passes through with its sign, and a count that is not a number
    // becomes 0, so no NaN is handed on to the shader.
    EXPECT_EQ(fx::shaderBeats(-3.25), -3.25f);
    EXPECT_EQ(fx::shaderBeats(std::nan("")), 0.0f);
}

// The exponent is dt * 60, which keeps the look the same at other frame rates. At 1/30 s it is 2:
// 0.5 decays to 0.25 and the floor is 1 - 0.45 * 0.45 = 0.7975. At 1/15 s it is 4, which is why
// 0.828 = 0.9 * 0.92 stands four times in its row. A value of 1 is cut to 0.999 for the decay, so
// a trail still fades.
TEST(FrameMath, SmoothingFloorAndTrailDecay) {
    // At 60 frames a second the exponent is 1: the floor is 1 - 0.9 * es, the decay the clamped value.
    struct { float value; double dt; float floor, decay; } cases[] = {
        {0.0f, 1.0 / 60, 1.0f, 0.0f},         {0.8f, 1.0 / 60, 0.28f, 0.8f},
        {1.0f, 1.0 / 60, 0.1f, 0.999f},       {0.5f, 1.0 / 30, 1.0f - 0.2025f, 0.25f},
        {0.92f, 1.0 / 15, 1.0f - 0.828f * 0.828f * 0.828f * 0.828f, 0.92f * 0.92f * 0.92f * 0.92f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " at " + std::to_string(c.dt));
        EXPECT_NEAR(fx::smoothingFloor(c.value, c.dt), c.floor, 1e-5);
        EXPECT_NEAR(fx::trailDecay(c.value, c.dt), c.decay, 1e-5);
    }
}

// The rewrite matches text, not syntax. A name is replaced when no letter, digit, underscore or
// dot stands before it and a bracket follows, with spaces or tabs allowed between; a line break
// before the bracket prevents it. Comments are not recognised, so a call written inside one is
// renamed too.
TEST(ShaderAssembly, ReplaceCalls) {
    struct { const char* in; const char* out; } cases[] = {
        {"pow(a, b)", "fxPow(a, b)"},
        {"x = pow  \t(a, b);", "x = fxPow  \t(a, b);"},
        {"pow\n(a, b)", "pow\n(a, b)"},
        {"mypow(a) x.pow(a) _pow(a) pow2(a) 1pow(a)", "mypow(a) x.pow(a) _pow(a) pow2(a) 1pow(a)"},
        {"pow(pow(a, b), c)", "fxPow(fxPow(a, b), c)"},
        {"// pow(x)\n", "// fxPow(x)\n"},
        {"pow", "pow"},
        {"(pow (x))+pow(y)", "(fxPow (x))+fxPow(y)"},
    };
    for (const auto& c : cases) EXPECT_EQ(fx::replaceCalls(c.in, "pow", "fxPow"), c.out) << c.in;
}

// sqrt is the tail of inversesqrt, so without the check on the character before a match the result
// would be inversefxSqrt, which names no function.
TEST(ShaderAssembly, GuardRewriteLeavesInversesqrtAndOtherNames) {
    EXPECT_EQ(fx::guardMathCalls("inversesqrt(x) + sqrt(x) + log2(y) + log(z) + atan(a, b) + normalize(v) + "
                                 "smoothstep(0.0, 1.0, t) + pow(a, b)"),
              "inversesqrt(x) + fxSqrt(x) + fxLog2(y) + fxLog(z) + fxAtan(a, b) + fxNormalize(v) + "
              "fxSmoothstep(0.0, 1.0, t) + fxPow(a, b)");
}

// Two kinds of matching meet here. The entry point is renamed at the first exact "void main()", so
// a second one, or the spelling "void main( )", stays as it is. i_uv is replaced wherever its
// letters stand, even inside my_i_uv, so effect variables must not contain it by chance.
TEST(ShaderAssembly, EffectBodyPreparation) {
    EXPECT_EQ(fx::prepareEffectBody("void main() { x = i_uv; }\nvoid main() {}"),
              "void fxMainQorvix() { x = fxUV; }\nvoid main() {}");
    EXPECT_EQ(fx::prepareEffectBody("void main( ) { vec2 my_i_uv = i_uv; }"),
              "void main( ) { vec2 my_fxUV = fxUV; }");
}

TEST(ShaderAssembly, HeaderAndOrder) {
    fx::FeatureSwitches f;
    f.genericInertia = true;
    f.motionReveal = true;
    // The switches not set above appear with their defaults, so this string pins those as well:
    // FX_MAKE_3D, FX_BRAND and FX_SKY are 0, the remaining ones 1.
    EXPECT_EQ(fx::effectHeader(f),
              "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 1\n#define FX_BRAND 0\n"
              "#define FX_BRAND_LOGO 1\n#define FX_SKY 0\n#define FX_EXTRAS 1\n#define FX_LETTERS 1\n#define FX_SCRAMBLE 1\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\nuniform sampler2D inertiaField;\n");
    const std::string s = fx::assembleEffectShader("void main() { fragColor = vec4(pow(i_uv.x, 2.0)); }", f);
    // The effect's own main has been renamed by the time these searches run, so "void main() {"
    // finds the entry point that the assembly adds.
    const size_t header = s.find("#define FX_GENERIC_INERTIA 1"), guards = s.find("float fxPow(float x, float y)"),
                 common = s.find("Qorvix common"), body = s.find("void fxMainQorvix() { fragColor = vec4(fxPow(fxUV.x"),
                 wrap = s.find("void main() {");
    // A define acts on the text after it, so the switches have to stand at the very start.
    EXPECT_EQ(header, 0u);
    // npos is the largest size_t, so a missing piece fails the comparison with the piece after it.
    // The last one, wrap, has no successor and needs its own check against npos.
    EXPECT_LT(guards, common);
    EXPECT_LT(common, body);
    EXPECT_LT(body, wrap);
    EXPECT_NE(wrap, std::string::npos);
    // The rewrite must not run over the guards themselves: fxPow would then call fxPow, and GLSL
    // has no recursion.
    EXPECT_NE(s.find("return pow(max(x, 1e-30), y);"), std::string::npos) << "the guards keep the real built-ins";
    EXPECT_EQ(s.find(" smoothstep("), std::string::npos) << "every library call is guarded";
}

// An effect whose constructor is configurable, to look at what setupEffect declares.
class SetupEffect : public FXBase {
public:
    // The effect's own control is added before setupEffect runs, so it takes index 0 and the
    // framework's controls follow it.
    SetupEffect(const char* source, const fx::EffectFeatures& features, const char* ownParam = nullptr) {
        if (ownParam) AddParam(ffglqs::ParamRange::Create(ownParam, 0.5f, {0.0f, 1.0f}));
        setupEffect(source, features);
    }
};

// The defaults describe the common case: mask from the input's alpha, motion reveal on, generic
// inertia. relief and autoMaterial have no default, so each test states them.
fx::EffectFeatures features(bool relief, int autoMaterial, fx::Coverage mask = fx::Coverage::InputAlpha,
                            bool reveal = true, bool ownInertia = false) {
    fx::EffectFeatures f;
    f.relief = relief;
    f.autoMaterial = autoMaterial;
    f.maskDefault = mask;
    f.motionReveal = reveal;
    f.inertia = ownInertia ? fx::EffectFeatures::Inertia::Own : fx::EffectFeatures::Inertia::Generic;
    return f;
}

const char* kPlain = "void main() { fragColor = srcPM(i_uv); }";

// Reads the names by index, so a comparison with a list checks the order of declaration as well as
// the names.
std::vector<std::string> names(const FXBase& e) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < e.GetNumParams(); ++i) out.push_back(e.GetParamInfo(i)->GetName());
    return out;
}

TEST(SetupEffect, DeclaresTheFrameworkControlsWithDisplayNames) {
    SetupEffect e(kPlain, features(true, 6), "Logo_Place");
    EXPECT_EQ(names(e), (std::vector<std::string>{"Logo_Place", "Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay",
                                                 "Studio_3D", "Debris", "Collide", "Ground", "Material", "Edge_Smooth",
                                                 "Inertia", "Scope", "Mask_Source", "Luma_Key", "Render_Scale"}));
    // A display name is the control's name with underscores turned into spaces. The indices are
    // positions in the list above: 5 is Studio_3D and 3 is Motion_Sens.
    EXPECT_EQ(e.GetParamInfo(0)->GetDisplayName(), "Logo Place");
    EXPECT_EQ(e.GetParamInfo(5)->GetDisplayName(), "Studio 3D");
    EXPECT_EQ(e.GetParamInfo(3)->GetDisplayName(), "Motion Sens");
    struct { const char* name; float def, min, max; } ranges[] = {
        {"Motion", 1.0f, 0, 1},      {"Motion_Sens", 0.6f, 0, 1}, {"Motion_Decay", 0.92f, 0, 0.99f},
        {"Studio_3D", 0.0f, 0, 1},   {"Debris", 0.35f, 0, 1},     {"Collide", 1.0f, 0, 1},
        {"Ground", 1.0f, 0, 1},      {"Edge_Smooth", 0.8f, 0, 1}, {"Inertia", 1.0f, 0, 2},
        {"Luma_Key", 0.12f, 0, 1},
    };
    for (const auto& r : ranges) {
        // A missing control tests as false here, and the ASSERT ends the test before the pointer
        // is followed.
        auto p = e.GetParam(r.name);
        ASSERT_TRUE(p) << r.name;
        EXPECT_FLOAT_EQ(p->GetDefault(), r.def) << r.name;
        EXPECT_FLOAT_EQ(p->GetRange().min, r.min) << r.name;
        EXPECT_FLOAT_EQ(p->GetRange().max, r.max) << r.name;
    }
    // This cast is not checked at run time, so it relies on Material and Render_Scale being
    // declared as option controls.
    auto material = std::static_pointer_cast<ffglqs::ParamOption>(e.GetParam("Material"));
    EXPECT_EQ(material->GetOptions().size(), 12u);
    EXPECT_EQ(material->GetOptions()[8], "Light");
    EXPECT_EQ(std::static_pointer_cast<ffglqs::ParamOption>(e.GetParam("Render_Scale"))->GetOptions(),
              (std::vector<std::string>{"Auto", "Full", "75%", "50%"}));
    EXPECT_TRUE(e.motionRevealFlag());
    EXPECT_TRUE(e.motionAnalysisFlag());
    EXPECT_TRUE(e.genericInertiaFlag());
    EXPECT_EQ(e.autoMaterialIndex(), 6);
    const std::string fs = e.GetFragmentShader();
    // rfind with position 0 can match only at the start, so this asks whether the shader begins
    // with these lines. FX_MAKE_3D is 1 because relief was declared.
    EXPECT_EQ(fs.rfind("#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 1\n#define FX_BRAND 0\n", 0), 0u);
}

// Only the declaration switches a feature: neither words in the effect's text (comments
// included) nor a control the effect declares itself.
TEST(SetupEffect, SwitchesFollowTheDeclaredFeatures) {
    using C = fx::Coverage;
    struct Case {
        const char* source;
        fx::EffectFeatures features;
        const char* own;
        bool reveal, inertia;
        // The expected index is the declared one held to 0 .. 9: -3 becomes 0 and 12 becomes 9. It
        // does not depend on relief, as the row with relief off and 2 shows.
        int autoMaterial;
        // Defaults that follow from the declared coverage: Scope is 0 for a full-frame effect and
        // 1 for the other two, and Mask_Source is 1 for a luma key and 0 otherwise.
        float scope, maskSource;
    } cases[] = {
        {kPlain, features(false, -3), nullptr, true, true, 0, 1, 0},
        {"// inertia\nvoid main() {}", features(true, 12, C::LumaKey), nullptr, true, true, 9, 1, 1},
        {"void main() { vec2 v = bodyVel(i_uv); }", features(true, 4, C::FullFrame), nullptr, true, true, 4, 0, 0},
        {kPlain, features(true, 4, C::FullFrame, true, true), nullptr, true, false, 4, 0, 0},
        {"void main() { vec2 v = bodyVel(i_uv); }", features(false, 2, C::LumaKey, true, true), nullptr, true, false,
         2, 1, 1},
        {"// Inertia\nvoid main() {}", features(true, 0, C::InputAlpha, false), "Motion_Sens", false, true, 0, 1, 0},
        {kPlain, features(true, 0, C::InputAlpha, false, true), "Motion_Sens", false, false, 0, 1, 0},
        {kPlain, features(true, 0), "motion_sens", true, true, 0, 1, 0},
        {kPlain, features(true, 0), "Motion_Sens2", true, true, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " own=" + (c.own ? c.own : "-"));
        SetupEffect e(c.source, c.features, c.own);
        EXPECT_EQ(e.motionRevealFlag(), c.reveal);
        EXPECT_EQ(e.motionAnalysisFlag(), c.reveal);
        EXPECT_EQ(e.genericInertiaFlag(), c.inertia);
        EXPECT_EQ(e.autoMaterialIndex(), c.autoMaterial);
        EXPECT_EQ(bool(e.GetParam("Studio_3D")), c.features.relief);
        // With motion reveal off its controls are not declared, which leaves the name Motion_Sens
        // free for the effect's own control in two of the rows.
        EXPECT_EQ(bool(e.GetParam("Motion_Mode")), c.reveal);
        EXPECT_FLOAT_EQ(e.GetParam("Scope")->GetDefault(), c.scope);
        EXPECT_FLOAT_EQ(e.GetParam("Mask_Source")->GetDefault(), c.maskSource);
        const std::string fs = e.GetFragmentShader();
        EXPECT_NE(fs.find(std::string("#define FX_MOTION_REVEAL ") + (c.reveal ? "1" : "0")), std::string::npos);
        EXPECT_NE(fs.find(std::string("#define FX_GENERIC_INERTIA ") + (c.inertia ? "1" : "0")), std::string::npos);
        EXPECT_NE(fs.find(std::string("#define FX_MAKE_3D ") + (c.features.relief ? "1" : "0")), std::string::npos);
    }
}

}  // namespace
