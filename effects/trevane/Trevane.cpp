#include "effects/trevane/Trevane.h"

#include <algorithm>
#include <iterator>

namespace trevaneshaders {
extern const char* const kTrevaneFS;  // trevane.glsl: image helpers and the floor
}

Trevane::Trevane() {
    using namespace ffglqs;
    AddParam(ParamText::Create("Text", kDefaultText));
    std::vector<std::string> fonts;
    for (const auto& e : brand::fontCatalogue()) fonts.push_back(e.name);
    AddParam(ParamOption::Create("Font", fonts, 0));
    AddParam(ParamOption::Create("Background", {"Black", "White", "Source", "Transparent"}, 3));
    AddParam(ParamRange::Create("Hue", 0.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Saturation", 0.95f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Size", 1.0f, {0.2f, 4.0f}));
    AddParam(ParamRange::Create("Horizon", 0.42f, {0.1f, 0.9f}));
    AddParam(ParamRange::Create("Scroll", 0.6f, {-3.0f, 3.0f}));
    AddParam(ParamRange::Create("Stagger", 0.3f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Fade", 0.3f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Mix", 1.0f, {0.0f, 1.0f}));
    setupBranding("Text", kDefaultText, false, 1, 0);
    setupEffect(trevaneshaders::kTrevaneFS, true, 6, 0);
    // Beat: the floor's scroll counted in the host's beats instead of seconds, and a pulse on each beat.
    const uint32_t beat = GetNumParams();
    AddParam(ParamOption::Create("Scroll_Sync", {"Free", "Beat"}, 0));
    AddParam(ParamRange::Create("Beat_Pulse", 0.0f, {0.0f, 1.0f}));
    finishAppendedControls(beat, "Beat");
    std::fill(std::begin(beatsLoc_), std::end(beatsLoc_), -1);
}

void Trevane::OnProgramLinked(const ffglex::FFGLShader& program, int variant) {
    Branded<FXBase>::OnProgramLinked(program, variant);
    beatsLoc_[variant] = program.FindUniform("floorBeats");
}

void Trevane::setEffectUniforms() { glUniform1f(beatsLoc_[GetMainVariant()], beatsNow()); }

void Trevane::brandTextLines(std::vector<std::string>& lines) {
    auto p = GetParamText("Text");
    lines.emplace_back(p && !p->text.empty() ? p->text : std::string(kDefaultText));
    for (char& c : lines.back())
        if (c == '|' || c == '\n' || c == '\r') c = ' ';
}
