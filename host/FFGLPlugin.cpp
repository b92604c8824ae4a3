#include "host/FFGLPlugin.h"

#include <cmath>
#include <cstdio>
#include <cstring>

bool CFFGLPlugin::SetFloatParameter(uint32_t index, float value) {
    ffglqs::Param* p = GetParamInfo(index);
    if (!p || p->IsTextual() || std::isnan(value)) return false;
    p->SetValue(value);
    return true;
}

bool CFFGLPlugin::SetTextParameter(uint32_t index, const char* text) {
    ffglqs::Param* p = GetParamInfo(index);
    if (!p || !p->IsTextual()) return false;
    static_cast<ffglqs::ParamText*>(p)->text = text ? text : "";
    return true;
}

bool CFFGLPlugin::GetFloatParameter(uint32_t index, float& value) const {
    ffglqs::Param* p = GetParamInfo(index);
    if (!p || p->IsTextual()) return false;
    value = p->GetValue();
    return true;
}

const char* CFFGLPlugin::GetTextParameter(uint32_t index) const {
    ffglqs::Param* p = GetParamInfo(index);
    if (!p || !p->IsTextual()) return nullptr;
    return static_cast<ffglqs::ParamText*>(p)->text.c_str();
}

const char* CFFGLPlugin::GetParameterDisplay(uint32_t index) {
    ffglqs::Param* p = GetParamInfo(index);
    if (!p) return nullptr;
    std::memset(display_, 0, sizeof(display_));
    if (p->IsTextual()) {
        std::snprintf(display_, sizeof(display_), "%s", static_cast<ffglqs::ParamText*>(p)->text.c_str());
    } else if (p->GetType() == FF_TYPE_OPTION) {
        auto* o = static_cast<ffglqs::ParamOption*>(p);
        int i = o->GetIndex();
        const auto& opts = o->GetOptions();
        if (i >= 0 && size_t(i) < opts.size()) std::snprintf(display_, sizeof(display_), "%s", opts[size_t(i)].c_str());
    } else {
        std::snprintf(display_, sizeof(display_), "%.3f", double(p->GetValue()));
    }
    return display_;
}

void CFFGLPlugin::SetBeatInfo(float bpm, float barPhase) {
    if (std::isfinite(bpm)) bpm_ = bpm;
    if (std::isfinite(barPhase)) barPhase_ = barPhase;
}
