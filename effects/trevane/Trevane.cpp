#include "effects/trevane/Trevane.h"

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
    const uint32_t outline = GetNumParams();
    AddParam(ParamRange::Create("Outline", 0.0f, {0.0f, 1.0f}));
    AddParam(ParamOption::Create("Outline_Color", {"Black", "White", "Complement"}, 0));
    for (uint32_t i = outline; i < GetNumParams(); ++i) GetParamInfo(i)->SetGroup("Outline");
    SetParamDisplayName(outline, "Outline", false);
    SetParamDisplayName(outline + 1, "Outline Color", false);
}

void Trevane::brandTextLines(std::vector<std::string>& lines) {
    auto p = GetParamText("Text");
    lines.emplace_back(p && !p->text.empty() ? p->text : std::string(kDefaultText));
    for (char& c : lines.back())
        if (c == '|' || c == '\n' || c == '\r') c = ' ';
}
