// Well-formed UTF-8, as the text file reader and the host's log check it.
#pragma once

#include <cstddef>

namespace ffglex {

// The length of the well-formed UTF-8 character at s[0..n) (n >= 1), 0 when it is not one: no
// overlong forms, no surrogates, nothing past U+10FFFF. An ASCII byte is 1.
inline size_t utf8CharacterLength(const unsigned char* s, size_t n) {
    const unsigned c = s[0];
    if (c < 0x80) return 1;
    size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
    }
    if (len == 0 || n < len || s[1] < lo || s[1] > hi) return 0;
    for (size_t k = 2; k < len; ++k)
        if (s[k] < 0x80 || s[k] > 0xBF) return 0;
    return len;
}

}  // namespace ffglex
