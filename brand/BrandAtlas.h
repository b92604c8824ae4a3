// The text atlas of one instance: one 8-bit texture, one text line per 64-texel row. A row is
// redrawn only when its font or text changes.
#pragma once

#include "brand/FontCatalogue.h"
#include "host/GLHelpers.h"

#include <string>
#include <vector>

namespace brand {

class BrandAtlas {
public:
    // Makes sure the texture exists with these dimensions (all rows empty when (re)created).
    void ensure(int width, int rowHeight, int rows);
    // Draws a line into a row; returns its width in texels (0 for nothing drawn).
    float renderRow(int row, const FontEntry& font, const std::string& text);
    // Deletes the texture (GL context current); the next ensure recreates it.
    void release();

    GLuint texture() const { return texture_.get(); }
    int width() const { return width_; }
    int rowHeight() const { return rowHeight_; }
    int rows() const { return rows_; }
    float rowWidth(int row) const { return row >= 0 && row < rows_ ? rowWidths_[size_t(row)] : 0.0f; }
    // Row uploads since creation of this object (for tests and measurements).
    int uploads() const { return uploads_; }

    static std::string rowKey(const FontEntry& font, const std::string& text);

private:
    int width_ = 0, rowHeight_ = 0, rows_ = 0;
    ffglex::TextureName texture_;
    std::vector<std::string> rowKeys_;
    std::vector<float> rowWidths_;
    std::vector<uint8_t> rowImage_;
    int uploads_ = 0;
};

}  // namespace brand
