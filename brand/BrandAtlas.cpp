/*
 * Turns lines of text into rows of a mipmapped RGBA texture by two routes that meet in upload():
 * render() draws at once on the calling thread, while askSlot(), post() and uploadFinished() pass
 * the work through AtlasRowJobs. Each slot's RowState keeps the key last requested, to spot a
 * changed line, and a pair of serials that tell whether the texture has caught up. ensure() has to
 * come first, as it creates the textures, the slots and the job queue. Slot rows_ is the alphabet,
 * with a texture of its own but a line in the shared extents table.
 */
#include "brand/BrandAtlas.h"

#include "host/GLHelpers.h"

#include <algorithm>

namespace brand {
namespace {
// Keeps font "a" with text "bc" apart from font "ab" with text "c".
constexpr char kKeySeparator = '\x1F';
}

void BrandAtlas::ensure(int width, int rowHeight, int rows) {
    if (texture_ && width == width_ && rowHeight == rowHeight_ && rows == rows_) return;
    release();
    // One row is enough: it is the drawing buffer of render() and the source of the clamped sizes
    // and level dimensions used below.
    scratch_.resize(width, rowHeight, 1);
    width_ = scratch_.width();
    rowHeight_ = scratch_.rowHeight();
    rows_ = std::max(1, rows);
    levels_ = scratch_.levels();
    const size_t slots = size_t(rows_) + 1;  // the rows and the alphabet
    rowState_.assign(slots, RowState());
    asks_.clear();
    // askSlot() turns asks away at this capacity, so the list does not reallocate during a frame.
    asks_.reserve(slots);
    taken_.reserve(slots);
    spent_.reserve(slots);
    jobs_ = std::make_shared<AtlasRowJobs>(width_, rowHeight_, rows_ + 1);
    // Every row empty at every level.
    const std::vector<uint8_t> zero(4 * size_t(width_) * size_t(rowHeight_), 0);
    ffglex::ScopedPass scope;
    scope.unpackAlignment(1);
    // The atlas (rows_ rows) and the alphabet (one), every level.
    for (auto* t : {&texture_, &alphabet_}) {
        const int count = t == &texture_ ? rows_ : 1;
        t->create();
        scope.texture(t->get());
        for (int l = 0; l < levels_; ++l) {
            const int lh = scratch_.levelRowHeight(l);
            glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA8, scratch_.levelWidth(l), lh * count, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            // Storage is allocated without data and cleared row by row, so a single row of zeros,
            // sized for level 0, serves the smaller levels too.
            for (int r = 0; r < count; ++r)
                glTexSubImage2D(GL_TEXTURE_2D, l, 0, r * lh, scratch_.levelWidth(l), lh, GL_RGBA, GL_UNSIGNED_BYTE, zero.data());
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        // The chain ends where a row is one texel high, not at 1 x 1; without this limit the
        // texture would be mipmap incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels_ - 1);
        // The alphabet flickers by for a beat: one level a read is enough (half the cost of two).
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, t == &texture_ ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // The extents: read texel by texel (texelFetch), all zero to begin with.
    const std::vector<float> none(2 * size_t(kLetterSlots) * slots, 0.0f);
    extents_.create();
    scope.texture(extents_.get());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32F, kLetterSlots, GLsizei(slots), 0, GL_RG, GL_FLOAT, none.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// The slots go back to serial 0 but stay allocated, so the getters still work; the emptied
// texture_ makes the next ensure() rebuild everything.
void BrandAtlas::release() {
    if (jobs_) jobs_->cancel();
    jobs_.reset();
    taken_.clear();
    spent_.clear();
    asks_.clear();
    texture_.reset();
    alphabet_.reset();
    extents_.reset();
    for (auto& s : rowState_) s = RowState();
}

// Compared piecewise, so an unchanged row costs no allocation.
bool BrandAtlas::asks(int row, const FontEntry& font, const std::string& text) const {
    const std::string& held = rowState_[size_t(row)].asked;
    const size_t n = font.name.size();
    // The length test comes first, so held[n] exists when it is read. A fresh slot's empty key is
    // shorter than any real one, so even an empty text counts as new.
    return !(held.size() == n + 1 + text.size() && held.compare(0, n, font.name) == 0 && held[n] == kKeySeparator &&
             held.compare(n + 1, std::string::npos, text) == 0);
}

void BrandAtlas::remember(int row, const FontEntry& font, const std::string& text) {
    std::string& key = rowState_[size_t(row)].asked;
    key = font.name;
    key += kKeySeparator;
    key += text;
    // Puts serial ahead of shown until upload() stores this request's result.
    ++rowState_[size_t(row)].serial;
}

size_t BrandAtlas::rowBytes() const {
    size_t bytes = 0;
    // For rows of 2048 x 64 the seven levels hold 174752 texels, or 699008 bytes.
    for (int l = 0; l < levels_; ++l) bytes += 4 * size_t(scratch_.levelWidth(l)) * size_t(scratch_.levelRowHeight(l));
    return bytes;
}

float BrandAtlas::renderRow(int row, const FontEntry& font, const std::string& text) {
    return inRange(row) ? render(row, font, text, false) : 0.0f;
}
void BrandAtlas::renderAlphabet(const FontEntry& font, const std::string& candidates) {
    render(rows_, font, candidates, true);
}

float BrandAtlas::render(int slot, const FontEntry& font, const std::string& text, bool alphabet) {
    if (!texture_ || !inSlots(slot)) return 0.0f;
    RowState& s = rowState_[size_t(slot)];
    // A matching key is not enough: the line may still be with the worker. It is then drawn here
    // under a newer serial, and the worker's late answer is dropped.
    if (!asks(slot, font, text) && s.shown == s.serial) return s.width;
    remember(slot, font, text);
    makeAtlasRow(scratch_, font, text, drawn_, alphabet);
    drawn_.row = slot;
    drawn_.serial = s.serial;
    upload(drawn_);
    return s.width;
}

void BrandAtlas::ask(int row, const FontEntry& font, const std::string& text) {
    if (inRange(row)) askSlot(row, font, text, false);
}
void BrandAtlas::askAlphabet(const FontEntry& font, const std::string& candidates) { askSlot(rows_, font, candidates, true); }

void BrandAtlas::askSlot(int slot, const FontEntry& font, const std::string& text, bool alphabet) {
    if (!jobs_ || !inSlots(slot) || !asks(slot, font, text) || asks_.size() >= asks_.capacity()) return;
    // The serial is the one remember() will assign if the post succeeds.
    asks_.push_back(AtlasRowJobs::Request{slot, &font, &text, rowState_[size_t(slot)].serial + 1, alphabet});
}

void BrandAtlas::post() {
    if (asks_.empty()) return;
    // Keys are recorded only after the queue accepts the asks; otherwise asks() would report a
    // refused row as already requested.
    if (jobs_->post(asks_.data(), asks_.size(), pin_))
        for (const auto& a : asks_) remember(a.row, *a.font, *a.text);
    asks_.clear();  // asked again next frame when the post found the worker's lock busy
}

int BrandAtlas::uploadFinished() {
    // Buffers waiting in spent_ are reason enough to go on, so they can be handed back when no row
    // is finished.
    if (!jobs_ || (jobs_->finished() == 0 && spent_.empty())) return 0;
    // With 699008 bytes a row, 8 MiB gives 12 rows; the outer max lets a row larger than the
    // budget through.
    const size_t most = std::max<size_t>(1, kAtlasUploadBytes / std::max<size_t>(1, rowBytes()));
    if (!jobs_->take(taken_, most, spent_)) return 0;
    int uploaded = 0;
    for (auto& t : taken_) {
        // An answer older than what the row shows (drawn here meanwhile) is dropped.
        if (inSlots(t->row) && t->serial > rowState_[size_t(t->row)].shown) {
            upload(*t);
            ++uploaded;
        }
        spent_.push_back(std::move(t));
    }
    taken_.clear();
    return uploaded;
}

bool BrandAtlas::settled() const {
    // Untouched slots have both serials at 0 and count as settled; the alphabet's slot is
    // included.
    for (const auto& s : rowState_)
        if (s.shown != s.serial) return false;
    return true;
}

void BrandAtlas::upload(const RowTexels& row) {
    ffglex::ScopedPass scope;
    const bool alphabet = row.row == rows_;
    scope.unpackAlignment(1).texture(alphabet ? alphabet_.get() : texture_.get());
    const uint8_t* from = row.texels.data();
    for (int l = 0; l < levels_; ++l) {
        const int lw = scratch_.levelWidth(l), lh = scratch_.levelRowHeight(l);
        glTexSubImage2D(GL_TEXTURE_2D, l, 0, alphabet ? 0 : row.row * lh, lw, lh, GL_RGBA, GL_UNSIGNED_BYTE, from);
        from += 4 * size_t(lw) * size_t(lh);
    }
    if (row.extents.size() >= 2 * size_t(kLetterSlots)) {
        scope.texture(extents_.get());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row.row, kLetterSlots, 1, GL_RG, GL_FLOAT, row.extents.data());
    }
    ++uploads_;
    RowState& s = rowState_[size_t(row.row)];
    // Set together with the texels, so width and letter count describe the visible line, not the
    // one requested.
    s.shown = row.serial;
    s.width = row.width;
    s.letters = row.letters;
}

}  // namespace brand
