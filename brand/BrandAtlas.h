// The text atlas of one instance: one 8-bit RGBA texture (coverage in red, distance to the ink in
// green, coverage of the widest outline in blue, the place along the line of the texel's letter in
// alpha), one text line per 64-texel row, with the rows' own
// reduced levels as its mip levels (none of them mixes two rows). A row is drawn (makeAtlasRow) only
// when its font or text changes: by the row worker (request, then upload finished rows within
// kAtlasUploadBytes a frame; a row shows its previous line until its new one is uploaded), or on
// the calling thread at once (renderRow: the waiting path and tests). Beside it, asked for only by
// an effect whose letters flip (Branded::brandAlphabet), the font's alphabet: one more row of the
// same kind in a texture of its own (alphabetTexture), drawn and uploaded the same way. And the
// letters' extents of every row and of the alphabet (extentsTexture, RG32F, kLetterSlots wide, one
// line per row, the alphabet's last), uploaded with their row.
#pragma once

#include "brand/AtlasRows.h"
#include "brand/RowWorker.h"
#include "host/GLHelpers.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brand {

// Row texels uploaded in one frame at most (at least one row): 12 rows of 2048 x 64 with their
// levels (about 0.15 ms a row on llvmpipe; the logo's slices are 2 MiB).
constexpr size_t kAtlasUploadBytes = size_t(8) << 20;

class BrandAtlas {
public:
    // Makes sure the texture exists with these dimensions (all rows empty when (re)created).
    void ensure(int width, int rowHeight, int rows);
    // Draws a line into a row on this thread and uploads it unless the row holds, or was asked for
    // and shows, this font and text; returns its width in texels (0 for nothing drawn).
    float renderRow(int row, const FontEntry& font, const std::string& text);
    // The worker's path, each frame: ask for every row whose line changed (asks for nothing when
    // the row was asked for this font and text), post the frame's asks, upload finished rows. An
    // ask keeps `font` and `text` by reference: both must stay alive until the next post().
    void ask(int row, const FontEntry& font, const std::string& text);
    // The alphabet: the characters of `candidates` the font has itself, drawn as a row; asked or
    // drawn at once as ask and renderRow do a row.
    void askAlphabet(const FontEntry& font, const std::string& candidates);
    void renderAlphabet(const FontEntry& font, const std::string& candidates);
    void post();
    // Uploads finished rows, at most kAtlasUploadBytes (at least a row); returns the rows uploaded.
    int uploadFinished();
    // Deletes the texture (GL context current); the next ensure recreates it.
    void release();

    GLuint texture() const { return texture_.get(); }
    int width() const { return width_; }
    int rowHeight() const { return rowHeight_; }
    int rows() const { return rows_; }
    int levels() const { return levels_; }
    // The width of the line the row shows (uploaded).
    float rowWidth(int row) const { return inRange(row) ? rowState_[size_t(row)].width : 0.0f; }
    // The letters of that line, and the request it answered (a new value: a new line shows).
    int letterCount(int row) const { return inRange(row) ? rowState_[size_t(row)].letters : 0; }
    uint64_t shownRequest(int row) const { return inRange(row) ? rowState_[size_t(row)].shown : 0; }
    // The alphabet's texture (levels as the atlas's), its width in texels and its letters (0 until
    // its row is uploaded), and the extents table (line `rows()` the alphabet's).
    GLuint alphabetTexture() const { return alphabet_.get(); }
    GLuint extentsTexture() const { return extents_.get(); }
    float alphabetWidth() const { return rowState_.empty() ? 0.0f : rowState_.back().width; }
    int alphabetLetters() const { return rowState_.empty() ? 0 : rowState_.back().letters; }
    // Whether every row asked for shows its line.
    bool settled() const;
    // Row uploads (a row with all its levels) since creation of this object (for tests and measurements).
    int uploads() const { return uploads_; }

private:
    struct RowState {
        std::string asked;     // the key (font and text) last asked for or drawn
        uint64_t serial = 0;   // of that request
        uint64_t shown = 0;    // the serial of what the texture holds
        float width = 0.0f;    // of what the texture holds
        int letters = 0;       // of what the texture holds
    };
    bool inRange(int row) const { return row >= 0 && row < rows_; }
    // The rows and the alphabet (slot rows_).
    bool inSlots(int slot) const { return slot >= 0 && slot <= rows_; }
    float render(int slot, const FontEntry& font, const std::string& text, bool alphabet);
    void askSlot(int slot, const FontEntry& font, const std::string& text, bool alphabet);
    bool asks(int row, const FontEntry& font, const std::string& text) const;
    void remember(int row, const FontEntry& font, const std::string& text);
    void upload(const RowTexels& row);
    size_t rowBytes() const;

    int width_ = 0, rowHeight_ = 0, rows_ = 0, levels_ = 0;
    std::vector<RowState> rowState_;
    std::shared_ptr<AtlasRowJobs> jobs_;
    // The frame's asks (sized by ensure), the rows taken from the worker and the buffers to give back.
    std::vector<AtlasRowJobs::Request> asks_;
    std::vector<std::unique_ptr<RowTexels>> taken_, spent_;
    FileJobsPin pin_;  // the library stays loaded until the worker's thread holds it itself
    // The waiting path's own row.
    AtlasRows scratch_;
    RowTexels drawn_;
    ffglex::TextureName texture_, alphabet_, extents_;
    int uploads_ = 0;
};

}  // namespace brand
