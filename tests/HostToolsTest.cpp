// Pieces of the headless host without a GL context: the JSON reader, control values from text
// and look files, and the pixel conversions between premultiplied and straight alpha.
#include "tools/FrameOutput.h"
#include "tools/ImageIO.h"
#include "tools/Json.h"
#include "tools/Preset.h"
#include "tools/VideoIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

using namespace fxhost;

namespace {

// The first document is parsed once and checked value by value. The malformed ones then run
// through a table, each expected to fail with a message that names the cause.
TEST(Json, ReadsDocumentsAndRejectsMalformedOnes) {
    JsonValue v;
    std::string err;
    ASSERT_TRUE(parseJson(R"( {"a": [1, -2.5e1, true, null], "b": {"c": "x\"\\\/\n\u00e9\ud83d\ude00"}} )", v, err)) << err;
    ASSERT_EQ(v.kind, JsonValue::Kind::Object);
    const JsonValue* a = v.find("a");
    // Fatal on purpose: the lines below index items 1 to 3 and would read past the end of a
    // shorter array.
    ASSERT_TRUE(a && a->kind == JsonValue::Kind::Array && a->items.size() == 4);
    EXPECT_EQ(a->items[1].number, -25.0);
    EXPECT_TRUE(a->items[2].boolean);
    EXPECT_EQ(a->items[3].kind, JsonValue::Kind::Null);
    EXPECT_EQ(v.find("b")->find("c")->text, "x\"\\/\n\xC3\xA9\xF0\x9F\x98\x80");

    // The message is a fragment looked for anywhere in the error, so a row can pin the position as
    // well, or the reason alone.
    struct Bad {
        const char* text;
        const char* message;
    };
    const Bad cases[] = {
        {"", "line 1, column 1: unexpected end"},
        {"{\"a\": 1,}", "line 1, column 9: unexpected '}'; expected string literal"},
        {"{\"a\": 1} 2", "expected end of input"},
        {"{\"a\": 01}", "expected '}'"},
        {"{\"a\": 1.}", "expected digit after '.'"},
        {"{\"a\": 1e999}", "number out of range"},
        {"{\"a\": .5}", "invalid literal"},
        {"{\"a\": \"x\ny\"}", "control character"},
        {"{\"a\": \"\\x\"}", "forbidden character after backslash"},
        {"{\"a\": \"\\ud800\"}", "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
        {"{\"a\": \"\\u0000\"}", "\\u0000"},
        {"{\"a\": \"\xC0\xAF\"}", "ill-formed UTF-8"},
        {"{\"a\": \"\xED\xA0\x80\"}", "ill-formed UTF-8"},
        {"{\"a\": \"\xE2\x82\"}", "ill-formed UTF-8"},
        {"{\"a\": 1, \"a\": 2}", "\"a\" appears twice"},
        {"{\"a\": tru}", "invalid literal"},
        {"{\"a\": 1,\n  \"b\" 2}", "line 2, column 7: unexpected number literal; expected ':'"},
        {"[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]", "nested too deeply"},
    };
    for (const auto& c : cases) {
        // Without this, a row that failed without a message could pass on the text left by the row
        // before.
        err.clear();
        EXPECT_FALSE(parseJson(c.text, v, err)) << c.text;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.text << " -> " << err;
    }
    // One byte over the limit. Only the refusal is checked here, not its message.
    EXPECT_FALSE(parseJson(std::string(kJsonMaxBytes + 1, ' '), v, err));
}

// A round trip: what jsonQuote writes, parseJson has to turn back into the same bytes.
TEST(Json, QuotedTextsReadBack) {
    // The table above has the parser refuse raw control characters, so a tab, a line break, 01 and
    // 1F survive only if jsonQuote escapes them. The last text holds characters of two, three and
    // four bytes.
    const std::string texts[] = {"", "plain", "quote \" backslash \\ tab \t", "\x01\x1f line\nbreak",
                                 "\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80"};
    for (const auto& t : texts) {
        JsonValue v;
        std::string err;
        ASSERT_TRUE(parseJson(jsonQuote(t), v, err)) << err;
        EXPECT_EQ(v.text, t);
    }
}

// The controls of the test effect, as a host learns them.
std::vector<ParamDesc> testControls() {
    // The tests below depend on the order, labels and ranges given here: "Red" is option 1,
    // "Green" option 2, and "Gain" runs from 0 to 2.
    std::vector<ParamDesc> p(6);
    p[0].name = "Gain", p[0].type = FF_TYPE_STANDARD, p[0].range = {0.0f, 2.0f};
    p[1].name = "Tint", p[1].type = FF_TYPE_OPTION, p[1].options = {"None", "Red", "Green"};
    p[2].name = "Label", p[2].type = FF_TYPE_TEXT;
    // The two names differ so that both uses show: the command-line test finds this control as
    // "Image File", while the written look file calls it "Image_File".
    p[3].name = "Image_File", p[3].displayName = "Image File", p[3].type = FF_TYPE_FILE;
    p[4].name = "Flag", p[4].type = FF_TYPE_BOOLEAN;
    p[5].name = "Fire", p[5].type = FF_TYPE_EVENT;
    // Index equals position, which lets WrittenValuesReadBack look up its expected numbers by
    // p.index and s.index.
    for (size_t i = 0; i < p.size(); ++i) p[i].index = uint32_t(i);
    return p;
}

TEST(Preset, CommandLineValuesOfEveryKind) {
    const auto params = testControls();
    // The last field has two uses: a fragment of the error when the row is refused, the stored
    // text when the control takes text. Accepted numeric rows ignore it.
    struct Case {
        const char* name;
        const char* value;
        bool ok;
        float number;
        const char* textOrError;
    };
    // Both ends of a range belong to it, so Gain takes 2 and refuses 2.5. An option can be given
    // by label or by index: with three labels, 2 is the last index and 3 is refused. A text value
    // is kept whole, including its own equals sign.
    const Case cases[] = {
        {"Gain", "1.25", true, 1.25f, ""},
        {"Gain", "2", true, 2.0f, ""},
        {"Gain", "2.5", false, 0, "\"Gain\": 2.5 is outside 0 .. 2"},
        {"Gain", "loud", false, 0, "\"Gain\": \"loud\" is not a number"},
        {"Gain", "nan", false, 0, "is not a number"},
        {"Tint", "Red", true, 1.0f, ""},
        {"Tint", "2", true, 2.0f, ""},
        {"Tint", "3", false, 0, "\"Tint\": 3 is not an option; the options are \"None\", \"Red\", \"Green\""},
        {"Tint", "Blue", false, 0, "\"Tint\": \"Blue\" is not an option"},
        {"Flag", "off", true, 0.0f, ""},
        {"Flag", "1", true, 1.0f, ""},
        {"Flag", "0.5", false, 0, "\"Flag\": 0.5 is not on or off"},
        {"Label", "any text = 1", true, 0, "any text = 1"},
        {"Image File", "/tmp/a.png", true, 0, "/tmp/a.png"},
        {"Nope", "1", false, 0, "no control named \"Nope\""},
    };
    for (const auto& c : cases) {
        Setting s;
        std::string err;
        // Fatal because the branches below read either err or s, and only the one that matches the
        // outcome holds anything to compare.
        ASSERT_EQ(settingFromText(params, c.name, c.value, s, err), c.ok) << c.name << "=" << c.value << ": " << err;
        if (!c.ok) {
            EXPECT_NE(err.find(c.textOrError), std::string::npos) << err;
        } else if (s.isText) {
            EXPECT_EQ(s.text, c.textOrError);
        } else {
            EXPECT_EQ(s.value, c.number) << c.name;
        }
    }
}

// Each label row goes through settingFromText and then, quoted, through settingFromJson, so that
// both ways in follow the same matching order.
TEST(Preset, OptionLabelsIgnoreCaseAndTakeAUniqueBeginning) {
    ParamDesc font;
    font.name = "Font", font.type = FF_TYPE_OPTION;
    // "Anton" is a whole label and also the beginning of another, listed before it. A search that
    // took the first label with a matching beginning would return 1 instead of 3.
    font.options = {"Pixel", "Anton (Qorvix)", "Archivo Black (Qorvix)", "Anton"};
    ParamDesc flag;
    flag.name = "Flag", flag.type = FF_TYPE_BOOLEAN, flag.index = 1;
    const std::vector<ParamDesc> params = {font, flag};
    struct Case {
        const char* name;
        const char* value;
        float number;  // -1: refused
        const char* error;
    };
    // "A" begins three labels, so it is refused and the error lists all three. An empty text
    // begins every label, yet it is reported as no option rather than as ambiguous.
    const Case cases[] = {
        {"Font", "Anton", 3.0f, ""},             // a label as written wins over a longer one it begins
        {"Font", "ANTON", 3.0f, ""},             // then the label ignoring case
        {"Font", "anton (", 1.0f, ""},           // then the one label it begins
        {"Font", "archivo", 2.0f, ""},
        {"Font", "2", 2.0f, ""},                 // an index before a beginning
        {"Font", "A", -1.0f, "\"Font\": \"A\" could be \"Anton (Qorvix)\", \"Archivo Black (Qorvix)\" or \"Anton\""},
        {"Font", "Zeta", -1.0f, "\"Font\": \"Zeta\" is not an option; the options are \"Pixel\", \"Anton (Qorvix)\""},
        {"Font", "", -1.0f, "\"Font\": \"\" is not an option"},
        {"Flag", "ON", 1.0f, ""},
        {"Flag", "False", 0.0f, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        Setting s;
        std::string err;
        const bool ok = settingFromText(params, c.name, c.value, s, err);
        // The sign of the expected number says whether the row is accepted. 0 counts as accepted,
        // as "False" for the flag needs.
        EXPECT_EQ(ok, c.number >= 0.0f) << err;
        if (ok) {
            EXPECT_EQ(s.value, c.number);
        } else {
            // rfind from position 0 finds the text only at the very start, so the error has to
            // begin with it but may go on, as the list of options does for "Zeta".
            EXPECT_EQ(err.rfind(c.error, 0), 0u) << err;
        }
        // A look file names options the same way.
        JsonValue v;
        ASSERT_TRUE(parseJson(jsonQuote(c.value), v, err));
        // Every value arrives here as a JSON text. The index row and the flag rows are left out
        // because a look file would give those as a number or a boolean.
        if (std::string(c.name) == "Font" && std::string(c.value) != "2") {
            EXPECT_EQ(settingFromJson(params, c.name, v, s, err), ok) << err;
        }
    }
}

// A look file is stricter than the command line: the kind of the JSON value has to suit the
// control, so a quoted "0.5" is no number here.
TEST(Preset, LookFileValuesAreCheckedByKind) {
    const auto params = testControls();
    struct Case {
        const char* json;
        bool ok;
        const char* error;
    };
    // 1e300 fits a double, so the parser accepts it and the refusal comes from settingFromJson.
    // Its message differs from that for -1, which is an ordinary number outside the control's
    // range.
    const Case cases[] = {
        {"0.5", true, ""},          // Gain
        {"\"0.5\"", false, "\"Gain\": a number is needed"},
        {"true", false, "\"Gain\": a number is needed"},
        {"-1", false, "\"Gain\": -1 is outside 0 .. 2"},
        {"1e300", false, "\"Gain\": the number is out of range"},
    };
    for (const auto& c : cases) {
        JsonValue v;
        std::string err;
        ASSERT_TRUE(parseJson(c.json, v, err));
        Setting s;
        EXPECT_EQ(settingFromJson(params, "Gain", v, s, err), c.ok) << c.json;
        if (!c.ok) {
            EXPECT_NE(err.find(c.error), std::string::npos) << err;
        }
    }
    JsonValue v;
    std::string err;
    Setting s;
    ASSERT_TRUE(parseJson("\"Green\"", v, err));
    ASSERT_TRUE(settingFromJson(params, "Tint", v, s, err));
    EXPECT_EQ(s.value, 2.0f);
    // The same false is used twice: the boolean control takes it as 0, then the text control
    // refuses it.
    ASSERT_TRUE(parseJson("false", v, err));
    ASSERT_TRUE(settingFromJson(params, "Flag", v, s, err));
    EXPECT_EQ(s.value, 0.0f);
    EXPECT_FALSE(settingFromJson(params, "Label", v, s, err));
    EXPECT_NE(err.find("\"Label\": a text in quotes is needed"), std::string::npos) << err;
    ASSERT_TRUE(parseJson("[1]", v, err));
    EXPECT_FALSE(settingFromJson(params, "Tint", v, s, err));
    EXPECT_NE(err.find("\"Tint\": an option label or index is needed"), std::string::npos) << err;
}

// The written text is compared character by character first, then parsed and set again, so both
// the format and the values are held.
TEST(Preset, WrittenValuesReadBack) {
    const auto params = testControls();
    // Indexed by control: Gain 0.3, Tint 1 (written as its label "Red"), Flag 1 (written as true).
    // Entries 2 and 3 belong to text controls, whose content comes from the second callback.
    const float numbers[] = {0.3f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    const std::string text = presetText(
        params, [&](const ParamDesc& p) { return numbers[p.index]; },
        [&](const ParamDesc& p) { return p.index == 2 ? std::string("say \"hi\"\n\xE2\x9C\x93") : std::string("C:\\x.png"); });
    // 0.3 is written without the extra digits of the float nearest to it. The check mark stays as
    // UTF-8 while quotes, line breaks and backslashes are escaped. Fire, an event, gets no line.
    EXPECT_EQ(text, "{\n  \"Gain\": 0.3,\n  \"Tint\": \"Red\",\n  \"Label\": \"say \\\"hi\\\"\\n\xE2\x9C\x93\",\n"
                    "  \"Image_File\": \"C:\\\\x.png\",\n  \"Flag\": true\n}\n");
    JsonValue doc;
    std::string err;
    ASSERT_TRUE(parseJson(text, doc, err)) << err;
    for (const auto& m : doc.members) {
        Setting s;
        ASSERT_TRUE(settingFromJson(params, m.first, m.second, s, err)) << err;
        if (!s.isText) {
            // Compared exactly: the decimal text has to lead back to the very same float.
            EXPECT_EQ(s.value, numbers[s.index]) << m.first;
        }
    }
}

TEST(Pixels, PremultiplyUnpremultiplyAndFlatten) {
    uint8_t px[8] = {200, 100, 0, 128, 255, 255, 255, 0};
    // Works in place: 200 * 128 / 255 is 100.4 and becomes 100, 100 becomes 50. The second pixel
    // is white with alpha 0, so its colour goes to 0.
    premultiply(px, 2);
    EXPECT_EQ(px[0], 100);
    EXPECT_EQ(px[1], 50);
    EXPECT_EQ(px[3], 128);
    EXPECT_EQ(px[4], 0);
    uint8_t straight[8];
    unpremultiply(px, straight, 2);
    // The way back is inexact because the product was rounded to a byte: 100 * 255 / 128 is 199.2,
    // hence the tolerance of 1.
    EXPECT_NEAR(straight[0], 200, 1);
    EXPECT_NEAR(straight[1], 100, 1);
    // With alpha 0 there is nothing to divide by, and the result has to be 0.
    EXPECT_EQ(straight[4], 0);
    EXPECT_EQ(straight[7], 0);
    const uint8_t red[3] = {255, 0, 0};
    uint8_t flat[8];
    // Takes the premultiplied pixels. The background adds its share of 255 - 128 = 127, so red is
    // 100 + 127 = 227 and the result is opaque.
    flattenOver(px, flat, 2, red);
    EXPECT_EQ(flat[0], 100 + 127);  // half the red shows through
    EXPECT_EQ(flat[1], 50);
    EXPECT_EQ(flat[3], 255);
    EXPECT_EQ(flat[4], 255);  // transparent: the background
    EXPECT_EQ(flat[7], 255);
}

TEST(Pixels, InputAlphaStraightOrPremultiplied) {
    struct Case {
        InputAlpha alpha;
        uint8_t in[4], out[4];
    };
    // In the third row 140 is above alpha 128 and is cut to 128, while 3 stays. In the last row
    // alpha is 0, so the same limit clears the colour.
    const Case cases[] = {
        {InputAlpha::Straight, {200, 100, 0, 128}, {100, 50, 0, 128}},
        {InputAlpha::Premultiplied, {100, 50, 0, 128}, {100, 50, 0, 128}},   // as it is
        {InputAlpha::Premultiplied, {140, 128, 3, 128}, {128, 128, 3, 128}},  // colour held to alpha
        {InputAlpha::Premultiplied, {2, 0, 1, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        uint8_t px[4];
        // Converted in a copy, since toPremultiplied writes over its input and the table is const.
        std::copy(c.in, c.in + 4, px);
        toPremultiplied(px, 1, c.alpha);
        EXPECT_EQ(std::vector<uint8_t>(px, px + 4), std::vector<uint8_t>(c.out, c.out + 4)) << int(c.in[0]);
    }
}

TEST(Pixels, FitPadsCropsOrStretchesIntoTheOutput) {
    // An opaque 4x3 picture whose left half is grey 100 and right half 200, into 8x4.
    Image src;
    src.width = 4;
    src.height = 3;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) src.rgba.insert(src.rgba.end(), {uint8_t(x < 2 ? 100 : 200), 0, 0, 255});
    struct Case {
        Fit fit;
        const char* alphaRow;  // alpha along a row: '#' opaque, '.' clear
        int firstColour, lastColour;
    };
    // Pad scales by the smaller of 8/4 and 4/3: the width is 4 * 4/3 = 5.3, so 5, leaving one
    // clear column on the left and two on the right. Crop scales by the larger, 2, to 8x6.
    const Case cases[] = {
        {Fit::Pad, ".#####..", 100, 200},   // 5x4 inside (4/3 of the height), centred
        {Fit::Crop, "########", 100, 200},  // 8x6 with a row cut off at each side
        {Fit::Stretch, "########", 100, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.fit));
        Image out;
        fitImage(src, 8, 4, c.fit, out);
        ASSERT_EQ(out.width, 8);
        ASSERT_EQ(out.rgba.size(), size_t(8 * 4 * 4));
        for (int y = 0; y < 4; ++y) {
            std::string row;
            for (int x = 0; x < 8; ++x) {
                const uint8_t* px = &out.rgba[(size_t(y) * 8 + size_t(x)) * 4];
                // A half-transparent pixel becomes '?', which no expected row contains, so the
                // picture's edge against the bars has to be sharp.
                row += px[3] == 255 ? '#' : px[3] == 0 ? '.' : '?';
                if (px[3] == 0) {
                    EXPECT_EQ(px[0], 0);  // clear bars: no colour
                }
            }
            EXPECT_EQ(row, c.alphaRow) << "row " << y;
            const int first = int(row.find('#')), last = int(row.rfind('#'));
            // The outermost opaque pixels have to carry the unmixed source colours: no blending
            // with the bars, and left and right not swapped.
            EXPECT_EQ(out.rgba[(size_t(y) * 8 + size_t(first)) * 4], c.firstColour);
            EXPECT_EQ(out.rgba[(size_t(y) * 8 + size_t(last)) * 4], c.lastColour);
        }
    }
    // 854/480 is 1.779 and 1280/720 is 1.778, so the comparison has to allow for sizes rounded to
    // whole pixels.
    EXPECT_TRUE(sameShape(854, 480, 1280, 720));
    EXPECT_FALSE(sameShape(640, 480, 1280, 720));
}

TEST(Pixels, AlphaEvidenceTellsStraightFromPremultiplied) {
    // A bright colour under an alpha ramp, stored either way; and an opaque picture.
    std::vector<uint8_t> straight, premultiplied, opaque;
    for (int a = 0; a < 256; ++a) {
        straight.insert(straight.end(), {230, 180, 40, uint8_t(a)});
        // Scaling by alpha keeps colour at or below it: at alpha 100, 230 becomes 90. The straight
        // picture keeps 230 there, which no premultiplied pixel could have.
        premultiplied.insert(premultiplied.end(), {uint8_t(230 * a / 255), uint8_t(180 * a / 255), uint8_t(40 * a / 255), uint8_t(a)});
        opaque.insert(opaque.end(), {230, 180, 40, 255});
    }
    struct Case {
        const std::vector<uint8_t>* pixels;
        bool premultipliedLook, straightLook;
    };
    // At alpha 255 both ways of storing give the same bytes, so the opaque picture has to count as
    // evidence for neither.
    const Case cases[] = {{&straight, false, true}, {&premultiplied, true, false}, {&opaque, false, false}};
    for (const auto& c : cases) {
        AlphaEvidence e;
        e.add(c.pixels->data(), c.pixels->size() / 4);
        EXPECT_EQ(e.looksPremultiplied(), c.premultipliedLook);
        EXPECT_EQ(e.looksStraight(), c.straightLook);
    }
}

TEST(VideoNames, FormatByExtensionAndRates) {
    EXPECT_EQ(videoFormatFor("a/b.MP4"), VideoFormat::Mp4);
    EXPECT_EQ(videoFormatFor("clip.mov"), VideoFormat::Mov);
    EXPECT_EQ(videoFormatFor("x.webm"), VideoFormat::WebM);
    EXPECT_EQ(videoFormatFor("out"), VideoFormat::None);
    EXPECT_EQ(videoFormatFor("frames.v2"), VideoFormat::None);
    EXPECT_DOUBLE_EQ(parseRate("25"), 25.0);
    EXPECT_NEAR(parseRate("30000/1001"), 29.97, 0.001);
    // 0 stands for "no usable rate": a division by zero, trailing letters and a negative number
    // all end there.
    EXPECT_EQ(parseRate("0/0"), 0.0);
    EXPECT_EQ(parseRate("30fps"), 0.0);
    EXPECT_EQ(parseRate("-5"), 0.0);
}

TEST(PngWriters, CountTheProcessorsTheRunMayUse) {
    // Under `taskset -c 12,13` the machine's count said 15: the writers were sized for a machine the
    // run did not have. The affinity mask is what counts.
#if defined(__linux__)
    cpu_set_t was;
    // The mask is kept so that it can be put back after the test narrows it.
    ASSERT_EQ(sched_getaffinity(0, sizeof(was), &was), 0);
    EXPECT_EQ(fxhost::usableProcessors(), CPU_COUNT(&was));
    // The lowest processor in the present mask is used rather than number 0, which may not be
    // allowed: with processors 12 and 13 this gives 12.
    int first = 0;
    while (!CPU_ISSET(first, &was)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    EXPECT_EQ(fxhost::usableProcessors(), 1);
    // Without this, the tests that follow in the same process would stay on one processor.
    ASSERT_EQ(sched_setaffinity(0, sizeof(was), &was), 0);
#endif
    EXPECT_GE(fxhost::usableProcessors(), 1);
}

}  // namespace
