/*
 * Builds font files in memory whose only table is `name`, and gives tests a folder to write them
 * in. Text flows from the records through `nameTable`, which packs one table, to `faceHeader`,
 * which puts a font header in front of it. `fontWithNames` joins the two into one face, and
 * `collection` repeats that per face behind a list of face offsets. Numbers are stored big-endian,
 * and positions in the headers count from the start of the file.
 */
#include "tests/support/FontFixtures.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace qvxtest {
namespace {

// Writes in place and does not grow `b`, so the caller sizes the buffer first; bits above the low
// 16 are dropped.
void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// Offset table and directory of one face whose single `name` table lies at `nameAt` in the file.
Bytes faceHeader(uint32_t nameAt, uint32_t nameLength) {
    // 12 bytes of offset table plus one 16-byte directory entry make the 28 that callers add to
    // find the name table. Fields not set here, such as the checksum, stay zero.
    Bytes b(12 + 16, 0);
    put32(b, 0, 0x00010000);
    put16(b, 4, 1);
    b[12] = 'n';
    b[13] = 'a';
    b[14] = 'm';
    b[15] = 'e';
    put32(b, 12 + 8, nameAt);
    put32(b, 12 + 12, nameLength);
    return b;
}

}  // namespace

Bytes nameTable(const std::vector<NameRecord>& records) {
    Bytes strings;
    Bytes t(6 + records.size() * 12, 0);
    put16(t, 2, uint32_t(records.size()));
    // The text starts right after the records: with two records that is 6 + 2 * 12 = 30.
    put16(t, 4, uint32_t(t.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        const NameRecord& r = records[i];
        Bytes s;
        for (char c : r.text) {
            if (r.platform == 1) {
                s.push_back(uint8_t(c));
            } else {
                // ASCII becomes UTF-16BE by a zero high byte, so "Ab" is stored as 0, 65, 0, 98
                // with a length of 4 bytes, not 2 characters.
                s.push_back(0);
                s.push_back(uint8_t(c));
            }
        }
        const size_t at = 6 + i * 12;
        put16(t, at, r.platform);
        put16(t, at + 2, r.encoding);
        put16(t, at + 4, r.language);
        put16(t, at + 6, r.id);
        put16(t, at + 8, uint32_t(s.size()));
        // The offset counts from the start of the text area, so it must be taken before this
        // record's text is appended.
        put16(t, at + 10, uint32_t(strings.size()));
        strings.insert(strings.end(), s.begin(), s.end());
    }
    t.insert(t.end(), strings.begin(), strings.end());
    while (t.size() <= 18) t.push_back(0);
    return t;
}

Bytes fontWithNames(const std::vector<NameRecord>& records) {
    Bytes names = nameTable(records);
    Bytes file = faceHeader(28, uint32_t(names.size()));
    file.insert(file.end(), names.begin(), names.end());
    return file;
}

Bytes simpleFont(const std::string& family, const std::string& style) {
    return fontWithNames({{3, 1, 0x0409, 1, family}, {3, 1, 0x0409, 2, style}});
}

Bytes collection(const std::vector<std::vector<NameRecord>>& faces) {
    const size_t n = faces.size();
    Bytes file(12 + 4 * n, 0);
    file[0] = 't';
    file[1] = 't';
    file[2] = 'c';
    file[3] = 'f';
    put32(file, 4, 0x00010000);
    put32(file, 8, uint32_t(n));
    for (size_t i = 0; i < n; ++i) {
        Bytes names = nameTable(faces[i]);
        // Taken before the header is appended, since the name table's offset is absolute. With two
        // faces the file header takes 20 bytes, so the first face is at 20 and its name table at
        // 48.
        const uint32_t faceAt = uint32_t(file.size());
        put32(file, 12 + 4 * i, faceAt);
        Bytes head = faceHeader(faceAt + 28, uint32_t(names.size()));
        file.insert(file.end(), head.begin(), head.end());
        file.insert(file.end(), names.begin(), names.end());
    }
    return file;
}

TempFolder::TempFolder() {
    // The counter keeps folders apart when two are made within one clock tick of the same process.
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::filesystem::path p = std::filesystem::temp_directory_path() /
                              ("qvx-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(p);
    path_ = p.string();
}

TempFolder::~TempFolder() {
    // With an error code `remove_all` reports failure without throwing a filesystem error out of
    // the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempFolder::write(const std::string& relative, const Bytes& bytes) const {
    std::filesystem::path p = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(p.parent_path());
    // The stream is a temporary, so the file is closed before its path is returned.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p.string();
}

}  // namespace qvxtest
