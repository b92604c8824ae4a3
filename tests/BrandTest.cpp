// The branding layer without GL: text lines, placeholders, font choice, user data folders and
// the logo's path handling and decoding.
#include "brand/Brand.h"
#include "effects/trevane/Trevane.h"
#include "framework/UserData.h"
#include "platform/Platform.h"
#include "tests/support/FontFixtures.h"
#include "tests/support/Images.h"
#include "tools/EffectSettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

using namespace brand;

namespace {

// Checks the text, settings, folder and logo helpers by calling them directly and comparing what
// they return, with no GL context. Most tests loop over a table of inputs and expected results and
// print the input on a mismatch, so a new case is usually one more row. The control tests go
// through a Trevane instance: settings are parsed into a list first and applied to the instance in
// a second step. The logo tests build their PNG, BMP and JPEG bytes in memory, or write them to a
// temporary folder, so that sizes and pixel values are known exactly.
TEST(BrandText, SplittingUnderTheDefaultHook) {
    // A carriage return followed by a line feed ends one line, while two line feeds in a row leave
    // an empty line between them. A bar at the end leaves an empty last line, and empty text still
    // gives one line, so a caller gets at least one entry in all these cases.
    struct { const char* in; std::vector<std::string> out; } cases[] = {
        {"ONE|TWO|THREE", {"ONE", "TWO", "THREE"}},
        {"A\r\nB", {"A", "B"}},
        {"A\rB", {"A", "B"}},
        {"A\n\nB", {"A", "", "B"}},
        {"WORD|", {"WORD", ""}},
        {"", {""}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        splitLines(c.in, lines);
        EXPECT_EQ(lines, c.out) << c.in;
    }
}

TEST(BrandText, Placeholders) {
    // The arguments come in the order in which they are printed: 21, 7, 5 fill the time and 7, 3,
    // 2025 the date. Numbers below ten are padded to two digits.
    const ClockTexts clock = clockTexts(21, 7, 5, 7, 3, 2025);
    EXPECT_STREQ(clock.time, "21:07:05");
    EXPECT_STREQ(clock.date, "07/03/2025");
    // Placeholders match by exact case, so "{time}" and "{Date}" stay as typed. Repeats are
    // replaced too, and in "{{TIME}}" the inner token goes while the outer braces remain.
    struct { const char* in; const char* out; } cases[] = {
        {"NOW {TIME}", "NOW 21:07:05"},
        {"{TIME}{TIME}", "21:07:0521:07:05"},
        {"{time} {Date}", "{time} {Date}"},
        {"{DATE} {TIME}", "07/03/2025 21:07:05"},
        {"{{TIME}}", "{21:07:05}"},
    };
    for (const auto& c : cases) {
        std::string line = c.in;
        expandPlaceholders(line, clock);
        EXPECT_EQ(line, c.out);
    }
    // Zero fields are formatted as they are, with no range check: a zero before the first slash
    // prints as "00".
    const ClockTexts zero = clockTexts(0, 0, 0, 0, 1, 1900);
    EXPECT_STREQ(zero.time, "00:00:00");
    EXPECT_STREQ(zero.date, "00/01/1900");
}

TEST(BrandText, FontIndexAndRowMetrics) {
    // The control value is rounded to the nearest index and held within 0 to n - 1. With nine
    // fonts 2.5 gives 3, 2.4 gives 2, -3 gives 0 and 40 gives 8.
    struct { float v; size_t n, index; } cases[] = {{0, 9, 0}, {2.5f, 9, 3}, {2.4f, 9, 2}, {-3, 9, 0}, {40, 9, 8}, {8, 9, 8}};
    for (const auto& c : cases) EXPECT_EQ(fontIndexFor(c.v, c.n), c.index) << c.v;
    // The four results are the width over 2048, the top and bottom of the row in sixteenths, and
    // the width over 64. Row 3 thus spans 3/16 to 4/16. For a width of zero the first value is
    // held at 1/2048, while the last one does go to zero.
    auto m = rowMetrics(0, 42.0f);
    EXPECT_FLOAT_EQ(m[0], 42.0f / 2048);
    EXPECT_FLOAT_EQ(m[1], 0.0f);
    EXPECT_FLOAT_EQ(m[2], 1.0f / 16);
    EXPECT_FLOAT_EQ(m[3], 42.0f / 64);
    m = rowMetrics(3, 0.0f);
    EXPECT_FLOAT_EQ(m[0], 1.0f / 2048);
    EXPECT_FLOAT_EQ(m[1], 3.0f / 16);
    EXPECT_FLOAT_EQ(m[2], 4.0f / 16);
    EXPECT_FLOAT_EQ(m[3], 0.0f);
}

TEST(Trevane, OneLineWithBarsAndBreaksAsBlanks) {
    Trevane t;
    // Unlike splitLines, this effect keeps its text on one line: a bar becomes a blank, and so
    // does each of the two characters of a line break, hence two blanks in "A  B". Empty text
    // falls back to "ZUNO PELK", and a placeholder is still unexpanded at this stage.
    struct { const char* text; const char* line; } cases[] = {
        {"ZUNO|PELK", "ZUNO PELK"}, {"A\r\nB", "A  B"}, {"", "ZUNO PELK"}, {"{TIME}", "{TIME}"}};
    for (const auto& c : cases) {
        t.GetParamText("Text")->text = c.text;
        std::vector<std::string> lines;
        t.brandTextLines(lines);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.line);
    }
}

TEST(Trevane, ToolsThatBuildTheEffectInReadControlsAsTheHostDoes) {
    // bench and floorquality drive a Trevane of their own: "Outline_Color=White" was read as a
    // number there, silently 0 (Black). Their controls are now described from the instance and read
    // by fxhost's parser: labels, unique beginnings, display names, texts; a wrong one is an error
    // naming the choices, and nothing is set.
    Trevane t;
    const std::vector<fxhost::ParamDesc> params = fxhost::describeParams(t);
    ASSERT_EQ(params.size(), size_t(t.GetNumParams()));
    struct Case {
        const char* name;
        const char* value;
        float number;         // the value given to the instance
        const char* error;    // or the error, nullptr for none
    };
    // A number given to an option is an index, so "3" fails where the three labels have the
    // indices 0 to 2. A number for a range must lie within its limits. An error quotes the control
    // as it was typed and, for an option, lists the labels.
    const Case cases[] = {
        {"Outline_Color", "White", 1.0f, nullptr},
        {"Outline Color", "complement", 2.0f, nullptr},  // display name, label in another case
        {"Background", "Tr", 3.0f, nullptr},              // the one label beginning so
        {"Lines", "1", 1.0f, nullptr},
        {"Mix", "0.25", 0.25f, nullptr},
        {"Outline_Color", "Whte", 0.0f, "\"Outline_Color\": \"Whte\" is not an option; the options are \"Black\", \"White\", \"Complement\""},
        {"Outline_Color", "3", 0.0f, "\"Outline_Color\": 3 is not an option; the options are \"Black\", \"White\", \"Complement\""},
        {"Mix", "2", 0.0f, "\"Mix\": 2 is outside 0 .. 1"},
        {"Size", "big", 0.0f, "\"Size\": \"big\" is not a number"},
        {"Colour", "1", 0.0f, "no control named \"Colour\""},
    };
    for (const Case& c : cases) {
        // A new instance for each case, so a value applied by an earlier row cannot make a later
        // one pass.
        Trevane e;
        std::vector<fxhost::Setting> read;
        std::string error;
        const bool ok = fxhost::readSettings(e, {{c.name, c.value}}, read, error);
        // The test stops here on a mismatch, because the code below reads read[0], which exists
        // only after a successful parse.
        ASSERT_EQ(ok, c.error == nullptr) << c.name << "=" << c.value << ": " << error;
        if (!ok) {
            EXPECT_EQ(error, c.error);
            EXPECT_TRUE(read.empty());
            continue;
        }
        fxhost::applySettings(e, read);
        EXPECT_FLOAT_EQ(e.GetParamInfo(read[0].index)->GetValue(), c.number) << c.name << "=" << c.value;
    }
    // A text, and a control name with its "=" split off as the tools do.
    std::string name, value, error;
    // The split is at the first "=", so the value may hold more of them: "Text=A=B" gives the name
    // "Text" and the value "A=B".
    ASSERT_TRUE(fxhost::splitSetting("Text=A=B", name, value, error));
    std::vector<fxhost::Setting> read;
    ASSERT_TRUE(fxhost::readSettings(t, {{name, value}}, read, error)) << error;
    fxhost::applySettings(t, read);
    EXPECT_EQ(t.GetParamText("Text")->text, "A=B");
    EXPECT_FALSE(fxhost::splitSetting("Outline_Color", name, value, error));
    EXPECT_EQ(error, "\"Outline_Color\": Control=value is needed");
}

TEST(UserData, WindowsCandidates) {
    // The expected order is the shell's folder, then Documents under OneDrive, USERPROFILE and
    // PUBLIC. Duplicates are kept, as the first case shows. A variable that is set but empty still
    // yields a candidate, "\Documents\Qorvix\", whereas an unset one yields none.
    struct Case {
        std::string shell;
        std::map<std::string, std::string> env;
        std::vector<std::string> folders;
    } cases[] = {
        {"C:\\Users\\me\\Documents",
         {{"USERPROFILE", "C:\\Users\\me"}, {"PUBLIC", "C:\\Users\\Public"}},
         {"C:\\Users\\me\\Documents\\Qorvix\\", "C:\\Users\\me\\Documents\\Qorvix\\", "C:\\Users\\Public\\Documents\\Qorvix\\"}},
        {"C:\\Users\\me\\Documents",
         {{"USERPROFILE", "C:\\Users\\me"}, {"PUBLIC", "C:\\Users\\Public"}, {"OneDrive", "C:\\Users\\me\\OneDrive"}},
         {"C:\\Users\\me\\Documents\\Qorvix\\", "C:\\Users\\me\\OneDrive\\Documents\\Qorvix\\",
          "C:\\Users\\me\\Documents\\Qorvix\\", "C:\\Users\\Public\\Documents\\Qorvix\\"}},
        {"", {{"PUBLIC", ""}}, {"\\Documents\\Qorvix\\"}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        // Looks names up in the case's own map, so the result does not depend on the machine. It
        // returns false for an unset name and true for one set to an empty string, a difference
        // the third case relies on.
        auto env = [&](const char* name, std::string& v) {
            auto it = c.env.find(name);
            if (it == c.env.end()) return false;
            v = it->second;
            return true;
        };
        EXPECT_EQ(fx::windowsUserDataCandidates(c.shell, env), c.folders);
    }
    EXPECT_EQ(fx::posixUserDataCandidates("/home/me/Documents"), std::vector<std::string>{"/home/me/Documents/Qorvix/"});
    EXPECT_TRUE(fx::posixUserDataCandidates("").empty());
}

TEST(UserData, FileStamp) {
    qvxtest::TempFolder dir;
    const std::string path = dir.write("f.bin", qvxtest::Bytes(120, 7));
    int64_t modified = 0;
    uint64_t size = 0;
    ASSERT_TRUE(platform::fileStatus(path, modified, size));
    EXPECT_EQ(size, 120u);
    EXPECT_EQ(fx::fileStamp(path), modified * 1000003 + 120);
    // The product is formed in 64 bits, since 1700000000 * 1000003 is 1700005100000000, far beyond
    // a 32-bit int.
    EXPECT_EQ(fx::stampOf(1700000000, 120), int64_t(1700000000) * 1000003 + 120);
    EXPECT_EQ(fx::fileStamp(dir.path() + "/missing"), -1);
    EXPECT_NE(fx::fileStamp(dir.path()), -1) << "folders count";
    // A logo stamp uses 0 for "no file", where fileStamp uses -1; an empty path counts as no file
    // as well.
    EXPECT_EQ(logoStamp(""), 0);
    EXPECT_EQ(logoStamp(dir.path() + "/missing"), 0);
}

TEST(Logo, CleaningTheControlValue) {
    struct { const char* in; const char* out; } cases[] = {
        {"\"file:///tmp/a b/logo.png\"\n", "/tmp/a b/logo.png"},
        {"  'C:\\logo.png'\r\n ", "C:\\logo.png"},
        {"file://%20x.png", "%20x.png"},
        {"\"\"", ""},
        {"", ""},
        {"logo.png", "logo.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanLogoPath(c.in), c.out) << c.in;
}

qvxtest::Bytes png(int w, int h, const std::vector<uint8_t>& rgba) { return qvxtest::pngBytes(w, h, rgba); }

qvxtest::Bytes solidPng(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return qvxtest::pngBytes(w, h, qvxtest::solidRGBA(w, h, r, g, b, a));
}

TEST(Logo, ShrinkingByWholeFactorsWhilePremultiplying) {
    // Both sides are divided by the smallest whole number that brings the longer one to 2048 or
    // less, and fractions are dropped. 5000 needs 3, giving 1666 x 333, and 2049 needs 2, giving
    // 1024 x 5. The aspect comes from the original size: 2049 / 10 is 204.9, not 1024 / 5.
    struct { int w, h, W, H; float aspect; } cases[] = {
        {5000, 1000, 1666, 333, 5.0f}, {2048, 2048, 2048, 2048, 1.0f}, {2049, 10, 1024, 5, 204.9f}, {3, 2, 3, 2, 1.5f}};
    for (const auto& c : cases) {
        qvxtest::Bytes file = solidPng(c.w, c.h, 255, 0, 0, 128);
        LogoPixels out;
        ASSERT_TRUE(decodeLogo(file.data(), file.size(), out)) << c.w;
        EXPECT_EQ(out.width, c.W);
        EXPECT_EQ(out.height, c.H);
        EXPECT_FLOAT_EQ(out.aspect, c.aspect);
        EXPECT_EQ(out.rgba[0], 128);
        EXPECT_EQ(out.rgba[1], 0);
        EXPECT_EQ(out.rgba[3], 128);
    }
    // Blocks of three pixels alternating transparent and opaque white average to a third or two.
    qvxtest::Bytes mixed = png(4098, 3, [] {
        // White goes into the odd columns. The width of 4098 needs a factor of 3, so a block
        // covers three columns and all three rows. Columns 0 to 2 hold one white column, 255 / 3 =
        // 85, and columns 3 to 5 hold two, 510 / 3 = 170.
        std::vector<uint8_t> px(4098 * 3 * 4, 0);
        for (int y = 0; y < 3; ++y)
            for (int x = 1; x < 4098; x += 2) std::fill_n(&px[(size_t(y) * 4098 + size_t(x)) * 4], 4, uint8_t(255));
        return px;
    }());
    LogoPixels out;
    ASSERT_TRUE(decodeLogo(mixed.data(), mixed.size(), out));
    EXPECT_EQ(out.width, 1366);  // j = 3
    EXPECT_EQ(out.height, 1);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(out.rgba[size_t(c)], 85) << "transparent, white, transparent";
        EXPECT_EQ(out.rgba[size_t(4 + c)], 170) << "white, transparent, white";
    }
}

TEST(Logo, RefusesWhatIsNotAPicture) {
    const std::string text = "this is not a picture";
    LogoPixels out;
    EXPECT_FALSE(decodeLogo(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out));
    EXPECT_FALSE(decodeLogo(nullptr, 0, out));
    // A PNG header that promises 100000 x 100000 pixels is refused before decoding.
    qvxtest::Bytes huge = solidPng(1, 1, 0, 0, 0, 255);
    const uint8_t dims[8] = {0x00, 0x01, 0x86, 0xA0, 0x00, 0x01, 0x86, 0xA0};
    // In a PNG the width starts at byte 16, after the 8-byte signature and the length and type of
    // the first chunk, 4 bytes each. The height follows, and both are big-endian.
    std::copy(dims, dims + 8, huge.begin() + 16);
    EXPECT_FALSE(decodeLogo(huge.data(), huge.size(), out));
}

// Found by the logo file fuzz target: a Huffman table that counts more than 256 codes made the
// decoder write past its tables. Such a file is refused, wherever the table sits; real JPEGs decode.
TEST(Logo, RefusesAJpegWhoseHuffmanTableHasTooManyCodes) {
    auto jpeg = [](bool afterFill, int leadingFill) {
        qvxtest::Bytes f(size_t(leadingFill), 0xFF);  // fill bytes before the start marker: still a JPEG
        f.insert(f.end(), {0xFF, 0xD8});
        // The comment segment's length of 4 counts its own two bytes and the pair FF C4, so a
        // search for that pair alone would stop inside the comment. The last FF is a fill byte in
        // front of the real table marker.
        if (afterFill) f.insert(f.end(), {0xFF, 0xFE, 0x00, 0x04, 0xFF, 0xC4, 0xFF});  // a comment holding the pair
        f.insert(f.end(), {0xFF, 0xC4, 0x01, 0x23, 0x00});  // 2 + 17 + 272 bytes, DC table 0
        f.insert(f.end(), 16, 0x11);                         // 16 x 17 = 272 codes
        f.insert(f.end(), 272, 0x01);
        f.insert(f.end(), {0xFF, 0xD9});
        return f;
    };
    LogoPixels out;
    for (bool afterFill : {false, true})
        for (int leadingFill : {0, 1, 7}) {
            const qvxtest::Bytes f = jpeg(afterFill, leadingFill);
            EXPECT_FALSE(decodeLogo(f.data(), f.size(), out)) << afterFill << " " << leadingFill;
        }
    for (const char* name : {"logo.jpg", "prog.jpg"}) {
        std::FILE* file = std::fopen((std::string(QVX_FUZZ_SEEDS) + "/logo/" + name).c_str(), "rb");
        ASSERT_NE(file, nullptr) << name;
        // At most 4096 bytes are read, so a seed file used here has to fit in that.
        qvxtest::Bytes bytes(4096);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
        ASSERT_TRUE(decodeLogo(bytes.data(), bytes.size(), out)) << name;
        EXPECT_GT(out.width, 1) << name;
    }
}

// An 8-bit paletted BMP of one colour: cheap to make at tens of millions of pixels.
qvxtest::Bytes solidBmp8(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    // BMP rows are padded to a multiple of four bytes, so a width of 8001 takes 8004. The pixels
    // start at 14 + 40 + 1024 = 1078, after the two headers and 256 palette entries of four bytes.
    const uint32_t stride = (uint32_t(w) + 3u) & ~3u, pixels = 14 + 40 + 256 * 4;
    const uint32_t size = pixels + stride * uint32_t(h);
    qvxtest::Bytes f(size, 0);
    // Writes the lowest n bytes of v, least significant first, as BMP header fields are stored.
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put(2, size, 4);
    put(10, pixels, 4);
    put(14, 40, 4);
    put(18, uint32_t(w), 4);
    put(22, uint32_t(h), 4);
    put(26, 1, 2);
    put(28, 8, 2);
    put(46, 256, 4);
    f[54] = b;  // palette entry 0 (blue, green, red, unused); every pixel is 0
    f[55] = g;
    f[56] = r;
    return f;
}

TEST(Logo, FortyMillionPixelsAreTheLimit) {
    // The first case is exactly 40000000 pixels and still decodes, then shrinks by 4 to 2000 x
    // 1250. The others have 40005000 and 40040000 pixels; the last shows that the product of the
    // sides counts.
    struct { int w, h; bool decodes; } cases[] = {{8000, 5000, true}, {8001, 5000, false}, {40000, 1001, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const qvxtest::Bytes file = solidBmp8(c.w, c.h, 10, 200, 30);
        LogoPixels out;
        ASSERT_EQ(decodeLogo(file.data(), file.size(), out), c.decodes);
        if (!c.decodes) continue;
        EXPECT_EQ(out.width, 2000);
        EXPECT_EQ(out.height, 1250);
        EXPECT_FLOAT_EQ(out.aspect, 1.6f);
        EXPECT_EQ(std::vector<int>(out.rgba.begin(), out.rgba.begin() + 4), (std::vector<int>{10, 200, 30, 255}));
    }
}

TEST(Logo, ResolvingFoldersFirstThenNames) {
    qvxtest::TempFolder a, b;
    const std::string fa = a.path() + "/", fb = b.path() + "/";
    b.write("logo.png", solidPng(2, 2, 1, 2, 3, 255));
    // The first folder holds only the .jpeg and the second only the .png, so the result shows that
    // folder order outranks name order. Once both names are in the first folder, the .png wins.
    a.write("logo.jpeg", solidPng(2, 2, 1, 2, 3, 255));
    std::string path;
    int64_t stamp = 0;
    resolveLogoPath("", {fa, fb}, path, stamp);
    EXPECT_EQ(path, fa + "logo.jpeg");
    // The stamp is one above fileStamp, which turns the -1 of a missing file into the 0 expected
    // below.
    EXPECT_EQ(stamp, fx::fileStamp(path) + 1);
    a.write("logo.png", solidPng(2, 2, 1, 2, 3, 255));
    resolveLogoPath("", {fa, fb}, path, stamp);
    EXPECT_EQ(path, fa + "logo.png");
    resolveLogoPath("", {fa + "none/"}, path, stamp);
    EXPECT_EQ(path, "");
    EXPECT_EQ(stamp, 0);
    resolveLogoPath("/no/such/file.png", {fa}, path, stamp);
    EXPECT_EQ(path, "/no/such/file.png") << "a named file is the path whether or not it exists";
    EXPECT_EQ(stamp, 0);
}

}  // namespace
