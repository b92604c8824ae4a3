#include "tools/Json.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <vector>

namespace fxhost {

const JsonValue* JsonValue::find(const std::string& key) const {
    if (kind != Kind::Object) return nullptr;
    for (const auto& m : members)
        if (m.first == key) return &m.second;
    return nullptr;
}

namespace {

using Json = nlohmann::json;

// Builds a JsonValue from the library's parse events and adds our rules on top of its checks
// (grammar, numbers, escapes, surrogates, UTF-8): nesting depth, no repeated names, no \u0000.
class Builder : public nlohmann::json_sax<Json> {
public:
    explicit Builder(const std::string& text) : text_(text) {}

    bool null() override { return add(JsonValue()); }
    bool boolean(bool b) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Bool;
        v.boolean = b;
        return add(std::move(v));
    }
    bool number_integer(number_integer_t n) override { return number(double(n)); }
    bool number_unsigned(number_unsigned_t n) override { return number(double(n)); }
    bool number_float(number_float_t n, const string_t&) override { return number(n); }
    bool string(string_t& s) override {
        if (!plainText(s)) return false;
        JsonValue v;
        v.kind = JsonValue::Kind::String;
        v.text = std::move(s);
        return add(std::move(v));
    }
    bool binary(binary_t&) override { return fail("unexpected binary data"); }
    bool start_object(std::size_t) override { return open(JsonValue::Kind::Object); }
    bool key(string_t& name) override {
        if (!plainText(name)) return false;
        JsonValue& object = *open_.back();
        for (const auto& m : object.members)
            if (m.first == name) return fail("\"" + name + "\" appears twice");
        object.members.emplace_back(std::move(name), JsonValue());
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JsonValue::Kind::Array); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
        // The library's words without its prefix and without the text it read (which may be any bytes):
        // "syntax error while parsing value - invalid literal; last read: 'tru'" -> "invalid literal".
        std::string what = e.what();
        if (e.id == 406) {
            what = "number out of range";
        } else {
            const size_t dash = what.find(" - ");
            if (dash != std::string::npos) what.erase(0, dash + 3);
            const size_t read = what.find("; last read:");
            if (read != std::string::npos) what.erase(read);
        }
        // `position` counts the bytes read: the error points at the last one, where reading stopped.
        const size_t last = position > 0 ? position - 1 : 0;
        size_t line = 1, column = 1;
        for (size_t i = 0; i < last && i < text_.size(); ++i) {
            if (text_[i] == '\n') line += 1, column = 1;
            else ++column;
        }
        return fail("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what);
    }

    JsonValue result;
    std::string error;

private:
    bool fail(const std::string& what) {
        if (error.empty()) error = what;
        return false;
    }
    bool plainText(const std::string& s) { return s.find('\0') == std::string::npos || fail("\\u0000 in a text"); }
    bool number(double n) {
        JsonValue v;
        v.kind = JsonValue::Kind::Number;
        v.number = n;
        return add(std::move(v));
    }
    // Places a finished value: the document, the next array item or the value of the last name.
    JsonValue* place(JsonValue v) {
        if (open_.empty()) {
            result = std::move(v);
            return &result;
        }
        JsonValue& parent = *open_.back();
        if (parent.kind == JsonValue::Kind::Array) {
            parent.items.push_back(std::move(v));
            return &parent.items.back();
        }
        parent.members.back().second = std::move(v);
        return &parent.members.back().second;
    }
    bool add(JsonValue v) {
        place(std::move(v));
        return true;
    }
    bool open(JsonValue::Kind kind) {
        if (int(open_.size()) >= kJsonMaxDepth) return fail("nested too deeply (more than " + std::to_string(kJsonMaxDepth) + " levels)");
        JsonValue v;
        v.kind = kind;
        // Items are placed into their container while it is open; a container is only ever the
        // last element of its parent, so the pointers held stay valid until it closes.
        open_.push_back(place(std::move(v)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    const std::string& text_;
    std::vector<JsonValue*> open_;
};

}  // namespace

bool parseJson(const std::string& text, JsonValue& out, std::string& error) {
    if (text.size() > kJsonMaxBytes) {
        error = "the file is larger than 1 MiB";
        return false;
    }
    Builder builder(text);
    if (!Json::sax_parse(text, &builder, Json::input_format_t::json, true) || !builder.error.empty()) {
        error = builder.error.empty() ? "malformed JSON" : builder.error;
        return false;
    }
    out = std::move(builder.result);
    return true;
}

std::string jsonQuote(const std::string& s) {
    std::string out = "\"";
    for (const char ch : s) {
        const unsigned char c = (unsigned char)ch;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof(buf), "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

}  // namespace fxhost
