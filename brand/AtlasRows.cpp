#include "brand/AtlasRows.h"

#include "brand/TextRaster.h"

#include <algorithm>
#include <cmath>

namespace brand {
namespace {
constexpr char kKeySeparator = '\x1F';
}

void AtlasRows::resize(int width, int rowHeight, int rows) {
    width_ = std::max(1, width);
    rowHeight_ = std::max(1, rowHeight);
    rows_ = std::max(1, rows);
    keys_.assign(size_t(rows_), std::string());
    widths_.assign(size_t(rows_), 0.0f);
    dirty_.assign(size_t(rows_), 0);
    int count = 1;
    while ((rowHeight_ % (2 << (count - 1))) == 0) ++count;
    levels_.resize(size_t(count));
    distance_.resize(size_t(count));
    grown_.resize(size_t(count));
    places_.resize(size_t(count));
    letterCounts_.assign(size_t(rows_), 0);
    for (int l = 0; l < count; ++l) {
        levels_[size_t(l)].assign(levelRowSize(l) * size_t(rows_), 0);
        distance_[size_t(l)].assign(levelRowSize(l) * size_t(rows_), 0);
        grown_[size_t(l)].assign(levelRowSize(l) * size_t(rows_), 0);
        places_[size_t(l)].assign(levelRowSize(l) * size_t(rows_), 0);
    }
    columnSq_.assign(rowSize(), 0.0f);
}

void AtlasRows::forget() {
    std::fill(keys_.begin(), keys_.end(), std::string());
    std::fill(widths_.begin(), widths_.end(), 0.0f);
    std::fill(letterCounts_.begin(), letterCounts_.end(), 0);
}

// Compared piecewise, so an unchanged row costs no allocation.
bool AtlasRows::holds(int row, const FontEntry& font, const std::string& text) const {
    const std::string& held = keys_[size_t(row)];
    const size_t n = font.name.size();
    return held.size() == n + 1 + text.size() && held.compare(0, n, font.name) == 0 && held[n] == kKeySeparator &&
           held.compare(n + 1, std::string::npos, text) == 0;
}

float AtlasRows::draw(int row, const FontEntry& font, const std::string& text) {
    if (!inRange(row)) return 0.0f;
    if (holds(row, font, text)) return widths_[size_t(row)];

    uint8_t* out = &levels_[0][size_t(row) * rowSize()];
    std::fill_n(out, rowSize(), uint8_t(0));
    float result = 0.0f;
    static const std::vector<LetterSpan> kNoLetters;
    placeLetters(row, kNoLetters, 0);
    if (!text.empty()) {
        LineBitmap line;
        const bool ok = font.isPixelFont() ? rasterizePixelLine(text, rowHeight_, line)
                                           : rasterizeLine(font, text, int(std::trunc(rowHeight_ * 0.82f)), line);
        if (ok) {
            if (line.width > width_) shrinkLine(line, width_);
            const int w = std::min(line.width, width_), h = std::min(line.height, rowHeight_);
            for (int y = 0; y < h; ++y)
                std::copy_n(&line.pixels[size_t(y) * size_t(line.width)], size_t(w), out + size_t(y) * size_t(width_));
            result = float(w);
            placeLetters(row, line.letters, w);
        }
    }
    std::string& key = keys_[size_t(row)];
    key = font.name;
    key += kKeySeparator;
    key += text;
    widths_[size_t(row)] = result;
    dirty_[size_t(row)] = 1;
    measureDistance(row);
    reduce(row, levels_);
    reduce(row, distance_);
    reduce(row, grown_);
    reduce(row, places_);
    return result;
}

void AtlasRows::placeLetters(int row, const std::vector<LetterSpan>& letters, int width) {
    uint8_t* out = &places_[0][size_t(row) * rowSize()];
    const int n = int(letters.size());
    letterCounts_[size_t(row)] = n;
    if (n == 0 || width <= 0) {
        std::fill_n(out, rowSize(), uint8_t(0));
        return;
    }
    // Level 0's first line, then copied down the row.
    int x = 0;
    for (int i = 0; i < n; ++i) {
        const uint8_t place = uint8_t(std::lround(255.0 * (double(i) + 0.5) / double(n)));
        const int end = i + 1 == n ? width_ : std::clamp(int(letters[size_t(i)].x1), x, width_);
        std::fill(out + x, out + end, place);
        x = end;
    }
    for (int y = 1; y < rowHeight_; ++y) std::copy_n(out, size_t(width_), out + size_t(y) * size_t(width_));
}

// Exact Euclidean distance to the union of the ink texels' squares, up to the reach, in two
// separable steps: per column the squared vertical gap to the nearest ink texel of that column,
// then per texel the least squared distance over the columns within reach.
void AtlasRows::measureDistance(int row) {
    const int w = width_, h = rowHeight_;
    const uint8_t* cov = &levels_[0][size_t(row) * rowSize()];
    uint8_t* out = &distance_[0][size_t(row) * rowSize()];
    uint8_t* grown = &grown_[0][size_t(row) * rowSize()];
    const float reach = this->reach(), widest = this->widest();
    const int span = int(std::ceil(reach)) + 1;
    const float far = float(4 * span * span);  // beyond the reach
    auto ink = [&](int x, int y) { return cov[size_t(y) * size_t(w) + size_t(x)] >= 128; };
    auto gapSq = [](int steps) {
        const float g = std::max(0.0f, float(steps) - 0.5f);
        return g * g;
    };
    for (int x = 0; x < w; ++x) {
        int last = -(1 << 20);  // downwards: the nearest ink above
        for (int y = 0; y < h; ++y) {
            if (ink(x, y)) last = y;
            columnSq_[size_t(y) * size_t(w) + size_t(x)] = y - last <= span ? gapSq(y - last) : far;
        }
        last = 1 << 20;  // upwards: the nearest ink below
        for (int y = h - 1; y >= 0; --y) {
            if (ink(x, y)) last = y;
            float& sq = columnSq_[size_t(y) * size_t(w) + size_t(x)];
            if (last - y <= span) sq = std::min(sq, gapSq(last - y));
        }
    }
    for (int y = 0; y < h; ++y) {
        const float* col = &columnSq_[size_t(y) * size_t(w)];
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (cov[i] >= 128) {
                out[i] = grown[i] = 255;
                continue;
            }
            float best = col[x];
            const int x0 = std::max(0, x - span), x1 = std::min(w - 1, x + span);
            for (int s = x0; s <= x1; ++s) best = std::min(best, gapSq(std::abs(s - x)) + col[s]);
            const float d = std::max(0.0f, std::sqrt(best) - float(cov[i]) / 255.0f);
            out[i] = uint8_t(std::lround(255.0f * std::max(0.0f, 1.0f - d / reach)));
            grown[i] = uint8_t(std::lround(255.0f * std::clamp(widest - d + 0.5f, 0.0f, 1.0f)));
        }
    }
}

// Each texel of level l is the rounded mean of the 2 x 2 texels under it in level l - 1 (an odd
// last column repeats); only this row's texels are read and written.
void AtlasRows::reduce(int row, std::vector<std::vector<uint8_t>>& chain) {
    for (int l = 1; l < levels(); ++l) {
        const int sw = levelWidth(l - 1), w = levelWidth(l), h = levelRowHeight(l);
        const uint8_t* src = &chain[size_t(l - 1)][size_t(row) * levelRowSize(l - 1)];
        uint8_t* dst = &chain[size_t(l)][size_t(row) * levelRowSize(l)];
        for (int y = 0; y < h; ++y) {
            const uint8_t* a = src + size_t(2 * y) * size_t(sw);
            const uint8_t* b = a + sw;
            for (int x = 0; x < w; ++x) {
                const int x0 = std::min(2 * x, sw - 1), x1 = std::min(2 * x + 1, sw - 1);
                dst[size_t(y) * size_t(w) + size_t(x)] = uint8_t((a[x0] + a[x1] + b[x0] + b[x1] + 2) / 4);
            }
        }
    }
}

}  // namespace brand
