// "Name=value" for the tools that build an effect into themselves and drive it directly (bench,
// floorquality): the instance's parameters described as a host sees them through plugMain, so that
// the values are read by the parser every tool shares (fxhost::settingFromText, tools/Preset.cpp)
// and then given to the instance.
#pragma once

#include "host/FFGLPluginManager.h"
#include "tools/Preset.h"

#include <string>
#include <utility>
#include <vector>

namespace fxhost {

inline std::vector<ParamDesc> describeParams(const CFFGLPluginManager& plugin) {
    std::vector<ParamDesc> out;
    for (uint32_t i = 0; i < plugin.GetNumParams(); ++i) {
        const ffglqs::Param* p = plugin.GetParamInfo(i);
        ParamDesc d;
        d.index = i;
        d.name = p->GetName();
        d.displayName = p->GetDisplayName();
        d.group = p->GetGroup();
        d.type = p->GetType();
        d.defaultValue = p->GetDefault();
        const ffglqs::Range r = p->GetRange();
        d.range = {r.min, r.max};
        d.visible = p->IsVisible();
        if (const auto* option = dynamic_cast<const ffglqs::ParamOption*>(p)) d.options = option->GetOptions();
        if (const auto* text = dynamic_cast<const ffglqs::ParamText*>(p)) d.defaultText = text->GetDefaultText();
        out.push_back(std::move(d));
    }
    return out;
}

// Checks every "Name=value" of `pairs` against the instance's parameters (the first bad one is the
// error), into `out`.
inline bool readSettings(const CFFGLPluginManager& plugin, const std::vector<std::pair<std::string, std::string>>& pairs,
                         std::vector<Setting>& out, std::string& error) {
    return settingsFromText(describeParams(plugin), pairs, out, error);
}

// Gives checked values to the instance they were read for (or another of the same effect).
inline void applySettings(const CFFGLPluginManager& plugin, const std::vector<Setting>& settings) {
    for (const Setting& s : settings) {
        ffglqs::Param* p = plugin.GetParamInfo(s.index);
        if (!p) continue;
        if (auto* text = dynamic_cast<ffglqs::ParamText*>(p); text && s.isText) text->text = s.text;
        else if (!s.isText) p->SetValue(s.value);
    }
}

}  // namespace fxhost
