// Plug-in libraries driven only through plugMain, as an FFGL 2.1 host drives them.
#include "effects/trevane/Trevane.h"
#include "tests/support/GLTestContext.h"
#include "tools/HostSession.h"
#include "tools/PluginLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

using namespace fxhost;

namespace {

// The callback gets nothing but the message, so the lines have to go to a global. All tests in
// this binary share it, which is why TearDown empties it and why a test that counts lines clears
// it first.
std::vector<std::string> gLog;
// A null message becomes an empty entry, because building a std::string from null is undefined;
// the call still counts in gLog.size().
void FF_CALL collectLog(char* msg) { gLog.emplace_back(msg ? msg : ""); }

// One loaded library per fixture; the demo clock makes `time` follow the host.
class Loaded : public ::testing::Test {
protected:
    void load(const std::string& name) {
        std::string err;
        ASSERT_TRUE(lib.load(qvxtest::pluginPath(name), err)) << err;
        // Set before the session makes its first plugMain call, so what the library logs while it
        // initialises or instantiates is collected too. The setter is tested first, as a library
        // may come without it.
        if (lib.setLogCallback()) lib.setLogCallback()(collectLog);
        host = std::make_unique<HostSession>(lib.plugMain());
    }
    // The host is null when a test stops before load() has finished. The log is emptied last, so
    // lines written during deinitialise do not leak into the next test.
    void TearDown() override {
        if (host) host->deinitialise();
        gLog.clear();
    }
    // Declared before `host` on purpose: members are destroyed in reverse order, so the session
    // that holds this library's plugMain goes before the library does.
    PluginLibrary lib;
    std::unique_ptr<HostSession> host;
};

// Starts each test with the test effect loaded and initialised. The tests address its parameters
// by index: 0 Gain, 1 Tint, 2 Label, 3 Image_File, 4 Show, 5 Flag; 6 is the first index past the
// end.
class TestEffectLib : public Loaded {
protected:
    void SetUp() override {
        // Put in the environment before the library is loaded, so it is there however early the
        // library reads it.
        qvxtest::setEnv("FX_DEMO_CLOCK", "1");
        load("qvx_test_effect");
        ASSERT_TRUE(host->initialise());
    }
};

// --- Queries a host sends before any instance or GL context exists --------------------------

TEST_F(Loaded, ProductRegistrationRecord) {
    load("Qorvix_Trevane");
    const PluginInfoStruct* info = host->info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    // The ID is four bytes with no terminator, so the length is given; without it the string would
    // run on into the name.
    EXPECT_EQ(std::string(info->PluginUniqueID, 4), "K9VR");
    // One byte more than the 16-byte name field, so the copy ends in a zero even when a name fills
    // the whole field.
    char name[17] = {0};
    std::memcpy(name, info->PluginName, 16);
    EXPECT_STREQ(name, "Qorvix Trevane");
    // "Qorvix Trevane" has 14 characters, so index 14 is the first byte after the name.
    EXPECT_EQ(info->PluginName[14], '\0');
    EXPECT_EQ(info->PluginType, uint32_t(FF_EFFECT));
    auto* ext = static_cast<const PluginExtendedInfoStruct*>(host->call(FF_GET_EXTENDED_INFO, ffUInt(0)).PointerValue);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->PluginMajorVersion, 1u);
    EXPECT_EQ(ext->PluginMinorVersion, 0u);
    EXPECT_STREQ(ext->Description, "");
    EXPECT_STREQ(ext->About, "");
    EXPECT_EQ(host->callU(FF_INITIALISE, 0), FF_FAIL) << "FreeFrame 1 hosts are refused";
    // The refused call just before must not keep a proper initialisation from succeeding.
    EXPECT_TRUE(host->initialise());
}

TEST_F(Loaded, ProductParametersAsTheHostSeesThem) {
    load("Qorvix_Trevane");
    ASSERT_TRUE(host->initialise());
    const std::vector<ParamDesc> ps = host->describeParams();
    // What the host sees is what the layers' control tables declare, row by row.
    const std::vector<ffglqs::ControlSpec> table = Trevane::controlTable();
    // An assertion, not an expectation: the loop indexes both lists by the same i.
    ASSERT_EQ(ps.size(), table.size());
    using Kind = ffglqs::ControlSpec::Kind;
    for (size_t i = 0; i < ps.size(); ++i) {
        const ffglqs::ControlSpec& c = table[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ps[i].name, c.name);
        // Indexed by the integer value of the control's kind, so the order here must follow the
        // enum's, and a new kind needs its own entry.
        const uint32_t type[] = {FF_TYPE_STANDARD, FF_TYPE_OPTION, FF_TYPE_TEXT, FF_TYPE_FILE, FF_TYPE_BUFFER};
        EXPECT_EQ(ps[i].type, type[int(c.kind)]);
        EXPECT_EQ(ps[i].usage, c.kind == Kind::Buffer ? c.usage : uint32_t(FF_USAGE_STANDARD));
        EXPECT_EQ(ps[i].elements, c.kind == Kind::Buffer ? c.elements : 0u);
        EXPECT_EQ(ps[i].displayName, c.shown());
        EXPECT_EQ(ps[i].group, c.group);
        if (c.kind == Kind::Text || c.kind == Kind::File) {
            EXPECT_EQ(ps[i].defaultText, c.text);
            if (c.kind == Kind::File) {
                EXPECT_EQ(ps[i].extensions, c.choices);
            }
            // Texts and files have no number to compare, so the default and range checks below are
            // left out for them.
            continue;
        }
        EXPECT_FLOAT_EQ(ps[i].defaultValue, c.def);
        if (c.kind == Kind::Option) {
            EXPECT_EQ(ps[i].options, c.choices);
            EXPECT_FLOAT_EQ(ps[i].range.min, 0.0f);
            // An option's value is the index of its choice: the four choices of parameter 2 give
            // the range 0 to 3.
            EXPECT_FLOAT_EQ(ps[i].range.max, float(c.choices.size() - 1));
        } else {
            EXPECT_FLOAT_EQ(ps[i].range.min, c.limits.min);
            EXPECT_FLOAT_EQ(ps[i].range.max, c.limits.max);
        }
    }
    // The loop holds the plug-in against its own table and would pass if both changed together.
    // The literals from here on pin the positions, texts and choices themselves, so adding or
    // moving a control means updating these indices.
    EXPECT_EQ(ps[0].defaultText, "ZUNO PELK");
    EXPECT_EQ(ps[11].defaultText, "");
    EXPECT_EQ(ps[11].extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "bmp", "tga", "gif"}));
    // Only the first nine fonts and their order are fixed; the list may go on after them.
    ASSERT_GE(ps[1].options.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(ps[1].options.begin(), ps[1].options.begin() + 9),
              (std::vector<std::string>{"Built-in Pixel", "Anton (Qorvix)", "Oswald (Qorvix)", "Bebas Neue (Qorvix)",
                                        "Be Vietnam Pro Black (Qorvix)", "Archivo Black (Qorvix)",
                                        "Share Tech Mono (Qorvix)", "VT323 (Qorvix)", "Press Start 2P (Qorvix)"}));
    EXPECT_EQ(ps[2].options, (std::vector<std::string>{"Black", "White", "Source", "Transparent"}));
    EXPECT_EQ(ps[12].options.size(), 7u);
    EXPECT_EQ(ps[32].defaultText, "");
    EXPECT_EQ(ps[32].extensions, std::vector<std::string>{"txt"});
    EXPECT_EQ(ps[33].options, (std::vector<std::string>{"Same Line", "Row by Row", "Cycle"}));
    EXPECT_EQ(ps[35].options, (std::vector<std::string>{"Free", "Beat"}));
    EXPECT_EQ(ps[38].options, (std::vector<std::string>{"Black", "White", "Complement"}));
    EXPECT_EQ(ps[39].name, "FFT");
    EXPECT_EQ(ps[39].type, uint32_t(FF_TYPE_BUFFER));
    EXPECT_EQ(ps[39].usage, uint32_t(FF_USAGE_FFT));
    EXPECT_EQ(ps[39].elements, 64u);
    EXPECT_EQ(ps[39].group, "Audio");
    EXPECT_EQ(ps[41].options, (std::vector<std::string>{"Kick", "Bass", "Mid", "High", "Level"}));
}

// The FFT buffer as hosts reach it: its elements set one by one (any thread, any order), a float
// host's reads and writes harmless, everything out of range refused.
TEST_F(Loaded, TheFftBufferTakesElementsAndAFloatHostGetsHarmlessAnswers) {
    ASSERT_NE(qvxtest::glContext(), nullptr);
    load("Qorvix_Trevane");
    ASSERT_TRUE(host->initialise());
    // The position that the parameter test above pins for "FFT"; a control inserted before it
    // moves both.
    constexpr uint32_t kFft = 39;
    // Element 63 is the last of the 64; the same structure is then reused with 64, the first one
    // past the end.
    GetParameterElementValueStruct def{kFft, 63};
    // The answer is the float's raw bits. FF_FAIL has all bits set, which read as a float is NaN,
    // so a failed call cannot pass for 0.
    EXPECT_EQ(ffBitsFloat(host->callP(FF_GET_PARAMETER_ELEMENT_VALUE, &def)), 0.0f) << "an element's default";
    def.ElementNumber = 64;
    EXPECT_EQ(host->callP(FF_GET_PARAMETER_ELEMENT_VALUE, &def), FF_FAIL);
    EXPECT_EQ(ffBitsFloat(host->call(FF_GET_PARAMETER_DEFAULT, ffUInt(kFft)).UIntValue), 0.0f);
    void* inst = host->instantiate(32, 18);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(host->callU(FF_SET_SAMPLERATE, 44100, inst), FF_SUCCESS);
    for (uint32_t e = 0; e < 64; ++e) EXPECT_TRUE(host->setElement(inst, kFft, e, 0.5f)) << e;
    // Covers the first element past the end, the largest unsigned value, parameters that exist but
    // are not the buffer, and a parameter that does not exist.
    struct { uint32_t param, element; } refused[] = {{kFft, 64}, {kFft, 0xFFFFFFFFu}, {40, 0}, {41, 0}, {0, 0}, {999, 0}};
    for (const auto& r : refused) EXPECT_FALSE(host->setElement(inst, r.param, r.element, 1.0f)) << r.param << " " << r.element;
    EXPECT_EQ(host->callP(FF_SET_PARAMETER_ELEMENT_VALUE, nullptr, inst), FF_FAIL);
    // A host that knows no buffers: it reads the default as a float and pushes it (or anything) back.
    EXPECT_TRUE(host->setFloat(inst, kFft, 0.0f));
    // The out-of-range value and the NaN are accepted like the 0 before them, but none is kept:
    // the float read below still gives 0, not 7, NaN or the 0.5 set in the elements.
    EXPECT_TRUE(host->setFloat(inst, kFft, 7.0f));
    EXPECT_TRUE(host->setFloat(inst, kFft, std::nanf("")));
    EXPECT_EQ(host->getFloat(inst, kFft), 0.0f);
    EXPECT_EQ(host->callU(FF_GET_NUM_PARAMETER_ELEMENTS, kFft, inst), 64u);
    EXPECT_TRUE(host->deinstantiate(inst));
}

TEST_F(TestEffectLib, CapabilitiesOfAnEffect) {
    // A capability the plug-in lacks or does not know answers 0, not FF_FAIL, as the last three
    // rows expect.
    struct { uint32_t cap, value; } cases[] = {{FF_CAP_SET_TIME, 1}, {FF_CAP_MINIMUM_INPUT_FRAMES, 1},
                                              {FF_CAP_MAXIMUM_INPUT_FRAMES, 1},
                                              {FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, 0}, {4, 0}, {999, 0}};
    for (const auto& c : cases) EXPECT_EQ(host->callU(FF_GET_PLUGIN_CAPS, c.cap), c.value) << "cap " << c.cap;
}

TEST_F(TestEffectLib, EveryParameterQuery) {
    std::vector<ParamDesc> ps = host->describeParams();
    // Must stop the test on a mismatch, since the loop runs to ps.size() while `rows` has exactly
    // six entries.
    ASSERT_EQ(ps.size(), 6u);
    // Parameters without a number of their own, the text and the file, are expected with default 0
    // and range 0 to 1. Options run from 0 to one less than their count, so Tint's three choices
    // end at 2.
    struct Row {
        const char* name;
        uint32_t type;
        float def;
        const char* defText;
        float min, max;
    } rows[] = {
        {"Gain", FF_TYPE_STANDARD, 1.0f, "", 0.0f, 2.0f},   {"Tint", FF_TYPE_OPTION, 2.0f, "", 0.0f, 2.0f},
        {"Label", FF_TYPE_TEXT, 0.0f, "hello", 0.0f, 1.0f}, {"Image_File", FF_TYPE_FILE, 0.0f, "", 0.0f, 1.0f},
        {"Show", FF_TYPE_OPTION, 0.0f, "", 0.0f, 3.0f},     {"Flag", FF_TYPE_BOOLEAN, 1.0f, "", 0.0f, 1.0f},
    };
    for (size_t i = 0; i < ps.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(ps[i].name, rows[i].name);
        EXPECT_EQ(ps[i].type, rows[i].type);
        EXPECT_EQ(ps[i].defaultValue, rows[i].def);
        EXPECT_EQ(ps[i].defaultText, rows[i].defText);
        EXPECT_EQ(ps[i].range.min, rows[i].min);
        EXPECT_EQ(ps[i].range.max, rows[i].max);
        EXPECT_TRUE(ps[i].visible);
        EXPECT_EQ(host->callU(FF_GET_PARAMETER_USAGE, uint32_t(i)), FF_USAGE_STANDARD);
        EXPECT_EQ(host->callU(FF_GET_NUM_ELEMENT_SEPARATORS, uint32_t(i)), 0u);
    }
    EXPECT_EQ(ps[1].options, (std::vector<std::string>{"None", "Red", "Green"}));
    // Each choice's value is its index, so Tint's None, Red and Green read back as 0, 1 and 2.
    for (uint32_t e = 0; e < 3; ++e) {
        GetParameterElementValueStruct q{1, e};
        EXPECT_EQ(ffBitsFloat(host->callP(FF_GET_PARAMETER_ELEMENT_VALUE, &q)), float(e));
    }
    // A parameter without choices has zero elements; that is a valid answer, unlike the failure
    // for an index past the end.
    EXPECT_EQ(host->callU(FF_GET_NUM_PARAMETER_ELEMENTS, 0), 0u);
    EXPECT_EQ(ps[3].extensions, (std::vector<std::string>{"png", "jpg"}));
    EXPECT_EQ(ps[3].group, "Files");
    EXPECT_EQ(ps[3].displayName, "Image File");
    EXPECT_EQ(ps[0].group, "");
    EXPECT_EQ(ps[0].displayName, "");
}

TEST_F(TestEffectLib, StringBufferCallsCopyAtMostMaxToWriteWithoutNul) {
    char buf[8];
    // Filled with a marker so that a byte written past the limit shows. With room for 3, "Image
    // File" becomes "Ima" and the five marks after it stay, which also proves that no terminator
    // was added.
    std::memset(buf, '#', sizeof(buf));
    GetStringStruct g{3, {buf, 3}};
    EXPECT_EQ(host->callP(FF_GET_PARAM_DISPLAY_NAME, &g), FF_SUCCESS);
    EXPECT_EQ(std::string(buf, 8), "Ima#####");
    g.stringBuffer.maxToWrite = 0;
    EXPECT_EQ(host->callP(FF_GET_PARAM_GROUP, &g), FF_FAIL);
    // Room is given back so that the null address is the only reason left for the next call to
    // fail.
    g.stringBuffer.maxToWrite = 4;
    g.stringBuffer.address = nullptr;
    EXPECT_EQ(host->callP(FF_GET_PARAM_GROUP, &g), FF_FAIL);
}

TEST_F(TestEffectLib, FailureCodesForUnknownCodesBadIndicesAndNullPointers) {
    // Codes that are retired, undefined or not offered.
    for (uint32_t code : {1u, 3u, 11u, 12u, 14u, 24u, 30u, 42u, 48u, 52u, 1000u, 0xFFFFFFFFu})
        EXPECT_EQ(host->callU(code, 0), FF_FAIL) << "code " << code;
    // Parameter queries with an index past the end.
    for (uint32_t code : {FF_GET_PARAMETER_NAME, FF_GET_PARAMETER_DEFAULT, FF_GET_PARAMETER_TYPE,
                          FF_GET_NUM_PARAMETER_ELEMENTS, FF_GET_PARAMETER_USAGE, FF_GET_NUM_FILE_PARAMETER_EXTENSIONS,
                          FF_GET_PARAMETER_VISIBILITY, FF_GET_NUM_ELEMENT_SEPARATORS})
        EXPECT_EQ(host->callU(code, 6), FF_FAIL) << "code " << code;
    // Index 6 is the first past the six parameters.
    GetRangeStruct r{6, {0, 0}};
    EXPECT_EQ(host->callP(FF_GET_RANGE, &r), FF_FAIL);
    // Three separate reasons to fail: Tint has elements 0 to 2, so 3 is past its end; Gain is no
    // option; parameter 9 does not exist.
    GetParameterElementNameStruct badElement{1, 3}, notOption{0, 0}, badParam{9, 0};
    for (auto* q : {&badElement, &notOption, &badParam}) {
        EXPECT_EQ(host->callP(FF_GET_PARAMETER_ELEMENT_NAME, q), FF_FAIL);
        EXPECT_EQ(host->callP(FF_GET_PARAMETER_ELEMENT_VALUE, q), FF_FAIL);
    }
    // Image_File has two extensions, so index 2 is the first past them; parameter 0 is no file.
    GetFileParameterExtensionStruct badExt{3, 2}, notFile{0, 0};
    EXPECT_EQ(host->callP(FF_GET_FILE_PARAMETER_EXTENSION, &badExt), FF_FAIL);
    EXPECT_EQ(host->callP(FF_GET_FILE_PARAMETER_EXTENSION, &notFile), FF_FAIL);
    char buf[16] = {0};
    // The buffer itself is valid, so the bad index alone must cause the failure.
    GetStringStruct g{6, {buf, 15}};
    EXPECT_EQ(host->callP(FF_GET_PARAM_GROUP, &g), FF_FAIL);
    EXPECT_EQ(host->callP(FF_GET_PARAM_DISPLAY_NAME, &g), FF_FAIL);
    // Calls that take a structure, given none.
    for (uint32_t code : {FF_GET_RANGE, FF_GET_PARAMETER_ELEMENT_NAME, FF_GET_PARAMETER_ELEMENT_VALUE,
                          FF_GET_FILE_PARAMETER_EXTENSION, FF_GET_PARAM_GROUP, FF_GET_PARAM_DISPLAY_NAME,
                          FF_INSTANTIATE_GL})
        EXPECT_EQ(host->callP(code, nullptr), FF_FAIL) << "code " << code;
    // Calls that need an instance, with none, or with a pointer that was never handed out.
    int bogus = 0;
    // The second pointer is a real, readable address that instantiate never returned, so a check
    // for null alone would not catch it.
    for (void* id : {static_cast<void*>(nullptr), static_cast<void*>(&bogus)}) {
        for (uint32_t code : {FF_PROCESS_OPENGL, FF_DEINSTANTIATE_GL, FF_SET_TIME, FF_SET_PARAMETER, FF_GET_PARAMETER,
                              FF_GET_PARAMETER_DISPLAY, FF_RESIZE, FF_SET_BEATINFO, FF_CONNECT, FF_GET_INPUT_STATUS,
                              FF_GET_PARAMETER_EVENTS, FF_SET_HOSTINFO})
            EXPECT_EQ(host->callU(code, 0, id), FF_FAIL) << "code " << code;
    }
    // Both queries can also be asked without an instance. Their indices are valid here, so only
    // the unknown instance pointer can make them fail.
    GetStringStruct g2{0, {buf, 15}};
    EXPECT_EQ(host->callP(FF_GET_PARAM_DISPLAY_NAME, &g2, &bogus), FF_FAIL);
    EXPECT_EQ(host->callU(FF_GET_NUM_PARAMETER_ELEMENTS, 1, &bogus), FF_FAIL);
}

// --- Instances on a real GL context ----------------------------------------------------------

class GLInstance : public TestEffectLib {
protected:
    static constexpr int W = 8, H = 6;
    void SetUp() override {
        ASSERT_NE(qvxtest::glContext(), nullptr);
        TestEffectLib::SetUp();
        ASSERT_TRUE(target.create(W, H));
        ASSERT_TRUE(input.create(W, H));
        // One flat colour, so the expected values do not depend on which texel a pixel samples.
        // 128, 64 and 32 leave room for Gain to scale them: at 1.5 they become 192, 96 and 48.
        std::vector<uint8_t> px(W * H * 4);
        for (size_t i = 0; i < px.size(); i += 4) {
            px[i] = 128;
            px[i + 1] = 64;
            px[i + 2] = 32;
            px[i + 3] = 255;
        }
        input.upload(px.data());
        // The host's state between calls: its frame buffer and viewport.
        glBindFramebuffer(GL_FRAMEBUFFER, target.fbo());
        glViewport(0, 0, W, H);
    }
    // The frame buffer and textures are released first, then the base class closes the library's
    // session.
    void TearDown() override {
        target.release();
        input.release();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        TestEffectLib::TearDown();
    }
    // Runs one call and checks the host's GL state is as before.
    template <class F>
    void unchangedState(const char* what, F call) {
        // An empty result means nothing differed; otherwise it is the text that names the
        // differences. The error flag is checked apart, because a call can raise a GL error and
        // still leave the state as it was.
        const std::string diff = qvxtest::stateChangedBy(call);
        EXPECT_TRUE(diff.empty()) << what << " changed the GL state:\n" << diff;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << what;
    }
    // Draws one frame with the fixture's input and reads the target back. It uses EXPECT because
    // gtest's ASSERT macros return without a value, so on failure the caller still gets whatever
    // the target holds.
    std::vector<uint8_t> frame(void* inst) {
        bool ok = false;
        unchangedState("process", [&] { ok = host->process(inst, target, &input); });
        EXPECT_TRUE(ok);
        return target.read();
    }
    // Pixels lie row by row, four bytes each: (3, 3) in the 8-wide target starts at byte (3 * 8 +
    // 3) * 4 = 108. The tolerance allows for rounding to 8 bits.
    static void expectPixel(const std::vector<uint8_t>& px, int x, int y, std::vector<int> rgba, int tol = 2) {
        const uint8_t* p = &px[(size_t(y) * W + size_t(x)) * 4];
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(p[c], rgba[size_t(c)], tol) << "channel " << c << " at " << x << "," << y;
    }
    HostTarget target;
    InputTexture input;
};

TEST_F(GLInstance, RendersIntoTheHostFrameBufferAndLeavesTheStateAlone) {
    void* inst = nullptr;
    unchangedState("instantiate", [&] { inst = host->instantiate(W, H); });
    ASSERT_NE(inst, nullptr);
    unchangedState("set time", [&] { EXPECT_TRUE(host->setTime(inst, 1.0)); });
    unchangedState("set beat", [&] { EXPECT_TRUE(host->setBeat(inst, 120.0f, 0.0f)); });
    // Default Tint is "Green": green is forced to 1.
    expectPixel(frame(inst), 3, 3, {128, 255, 32, 255});
    // Tint goes to "None" so that the next frame shows Gain alone: 128, 64, 32 times 1.5, with
    // alpha unchanged.
    unchangedState("set Tint", [&] { EXPECT_TRUE(host->setFloat(inst, 1, 0.0f)); });
    unchangedState("set Gain", [&] { EXPECT_TRUE(host->setFloat(inst, 0, 1.5f)); });
    expectPixel(frame(inst), 0, 0, {192, 96, 48, 255});
    // Gain's range ends at 2, so 7 is accepted but reads back as 2.
    EXPECT_TRUE(host->setFloat(inst, 0, 7.0f)) << "values beyond the range are clamped";
    EXPECT_EQ(ffBitsFloat(host->callU(FF_GET_PARAMETER, 0, inst)), 2.0f);
    unchangedState("resize", [&] { EXPECT_TRUE(host->resize(inst, W, H)); });
    unchangedState("deinstantiate", [&] { EXPECT_TRUE(host->deinstantiate(inst)); });
    EXPECT_EQ(host->callU(FF_GET_PARAMETER, 0, inst), FF_FAIL) << "a deinstantiated id is stale";
    EXPECT_FALSE(host->deinstantiate(inst));
    EXPECT_FALSE(host->process(inst, target, &input));
}

TEST_F(GLInstance, InstantiateAgainAndTwoInstancesAtOnce) {
    void* a = host->instantiate(W, H);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(host->deinstantiate(a));
    // The second instance of `a` shows that instantiation works again after a full teardown; `b`
    // then lives beside it.
    a = host->instantiate(W, H);
    void* b = host->instantiate(W, H);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    host->setFloat(a, 1, 1.0f);  // Red
    host->setFloat(b, 1, 0.0f);  // None
    expectPixel(frame(a), 1, 1, {255, 64, 32, 255});
    expectPixel(frame(b), 1, 1, {128, 64, 32, 255});
    // Removing one instance must leave the other's parameters and GL objects alone, so `b` is
    // drawn once more.
    EXPECT_TRUE(host->deinstantiate(a));
    expectPixel(frame(b), 2, 2, {128, 64, 32, 255});
    EXPECT_TRUE(host->deinstantiate(b));
}

// Ids have to differ over the library's whole life. A bare object address would not do, since the
// allocator may give the same memory to a later instance and a stale id would then reach it.
TEST_F(GLInstance, IdsAreNeverHandedOutTwiceAndStaleIdsFail) {
    std::vector<void*> seen;
    for (int round = 0; round < 24; ++round) {
        void* inst = host->instantiate(W, H);
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), inst), 0) << "round " << round;
        // All 32 bits set is FF_FAIL, so an id with that value would look like a failed call.
        EXPECT_NE(reinterpret_cast<uintptr_t>(inst), uintptr_t(0xFFFFFFFFu));
        seen.push_back(inst);
        EXPECT_TRUE(host->deinstantiate(inst));
    }
    // The stale ids are tried while an instance is alive, so they must be told apart from it and
    // not just refused because none exists.
    void* live = host->instantiate(W, H);
    ASSERT_NE(live, nullptr);
    for (void* stale : seen) {
        EXPECT_EQ(host->callU(FF_GET_PARAMETER, 0, stale), FF_FAIL);
        EXPECT_EQ(host->callP(FF_SET_TIME, nullptr, stale), FF_FAIL);
    }
    EXPECT_TRUE(host->deinstantiate(live));
}

TEST_F(TestEffectLib, PrototypeStringsStayValidAfterDeinitialise) {
    const char* name = static_cast<const char*>(host->call(FF_GET_PARAMETER_NAME, ffUInt(1), nullptr).PointerValue);
    const char* text = static_cast<const char*>(host->call(FF_GET_PARAMETER_DEFAULT, ffUInt(2), nullptr).PointerValue);
    GetParameterElementNameStruct e{1, 0};
    const char* element = static_cast<const char*>(host->call(FF_GET_PARAMETER_ELEMENT_NAME, ffPtr(&e), nullptr).PointerValue);
    ASSERT_NE(name, nullptr);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(element, nullptr);
    // Own copies of the text, because the checks below read through the old pointers after the
    // library has been closed, opened and closed again.
    const std::string nameCopy = name, textCopy = text, elementCopy = element;
    host->deinitialise();
    ASSERT_TRUE(host->initialise());
    host->deinitialise();
    EXPECT_EQ(std::string(name), nameCopy);
    EXPECT_EQ(std::string(text), textCopy);
    EXPECT_EQ(std::string(element), elementCopy);
    // Leaves the library initialised again, as TearDown will deinitialise it.
    ASSERT_TRUE(host->initialise());
}

TEST_F(GLInstance, TextAndFileValuesAreCopiedAndNullMeansEmpty) {
    void* inst = host->instantiate(W, H);
    ASSERT_NE(inst, nullptr);
    std::string text = "ZUNO|PELK";
    EXPECT_TRUE(host->setText(inst, 2, text.c_str()));
    // Changes the host's string after the call; a plug-in that had kept the pointer could not be
    // relied on to return the first text.
    text.assign("overwritten");
    auto get = [&](uint32_t i) { return std::string(static_cast<const char*>(host->call(FF_GET_PARAMETER, ffUInt(i), inst).PointerValue)); };
    EXPECT_EQ(get(2), "ZUNO|PELK");
    EXPECT_TRUE(host->setText(inst, 2, nullptr));
    EXPECT_EQ(get(2), "");
    EXPECT_TRUE(host->setText(inst, 3, "C:\\logo.png"));
    EXPECT_EQ(get(3), "C:\\logo.png");
    SetParameterStruct past{6, ffUInt(0)};
    EXPECT_EQ(host->callP(FF_SET_PARAMETER, &past, inst), FF_FAIL);
    EXPECT_EQ(host->callP(FF_SET_PARAMETER, nullptr, inst), FF_FAIL);
    EXPECT_STREQ(static_cast<const char*>(host->call(FF_GET_PARAMETER_DISPLAY, ffUInt(1), inst).PointerValue), "Green");
    // The effect takes exactly one input, so index 0 has a status and index 1 is refused.
    EXPECT_EQ(host->callU(FF_GET_INPUT_STATUS, 0, inst), FF_INPUT_INUSE);
    EXPECT_EQ(host->callU(FF_GET_INPUT_STATUS, 1, inst), FF_FAIL);
    // Claims five events but gives no array. The call must succeed by setting the count to 0,
    // without writing through the null pointer.
    GetParamEventsStruct ev{5, nullptr};
    EXPECT_EQ(host->callP(FF_GET_PARAMETER_EVENTS, &ev, inst), FF_SUCCESS);
    EXPECT_EQ(ev.numEvents, 0u);
    EXPECT_TRUE(host->deinstantiate(inst));
}

// A frame that throws halfway (main program bound, input on unit 0): the call fails with the host's
// state as it was, the first exception of each kind is one line in the host's log, later ones of
// the same kind add none, and the next frame draws.
TEST_F(GLInstance, AFrameThatThrowsFailsLogsOnceAndLeavesTheStateAlone) {
    void* inst = host->instantiate(W, H);
    ASSERT_NE(inst, nullptr);
    // Lines logged while the fixture or the instance was set up must not count among the three
    // expected below.
    gLog.clear();
    const struct {
        const char* label;
        const char* logged;  // what the line says it caught
    } kinds[] = {{"throw bad_alloc", "std::bad_alloc"},
                 {"throw error", "the test effect's error"},
                 {"throw int", "unknown type"}};
    // The first round logs one line for each kind; the second throws the same three again and must
    // still fail each call, but add nothing.
    for (int round = 0; round < 2; ++round)
        for (const auto& k : kinds) {
            // The Label's text picks what the test effect throws, so no other control has to
            // change between frames.
            ASSERT_TRUE(host->setText(inst, 2, k.label));
            unchangedState(k.label, [&] { EXPECT_FALSE(host->process(inst, target, &input)) << k.label; });
        }
    ASSERT_EQ(gLog.size(), 3u) << "one line per kind, the second round none";
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NE(gLog[i].find(kinds[i].logged), std::string::npos) << gLog[i];
        EXPECT_NE(gLog[i].find("call " + std::to_string(FF_PROCESS_OPENGL)), std::string::npos) << gLog[i];
    }
    // Back to the Label's default, so the same instance draws the usual green frame after six
    // failed ones.
    ASSERT_TRUE(host->setText(inst, 2, "hello"));
    expectPixel(frame(inst), 3, 3, {128, 255, 32, 255});
    EXPECT_TRUE(host->deinstantiate(inst));
}

TEST_F(GLInstance, ProcessWithoutInputFailsAndDrawsNothing) {
    void* inst = host->instantiate(W, H);
    ASSERT_NE(inst, nullptr);
    // A known grey in the target: 0.2 * 255 = 51. Finding 51 in every channel at the end shows
    // that none of the failed calls drew or cleared there.
    glClearColor(0.2f, 0.2f, 0.2f, 0.2f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    unchangedState("process without input", [&] { EXPECT_FALSE(host->process(inst, target, nullptr)); });
    FFGLTextureStruct* none[1] = {nullptr};
    // A valid structure that announces one texture but whose entry is null; the call after it
    // passes no structure at all.
    ProcessOpenGLStruct nullEntry{1, none, target.fbo()};
    unchangedState("process with a null texture", [&] { EXPECT_EQ(host->callP(FF_PROCESS_OPENGL, &nullEntry, inst), FF_FAIL); });
    EXPECT_EQ(host->callP(FF_PROCESS_OPENGL, nullptr, inst), FF_FAIL);
    expectPixel(target.read(), 4, 4, {51, 51, 51, 51});
    EXPECT_TRUE(host->deinstantiate(inst));
}

TEST_F(GLInstance, StandardUniformsFollowTheHost) {
    void* inst = host->instantiate(W, H);
    ASSERT_NE(inst, nullptr);
    host->setFloat(inst, 4, 1.0f);  // Show "Time": (time/8, deltaTime*4, frame/8)
    host->setTime(inst, 2.0);
    // 2 / 8 = 0.25 gives 64; the step, clamped to 0.25 and multiplied by 4, gives 255; the frame
    // count starts at 0.
    expectPixel(frame(inst), 0, 0, {64, 255, 0, 255});  // first step 2 s, clamped to 0.25
    host->setTime(inst, 2.1);
    // 2.1 / 8 gives 67, the step of 0.1 times 4 gives 102, and frame 1 of 8 gives 32.
    expectPixel(frame(inst), 0, 0, {67, 102, 32, 255});
    host->setTime(inst, 2.1);
    // The same time again gives a step of 0, yet the frame count moves on to 2 / 8, or 64: it
    // follows the frames drawn, not the clock.
    expectPixel(frame(inst), 0, 0, {67, 0, 64, 255});
    host->setFloat(inst, 4, 2.0f);  // Show "Host": (bpm/240, phase, resolution.x/256)
    // No tempo has been set yet, and 128 matches a default of 120 bpm (120 / 240 = 0.5). The width
    // of 8 gives 8 / 256, which also rounds to 8.
    expectPixel(frame(inst), 0, 0, {128, 0, 8, 255});
    host->setBeat(inst, 180.0f, 0.5f);
    host->resize(inst, 128, 6);
    // 180 / 240 gives 191 and the phase of 0.5 gives 128. The width reads 128 / 256 although the
    // target is still 8 pixels wide, so the resolution comes from the resize call.
    expectPixel(frame(inst), 0, 0, {191, 128, 128, 255});
    EXPECT_TRUE(host->deinstantiate(inst));
}

TEST_F(GLInstance, TextureCoordinatesStopAtTheImageInsideALargerAllocation) {
    InputTexture padded;
    // An 8 x 6 image in a 16 x 24 allocation, so the image ends at 0.5 across and 0.25 up. The
    // pixel checked below expects 120 and 58; coordinates that ran to 1 would give about 239 and
    // 234.
    ASSERT_TRUE(padded.create(W, H, 2 * W, 4 * H));
    void* inst = host->instantiate(W, H);
    ASSERT_NE(inst, nullptr);
    host->setFloat(inst, 4, 3.0f);  // Show "Coordinates"
    ASSERT_TRUE(host->process(inst, target, &padded));
    std::vector<uint8_t> px = target.read();
    // Top-right pixel centre: i_uv = (7.5/8 * 0.5, 5.5/6 * 0.25).
    expectPixel(px, W - 1, H - 1, {int(7.5 / 8 * 0.5 * 255 + 0.5), int(5.5 / 6 * 0.25 * 255 + 0.5), 0, 255});
    EXPECT_TRUE(host->deinstantiate(inst));
}

TEST_F(Loaded, ShaderErrorReachesTheLogAndInstantiationFailsCleanly) {
    ASSERT_NE(qvxtest::glContext(), nullptr);
    load("qvx_test_effect_broken");
    ASSERT_TRUE(host->initialise());
    HostTarget target;
    ASSERT_TRUE(target.create(4, 4));
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo());
    glViewport(0, 0, 4, 4);
    // Starts as a non-null pointer, so the null found below must have come from instantiate.
    void* inst = &target;
    // A failed instantiation must also put the host's bindings back, not only a successful one.
    EXPECT_EQ(qvxtest::stateChangedBy([&] { inst = host->instantiate(4, 4); }), "");
    EXPECT_EQ(inst, nullptr);
    ASSERT_FALSE(gLog.empty());
    // rfind with position 0 matches only at the start of the line, so this tests the prefix, and
    // on the first line logged.
    EXPECT_EQ(gLog[0].rfind("Fragment Shader error: ", 0), 0u) << gLog[0];
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace
