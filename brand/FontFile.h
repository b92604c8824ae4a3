// Reading font files: byte sources (memory, file), a bounds-checked view of font bytes with
// big-endian reads, the collection header and a face's table directory. Every reader of font
// structure (face names, validation, loading) goes through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace brand {

// Font files larger than this are neither listed nor loaded.
constexpr uint64_t kMaxFontFile = 67108864;  // 64 MiB

// Random access to the bytes of a font file.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly `length` bytes at `offset`; false on a short read.
    virtual bool read(uint64_t offset, size_t length, unsigned char* out) = 0;
};

// A font file held in memory.
class MemoryByteSource : public ByteSource {
public:
    MemoryByteSource(const unsigned char* data, size_t size) : data_(data), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, size_t length, unsigned char* out) override;

private:
    const unsigned char* data_;
    size_t size_;
};

// A font file on disk, open while the object lives (UTF-8 path on Windows, opened wide).
class FileByteSource : public ByteSource {
public:
    explicit FileByteSource(const std::string& path);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;
    bool open() const { return f_ != nullptr; }
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, size_t length, unsigned char* out) override;

private:
    std::FILE* f_;
    uint64_t size_ = 0;
};

// Font bytes with reads that cannot leave them: past the end a read gives 0.
class FontBytes {
public:
    FontBytes(const unsigned char* data, size_t size) : data_(data), size_(data ? size : 0) {}

    size_t size() const { return size_; }
    // [at, at + length) lies inside the bytes.
    bool has(uint64_t at, uint64_t length) const { return at <= size_ && length <= size_ - at; }
    unsigned u8(uint64_t at) const { return has(at, 1) ? data_[at] : 0u; }
    uint16_t be16(uint64_t at) const { return has(at, 2) ? uint16_t((data_[at] << 8) | data_[at + 1]) : uint16_t(0); }
    uint32_t be32(uint64_t at) const {
        return has(at, 4) ? (uint32_t(data_[at]) << 24) | (uint32_t(data_[at + 1]) << 16) |
                                (uint32_t(data_[at + 2]) << 8) | uint32_t(data_[at + 3])
                          : 0u;
    }
    // The four bytes at `at` are `tag`.
    bool tagIs(uint64_t at, const char* tag) const;

private:
    const unsigned char* data_;
    size_t size_;
};

// Collections: "ttcf", the face count at 8, the face offsets from 12.
bool isCollection(const FontBytes& file);
// Faces the header declares: a collection's count, 1 for a single font, 0 for bytes too short.
uint32_t declaredFaces(const FontBytes& file);
// The start of face `index` as the header gives it; false when the header does not hold it.
bool faceStart(const FontBytes& file, uint32_t index, uint64_t& offset);

// Where one table lies in the file (as its directory record says).
struct TableSpan {
    uint64_t at = 0, length = 0;
    bool found = false;
};

// The table directory of one face: 12 bytes of header, then 16-byte records.
class TableDirectory {
public:
    TableDirectory(const FontBytes& file, uint64_t faceOffset) : file_(file), face_(faceOffset) {}
    static constexpr uint64_t kHeader = 12, kRecord = 16;

    unsigned count() const { return file_.be16(face_ + 4); }
    // Every record lies inside the bytes (a count of 0 included).
    bool complete() const { return file_.has(face_, kHeader + uint64_t(count()) * kRecord); }
    uint64_t recordAt(unsigned i) const { return face_ + kHeader + uint64_t(i) * kRecord; }
    TableSpan record(unsigned i) const;
    // The first table with this tag, as stb_truetype finds it.
    TableSpan find(const char* tag) const;

private:
    FontBytes file_;
    uint64_t face_;
};

}  // namespace brand
