/*
 * Turns named control values, typed by a user or stored in a JSON look file, into Settings checked
 * against the plug-in's parameter list, and writes current values back as such a file. Both
 * readers find the control through start, which also resets the result, and then share checkNumber
 * and the option lookups, so text and JSON obey the same ranges and labels. A failure returns
 * false with a sentence in `error`. The readers only fill Settings; applying them is left to the
 * caller.
 */
#include "tools/Preset.h"

#include "tools/Files.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fxhost {
namespace {

bool isTextual(const ParamDesc& p) { return p.type == FF_TYPE_TEXT || p.type == FF_TYPE_FILE; }
bool isSwitch(const ParamDesc& p) { return p.type == FF_TYPE_BOOLEAN || p.type == FF_TYPE_EVENT; }

// The whole string has to be the number: for "0.5x" strtod stops at the x, so `end` is not at the
// terminator and the text is refused.
bool parseNumber(const std::string& s, float& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // strtod also accepts "inf" and "nan", hence isfinite. The 3.0e38 limit lies just under the
    // largest float (about 3.4e38), so the cast below cannot overflow.
    if (!end || *end != '\0' || !std::isfinite(v) || std::fabs(v) > 3.0e38) return false;
    out = float(v);
    return true;
}

// Uses the fewest digits, from 6 to 9, that read back as the same float, so 0.1f gives "0.1" and
// not its long double expansion. 16777216 fails at 6 and 7 digits and comes out whole at 8. Nine
// digits are enough for any finite float.
std::string formatNumber(double v) {
    char buf[32];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof(buf), "%.*g", digits, v);
        if (float(std::strtod(buf, nullptr)) == float(v)) break;
    }
    return buf;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string optionList(const ParamDesc& p) {
    std::string s;
    for (size_t i = 0; i < p.options.size(); ++i) s += (i ? ", " : "") + quoted(p.options[i]);
    return s;
}

// A number for a numeric parameter: options by index, switches 0 or 1, others inside the range.
bool checkNumber(const ParamDesc& p, float v, Setting& out, std::string& error) {
    if (p.type == FF_TYPE_OPTION) {
        // The value is an index here: with three options 0, 1 and 2 pass, while 1.5, -1 and 3 are
        // refused.
        if (v != std::floor(v) || v < 0.0f || v >= float(p.options.size())) {
            error = quoted(p.name) + ": " + formatNumber(v) + " is not an option; the options are " + optionList(p);
            return false;
        }
    } else if (isSwitch(p)) {
        if (v != 0.0f && v != 1.0f) {
            error = quoted(p.name) + ": " + formatNumber(v) + " is not on or off";
            return false;
        }
    } else if (v < std::min(p.range.min, p.range.max) || v > std::max(p.range.min, p.range.max)) {
        // The test sorts the two bounds first, so a range declared from high to low still accepts
        // what lies between them. The message shows the bounds as declared.
        error = quoted(p.name) + ": " + formatNumber(v) + " is outside " + formatNumber(p.range.min) + " .. " +
                formatNumber(p.range.max);
        return false;
    }
    out.isText = false;
    out.value = v;
    return true;
}

std::string lower(std::string s) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // the bytes of a non-ASCII label can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool chooseOption(size_t i, Setting& out) {
    out.isText = false;
    out.value = float(i);
    return true;
}

// The option called `label`, as written or ignoring case.
bool optionNamed(const ParamDesc& p, const std::string& label, Setting& out) {
    // The exact pass covers the whole list before case is ignored, so "Red" and "RED" can both be
    // reached when both are options. In the second pass the first match wins.
    for (size_t i = 0; i < p.options.size(); ++i)
        if (p.options[i] == label) return chooseOption(i, out);
    const std::string l = lower(label);
    for (size_t i = 0; i < p.options.size(); ++i)
        if (lower(p.options[i]) == l) return chooseOption(i, out);
    return false;
}

// The one option that begins with `label` (ignoring case): "anton" for "Anton (Qorvix)".
bool optionByPrefix(const ParamDesc& p, const std::string& label, Setting& out, std::string& error) {
    const std::string l = lower(label);
    std::vector<size_t> hits;
    // An empty label would be a prefix of every option, so the loop is skipped for it and it is
    // reported as not an option.
    for (size_t i = 0; i < p.options.size() && !l.empty(); ++i)
        if (lower(p.options[i]).compare(0, l.size(), l) == 0) hits.push_back(i);
    if (hits.size() == 1) return chooseOption(hits[0], out);
    if (hits.empty()) {
        error = quoted(p.name) + ": " + quoted(label) + " is not an option; the options are " + optionList(p);
        return false;
    }
    error = quoted(p.name) + ": " + quoted(label) + " could be ";
    // Three hits read as "A", "B" or "C": the last one gets " or ", those between get a comma.
    for (size_t i = 0; i < hits.size(); ++i)
        error += (i == 0 ? "" : i + 1 == hits.size() ? " or " : ", ") + quoted(p.options[hits[i]]);
    return false;
}

// On success `out` is cleared and carries the parameter's index and its real name, even when it
// was found by display name. On failure `p` is null and `out` is untouched.
bool start(const std::vector<ParamDesc>& params, const std::string& name, Setting& out, std::string& error,
           const ParamDesc*& p) {
    p = findParam(params, name);
    if (!p) {
        error = "no control named " + quoted(name);
        return false;
    }
    out = Setting();
    out.index = p->index;
    out.name = p->name;
    return true;
}

}  // namespace

// All names are tried before any display name, so a control's name wins over another control's
// equal display name. The result points into `params` and is valid only while that vector is
// unchanged.
const ParamDesc* findParam(const std::vector<ParamDesc>& params, const std::string& name) {
    for (const auto& d : params)
        if (d.name == name) return &d;
    for (const auto& d : params)
        if (!d.displayName.empty() && d.displayName == name) return &d;
    return nullptr;
}

bool settingFromText(const std::vector<ParamDesc>& params, const std::string& name, const std::string& value,
                     Setting& out, std::string& error) {
    const ParamDesc* p = nullptr;
    if (!start(params, name, out, error, p)) return false;
    // Texts are taken as they are, an empty one included; no range or label check applies.
    if (isTextual(*p)) {
        out.isText = true;
        out.text = value;
        return true;
    }
    // Option labels: as written, then ignoring case, then an index, then the one option the text begins.
    if (p->type == FF_TYPE_OPTION && optionNamed(*p, value, out)) return true;
    const std::string word = lower(value);
    if (isSwitch(*p) && (word == "on" || word == "true" || word == "off" || word == "false"))
        return checkNumber(*p, word == "on" || word == "true" ? 1.0f : 0.0f, out, error);
    float v = 0.0f;
    // Labels that look like numbers were already taken by optionNamed: with the options "4" and
    // "8", the text "4" gives index 0, while "1" gets this far and gives index 1.
    if (parseNumber(value, v)) return checkNumber(*p, v, out, error);
    if (p->type == FF_TYPE_OPTION) return optionByPrefix(*p, value, out, error);
    error = quoted(p->name) + ": " + quoted(value) + " is not a number";
    return false;
}

bool splitSetting(const std::string& arg, std::string& name, std::string& value, std::string& error) {
    // Only the first "=" splits, so "Text=a=b" gives the value "a=b". "Text=" is accepted with an
    // empty value; "=5" has no name and is refused.
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
        error = quoted(arg) + ": Control=value is needed";
        return false;
    }
    name = arg.substr(0, eq);
    value = arg.substr(eq + 1);
    return true;
}

bool settingsFromText(const std::vector<ParamDesc>& params, const std::vector<std::pair<std::string, std::string>>& pairs,
                      std::vector<Setting>& out, std::string& error) {
    for (const auto& [name, value] : pairs) {
        Setting s;
        // Settings read before the bad pair stay in `out`, which is not cleared at the start
        // either.
        if (!settingFromText(params, name, value, s, error)) return false;
        out.push_back(std::move(s));
    }
    return true;
}

bool settingFromJson(const std::vector<ParamDesc>& params, const std::string& name, const JsonValue& value,
                     Setting& out, std::string& error) {
    const ParamDesc* p = nullptr;
    if (!start(params, name, out, error, p)) return false;
    using K = JsonValue::Kind;
    if (isTextual(*p)) {
        if (value.kind != K::String) {
            error = quoted(p->name) + ": a text in quotes is needed";
            return false;
        }
        out.isText = true;
        out.text = value.text;
        return true;
    }
    if (value.kind == K::Number) {
        // Checked before the cast, since converting a double beyond the float range is undefined.
        if (std::fabs(value.number) > 3.0e38) {
            error = quoted(p->name) + ": the number is out of range";
            return false;
        }
        return checkNumber(*p, float(value.number), out, error);
    }
    if (value.kind == K::Bool && isSwitch(*p)) return checkNumber(*p, value.boolean ? 1.0f : 0.0f, out, error);
    // A quoted string is matched only as a label or the start of one. An index has to be a bare
    // JSON number, unlike in settingFromText.
    if (value.kind == K::String && p->type == FF_TYPE_OPTION) {
        return optionNamed(*p, value.text, out) || optionByPrefix(*p, value.text, out, error);
    }
    if (p->type == FF_TYPE_OPTION) error = quoted(p->name) + ": an option label or index is needed";
    else if (isSwitch(*p)) error = quoted(p->name) + ": true or false is needed";
    else error = quoted(p->name) + ": a number is needed";
    return false;
}

bool loadPreset(const std::string& path, const std::vector<ParamDesc>& params, std::vector<Setting>& out,
                std::string& error) {
    // Starts from an empty list, but entries accepted before a bad one remain in it, so use `out`
    // only when the result is true.
    out.clear();
    std::string text;
    if (!readWholeFile(path, kJsonMaxBytes, text, error)) return false;
    JsonValue doc;
    std::string why;
    if (!parseJson(text, doc, why)) {
        error = path + ": " + why;
        return false;
    }
    if (doc.kind != JsonValue::Kind::Object) {
        error = path + ": a look file is one object of control name: value";
        return false;
    }
    for (const auto& m : doc.members) {
        Setting s;
        if (!settingFromJson(params, m.first, m.second, s, why)) {
            error = path + ": " + why;
            return false;
        }
        out.push_back(std::move(s));
    }
    return true;
}

std::string presetText(const std::vector<ParamDesc>& params, const std::function<float(const ParamDesc&)>& number,
                       const std::function<std::string(const ParamDesc&)>& text) {
    std::string out = "{";
    // The separator goes before each entry and becomes a comma after the first, so no comma trails
    // the last one. With nothing to write the result is still a valid empty object.
    const char* sep = "\n";
    for (const auto& p : params) {
        if (p.type == FF_TYPE_EVENT || p.type == FF_TYPE_BUFFER) continue;
        std::string v;
        if (isTextual(p)) {
            v = jsonQuote(text(p));
        } else {
            const float f = number(p);
            // Rounded to the nearest index, so 1.9999 picks option 2. Writing the label lets the
            // file find its option again if the list is reordered; an index outside the list is
            // written as a plain number.
            const long i = std::lround(f);
            if (p.type == FF_TYPE_OPTION && i >= 0 && size_t(i) < p.options.size()) v = jsonQuote(p.options[size_t(i)]);
            else if (p.type == FF_TYPE_BOOLEAN) v = f > 0.5f ? "true" : "false";
            else v = formatNumber(f);
        }
        out += sep + std::string("  ") + jsonQuote(p.name) + ": " + v;
        sep = ",\n";
    }
    return out + "\n}\n";
}

}  // namespace fxhost
