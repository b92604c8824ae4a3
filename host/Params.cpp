/*
 * Builds the parameters a host can list and decides which numbers they keep. ControlSpec::make
 * turns one table row into a parameter: the row's kind picks the class, then the label and group
 * are added. Later, Param::SetValue passes a number to the class's Accept, which clamps, rounds or
 * refuses it before it is stored. Constructors set value and default together, so a new parameter
 * reports its default.
 */
#include "host/Params.h"

#include "host/FFGL.h"

#include <algorithm>
#include <cmath>

namespace ffglqs {

std::shared_ptr<Param> Param::Create(std::string name, uint32_t type, float value) {
    auto p = std::make_shared<Param>(std::move(name), type);
    p->value_ = p->default_ = value;
    return p;
}

ParamRange::ParamRange(std::string name, float value, Range range)
    : Param(std::move(name), FF_TYPE_STANDARD), range_(range) {
    // The limits must be in order before SetValue clamps against them. The default is read back
    // after clamping: 5 in a range of 0 to 2 gives 2 for both.
    if (range_.max < range_.min) std::swap(range_.min, range_.max);
    SetValue(value);
    default_ = value_;
}

bool ParamRange::Accept(float v, float& kept) const {
    // NaN compares false with both limits and would pass through the clamp unchanged.
    if (std::isnan(v)) return false;
    kept = v < range_.min ? range_.min : (v > range_.max ? range_.max : v);
    return true;
}

ParamOption::ParamOption(std::string name, std::vector<std::string> options, int defaultIndex)
    : Param(std::move(name), FF_TYPE_OPTION), options_(std::move(options)) {
    if (defaultIndex < 0 || size_t(defaultIndex) >= options_.size()) defaultIndex = 0;
    value_ = default_ = float(defaultIndex);
}

bool ParamOption::Accept(float v, float& kept) const {
    if (!std::isfinite(v) || options_.empty()) return false;
    float last = float(options_.size() - 1);
    // With three options, 1.6 and 7 are both kept as 2, so the index stays inside the list.
    float r = std::round(v);
    kept = r < 0.0f ? 0.0f : (r > last ? last : r);
    return true;
}

Range ParamOption::GetRange() const {
    return {0.0f, options_.empty() ? 0.0f : float(options_.size() - 1)};
}

// The member text is declared first, so it copies t before defaultText_ moves from it.
ParamText::ParamText(std::string name, std::string t, uint32_t type)
    : Param(std::move(name), type), text(t), defaultText_(std::move(t)) {}

ParamBuffer::ParamBuffer(std::string name, uint32_t count, uint32_t usage)
    : Param(std::move(name), FF_TYPE_BUFFER), elements(count, 0.0f), usage_(usage) {}

ParamFile::ParamFile(std::string name, std::vector<std::string> extensions, std::string path)
    : ParamText(std::move(name), std::move(path), FF_TYPE_FILE), extensions_(std::move(extensions)) {}

std::string ControlSpec::shownName(std::string name) {
    std::replace(name.begin(), name.end(), '_', ' ');
    return name;
}

std::shared_ptr<Param> ControlSpec::make() const {
    std::shared_ptr<Param> p;
    switch (kind) {
    case Kind::Range: p = ParamRange::Create(name, def, limits); break;
    case Kind::Option: p = ParamOption::Create(name, choices, int(def)); break;
    case Kind::Text: p = ParamText::Create(name, text); break;
    case Kind::File: p = ParamFile::Create(name, choices); break;
    case Kind::Buffer: p = ParamBuffer::Create(name, elements, usage); break;
    }
    p->SetDisplayName(shown());
    p->SetGroup(group);
    return p;
}

}  // namespace ffglqs
