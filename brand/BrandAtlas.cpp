#include "brand/BrandAtlas.h"

#include "host/GLHelpers.h"

namespace brand {

void BrandAtlas::ensure(int width, int rowHeight, int rows) {
    if (texture_ && width == rows_.width() && rowHeight == rows_.rowHeight() && rows == rows_.rows()) return;
    release();
    rows_.resize(width, rowHeight, rows);
    ffglex::ScopedPass scope;
    scope.unpackAlignment(1);
    texture_.create();
    scope.texture(texture_.get());
    for (int l = 0; l < rows_.levels(); ++l)
        glTexImage2D(GL_TEXTURE_2D, l, GL_R8, rows_.levelWidth(l), rows_.levelRowHeight(l) * rows_.rows(), 0, GL_RED,
                     GL_UNSIGNED_BYTE, rows_.pixels(l));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, rows_.levels() - 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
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
                        GL_RED, GL_UNSIGNED_BYTE, rows_.rowPixels(row, l));
    ++uploads_;
    rows_.markUploaded(row);
}

}  // namespace brand
