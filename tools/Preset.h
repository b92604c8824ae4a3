// Control values by name: from "Name=value" arguments and from look files (a flat JSON object of
// control name -> number, option label or text), checked against the plug-in's parameters before
// anything is rendered, and written back as a look file.
#pragma once

#include "tools/HostSession.h"
#include "tools/Json.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fxhost {

// One checked value for one parameter.
struct Setting {
    uint32_t index = 0;
    std::string name;
    bool isText = false;
    float value = 0.0f;
    std::string text;
};

// The parameter called `name` (its name or display name), nullptr when there is none.
const ParamDesc* findParam(const std::vector<ParamDesc>& params, const std::string& name);

// `value` as a user writes it: a number, an option label or index, on/off/true/false, a text.
bool settingFromText(const std::vector<ParamDesc>& params, const std::string& name, const std::string& value,
                     Setting& out, std::string& error);
// A tool's "Name=value" argument split at its first "=": false (with the error) when there is no
// name before one.
bool splitSetting(const std::string& arg, std::string& name, std::string& value, std::string& error);
// Every pair read by settingFromText and appended to `out`; the first bad one is the error.
bool settingsFromText(const std::vector<ParamDesc>& params, const std::vector<std::pair<std::string, std::string>>& pairs,
                      std::vector<Setting>& out, std::string& error);
// A value from a look file: number, string (option label or text) or true/false.
bool settingFromJson(const std::vector<ParamDesc>& params, const std::string& name, const JsonValue& value,
                     Setting& out, std::string& error);

// Reads a look file; every entry is checked, the first bad one is the error.
bool loadPreset(const std::string& path, const std::vector<ParamDesc>& params, std::vector<Setting>& out,
                std::string& error);

// The look file text for the current values: numbers, option labels, true/false, texts, in host
// order; events are left out. `number` and `text` read a parameter's current value.
std::string presetText(const std::vector<ParamDesc>& params, const std::function<float(const ParamDesc&)>& number,
                       const std::function<std::string(const ParamDesc&)>& text);

}  // namespace fxhost
