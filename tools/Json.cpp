#include "tools/Json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fxhost {

const JsonValue* JsonValue::find(const std::string& key) const {
    if (kind != Kind::Object) return nullptr;
    for (const auto& m : members)
        if (m.first == key) return &m.second;
    return nullptr;
}

namespace {

class Parser {
public:
    explicit Parser(const std::string& s) : s_(s) {}

    bool document(JsonValue& out) {
        if (s_.size() > kJsonMaxBytes) return fail("the file is larger than 1 MiB");
        skipSpace();
        if (!value(out, 0)) return false;
        skipSpace();
        if (pos_ != s_.size()) return fail("unexpected text after the end");
        return true;
    }

    std::string error() const {
        size_t line = 1, col = 1;
        for (size_t i = 0; i < errPos_ && i < s_.size(); ++i) {
            if (s_[i] == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        return "line " + std::to_string(line) + ", column " + std::to_string(col) + ": " + err_;
    }

private:
    bool fail(const char* what) {
        if (err_.empty()) {
            err_ = what;
            errPos_ = pos_;
        }
        return false;
    }
    bool at(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
    void skipSpace() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }
    bool literal(const char* word) {
        size_t n = std::strlen(word);
        if (s_.compare(pos_, n, word) != 0) return fail("unknown word");
        pos_ += n;
        return true;
    }

    bool value(JsonValue& v, int depth) {
        if (pos_ >= s_.size()) return fail("unexpected end of the file");
        const char c = s_[pos_];
        if (c == '{' || c == '[') {
            if (depth >= kJsonMaxDepth) return fail("nested too deeply");
            return c == '{' ? object(v, depth + 1) : array(v, depth + 1);
        }
        if (c == '"') {
            v.kind = JsonValue::Kind::String;
            return string(v.text);
        }
        if (c == 't' || c == 'f') {
            v.kind = JsonValue::Kind::Bool;
            v.boolean = c == 't';
            return literal(v.boolean ? "true" : "false");
        }
        if (c == 'n') {
            v.kind = JsonValue::Kind::Null;
            return literal("null");
        }
        v.kind = JsonValue::Kind::Number;
        return number(v.number);
    }

    bool object(JsonValue& v, int depth) {
        v.kind = JsonValue::Kind::Object;
        ++pos_;
        skipSpace();
        if (at('}')) {
            ++pos_;
            return true;
        }
        for (;;) {
            skipSpace();
            if (!at('"')) return fail("expected a name in quotes");
            std::string key;
            if (!string(key)) return false;
            if (v.find(key)) return fail(("\"" + key + "\" appears twice").c_str());
            skipSpace();
            if (!at(':')) return fail("expected ':'");
            ++pos_;
            skipSpace();
            v.members.emplace_back(std::move(key), JsonValue());
            if (!value(v.members.back().second, depth)) return false;
            skipSpace();
            if (at(',')) {
                ++pos_;
                continue;
            }
            if (at('}')) {
                ++pos_;
                return true;
            }
            return fail("expected ',' or '}'");
        }
    }

    bool array(JsonValue& v, int depth) {
        v.kind = JsonValue::Kind::Array;
        ++pos_;
        skipSpace();
        if (at(']')) {
            ++pos_;
            return true;
        }
        for (;;) {
            skipSpace();
            v.items.emplace_back();
            if (!value(v.items.back(), depth)) return false;
            skipSpace();
            if (at(',')) {
                ++pos_;
                continue;
            }
            if (at(']')) {
                ++pos_;
                return true;
            }
            return fail("expected ',' or ']'");
        }
    }

    bool number(double& out) {
        const size_t start = pos_;
        auto digits = [&] {
            size_t n = 0;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_, ++n;
            return n;
        };
        if (at('-')) ++pos_;
        if (at('0')) ++pos_;
        else if (digits() == 0) return fail("expected a value");
        if (at('.')) {
            ++pos_;
            if (digits() == 0) return fail("malformed number");
        }
        if (at('e') || at('E')) {
            ++pos_;
            if (at('+') || at('-')) ++pos_;
            if (digits() == 0) return fail("malformed number");
        }
        const std::string text = s_.substr(start, pos_ - start);
        out = std::strtod(text.c_str(), nullptr);
        if (!std::isfinite(out)) {
            pos_ = start;
            return fail("number out of range");
        }
        return true;
    }

    bool hex4(unsigned& out) {
        if (pos_ + 4 > s_.size()) return fail("short \\u escape");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[pos_++];
            out <<= 4;
            if (c >= '0' && c <= '9') out |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') out |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') out |= unsigned(c - 'A' + 10);
            else return fail("bad \\u escape");
        }
        return true;
    }

    static void putUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    // One UTF-8 sequence copied as it stands, rejecting overlong forms, surrogates and > U+10FFFF.
    bool utf8(std::string& out) {
        const unsigned char c = (unsigned char)s_[pos_];
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        if (extra < 0 || c > 0xF4 || c == 0xC0 || c == 0xC1) return fail("invalid UTF-8");
        if (pos_ + size_t(extra) >= s_.size()) return fail("invalid UTF-8");
        unsigned cp = c & (0x3F >> extra);
        for (int i = 1; i <= extra; ++i) {
            const unsigned char d = (unsigned char)s_[pos_ + size_t(i)];
            if ((d & 0xC0) != 0x80) return fail("invalid UTF-8");
            cp = (cp << 6) | (d & 0x3F);
        }
        static const unsigned kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail("invalid UTF-8");
        out.append(s_, pos_, size_t(extra) + 1);
        pos_ += size_t(extra) + 1;
        return true;
    }

    bool string(std::string& out) {
        ++pos_;  // opening quote
        for (;;) {
            if (pos_ >= s_.size()) return fail("unterminated string");
            const unsigned char c = (unsigned char)s_[pos_];
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) return fail("control character in a string");
            if (c >= 0x80) {
                if (!utf8(out)) return false;
                continue;
            }
            ++pos_;
            if (c != '\\') {
                out += char(c);
                continue;
            }
            if (pos_ >= s_.size()) return fail("unterminated string");
            const char e = s_[pos_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp = 0;
                if (!hex4(cp)) return false;
                if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("unpaired surrogate");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    unsigned lo = 0;
                    if (s_.compare(pos_, 2, "\\u") != 0) return fail("unpaired surrogate");
                    pos_ += 2;
                    if (!hex4(lo)) return false;
                    if (lo < 0xDC00 || lo > 0xDFFF) return fail("unpaired surrogate");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                if (cp == 0) return fail("\\u0000 in a string");
                putUtf8(out, cp);
                break;
            }
            default:
                --pos_;
                return fail("bad escape");
            }
        }
    }

    const std::string& s_;
    size_t pos_ = 0;
    std::string err_;
    size_t errPos_ = 0;
};

}  // namespace

bool parseJson(const std::string& text, JsonValue& out, std::string& error) {
    Parser p(text);
    out = JsonValue();
    if (p.document(out)) return true;
    error = p.error();
    out = JsonValue();
    return false;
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
