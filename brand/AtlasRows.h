// The CPU side of the text atlas: one text line per row, each row with the key (font and text) it
// was drawn with, its width in texels and its pixels (8-bit coverage), and below them the row's own
// chain of reduced levels (each texel the mean of the 2 x 2 under it) down to one texel high. A
// level's rows start where the row starts (the row height is a power of two), so no level mixes two
// lines. Beside the coverage each row keeps its distance to the ink and the coverage of the widest
// outline (the outline's sources), with the same levels. A row drawn since its last upload is dirty. No GL here: BrandAtlas uploads the
// dirty rows.
#pragma once

#include "brand/FontCatalogue.h"
#include "brand/TextRaster.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace brand {

// The letters of a row whose extents are kept (extents tables are this many letters wide).
constexpr int kLetterSlots = 256;

class AtlasRows {
public:
    // Sets the dimensions (1 at least each): every row empty, zero and clean, at every level.
    void resize(int width, int rowHeight, int rows);
    // Forgets what every row holds (keys and widths): the next draw of each row redraws it.
    void forget();
    // Draws a line into a row unless the row already holds this font and text; returns its width in
    // texels (0 for nothing drawn or a row out of range). A redrawn row is dirty, its levels made
    // again from it.
    float draw(int row, const FontEntry& font, const std::string& text);

    int width() const { return width_; }
    int rowHeight() const { return rowHeight_; }
    int rows() const { return rows_; }
    float rowWidth(int row) const { return inRange(row) ? widths_[size_t(row)] : 0.0f; }
    bool dirty(int row) const { return inRange(row) && dirty_[size_t(row)] != 0; }
    void markUploaded(int row) {
        if (inRange(row)) dirty_[size_t(row)] = 0;
    }
    // The pixels of a row (width × rowHeight, top line first), and of all rows in order.
    const uint8_t* rowPixels(int row) const { return rowPixels(row, 0); }
    const uint8_t* pixels() const { return pixels(0); }

    // Reduced levels: level 0 is the rows themselves; level l is levelWidth(l) × levelRowHeight(l)
    // per row, as many levels as halve the row height evenly (7 for rows of 64).
    int levels() const { return int(levels_.size()); }
    int levelWidth(int level) const { return std::max(1, width_ >> level); }
    int levelRowHeight(int level) const { return rowHeight_ >> level; }
    const uint8_t* rowPixels(int row, int level) const {
        return &levels_[size_t(level)][size_t(row) * levelRowSize(level)];
    }
    const uint8_t* pixels(int level) const { return levels_[size_t(level)].data(); }

    // Distance to the ink, per texel: 255 on the ink (coverage of one half and more), falling
    // linearly with the exact distance from the texel's centre to the nearest ink texel's square,
    // less the texel's own coverage, to 0 at reach() texels (a quarter of the row height) and
    // beyond. Its levels are reduced like the coverage's.
    float reach() const { return float(rowHeight_) * 0.25f; }
    const uint8_t* rowDistance(int row, int level) const {
        return &distance_[size_t(level)][size_t(row) * levelRowSize(level)];
    }
    const uint8_t* distance(int level) const { return distance_[size_t(level)].data(); }
    // Coverage of the widest outline (the ink grown by widest() texels, an eighth of the row height,
    // its edge antialiased over a texel), with the same levels: the share of a coarse texel that the
    // widest outline covers.
    float widest() const { return float(rowHeight_) * 0.125f; }
    const uint8_t* rowGrown(int row, int level) const { return &grown_[size_t(level)][size_t(row) * levelRowSize(level)]; }
    const uint8_t* grown(int level) const { return grown_[size_t(level)].data(); }
    // The letters of a row, from the rasterizer's spans: per texel, the place along the line of the
    // letter whose pen cell holds the texel's column, (i + 0.5) / n × 255 rounded for letter i of n
    // (the same down the column; past the line's end the last letter's), with the same levels, so a
    // footprint over several letters reads their mean place. letterCount: n (0 for an empty row).
    const uint8_t* rowPlaces(int row, int level) const { return &places_[size_t(level)][size_t(row) * levelRowSize(level)]; }
    int letterCount(int row) const { return inRange(row) ? letterCounts_[size_t(row)] : 0; }
    // Where each letter's pen cell starts and ends along the line, in line heights (texels over the
    // row height): 2 kLetterSlots floats, x0 and x1 of letter i at 2 i and 2 i + 1 for the first
    // kLetterSlots letters, the cells touching and the last one ending where the line ends; zero
    // past the line's letters.
    const float* rowExtents(int row) const { return &extents_[size_t(row) * 2 * size_t(kLetterSlots)]; }

private:
    bool inRange(int row) const { return row >= 0 && row < rows_; }
    bool holds(int row, const FontEntry& font, const std::string& text) const;
    size_t rowSize() const { return levelRowSize(0); }
    size_t levelRowSize(int level) const { return size_t(levelWidth(level)) * size_t(levelRowHeight(level)); }
    void reduce(int row, std::vector<std::vector<uint8_t>>& chain);
    void measureDistance(int row, int inkWidth);
    void placeLetters(int row, const std::vector<LetterSpan>& letters, int width);

    int width_ = 0, rowHeight_ = 0, rows_ = 0;
    std::vector<std::string> keys_;
    std::vector<float> widths_;
    std::vector<uint8_t> dirty_;
    std::vector<std::vector<uint8_t>> levels_;    // [0]: the rows
    std::vector<std::vector<uint8_t>> distance_;  // the same layout
    std::vector<std::vector<uint8_t>> grown_;     // the same layout
    std::vector<std::vector<uint8_t>> places_;    // the same layout
    std::vector<int> letterCounts_;
    std::vector<float> extents_;
    // Scratch of measureDistance: the columns' gaps (one row's texels), the lower envelope of a line.
    std::vector<int32_t> gap_, envelopeValue_, envelopeAt_;
    std::vector<double> envelopeFrom_;
};

}  // namespace brand
