// Writes the seed corpora of the fuzz targets: font files made by the test fixtures, and text.
#include "tests/support/FontFixtures.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// The temporary stream flushes and closes at the end of the statement; an existing seed is
// overwritten.
static void write(const fs::path& p, const qvxtest::Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    fs::path fonts = argv[1], text = argv[2];
    fs::create_directories(fonts);
    fs::create_directories(text);
    write(fonts / "simple", qvxtest::simpleFont("Family", "Bold"));
    // Mixes records of platforms 3, 1 and 0, with the family under the typographic name id 16 as
    // well as id 1.
    write(fonts / "typographic", qvxtest::fontWithNames({{3, 1, 0x0409, 16, "Typo"}, {1, 0, 0, 1, "Mac"}, {0, 3, 0, 2, "Italic"}}));
    write(fonts / "collection", qvxtest::collection({{{3, 1, 0x0409, 1, "A"}}, {{3, 1, 0x0409, 1, "B"}}}));
    const char* lines[] = {"ZUNO PELK", "\xC3\x89t\xC3\xA9 \xE1\xBB\x90 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xF0\x9F", "{TIME} {DATE}"};
    int i = 0;
    for (const char* l : lines) {
        std::string s = l;
        // Writes line0 to line3 as raw bytes without a terminator, because the targets take their
        // length from the file.
        write(text / ("line" + std::to_string(i++)), qvxtest::Bytes(s.begin(), s.end()));
    }
    return 0;
}
