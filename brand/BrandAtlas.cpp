#include "brand/BrandAtlas.h"

#include "host/GLHelpers.h"

namespace brand {

void BrandAtlas::ensure(int width, int rowHeight, int rows) {
    if (texture_ && width == rows_.width() && rowHeight == rows_.rowHeight() && rows == rows_.rows()) return;
    release();
    rows_.resize(width, rowHeight, rows);
    texels_.assign(4 * size_t(rows_.width()) * size_t(rows_.rowHeight()) * size_t(rows_.rows()), 0);
    ffglex::ScopedPass scope;
    scope.unpackAlignment(1);
    texture_.create();
    scope.texture(texture_.get());
    for (int l = 0; l < rows_.levels(); ++l)
        glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA8, rows_.levelWidth(l), rows_.levelRowHeight(l) * rows_.rows(), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, interleave(l, 0, rows_.rows()));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, rows_.levels() - 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

const uint8_t* BrandAtlas::interleave(int level, int first, int count) {
    const size_t n = size_t(rows_.levelWidth(level)) * size_t(rows_.levelRowHeight(level)) * size_t(count);
    const uint8_t* cov = rows_.rowPixels(first, level);
    const uint8_t* dist = rows_.rowDistance(first, level);
    const uint8_t* grown = rows_.rowGrown(first, level);
    const uint8_t* places = rows_.rowPlaces(first, level);
    for (size_t i = 0; i < n; ++i) {
        texels_[4 * i] = cov[i];
        texels_[4 * i + 1] = dist[i];
        texels_[4 * i + 2] = grown[i];
        texels_[4 * i + 3] = places[i];
    }
    return texels_.data();
}

void BrandAtlas::release() {
    texture_.reset();
    rows_.forget();
}

float BrandAtlas::renderRow(int row, const FontEntry& font, const std::string& text) {
    if (!texture_) return 0.0f;
    const float width = rows_.draw(row, font, text);
    if (rows_.dirty(row)) upload(row);
    return width;
}

void BrandAtlas::upload(int row) {
    ffglex::ScopedPass scope;
    scope.unpackAlignment(1).texture(texture_.get());
    for (int l = 0; l < rows_.levels(); ++l)
        glTexSubImage2D(GL_TEXTURE_2D, l, 0, row * rows_.levelRowHeight(l), rows_.levelWidth(l), rows_.levelRowHeight(l),
                        GL_RGBA, GL_UNSIGNED_BYTE, interleave(l, row, 1));
    ++uploads_;
    rows_.markUploaded(row);
}

}  // namespace brand
