// The CPU side of the text atlas: one text line per row, each row with the key (font and text) it
// was drawn with, its width in texels and its pixels (8-bit coverage). A row drawn since its last
// upload is dirty. No GL here: BrandAtlas uploads the dirty rows.
#pragma once

#include "brand/FontCatalogue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brand {

class AtlasRows {
public:
    // Sets the dimensions (1 at least each): every row empty, zero and clean.
    void resize(int width, int rowHeight, int rows);
    // Forgets what every row holds (keys and widths): the next draw of each row redraws it.
    void forget();
    // Draws a line into a row unless the row already holds this font and text; returns its width in
    // texels (0 for nothing drawn or a row out of range). A redrawn row is dirty.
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
    const uint8_t* rowPixels(int row) const { return &pixels_[size_t(row) * rowSize()]; }
    const uint8_t* pixels() const { return pixels_.data(); }

private:
    bool inRange(int row) const { return row >= 0 && row < rows_; }
    bool holds(int row, const FontEntry& font, const std::string& text) const;
    size_t rowSize() const { return size_t(width_) * size_t(rowHeight_); }

    int width_ = 0, rowHeight_ = 0, rows_ = 0;
    std::vector<std::string> keys_;
    std::vector<float> widths_;
    std::vector<uint8_t> dirty_;
    std::vector<uint8_t> pixels_;
};

}  // namespace brand
