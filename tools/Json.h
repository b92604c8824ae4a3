// The JSON the host's files need (looks, probe output): a strict reader on the nlohmann library,
// and the string writer. Bounded: documents up to 1 MiB, nesting up to 16 levels, valid UTF-8
// only, no name twice in an object, no \u0000 in a text.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace fxhost {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;                            // Array
    std::vector<std::pair<std::string, JsonValue>> members;  // Object, in file order

    // Member `key` of an object, nullptr when absent or not an object.
    const JsonValue* find(const std::string& key) const;
};

constexpr size_t kJsonMaxBytes = 1u << 20;
constexpr int kJsonMaxDepth = 16;

// Parses a whole document; on failure `error` says what and where (line:column).
bool parseJson(const std::string& text, JsonValue& out, std::string& error);

// `s` as a JSON string literal, quotes included.
std::string jsonQuote(const std::string& s);

}  // namespace fxhost
