// Parameter kinds of the host interface. A parameter is declared once, in the plug-in's
// constructor, in the order the host lists it; its value lives in the instance.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ffglqs {

struct Range {
    float min;
    float max;
};

class Param {
public:
    Param(std::string name, uint32_t type) : name_(std::move(name)), type_(type) {}
    virtual ~Param() = default;

    const std::string& GetName() const { return name_; }
    uint32_t GetType() const { return type_; }

    // Label shown by the host in place of the name (empty: the name is shown).
    const std::string& GetDisplayName() const { return displayName_; }
    void SetDisplayName(std::string n) { displayName_ = std::move(n); }
    // Label under which the host gathers consecutive parameters (empty: no group).
    const std::string& GetGroup() const { return group_; }
    void SetGroup(std::string g) { group_ = std::move(g); }
    bool IsVisible() const { return visible_; }
    void SetVisible(bool v) { visible_ = v; }

    // Numeric value in plug-in units (options: the chosen index).
    virtual float GetValue() const { return value_; }
    void SetValue(float v) {
        float kept = 0.0f;
        if (Accept(v, kept)) value_ = kept;
    }
    // The value SetValue would keep for v; false when v is refused and the value stays.
    virtual bool Accept(float v, float& kept) const {
        kept = v;
        return true;
    }
    virtual float GetDefault() const { return default_; }
    virtual Range GetRange() const { return {0.0f, 1.0f}; }

    bool IsTextual() const { return type_ == 100u || type_ == 14u; }

    static std::shared_ptr<Param> Create(std::string name, uint32_t type, float value);

protected:
    std::string name_;
    uint32_t type_;
    std::string displayName_;
    std::string group_;
    bool visible_ = true;
    float value_ = 0.0f;
    float default_ = 0.0f;
};

// A float between a minimum and a maximum.
class ParamRange : public Param {
public:
    ParamRange(std::string name, float value, Range range);
    static std::shared_ptr<ParamRange> Create(std::string name, float value, Range range) {
        return std::make_shared<ParamRange>(std::move(name), value, range);
    }
    bool Accept(float v, float& kept) const override;
    Range GetRange() const override { return range_; }

private:
    Range range_;
};

// A drop-down list; the value is the index of the chosen option.
class ParamOption : public Param {
public:
    ParamOption(std::string name, std::vector<std::string> options, int defaultIndex);
    static std::shared_ptr<ParamOption> Create(std::string name, std::vector<std::string> options,
                                               int defaultIndex = 0) {
        return std::make_shared<ParamOption>(std::move(name), std::move(options), defaultIndex);
    }
    bool Accept(float v, float& kept) const override;
    Range GetRange() const override;
    const std::vector<std::string>& GetOptions() const { return options_; }
    int GetIndex() const { return int(value_); }

private:
    std::vector<std::string> options_;
};

// Free text.
class ParamText : public Param {
public:
    ParamText(std::string name, std::string text, uint32_t type = 100u);
    static std::shared_ptr<ParamText> Create(std::string name, std::string text = "") {
        return std::make_shared<ParamText>(std::move(name), std::move(text));
    }
    const std::string& GetDefaultText() const { return defaultText_; }
    bool Accept(float, float&) const override { return false; }

    std::string text;

private:
    std::string defaultText_;
};

// A float array the host fills element by element (code 37), every frame for an FFT buffer: its
// elements are the bins of the host's latest spectrum. Not a control: a host that treats it as a
// float reads 0 and may push any float back, which changes nothing.
class ParamBuffer : public Param {
public:
    ParamBuffer(std::string name, uint32_t elements, uint32_t usage);
    static std::shared_ptr<ParamBuffer> Create(std::string name, uint32_t elements, uint32_t usage) {
        return std::make_shared<ParamBuffer>(std::move(name), elements, usage);
    }
    bool Accept(float, float& kept) const override {
        kept = 0.0f;
        return true;
    }
    uint32_t GetElementCount() const { return uint32_t(elements.size()); }
    uint32_t GetUsage() const { return usage_; }

    // The frame's elements (render thread), as the host last set them: 0 until it sets one.
    std::vector<float> elements;
    // Frames whose host values brought at least one element (counts up; render thread).
    uint64_t updates = 0;

private:
    uint32_t usage_;
};

// A path chosen in the host's file dialog, with the extensions (without dot) it offers.
class ParamFile : public ParamText {
public:
    ParamFile(std::string name, std::vector<std::string> extensions, std::string path = "");
    static std::shared_ptr<ParamFile> Create(std::string name, std::vector<std::string> extensions,
                                             std::string path = "") {
        return std::make_shared<ParamFile>(std::move(name), std::move(extensions), std::move(path));
    }
    const std::vector<std::string>& GetExtensions() const { return extensions_; }

private:
    std::vector<std::string> extensions_;
};

// One control as data: what the host lists (name, kind, range or options, default, group, display
// name). A layer declares its controls as one table of these, in the order the host lists them
// (Plugin::AddControls makes the parameters and hands back one handle per row); the main program
// declares a uniform of each one's name (Plugin::BuildFragmentShaderText), and the tests check the
// host's view, the README's table and the architecture index's list against the same tables.
struct ControlSpec {
    enum class Kind { Range, Option, Text, File, Buffer };
    std::string name;
    Kind kind = Kind::Range;
    float def = 0.0f;                  // a range's value, an option's index
    Range limits = {0.0f, 1.0f};       // a range's
    std::vector<std::string> choices;  // an option's labels, a file's extensions
    std::string text;                  // a text's default
    std::string group;                 // empty: none
    std::string display;               // empty: the name with blanks for underscores
    uint32_t elements = 0, usage = 0;  // a buffer's element count and usage (code 32)
    bool present = true;               // false: a row this effect leaves out (its handle is nullptr)

    static ControlSpec range(std::string name, float def, Range r, std::string group = "") {
        ControlSpec c;
        c.name = std::move(name), c.def = def, c.limits = r, c.group = std::move(group);
        return c;
    }
    static ControlSpec option(std::string name, std::vector<std::string> labels, int def, std::string group = "") {
        ControlSpec c;
        c.name = std::move(name), c.kind = Kind::Option, c.choices = std::move(labels), c.def = float(def);
        c.group = std::move(group);
        return c;
    }
    static ControlSpec textual(std::string name, std::string def, std::string group = "") {
        ControlSpec c;
        c.name = std::move(name), c.kind = Kind::Text, c.text = std::move(def), c.group = std::move(group);
        return c;
    }
    static ControlSpec file(std::string name, std::vector<std::string> extensions, std::string group = "") {
        ControlSpec c;
        c.name = std::move(name), c.kind = Kind::File, c.choices = std::move(extensions), c.group = std::move(group);
        return c;
    }
    // A float array the host fills (not a control the host shows; see ParamBuffer).
    static ControlSpec buffer(std::string name, uint32_t elements, uint32_t usage, std::string group = "") {
        ControlSpec c;
        c.name = std::move(name), c.kind = Kind::Buffer, c.elements = elements, c.usage = usage;
        c.group = std::move(group);
        return c;
    }
    // The label the host shows: the display name, else the name with blanks for underscores.
    std::string shown() const { return display.empty() ? shownName(name) : display; }
    static std::string shownName(std::string name);
    // The parameter this row declares.
    std::shared_ptr<Param> make() const;
};

}  // namespace ffglqs
