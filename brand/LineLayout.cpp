/*
 * Lays out one line in stages, each feeding the next. FriBidi gives every character a level and
 * HarfBuzz's Unicode data gives it a script; neighbours that agree on level, face and script form
 * runs, the runs are put in visual order, and each is then turned into glyphs from left to right.
 * Characters stay in logical order throughout, so a glyph's cluster still indexes the caller's
 * text. The caller picks the faces beforehand, one index per character.
 */
#include "brand/LineLayout.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <type_traits>

namespace brand {

// Both libraries read the caller's array in place, without a converted copy, so the element types
// must match.
static_assert(std::is_same<FriBidiChar, uint32_t>::value, "code points are handed to FriBidi as they are");
static_assert(sizeof(hb_codepoint_t) == sizeof(uint32_t), "code points are handed to HarfBuzz as they are");

// Pixel runs use this test to skip characters, while font runs leave the removal to HarfBuzz's
// buffer flag. All range ends are inclusive.
bool isDefaultIgnorable(uint32_t c) {
    return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
           (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
           c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
           (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// Decided by general category alone: U+0301, a non-spacing mark, gives true and the letter e gives
// false.
bool isCombiningMark(uint32_t c) {
    const hb_unicode_general_category_t g = hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
    return g == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK || g == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           g == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

namespace {

// A half-open range of characters in logical order, never empty. An odd level reads right to left,
// an even one left to right.
struct Run {
    size_t start, end;
    int level;
};

// Embedding levels of the line as one paragraph (its direction from the first strong character),
// with the line's trailing white space at the paragraph's level; all 0 should FriBidi fail.
std::vector<FriBidiLevel> bidiLevels(const std::vector<uint32_t>& text) {
    const FriBidiStrIndex n = FriBidiStrIndex(text.size());
    std::vector<FriBidiCharType> types(text.size());
    std::vector<FriBidiBracketType> brackets(text.size());
    std::vector<FriBidiLevel> levels(text.size(), 0);
    fribidi_get_bidi_types(text.data(), n, types.data());
    fribidi_get_bracket_types(text.data(), n, types.data(), brackets.data());
    FriBidiParType base = FRIBIDI_PAR_ON;
    // Both calls return 0 on failure. With no string or map passed, the second only resets the
    // levels of trailing white space; placeGlyphs does the reordering itself, on whole runs.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) == 0 ||
        fribidi_reorder_line(0, types.data(), n, 0, base, levels.data(), nullptr, nullptr) == 0)
        std::fill(levels.begin(), levels.end(), FriBidiLevel(0));
    return levels;
}

// Each character's script, characters common to several scripts taking that of the text before
// them (at the start, after them).
std::vector<hb_script_t> scripts(const std::vector<uint32_t>& text) {
    hb_unicode_funcs_t* u = hb_unicode_funcs_get_default();
    std::vector<hb_script_t> out(text.size(), HB_SCRIPT_INVALID);
    // Invalid marks characters seen before any real script; the backward pass below fills them. In
    // "1 a" the digit and the space thus become Latin, and a line with no real script ends up as
    // common throughout.
    hb_script_t last = HB_SCRIPT_INVALID;
    for (size_t i = 0; i < text.size(); ++i) {
        const hb_script_t s = hb_unicode_script(u, text[i]);
        if (s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN) last = s;
        out[i] = last;
    }
    hb_script_t next = HB_SCRIPT_COMMON;
    for (size_t i = text.size(); i-- > 0;) {
        if (out[i] != HB_SCRIPT_INVALID) next = out[i];
        else out[i] = next;
    }
    return out;
}

}  // namespace

void placeGlyphs(const std::vector<uint32_t>& text, const std::vector<int>& faceOf, const std::vector<LineFace>& faces,
                 float cell, std::vector<PlacedGlyph>& out) {
    out.clear();
    const size_t n = text.size();
    // A face list of the wrong length gives an empty result, as an empty line does.
    if (n == 0 || faceOf.size() != n) return;
    std::vector<FriBidiLevel> levels = bidiLevels(text);
    const std::vector<hb_script_t> script = scripts(text);
    // Invisible characters go with the run before them, so they split none.
    for (size_t i = 1; i < n; ++i)
        if (isDefaultIgnorable(text[i])) levels[i] = levels[i - 1];

    std::vector<Run> runs;
    for (size_t i = 0; i < n; ++i) {
        const bool joins = i > 0 && levels[i] == levels[i - 1] && faceOf[i] == faceOf[i - 1] && script[i] == script[i - 1];
        if (joins) runs.back().end = i + 1;
        else runs.push_back({i, i + 1, levels[i]});
    }
    // Visual order: from the highest level down to the lowest odd one, every sequence of runs at
    // that level or above is reversed.
    int highest = 0, lowestOdd = 127;
    for (const Run& r : runs) {
        highest = std::max(highest, r.level);
        if (r.level % 2) lowestOdd = std::min(lowestOdd, r.level);
    }
    for (int l = highest; l >= lowestOdd; --l)
        for (size_t i = 0; i < runs.size();) {
            if (runs[i].level < l) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < runs.size() && runs[j].level >= l) ++j;
            std::reverse(runs.begin() + std::ptrdiff_t(i), runs.begin() + std::ptrdiff_t(j));
            i = j;
        }

    hb_buffer_t* buffer = hb_buffer_create();
    for (const Run& r : runs) {
        // Every character of a run shares one face, so the first one's index serves for all. It
        // must be a valid index into the faces.
        const int faceIndex = faceOf[r.start];
        const LineFace& face = faces[size_t(faceIndex)];
        const bool rtl = (r.level % 2) != 0;
        if (!face.font) {  // pixel cells, mirrored where they read right to left
            for (size_t k = 0; k < r.end - r.start; ++k) {
                // A right-to-left run is walked from its end: characters 3 to 5 come out as 5, 4,
                // 3.
                const size_t i = rtl ? r.end - 1 - k : r.start + k;
                FriBidiChar c = text[i];
                if (isDefaultIgnorable(c)) continue;
                // Leaves the character as it is when it has no mirror image; an opening
                // parenthesis becomes a closing one.
                if (rtl) fribidi_get_mirror_char(c, &c);
                out.push_back({faceIndex, c, 0.0f, 0.0f, cell, uint32_t(i)});
            }
            continue;
        }
        hb_buffer_clear_contents(buffer);
        // The whole line as context: letters join across a change of font.
        hb_buffer_add_codepoints(buffer, text.data(), int(n), unsigned(r.start), int(r.end - r.start));
        hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, script[r.start]);
        // The flags for beginning and end of text go only to runs touching the line's logical
        // ends, wherever those runs stand visually.
        hb_buffer_set_flags(buffer, hb_buffer_flags_t(HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES |
                                                      (r.start == 0 ? HB_BUFFER_FLAG_BOT : 0) |
                                                      (r.end == n ? HB_BUFFER_FLAG_EOT : 0)));
        // HarfBuzz returns right-to-left runs already in visual order, so the glyphs are appended
        // as they come.
        hb_shape(face.font->shaper, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
        // After shaping, the codepoint field holds a glyph id. Font units become pixels by the
        // scale (an advance of 1200 at 0.02 is 24), and y is negated because HarfBuzz counts
        // upwards.
        for (unsigned g = 0; g < count; ++g)
            out.push_back({faceIndex, info[g].codepoint, float(pos[g].x_offset) * face.scale,
                           -float(pos[g].y_offset) * face.scale, float(pos[g].x_advance) * face.scale, info[g].cluster});
    }
    hb_buffer_destroy(buffer);
}

}  // namespace brand
