#include "brand/AtlasRows.h"

#include "brand/TextRaster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace brand {
namespace {
// Keeps font name and text apart in a key: "ab" with "c" and "a" with "bc" must not look the same.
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
    extents_.assign(size_t(rows_) * 2 * size_t(kLetterSlots), 0.0f);
    for (int l = 0; l < count; ++l) {
        levels_[size_t(l)].assign(levelRowSize(l) * size_t(rows_), 0);
        distance_[size_t(l)].assign(levelRowSize(l) * size_t(rows_), 0);
        grown_[size_t(l)].assign(levelRowSize(l) * size_t(rows_), 0);
        places_[size_t(l)].assign(levelRowSize(l) * size_t(rows_), 0);
    }
    gap_.assign(rowSize(), 0);
    envelopeValue_.assign(size_t(2 * width_ + 1), 0);
    envelopeAt_.assign(size_t(2 * width_ + 1), 0);
    envelopeFrom_.assign(size_t(2 * width_ + 1), 0.0);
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
    // The length test comes first, so held[n] is a real character even when the row's key is
    // empty.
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
    measureDistance(row, int(result));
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
    float* extents = &extents_[size_t(row) * 2 * size_t(kLetterSlots)];
    std::fill_n(extents, 2 * kLetterSlots, 0.0f);
    if (n == 0 || width <= 0) {
        std::fill_n(out, rowSize(), uint8_t(0));
        return;
    }
    // Level 0's first line, then copied down the row.
    int x = 0;
    const float perTexel = 1.0f / float(rowHeight_);
    for (int i = 0; i < n; ++i) {
        const uint8_t place = uint8_t(std::lround(255.0 * (double(i) + 0.5) / double(n)));
        const int cellEnd = std::clamp(int(letters[size_t(i)].x1), x, std::min(width, width_));
        const int end = i + 1 == n ? width_ : cellEnd;
        if (i < kLetterSlots) {
            extents[2 * i] = float(x) * perTexel;
            extents[2 * i + 1] = float(i + 1 == n ? std::min(width, width_) : cellEnd) * perTexel;
        }
        std::fill(out + x, out + end, place);
        x = end;
    }
    for (int y = 1; y < rowHeight_; ++y) std::copy_n(out, size_t(width_), out + size_t(y) * size_t(width_));
}

// Exact Euclidean distance from each texel's centre to the union of the ink texels' squares, in
// linear time: the separable transform of Felzenszwalb and Huttenlocher on a grid of half texels.
// The nearest point of an ink square to a texel's centre lies on the square's edges or at the
// centre's own coordinate, so in half-texel units (centres at odd positions, square edges at even
// ones) every distance is one between lattice points, and the squares are the lattice points they
// cover. Per column the vertical gap to the nearest ink (a texel of ink, or 2 k - 1 half texels for
// ink k texels away); per line the lower envelope of the parabolas (q - p)^2 + gap(q)^2 over the
// 2w + 1 half-texel positions q, read at the centres. All in integers, so the squared distance is
// exact: the same value as a search of every ink texel in reach, and what lies beyond the reach
// reads as zero either way. Ink lies left of `inkWidth`; what lies a reach beyond it is zero.
void AtlasRows::measureDistance(int row, int inkWidth) {
    const int stride = width_, h = rowHeight_;
    const int w = std::min(stride, std::max(0, inkWidth) + int(std::ceil(reach())) + 2);
    const uint8_t* cov = &levels_[0][size_t(row) * rowSize()];
    uint8_t* out = &distance_[0][size_t(row) * rowSize()];
    uint8_t* grown = &grown_[0][size_t(row) * rowSize()];
    for (int y = 0; y < h; ++y) {
        std::fill(out + size_t(y) * size_t(stride) + size_t(w), out + size_t(y + 1) * size_t(stride), uint8_t(0));
        std::fill(grown + size_t(y) * size_t(stride) + size_t(w), grown + size_t(y + 1) * size_t(stride), uint8_t(0));
    }
    const float reach = this->reach(), widest = this->widest();
    // Squared distances from here on read as zero in both channels (the texel's own coverage below
    // one half takes less than a texel off the distance).
    const float zeroFrom = (reach + 1.0f) * (reach + 1.0f);
    const int32_t none = INT32_MAX;
    auto ink = [&](int x, int y) { return cov[size_t(y) * size_t(stride) + size_t(x)] >= 128; };
    // Columns: gap_[y * w + x], in half texels, to the nearest ink of column x (none: no ink).
    for (int x = 0; x < w; ++x) {
        int last = -1;  // downwards: the nearest ink above
        for (int y = 0; y < h; ++y) {
            if (ink(x, y)) last = y;
            gap_[size_t(y) * size_t(w) + size_t(x)] = last < 0 ? none : (y == last ? 0 : 2 * (y - last) - 1);
        }
        last = -1;  // upwards: the nearest ink below
        for (int y = h - 1; y >= 0; --y) {
            if (ink(x, y)) last = y;
            int32_t& g = gap_[size_t(y) * size_t(w) + size_t(x)];
            if (last >= 0) g = std::min(g, last == y ? 0 : 2 * (last - y) - 1);
        }
    }
    // Lines: half-texel position q (0 .. 2w) holds the gap of the columns whose squares reach it:
    // odd q = 2x + 1 column x alone, even q = 2x the columns x - 1 and x on either side.
    const int n = 2 * w + 1;
    int32_t* f = envelopeValue_.data();
    int32_t* v = envelopeAt_.data();
    double* z = envelopeFrom_.data();
    for (int y = 0; y < h; ++y) {
        const int32_t* g = &gap_[size_t(y) * size_t(w)];
        int count = 0;  // parabolas on the lower envelope
        for (int q = 0; q < n; ++q) {
            const int32_t a = (q & 1) != 0 ? g[q >> 1] : std::min(q > 0 ? g[(q >> 1) - 1] : none, q < n - 1 ? g[q >> 1] : none);
            if (a == none) continue;
            const int64_t fq = int64_t(a) * a + int64_t(q) * q;
            double s = 0.0;
            while (count > 0) {
                const int p = v[count - 1];
                s = double(fq - (int64_t(f[count - 1]) + int64_t(p) * p)) / double(2 * (q - p));
                if (s > z[count - 1]) break;
                --count;
            }
            v[count] = q;
            f[count] = a * a;
            z[count] = count == 0 ? -1e300 : s;
            ++count;
        }
        int k = 0;
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(stride) + size_t(x);
            if (cov[i] >= 128) {
                out[i] = grown[i] = 255;
                continue;
            }
            float best = zeroFrom;
            if (count > 0) {
                const int p = 2 * x + 1;
                while (k + 1 < count && z[k + 1] < double(p)) ++k;
                const int64_t dq = p - v[k];
                const int64_t halves = dq * dq + f[k];  // the squared distance in half texels
                if (float(halves) < 4.0f * zeroFrom) best = float(halves) * 0.25f;
            }
            if (best >= zeroFrom) {
                out[i] = grown[i] = 0;
                continue;
            }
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
                // The clamp matters once the source is one texel wide: the level stays one wide
                // and reads column 0 twice.
                const int x0 = std::min(2 * x, sw - 1), x1 = std::min(2 * x + 1, sw - 1);
                // Adding 2 rounds to nearest: 255, 0, 0, 0 gives 257 / 4 = 64.
                dst[size_t(y) * size_t(w) + size_t(x)] = uint8_t((a[x0] + a[x1] + b[x0] + b[x1] + 2) / 4);
            }
        }
    }
}

}  // namespace brand
