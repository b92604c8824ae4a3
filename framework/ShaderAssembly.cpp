/*
 * Builds shader text by plain string edits: complete effect programs, and variants of other
 * shaders with lines added below the first. An effect's body gets its entry point and UV name
 * changed, is joined to the common library and main wrapper, and that joined text has its math
 * calls redirected to guards. The switch header and guard text go in front afterwards.
 */
#include "framework/ShaderAssembly.h"

#include "framework/shaders/Shaders.h"

namespace fx {

static bool isIdentChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string replaceCalls(const std::string& text, const std::string& name, const std::string& guard) {
    if (name.empty()) return text;
    std::string s = text;
    size_t p = s.find(name);
    while (p != std::string::npos) {
        const bool candidate = p == 0 || !(isIdentChar(s[p - 1]) || s[p - 1] == '.');
        if (candidate) {
            size_t q = p + name.size();
            while (q < s.size() && (s[q] == ' ' || s[q] == '\t')) ++q;
            // Only a parenthesis may follow the name, so a search for "log" leaves "log2(x)"
            // alone: q stops at the '2'.
            if (q < s.size() && s[q] == '(') {
                s.replace(p, name.size(), guard);
                // Resumes behind the inserted guard, so a guard that contains the name is not
                // rewritten again.
                p = s.find(name, p + guard.size());
                continue;
            }
        }
        p = s.find(name, p + 1);
    }
    return s;
}

std::string guardMathCalls(const std::string& text) {
    static const char* const pairs[][2] = {
        {"smoothstep", "fxSmoothstep"}, {"normalize", "fxNormalize"}, {"sqrt", "fxSqrt"}, {"pow", "fxPow"},
        {"atan", "fxAtan"},             {"log2", "fxLog2"},           {"log", "fxLog"},
    };
    std::string s = text;
    for (const auto& p : pairs) s = replaceCalls(s, p[0], p[1]);
    return s;
}

std::string prepareEffectBody(const std::string& source) {
    std::string s = source;
    static const std::string kMain = "void main()";
    size_t m = s.find(kMain);
    if (m != std::string::npos) s.replace(m, kMain.size(), "void fxMainQorvix()");
    static const std::string kUV = "i_uv";
    // Longer identifiers are not excluded: "i_uv2" becomes "fxUV2". Both spellings have four
    // characters, hence p + 4.
    for (size_t p = s.find(kUV); p != std::string::npos; p = s.find(kUV, p + 4)) s.replace(p, kUV.size(), "fxUV");
    return s;
}

// Switches are defined either way, as 0 or 1, so shader code must test them with #if, not #ifdef.
std::string effectHeader(const FeatureSwitches& f) {
    std::string h;
    h += std::string("#define FX_GENERIC_INERTIA ") + (f.genericInertia ? "1" : "0") + "\n";
    h += std::string("#define FX_MAKE_3D ") + (f.make3D ? "1" : "0") + "\n";
    h += std::string("#define FX_MOTION_REVEAL ") + (f.motionReveal ? "1" : "0") + "\n";
    h += std::string("#define FX_BRAND ") + (f.brand ? "1" : "0") + "\n";
    h += std::string("#define FX_BRAND_LOGO ") + (f.brandLogo ? "1" : "0") + "\n";
    h += std::string("#define FX_SKY ") + (f.sky ? "1" : "0") + "\n";
    h += std::string("#define FX_EXTRAS ") + (f.extras ? "1" : "0") + "\n";
    h += std::string("#define FX_LETTERS ") + (f.letters ? "1" : "0") + "\n";
    h += std::string("#define FX_SCRAMBLE ") + (f.scramble ? "1" : "0") + "\n";
    h += "vec2 fxUV;\n";
    h += "vec2 fxUV0;\n";
    h += "uniform sampler2D revealField;\n";
    h += "uniform sampler2D inertiaField;\n";
    return h;
}

std::string commonLibrary() {
    std::string common = fxshaders::kCommonFS;
    static const std::string kMarker = "//@BRAND_KIT@";
    const size_t at = common.find(kMarker);
    if (at != std::string::npos) {
        const size_t end = common.find('\n', at);
        common.replace(at, (end == std::string::npos ? common.size() : end + 1) - at, fxshaders::kBrandKitFS);
    }
    return common;
}

std::string withLines(const std::string& text, const std::string& lines) {
    std::string s = text;
    const size_t eol = s.find('\n');
    // GLSL wants the version line first, hence the insertion behind it. Text without a line break
    // comes back unchanged.
    if (eol != std::string::npos) s.insert(eol + 1, lines);
    return s;
}

std::string withDefine(const char* text, const char* name) {
    return withLines(text ? text : "", std::string("#define ") + name + "\n");
}

std::string assembleEffectShader(const std::string& source, const FeatureSwitches& f) {
    std::string rewritten = guardMathCalls(commonLibrary() + prepareEffectBody(source) + fxshaders::kMainWrapFS);
    // The guard text joins after the rewriting; a guard calling its built-in would otherwise be
    // turned into a call to itself.
    return effectHeader(f) + fxshaders::kGuardFS + rewritten;
}

}  // namespace fx
