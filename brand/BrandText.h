// Brand text: splitting a control's text into lines, the live placeholders, the font choice and
// the line metrics handed to the shader.
#pragma once

#include "brand/FontCatalogue.h"

#include <array>
#include <string>
#include <vector>

namespace brand {

constexpr int kMaxLines = 16;
// The most atlas rows an effect may ask for (brandRow's length in the brand kit), and the most rows
// drawn and uploaded in one frame (the rest wait for the next frames).
constexpr int kMaxAtlasRows = 80;
constexpr int kRowsDrawnPerFrame = 16;
constexpr int kAtlasWidth = 2048;
constexpr int kRowHeight = 64;

// "\n" and "|" end a line; "\r" ends one and swallows a "\n" right after it. Every piece is a line.
void splitLines(const std::string& text, std::vector<std::string>& lines);

struct ClockTexts {
    char time[16];  // "HH:MM:SS"
    char date[16];  // "DD/MM/YYYY"
};
// The local time now (all fields 0 when it cannot be read: 00:00:00 and 00/01/1900).
ClockTexts localClockTexts();
ClockTexts clockTexts(int hour, int minute, int second, int day, int month, int year);

// Replaces every "{TIME}" then every "{DATE}" (exact, case-sensitive).
void expandPlaceholders(std::string& line, const ClockTexts& clock);

// The catalogue entry a "Font" value selects (rounded; beyond the list: the last entry).
size_t fontIndexFor(float value, size_t entries);

// brandRow entry of row i for a line drawn w texels wide, in an atlas of that many rows.
std::array<float, 4> rowMetrics(int row, float width, int rows = kMaxLines);

}  // namespace brand
