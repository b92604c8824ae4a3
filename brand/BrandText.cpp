/*
 * Turns a control's text into lines ready to draw and computes the numbers that go with them.
 * splitLines cuts the text, expandPlaceholders puts the clock's texts into each line, fontIndexFor
 * picks the catalogue entry, and rowMetrics describes a drawn row to the shader.
 */
#include "brand/BrandText.h"

#include "platform/Platform.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace brand {

// Appends to lines without clearing it. Empty text gives one empty line, and "a|" gives "a" and an
// empty line.
void splitLines(const std::string& text, std::vector<std::string>& lines) {
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\n' && c != '|' && c != '\r') continue;
        lines.emplace_back(text, start, i - start);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    lines.emplace_back(text, start, std::string::npos);
}

ClockTexts clockTexts(int hour, int minute, int second, int day, int month, int year) {
    ClockTexts c;
    // Calendar fields are in range; the bounds only tell the compiler the texts fit.
    auto two = [](int v) { return unsigned(v) % 100u; };
    std::snprintf(c.time, sizeof(c.time), "%02u:%02u:%02u", two(hour), two(minute), two(second));
    std::snprintf(c.date, sizeof(c.date), "%02u/%02u/%04u", two(day), two(month), unsigned(year) % 10000u);
    return c;
}

ClockTexts localClockTexts() {
    std::tm t{};
    if (!platform::localTimeNow(t)) t = std::tm{};
    // tm_mon counts from 0 and tm_year from 1900.
    return clockTexts(t.tm_hour, t.tm_min, t.tm_sec, t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
}

// Searches from the start after each replacement, so it ends only if the new text cannot form the
// token again; the clock's digits, colons and slashes cannot.
static void replaceAll(std::string& s, const char* token, const char* with) {
    const size_t n = std::char_traits<char>::length(token);
    for (size_t at = s.find(token); at != std::string::npos; at = s.find(token)) s.replace(at, n, with);
}

void expandPlaceholders(std::string& line, const ClockTexts& clock) {
    if (line.find('{') == std::string::npos) return;
    replaceAll(line, "{TIME}", clock.time);
    replaceAll(line, "{DATE}", clock.date);
}

// The zero check comes before entries - 1, which would wrap. With 8 entries, 2.5 gives 3, while 9
// gives 7.
size_t fontIndexFor(float value, size_t entries) {
    if (entries == 0 || !std::isfinite(value)) return 0;
    const double v = std::round(double(value));
    if (v <= 0.0) return 0;
    return v >= double(entries - 1) ? entries - 1 : size_t(v);
}

// Width share, top, bottom and width in row heights: row 2 of 16 with w = 512 gives 0.25, 0.125,
// 0.1875 and 8.
std::array<float, 4> rowMetrics(int row, float w, int rows) {
    return {std::max(w, 1.0f) / float(kAtlasWidth), float(row * kRowHeight) / float(kRowHeight * rows),
            float((row + 1) * kRowHeight) / float(kRowHeight * rows), w > 0.0f ? w / float(kRowHeight) : 0.0f};
}

}  // namespace brand
