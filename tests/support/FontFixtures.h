// Font files made by the tests: just enough structure for the name reader (and, with a real
// font's bytes, for broken variants of it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvxtest {

struct NameRecord {
    uint16_t platform, encoding, language, id;
    std::string text;  // ASCII; written as UTF-16BE for platforms 0 and 3, as bytes for 1
};

using Bytes = std::vector<uint8_t>;

Bytes nameTable(const std::vector<NameRecord>& records);
// A single-face file whose only table is `name`.
Bytes fontWithNames(const std::vector<NameRecord>& records);
// Family (id 1) and subfamily (id 2) on the Windows platform in US English.
Bytes simpleFont(const std::string& family, const std::string& style = "Regular");
// A collection of the given faces (each a list of name records).
Bytes collection(const std::vector<std::vector<NameRecord>>& faces);

// A fresh, empty folder under the temporary folder; removed by the destructor.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return path_; }
    // Writes a file (creating folders on the way) and returns its full path.
    std::string write(const std::string& relative, const Bytes& bytes) const;

private:
    std::string path_;
};

}  // namespace qvxtest
