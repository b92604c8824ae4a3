// The text atlas of one instance: one 8-bit RGBA texture (coverage in red, distance to the ink in
// green, coverage of the widest outline in blue, the place of the texel's letter along the line in
// alpha), one text line per 64-texel row, with the rows' own reduced levels as its mip levels
// (none of them mixes two rows). The rows are drawn on the CPU (AtlasRows); a row is redrawn,
// reduced and uploaded (every level) only when its font or text changes.
#pragma once

#include "brand/AtlasRows.h"
#include "host/GLHelpers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brand {

class BrandAtlas {
public:
    // Makes sure the texture exists with these dimensions (all rows empty when (re)created).
    void ensure(int width, int rowHeight, int rows);
    // Draws a line into a row and uploads it when it changed; returns its width in texels (0 for
    // nothing drawn).
    float renderRow(int row, const FontEntry& font, const std::string& text);
    // Deletes the texture (GL context current); the next ensure recreates it.
    void release();

    GLuint texture() const { return texture_.get(); }
    int width() const { return rows_.width(); }
    int rowHeight() const { return rows_.rowHeight(); }
    int rows() const { return rows_.rows(); }
    int levels() const { return rows_.levels(); }
    float rowWidth(int row) const { return rows_.rowWidth(row); }
    int letterCount(int row) const { return rows_.letterCount(row); }
    // Row uploads (a row with all its levels) since creation of this object (for tests and measurements).
    int uploads() const { return uploads_; }

private:
    void upload(int row);
    // Coverage, distance and widest outline of `count` rows from `first` at a level, interleaved into texels_.
    const uint8_t* interleave(int level, int first, int count);

    AtlasRows rows_;
    std::vector<uint8_t> texels_;  // sized by ensure: uploads allocate nothing
    ffglex::TextureName texture_;
    int uploads_ = 0;
};

}  // namespace brand
