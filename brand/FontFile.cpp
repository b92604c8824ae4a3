/*
 * Reads ranges of font bytes from memory or disk, and decodes the collection header and table
 * directory on top of FontBytes. faceStart turns a face index into an offset, from which a
 * TableDirectory finds that face's tables. Offsets and lengths are returned as the file states
 * them, so callers check them before use.
 */
#include "brand/FontFile.h"

#include "platform/Platform.h"

#include <algorithm>

namespace brand {

bool MemoryByteSource::read(uint64_t offset, size_t length, unsigned char* out) {
    // Subtracting after the first test avoids offset + length, which could wrap around and pass.
    if (offset > size_ || length > size_ - offset) return false;
    std::copy_n(data_ + offset, length, out);
    return true;
}

FileByteSource::FileByteSource(const std::string& path) : f_(platform::openForReading(path)) {
    if (f_ && std::fseek(f_, 0, SEEK_END) == 0) {
        // On failure ftell gives -1 and the size stays 0, so any read of a byte or more is
        // refused.
        long n = std::ftell(f_);
        size_ = n > 0 ? uint64_t(n) : 0;
    }
}

FileByteSource::~FileByteSource() {
    if (f_) std::fclose(f_);
}

bool FileByteSource::read(uint64_t offset, size_t length, unsigned char* out) {
    if (!f_ || offset > size_ || length > size_ - offset) return false;
    if (std::fseek(f_, long(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, length, f_) == length;
}

bool FontBytes::tagIs(uint64_t at, const char* tag) const { return has(at, 4) && std::equal(tag, tag + 4, data_ + at); }

bool isCollection(const FontBytes& file) { return file.tagIs(0, "ttcf"); }

uint32_t declaredFaces(const FontBytes& file) {
    if (!file.has(0, 12)) return 0;
    return isCollection(file) ? file.be32(8) : 1;
}

bool faceStart(const FontBytes& file, uint32_t index, uint64_t& offset) {
    if (index >= declaredFaces(file)) return false;
    if (!isCollection(file)) {
        offset = 0;
        return true;
    }
    const uint64_t at = 12 + uint64_t(index) * 4;
    if (!file.has(at, 4)) return false;
    offset = file.be32(at);
    return true;
}

TableSpan TableDirectory::record(unsigned i) const {
    const uint64_t rec = recordAt(i);
    TableSpan s;
    s.found = file_.has(rec, kRecord);
    if (s.found) {
        // Counts from the start of the file, not of the face.
        s.at = file_.be32(rec + 8);
        s.length = file_.be32(rec + 12);
    }
    return s;
}

TableSpan TableDirectory::find(const char* tag) const {
    const unsigned n = count();
    for (unsigned i = 0; i < n; ++i)
        if (file_.tagIs(recordAt(i), tag)) return record(i);
    return TableSpan();
}

}  // namespace brand
