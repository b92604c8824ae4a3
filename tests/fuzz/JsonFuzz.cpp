// Fuzz target: the JSON reader of look files and probe answers, and control values from it.
#include "tools/Json.h"
#include "tools/Preset.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    fxhost::JsonValue doc;
    std::string error;
    if (!fxhost::parseJson(text, doc, error)) {
        if (error.empty()) __builtin_trap();  // a refusal always says why
        return 0;
    }
    std::vector<fxhost::ParamDesc> params(3);
    params[0].name = "Gain", params[0].type = FF_TYPE_STANDARD, params[0].range = {0.0f, 2.0f};
    params[1].name = "Tint", params[1].type = FF_TYPE_OPTION, params[1].options = {"None", "Red"};
    params[2].name = "Label", params[2].type = FF_TYPE_TEXT;
    for (size_t i = 0; i < params.size(); ++i) params[i].index = uint32_t(i);
    for (const auto& m : doc.members) {
        fxhost::Setting s;
        if (fxhost::settingFromJson(params, m.first, m.second, s, error) && s.isText) {
            // A text read back from its own quoting is the same text.
            fxhost::JsonValue again;
            if (!fxhost::parseJson(fxhost::jsonQuote(s.text), again, error) || again.text != s.text) __builtin_trap();
        }
    }
    return 0;
}
