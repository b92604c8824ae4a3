/*
 * Checks a font in two passes around stbtt_InitFont. fontTablesInBounds goes first, on the raw
 * bytes, and covers the directory, the required tables and the glyph ranges. sanitizeFont then
 * follows the offsets in the parsed stbtt_fontinfo into the character map, metrics, outlines and
 * kerning, and relies on the first pass having succeeded. A fault in kerning data only clears its
 * offset; one found elsewhere refuses the font. Reads outside the bytes give 0, so a count is
 * tested for being present before it is used.
 */
#include "brand/FontValidation.h"

#include "brand/FontFile.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace brand {

bool fontTablesInBounds(const unsigned char* data, size_t size, int offset) {
    if (!data || offset < 0) return false;
    const FontBytes f(data, size);
    const TableDirectory dir(f, uint64_t(offset));
    if (!f.has(uint64_t(offset), 12) || dir.count() == 0 || !dir.complete()) return false;
    // One record out of range refuses the face, even for a table that is not used.
    for (unsigned i = 0; i < dir.count(); ++i) {
        const TableSpan t = dir.record(i);
        if (!f.has(t.at, t.length)) return false;
    }
    // The tables the rasterizer reads, as it finds them (the first of a tag).
    const TableSpan cmap = dir.find("cmap"), head = dir.find("head"), hhea = dir.find("hhea"), hmtx = dir.find("hmtx"),
                    maxp = dir.find("maxp"), loca = dir.find("loca"), glyf = dir.find("glyf");
    // Each minimum reaches the last field read below: the metric count at 34 in hhea, the offset
    // format at 50 in head, the glyph count at 4 in maxp, the subtable count at 2 in cmap.
    const std::pair<const TableSpan*, uint64_t> required[] = {{&cmap, 4}, {&head, 54}, {&hhea, 36}, {&hmtx, 4}, {&maxp, 6}};
    for (const auto& r : required)
        if (!r.first->found || r.first->length < r.second) return false;
    // Horizontal metrics: numberOfHMetrics long records.
    if (uint64_t(f.be16(hhea.at + 34)) * 4 > hmtx.length) return false;
    // Character map: every subtable starts inside the table.
    const unsigned subtables = f.be16(cmap.at + 2);
    // 4 bytes of header, then 8 per record; the last 4 of each record are the subtable's offset
    // from the start of cmap.
    if (4 + uint64_t(subtables) * 8 > cmap.length) return false;
    for (unsigned i = 0; i < subtables; ++i)
        if (uint64_t(f.be32(cmap.at + 4 + uint64_t(i) * 8 + 4)) + 4 > cmap.length) return false;
    // Outlines: every glyph's range inside glyf.
    if (glyf.found) {
        if (!loca.found) return false;
        const unsigned numGlyphs = f.be16(maxp.at + 4);
        const bool longOffsets = f.be16(head.at + 50) != 0;
        const uint64_t entry = longOffsets ? 4 : 2;
        // One entry more than there are glyphs, because the next entry marks where a glyph ends.
        // 100 glyphs need 202 bytes in the short format and 404 in the long one.
        if ((uint64_t(numGlyphs) + 1) * entry > loca.length) return false;
        uint64_t prev = 0;
        for (unsigned g = 0; g <= numGlyphs; ++g) {
            const uint64_t p = loca.at + g * entry;
            // Short entries store half the offset: 150 means byte 300.
            const uint64_t v = longOffsets ? f.be32(p) : uint64_t(f.be16(p)) * 2;
            // Offsets may repeat, which is an empty glyph, but never go back.
            if (v > glyf.length || v < prev) return false;
            prev = v;
        }
    }
    return true;
}

namespace {

// A table of the face, found only when it lies inside the bytes.
TableSpan findTable(const FontBytes& f, uint64_t face, const char* tag) {
    TableSpan s = TableDirectory(f, face).find(tag);
    // Folding the range test into found lets callers test one flag for both a missing and an
    // overlong table.
    s.found = s.found && f.has(s.at, s.length);
    return s;
}

bool cmapSubtableOk(const FontBytes& f, uint64_t at) {
    if (!f.has(at, 4)) return false;
    const unsigned format = f.be16(at);
    switch (format) {
    case 0: return f.has(at, 262);
    // The count sits at 8 and the ids follow from 10, two bytes each: 100 ids need 210 bytes.
    case 6: return f.has(at, 10) && f.has(at, 10 + uint64_t(f.be16(at + 8)) * 2);
    case 4: {
        if (!f.has(at, 14)) return false;
        const uint64_t segX2 = f.be16(at + 6), searchRange = f.be16(at + 8), rangeShift = f.be16(at + 12);
        // segX2 is twice the segment count. The other two move the rasterizer's search through the
        // end codes, so neither may exceed that array's size.
        if (segX2 == 0 || searchRange > segX2 || rangeShift > segX2) return false;
        // 14 bytes of header, four arrays of segX2 bytes and 2 bytes of padding: three segments
        // (segX2 = 6) need 40.
        if (!f.has(at, 16 + 4 * segX2)) return false;
        // The padding lies between ends and starts, and the delta array between starts and
        // rangeOffsets. With segX2 = 6 they begin at 14, 22 and 34.
        const uint64_t ends = at + 14, starts = ends + segX2 + 2, rangeOffsets = starts + 2 * segX2;
        for (uint64_t i = 0; i < segX2 / 2; ++i) {
            const unsigned end = f.be16(ends + 2 * i), start = f.be16(starts + 2 * i);
            const unsigned ro = f.be16(rangeOffsets + 2 * i);
            // With a range offset of 0 the glyph comes from the delta alone, so no id array is
            // read.
            if (ro == 0 || end < start) continue;
            // Glyph ids are read at (this idRangeOffset entry) + ro + 2 * (code - start).
            if (!f.has(rangeOffsets + 2 * i + ro, 2 * (uint64_t(end) - start) + 2)) return false;
        }
        return true;
    }
    case 12:
    // A 16-byte header with the group count at 12, then 12 bytes per group. The count has 32 bits,
    // so the product needs 64.
    case 13: return f.has(at, 16) && f.has(at, 16 + uint64_t(f.be32(at + 12)) * 12);
    default: return true;  // formats the rasterizer does not read
    }
}

// Every glyph outline inside its bytes; composites point at existing glyphs without cycles.
bool glyphsOk(const FontBytes& f, const stbtt_fontinfo& info, uint64_t face) {
    const TableSpan loca = findTable(f, face, "loca"), glyf = findTable(f, face, "glyf");
    if (!glyf.found) return true;  // CFF outlines: read through stb_truetype's bounded buffers
    const unsigned numGlyphs = unsigned(info.numGlyphs);
    const bool longOffsets = info.indexToLocFormat != 0;
    auto offsetOf = [&](unsigned g) -> uint64_t {
        // Also called with g = numGlyphs; that last entry exists because fontTablesInBounds asked
        // for it, and for loca itself.
        return longOffsets ? f.be32(loca.at + 4 * uint64_t(g)) : uint64_t(f.be16(loca.at + 2 * uint64_t(g))) * 2;
    };
    // The components of each composite, gathered while the outlines are checked and walked by the
    // search below. Simple and empty glyphs keep an empty list.
    std::vector<std::vector<unsigned>> parts(numGlyphs);
    for (unsigned g = 0; g < numGlyphs; ++g) {
        const uint64_t start = offsetOf(g), end = offsetOf(g + 1);
        if (end <= start) continue;
        const uint64_t p = glyf.at + start;  // the glyph's bytes: [p, p + len)
        const uint64_t len = end - start;
        // The contour count and the four bounding box values take 10 bytes.
        if (len < 10) return false;
        const int contours = int16_t(f.be16(p));
        if (contours >= 0) {
            uint64_t at = 10 + 2 * uint64_t(contours);
            if (at + 2 > len) return false;
            // The last contour's end point is the highest point index. With end points 3 and 7, at
            // is 14, the 7 is read at 12 and there are 8 points.
            const uint64_t points = contours > 0 ? uint64_t(f.be16(p + at - 2)) + 1 : 0;
            // May already land past len; the tests in the loop and after it catch that.
            at += 2 + f.be16(p + at);  // instructions
            uint64_t seen = 0, xBytes = 0, yBytes = 0;
            while (seen < points) {
                if (at >= len) return false;
                const unsigned flag = f.u8(p + at++);
                uint64_t repeat = 1;
                if (flag & 8) {
                    if (at >= len) return false;
                    repeat += f.u8(p + at++);
                }
                // Clipped to the points left, so a repeat running past the last point does not
                // inflate the coordinate sizes.
                repeat = std::min(repeat, points - seen);
                // A coordinate takes 1 byte when short, none when it repeats the previous one,
                // else 2. Flag 0x09 with repeat byte 3 covers 4 points and adds 8 bytes to each
                // axis.
                xBytes += repeat * ((flag & 2) ? 1 : (flag & 16) ? 0 : 2);
                yBytes += repeat * ((flag & 4) ? 1 : (flag & 32) ? 0 : 2);
                seen += repeat;
            }
            if (at + xBytes + yBytes > len) return false;
        } else {
            uint64_t at = 10;
            unsigned flags = 0;
            do {
                if (at + 4 > len) return false;
                flags = f.be16(p + at);
                const unsigned component = f.be16(p + at + 2);
                // Refused before it is stored, as the search below uses it as an index into parts
                // and depth.
                if (component >= numGlyphs) return false;
                parts[g].push_back(component);
                // Flags and glyph index, then arguments of 4 or 2 bytes, then a transform of 2, 4,
                // 8 or no bytes. Flags 0x29 give 4 + 4 + 2 = 10, and another component follows.
                at += 4 + ((flags & 1) ? 4 : 2) + ((flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0);
                if (at > len) return false;
            } while (flags & 0x20);
        }
    }
    // Composites are drawn recursively: refuse cycles and nesting deeper than 16.
    std::vector<int> depth(numGlyphs, -1);  // -1 unknown, -2 on the current path
    // A glyph on the current path, with the position of its next component to visit.
    std::vector<std::pair<unsigned, size_t>> stack;
    for (unsigned root = 0; root < numGlyphs; ++root) {
        if (depth[root] >= 0 || parts[root].empty()) continue;
        stack.assign(1, {root, 0});
        depth[root] = -2;
        while (!stack.empty()) {
            auto& top = stack.back();
            if (top.second < parts[top.first].size()) {
                // Advanced before the push_back below, which may move the stack's storage and
                // leave top dangling.
                const unsigned child = parts[top.first][top.second++];
                if (depth[child] == -2) return false;  // cycle
                if (depth[child] == -1 && !parts[child].empty()) {
                    if (stack.size() >= 16) return false;
                    depth[child] = -2;
                    stack.push_back({child, 0});
                } else if (depth[child] == -1) {
                    depth[child] = 0;
                }
            } else {
                int deepest = 0;
                for (unsigned c : parts[top.first]) deepest = std::max(deepest, depth[c] + 1);
                depth[top.first] = deepest;
                stack.pop_back();
            }
        }
    }
    return true;
}

// 18 bytes of headers with the pair count at 10, then 6 bytes per pair: 50 pairs need 318.
bool kernOk(const FontBytes& f, uint64_t at) {
    return f.has(at, 18) && f.has(at, 18 + uint64_t(f.be16(at + 10)) * 6);
}

bool coverageOk(const FontBytes& f, uint64_t at) {
    if (!f.has(at, 4)) return false;
    const unsigned format = f.be16(at), count = f.be16(at + 2);
    // Format 1 lists glyphs at 2 bytes each, format 2 lists ranges at 6.
    if (format == 1) return f.has(at, 4 + 2 * uint64_t(count));
    if (format == 2) return f.has(at, 4 + 6 * uint64_t(count));
    return true;  // not read
}

bool classDefOk(const FontBytes& f, uint64_t at) {
    if (!f.has(at, 4)) return false;
    const unsigned format = f.be16(at);
    // In format 1 a first glyph precedes the count, which puts it at 4; in format 2 the count is
    // at 2.
    if (format == 1) return f.has(at, 6) && f.has(at, 6 + 2 * uint64_t(f.be16(at + 4)));
    if (format == 2) return f.has(at, 4 + 6 * uint64_t(f.be16(at + 2)));
    return true;
}

// The pair-adjustment lookups the kerning query walks.
bool gposOk(const FontBytes& f, uint64_t gpos) {
    if (!f.has(gpos, 10)) return false;
    if (f.be16(gpos) != 1 || f.be16(gpos + 2) != 0) return true;  // not read
    // Each offset counts from its own parent: the list from gpos, a lookup from the list, a
    // subtable from its lookup, a pair set from its subtable.
    const uint64_t list = gpos + f.be16(gpos + 8);
    if (!f.has(list, 2)) return false;
    const unsigned lookups = f.be16(list);
    if (!f.has(list, 2 + 2 * uint64_t(lookups))) return false;
    for (unsigned i = 0; i < lookups; ++i) {
        const uint64_t lookup = list + f.be16(list + 2 + 2 * size_t(i));
        if (!f.has(lookup, 6)) return false;
        if (f.be16(lookup) != 2) continue;
        const unsigned subtables = f.be16(lookup + 4);
        if (!f.has(lookup, 6 + 2 * uint64_t(subtables))) return false;
        for (unsigned k = 0; k < subtables; ++k) {
            const uint64_t t = lookup + f.be16(lookup + 6 + 2 * size_t(k));
            // Coverage is checked ahead of the value formats, since stb_truetype looks the glyph
            // up there first.
            if (!f.has(t, 8) || !coverageOk(f, t + f.be16(t + 2))) return false;
            const unsigned format = f.be16(t);
            // Past this test a value is a single 2-byte number, which fixes the record sizes
            // below.
            if (f.be16(t + 4) != 4 || f.be16(t + 6) != 0) continue;  // value formats not read
            if (format == 1) {
                if (!f.has(t, 10)) return false;
                const unsigned sets = f.be16(t + 8);
                if (!f.has(t, 10 + 2 * uint64_t(sets))) return false;
                for (unsigned s = 0; s < sets; ++s) {
                    const uint64_t set = t + f.be16(t + 10 + 2 * size_t(s));
                    // A 2-byte count, then 4 bytes per pair: 30 pairs need 122.
                    if (!f.has(set, 2) || !f.has(set, 2 + 4 * uint64_t(f.be16(set)))) return false;
                }
            } else if (format == 2) {
                if (!f.has(t, 16)) return false;
                if (!classDefOk(f, t + f.be16(t + 8)) || !classDefOk(f, t + f.be16(t + 10))) return false;
                // One value per pair of classes: 10 by 12 classes need 240 bytes after the header.
                // The cast comes first so that the product is made in 64 bits.
                if (!f.has(t + 16, 2 * uint64_t(f.be16(t + 12)) * f.be16(t + 14))) return false;
            }
        }
    }
    return true;
}

}  // namespace

bool sanitizeFont(stbtt_fontinfo& info, const unsigned char* data, size_t size) {
    // The offsets in info mean something only for the buffer it was parsed from.
    if (!data || info.data != data || info.numGlyphs <= 0 || info.indexToLocFormat > 1) return false;
    const FontBytes f(data, size);
    const uint64_t face = uint64_t(info.fontstart);
    if (!f.has(face, 12)) return false;
    if (info.index_map && !cmapSubtableOk(f, uint64_t(info.index_map))) return false;
    // Horizontal metrics: long records, then left side bearings for the remaining glyphs.
    const TableSpan hmtx = findTable(f, face, "hmtx");
    const uint64_t longMetrics = f.be16(uint64_t(info.hhea) + 34);
    const uint64_t glyphs = uint64_t(info.numGlyphs);
    // 300 glyphs with 200 long records need 4 * 200 + 2 * 100 = 1000 bytes.
    const uint64_t need = 4 * longMetrics + (glyphs > longMetrics ? 2 * (glyphs - longMetrics) : 0);
    // At least one long record is needed, because glyphs past the long ones take their advance
    // from the last.
    if (!hmtx.found || longMetrics == 0 || need > hmtx.length) return false;
    if (!glyphsOk(f, info, face)) return false;
    // An offset of 0 tells stb_truetype that the table is absent.
    if (info.kern && !kernOk(f, uint64_t(info.kern))) info.kern = 0;
    // With gpos cleared, stb_truetype falls back to the kern table if that one is still set.
    if (info.gpos && !gposOk(f, uint64_t(info.gpos))) info.gpos = 0;
    return true;
}

}  // namespace brand
