#include "brand/BrandAtlas.h"

#include "brand/TextRaster.h"
#include "host/GLHelpers.h"

#include <algorithm>
#include <cmath>

namespace brand {

std::string BrandAtlas::rowKey(const FontEntry& font, const std::string& text) {
    std::string key = font.name;
    key += '\x1F';
    key += text;
    return key;
}

void BrandAtlas::ensure(int width, int rowHeight, int rows) {
    if (texture_ && width == width_ && rowHeight == rowHeight_ && rows == rows_) return;
    release();
    width_ = std::max(1, width);
    rowHeight_ = std::max(1, rowHeight);
    rows_ = std::max(1, rows);
    rowKeys_.assign(size_t(rows_), std::string());
    rowWidths_.assign(size_t(rows_), 0.0f);
    ffglex::ScopedPass scope;
    scope.unpackAlignment(1);
    std::vector<uint8_t> zero(size_t(width_) * size_t(rowHeight_) * size_t(rows_), 0);
    texture_.create();
    scope.texture(texture_.get());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width_, rowHeight_ * rows_, 0, GL_RED, GL_UNSIGNED_BYTE, zero.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    rowImage_.assign(size_t(width_) * size_t(rowHeight_), 0);
}

void BrandAtlas::release() {
    texture_.reset();
    std::fill(rowKeys_.begin(), rowKeys_.end(), std::string());
    std::fill(rowWidths_.begin(), rowWidths_.end(), 0.0f);
}

float BrandAtlas::renderRow(int row, const FontEntry& font, const std::string& text) {
    if (row < 0 || row >= rows_ || !texture_) return 0.0f;
    // Compared piecewise, so an unchanged row costs no allocation.
    const std::string& held = rowKeys_[size_t(row)];
    if (held.size() == font.name.size() + 1 + text.size() && held.compare(0, font.name.size(), font.name) == 0 &&
        held[font.name.size()] == '\x1F' && held.compare(font.name.size() + 1, std::string::npos, text) == 0)
        return rowWidths_[size_t(row)];

    std::fill(rowImage_.begin(), rowImage_.end(), uint8_t(0));
    float result = 0.0f;
    if (!text.empty()) {
        LineBitmap line;
        const bool ok = font.isPixelFont() ? rasterizePixelLine(text, rowHeight_, line)
                                           : rasterizeLine(font, text, int(std::trunc(rowHeight_ * 0.82f)), line);
        if (ok) {
            if (line.width > width_) shrinkLine(line, width_);
            const int w = std::min(line.width, width_), h = std::min(line.height, rowHeight_);
            for (int y = 0; y < h; ++y)
                std::copy_n(&line.pixels[size_t(y) * size_t(line.width)], size_t(w), &rowImage_[size_t(y) * size_t(width_)]);
            result = float(w);
        }
    }
    {
        ffglex::ScopedPass scope;
        scope.unpackAlignment(1).texture(texture_.get());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row * rowHeight_, width_, rowHeight_, GL_RED, GL_UNSIGNED_BYTE,
                        rowImage_.data());
    }
    ++uploads_;
    rowKeys_[size_t(row)] = rowKey(font, text);
    rowWidths_[size_t(row)] = result;
    return result;
}

}  // namespace brand
