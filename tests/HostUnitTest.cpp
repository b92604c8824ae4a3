// The host layer's pieces on their own: the time source, parameter values and the shader prefix.
#include "host/Log.h"
#include "host/Params.h"
#include "host/Plugin.h"
#include "host/TimeSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using ffglqs::TimeSource;

namespace {

// One call of the clock: the host time passed in, then the time and the step expected after it.
struct Step {
    double host;
    float time;
    float delta;
};

// A single clock runs through all the steps, so each expected delta depends on the step before it.
// A clock made with true follows the host's time.
void runSteps(const std::vector<Step>& steps) {
    TimeSource clock(true);
    for (size_t i = 0; i < steps.size(); ++i) {
        clock.Update(steps[i].host);
        SCOPED_TRACE("step " + std::to_string(i) + " host " + std::to_string(steps[i].host));
        EXPECT_NEAR(clock.time(), steps[i].time, 1e-4);
        EXPECT_NEAR(clock.deltaTime(), steps[i].delta, 1e-6);
    }
}

// The first update has no predecessor and is expected to report a quarter of a second. Repeating
// the same host time then gives 0.
TEST(DemoClock, EqualHostTimesGiveEqualTime) { runSteps({{3.0, 3.0f, 0.25f}, {3.0, 3.0f, 0.0f}, {3.0, 3.0f, 0.0f}}); }

// Only the step is limited: time follows the host to 11.1 at once, while the 10 seconds are
// reported as 0.25.
TEST(DemoClock, TenSecondJumpGivesOneQuarterSecondStep) {
    runSteps({{1.0, 1.0f, 0.25f}, {1.1, 1.1f, 0.1f}, {11.1, 11.1f, 0.25f}, {11.2, 11.2f, 0.1f}});
}

// 4096.1 becomes 0.1, which is lower than the 4095.9 before it, so the step across the wrap is 0
// like any other step back. From 0.2 to 10 the step is held at 0.25.
TEST(DemoClock, WrapsAt4096AndBackwardStepsGiveZero) {
    runSteps({{4095.9, 4095.9f, 0.25f}, {4096.1, 0.1f, 0.0f}, {4096.2, 0.2f, 0.1f}, {10.0, 10.0f, 0.25f},
              {9.0, 9.0f, 0.0f}});
}

TEST(DemoClock, BadHostTimesDoNotPoisonLaterFrames) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // For these values only the limits are checked: a finite time from 0 up to 4096 and a step of
    // 0 to 0.25. What matters is the recovery below.
    for (double bad : {nan, -6e66, inf, -inf, 6e66}) {
        SCOPED_TRACE(bad);
        TimeSource clock(true);
        clock.Update(5.0);
        clock.Update(bad);
        EXPECT_TRUE(std::isfinite(clock.time()));
        EXPECT_GE(clock.time(), 0.0f);
        EXPECT_LT(clock.time(), 4096.0f);
        EXPECT_GE(clock.deltaTime(), 0.0f);
        EXPECT_LE(clock.deltaTime(), 0.25f);
        // The first good time after the bad one only sets the base again. The next, 6.05, has to
        // give a step of exactly the 0.05 between them.
        clock.Update(6.0);
        clock.Update(6.05);
        EXPECT_NEAR(clock.time(), 6.05f, 1e-5);
        EXPECT_NEAR(clock.deltaTime(), 0.05f, 1e-5);
    }
}

TEST(NormalClock, CountsSecondsSinceStartIgnoringHostTime) {
    TimeSource clock(false);
    clock.Update(1000.0);
    float t1 = clock.time();
    clock.Update(-5.0);
    float t2 = clock.time();
    EXPECT_GE(t1, 0.0f);
    // Host times of 1000 and -5 would show here if they were used. The bound of 5 seconds assumes
    // only that the test itself is not held up that long.
    EXPECT_LT(t1, 5.0f);
    EXPECT_GE(t2, t1);
    EXPECT_NEAR(clock.deltaTime(), t2 - t1, 1e-6);
}

// ---- the host's unit ----------------------------------------------------------------------------

using ffglqs::HostClock;
using Unit = HostClock::Unit;
// Short names that keep the table of expected units below readable.
constexpr Unit U = Unit::Unknown, S = Unit::Seconds, M = Unit::Milliseconds;

struct HostFrame {
    double value, steady;
};

// `count` frames from `start`, the host's time stepping by `step` and the steady clock by `steady`.
std::vector<HostFrame> run(double start, double step, double steady, int count, double steadyStart = 100.0) {
    std::vector<HostFrame> f;
    // Each value is computed from the start instead of added to the last, so rounding errors do
    // not build up over the run.
    for (int i = 0; i < count; ++i) f.push_back({start + i * step, steadyStart + i * steady});
    return f;
}

// Joins two stretches of frames into one run. The second stretch is given its own steadyStart,
// because the steady clock has to go on rising even where the host's time jumps back.
std::vector<HostFrame> operator+(std::vector<HostFrame> a, const std::vector<HostFrame>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct UnitCase {
    const char* what;
    std::vector<HostFrame> frames;
    std::vector<Unit> units;  // per frame; the last one holds for the frames after
};

TEST(HostClock, TellsTheUnitFromHowTheTimeAdvances) {
    const double ms60 = 1000.0 / 60.0, thumb = -6.27744e+66;
    // {U, S} means unknown on the first frame, when there is no step yet, and seconds from the
    // second on. The size of a step often decides: 1/60 against 16.7. A step of 1.0 needs the
    // steady clock: seconds if that moved by 1 second too, left unknown if it moved by 1
    // millisecond.
    const UnitCase cases[] = {
        {"seconds at 60 frames/s from 0", run(0, 1 / 60.0, 1 / 60.0, 8), {U, S}},
        {"milliseconds at 60 frames/s from 0", run(0, ms60, 1 / 60.0, 8), {U, M}},
        {"seconds from 58 000", run(58000, 1 / 60.0, 1 / 60.0, 8), {U, S}},
        {"milliseconds from 58 000", run(58000, ms60, 1 / 60.0, 8), {U, M}},
        // Offline: 60 frames a second of show, rendered at 1000 frames a second (64 x 36) or at 1 (4K).
        {"offline fast, seconds", run(0, 1 / 60.0, 0.001, 8), {U, S}},
        {"offline fast, milliseconds", run(0, ms60, 0.001, 8), {U, M}},
        {"offline slow, seconds", run(0, 1 / 60.0, 1.0, 8), {U, S}},
        {"offline slow, milliseconds", run(0, ms60, 1.0, 8), {U, M}},
        // Live at 1 frame a second and at one in four: the steady clock tells seconds from milliseconds.
        {"live at 1 frame/s, seconds", run(10, 1.0, 1.0, 6), {U, S}},
        {"live at 1 frame/s, milliseconds", run(10000, 1000.0, 1.0, 6), {U, M}},
        {"live at 1 frame in 4 s, seconds", run(10, 4.0, 4.0, 6), {U, S}},
        {"paused, milliseconds", run(5000, ms60, 1 / 60.0, 3) + run(5000 + 2 * ms60, 0, 1 / 60.0, 10, 101), {U, M}},
        {"paused from the start", run(5000, 0, 1 / 60.0, 10), {U}},
        {"jump back to 0, milliseconds", run(5000, ms60, 1 / 60.0, 4) + run(0, ms60, 1 / 60.0, 4, 101), {U, M}},
        {"jump back to 0, seconds", run(50, 1 / 60.0, 1 / 60.0, 4) + run(0, 1 / 60.0, 1 / 60.0, 4, 101), {U, S}},
        {"a 10 s jump, seconds", run(1, 1 / 60.0, 1 / 60.0, 4) + run(11, 1 / 60.0, 1 / 60.0, 4, 100.07), {U, S}},
        {"a jump of 1.3 s between fast frames, seconds", run(1, 1.3, 0.005, 2) + run(4095, 0, 0.005, 2, 101), {U}},
        // The first step a 58 s jump: read as milliseconds until three steps say seconds.
        {"first step a jump, seconds", run(0, 58, 1 / 60.0, 2) + run(58 + 1 / 60.0, 1 / 60.0, 1 / 60.0, 5, 100.04),
         {U, M, M, M, S}},
        // The thumbnail render's value twice, then the values of a host sending milliseconds.
        {"thumbnail first, milliseconds",
         {{thumb, 100}, {thumb, 100.02}, {57945.2, 100.05}, {58008, 100.11}, {58101.1, 100.2}, {58170, 100.27}},
         {U, U, U, M}},
        {"never sent", run(TimeSource::kNoTime, 0, 1 / 60.0, 6), {U}},
        {"0 on every frame", run(0, 0, 1 / 60.0, 6), {U}},
        // Beyond the rule: milliseconds above 500 frames a second are not told from jumps.
        {"milliseconds at 1000 frames/s", run(1000, 1.0, 0.001, 6), {U}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new clock for each row, as the unit it has settled on depends on all the frames
        // before.
        HostClock clock;
        double seconds = 0.0;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            const HostFrame& f = c.frames[i];
            clock.update(f.value, f.steady);
            const Unit want = c.units[std::min(i, c.units.size() - 1)];
            ASSERT_EQ(clock.unit(), want) << "frame " << i;
            // A value beyond kLargestTime, or NaN, leaves the last good reading in place, 0 if
            // there was none. An unknown unit is read as seconds: 57945.2 stays as it is while the
            // unit is unknown, and 58170 gives 58.17 once it is milliseconds.
            if (std::fabs(f.value) <= HostClock::kLargestTime) seconds = f.value / (want == M ? 1000.0 : 1.0);
            EXPECT_EQ(clock.valid(), std::fabs(f.value) <= HostClock::kLargestTime) << "frame " << i;
            EXPECT_EQ(clock.seconds(), seconds) << "frame " << i;
        }
    }
}

// When the unit turns out to be milliseconds, the time before has to be converted as well, or the
// step between the two frames would mix units.
TEST(HostClock, AChangeOfUnitRereadsThePreviousTime) {
    HostClock clock;
    clock.update(58000.0, 1.0);
    EXPECT_FALSE(clock.unitChanged());
    EXPECT_EQ(clock.seconds(), 58000.0);  // no step yet: read as seconds
    clock.update(58000.0 + 1000.0 / 60.0, 1.0 + 1.0 / 60.0);
    ASSERT_TRUE(clock.unitChanged());
    // The 58000 read as seconds a frame ago is now 58. Left alone, the step would come out as
    // about -57942 seconds instead of 1/60.
    EXPECT_EQ(clock.previousSeconds(), 58.0);
    EXPECT_NEAR(clock.seconds() - clock.previousSeconds(), 1.0 / 60.0, 1e-12);
    clock.update(58000.0 + 2000.0 / 60.0, 1.0 + 2.0 / 60.0);
    // The flag holds for the one update that made the change.
    EXPECT_FALSE(clock.unitChanged());
}

TEST(DemoClock, MillisecondsGiveTheTimeSecondsGive) {
    // From the second frame on; the first, before any step, reads 58 000 as seconds (mod 4096).
    TimeSource inSeconds(true), inMs(true);
    for (int i = 0; i < 200; ++i) {
        // Both clocks get the same steady time, so the unit of the host's value is the only
        // difference between them.
        const double s = 58.0 + i / 60.0, steady = 7.0 + i / 60.0;
        inSeconds.Update(s, steady);
        inMs.Update(s * 1000.0, steady);
        if (i == 0) {
            // 58000 less 14 * 4096 is 656, far from the 58 of the other clock, so this frame is
            // left out of the comparison.
            EXPECT_EQ(inMs.time(), float(std::fmod(58000.0, 4096.0)));
            continue;
        }
        ASSERT_EQ(inMs.time(), inSeconds.time()) << i;
        ASSERT_EQ(inMs.deltaTime(), inSeconds.deltaTime()) << i;
    }
    EXPECT_NEAR(inMs.time(), 58.0 + 199 / 60.0, 1e-4);
}

TEST(Params, RangeClampsAndIgnoresNaN) {
    auto p = ffglqs::ParamRange::Create("Size", 1.0f, {0.2f, 4.0f});
    EXPECT_EQ(p->GetDefault(), 1.0f);
    p->SetValue(9.0f);
    EXPECT_EQ(p->GetValue(), 4.0f);
    p->SetValue(-3.0f);
    EXPECT_EQ(p->GetValue(), 0.2f);
    // The value set before stays. A plain clamp would let NaN through, since every comparison with
    // it is false.
    p->SetValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(p->GetValue(), 0.2f);
    EXPECT_EQ(p->GetRange().min, 0.2f);
    EXPECT_EQ(p->GetRange().max, 4.0f);
}

TEST(Params, OptionIndexIsRoundedAndClamped) {
    auto o = ffglqs::ParamOption::Create("Background", {"Black", "White", "Source", "Transparent"}, 3);
    EXPECT_EQ(o->GetDefault(), 3.0f);
    // Rounded to the nearest index, then held to the list: 1.4 gives 1, 1.6 gives 2, and 17 gives
    // 3, the last of four.
    struct { float in; int index; } cases[] = {{1.4f, 1}, {1.6f, 2}, {-2.0f, 0}, {17.0f, 3}, {2.0f, 2}};
    for (const auto& c : cases) {
        o->SetValue(c.in);
        EXPECT_EQ(o->GetIndex(), c.index) << c.in;
    }
    // A default outside the list falls back to the first option. It is not held to the nearest one
    // as SetValue does: 5 with two options gives 0, not 1.
    EXPECT_EQ(ffglqs::ParamOption::Create("X", {"a", "b"}, 5)->GetDefault(), 0.0f);
    EXPECT_EQ(ffglqs::ParamOption::Create("X", {"a", "b"}, -1)->GetDefault(), 0.0f);
}

// Has a control of several kinds and one whose name contains a space. The order of the AddParam
// calls is the order in which the uniforms are expected.
class PrefixEffect : public ffglqs::Effect {
public:
    PrefixEffect() {
        AddParam(ffglqs::ParamRange::Create("Amount", 0.5f, {0.0f, 1.0f}));
        AddParam(ffglqs::ParamOption::Create("Mode", {"a", "b"}, 0));
        AddParam(ffglqs::ParamText::Create("Text", "x"));
        AddParam(ffglqs::Param::Create("Enabled", FF_TYPE_BOOLEAN, 0.0f));
        AddParam(ffglqs::Param::Create("Not valid", FF_TYPE_STANDARD, 0.0f));
        // The body uses Amount without declaring it, so the shader depends on the prefix for that.
        SetFragmentShader("void main() { fragColor = vec4(Amount); }\n");
    }
};

TEST(ShaderPrefix, DeclaresStandardUniformsThenOneUniformPerParameter) {
    PrefixEffect e;
    const std::string fs = e.BuildFragmentShaderText();
    // Option and text controls are declared as float too. Only the boolean becomes a bool.
    const char* ordered[] = {"#version 410 core\n", "out vec4 fragColor;\n", "uniform vec2 resolution;\n",
                             "uniform float time;\n", "uniform float deltaTime;\n", "uniform int frame;\n",
                             "uniform float bpm;\n", "uniform float phase;\n", "in vec2 i_uv;\n",
                             "uniform sampler2D inputTexture;\n", "uniform float Amount;\n",
                             "uniform float Mode;\n", "uniform float Text;\n", "uniform bool Enabled;\n",
                             "void main() { fragColor = vec4(Amount); }"};
    size_t at = 0;
    for (const char* line : ordered) {
        // The search starts at the previous hit, so a line that exists but stands too early counts
        // as missing.
        size_t found = fs.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << fs;
        at = found;
    }
    // 18 is the length of this line with its line break. GLSL wants #version ahead of all other
    // code.
    EXPECT_EQ(fs.compare(0, 18, "#version 410 core\n"), 0);
    EXPECT_EQ(fs.find("Not valid"), std::string::npos) << "a name the compiler rejects gets no uniform";
    // The vertex shader has to write the i_uv that the fragment prefix declares as its input.
    EXPECT_NE(e.GetVertexShaderText().find("i_uv = vUV * maxUV;"), std::string::npos);
}

TEST(ShaderPrefix, IdentifierCheck) {
    for (const char* ok : {"Motion_Sens", "_x", "a1"}) EXPECT_TRUE(ffglqs::IsShaderIdentifier(ok)) << ok;
    // GLSL keeps names that begin with gl_ for itself. The others fail for being empty, a leading
    // digit, a space and a hyphen.
    for (const char* bad : {"", "1a", "Logo Place", "gl_Foo", "a-b"}) EXPECT_FALSE(ffglqs::IsShaderIdentifier(bad)) << bad;
}

// Global because the log callback is a plain function that carries no state of its own.
std::vector<std::string> gLogged;
void FF_CALL collectLog(char* text) { gLogged.emplace_back(text); }

// Hosts show their log as UTF-8: a path in a legacy code page, or a broken name, reached it as
// raw bytes. Every byte outside a well-formed character, and every control character but tab and
// line ends, is written as \xNN; well-formed text of any script passes unchanged.
TEST(HostLog, WhatIsNotUtf8IsEscaped) {
    // Each byte of a bad sequence is escaped separately, so C0 AF becomes two escapes. F4 90 80 80
    // would be a character above U+10FFFF. The last input is given its length, 25, because the
    // text would otherwise end at the nul inside it.
    struct {
        std::string in, out;
    } cases[] = {
        {"Logo: cannot read or decode C:\\Shows\\caf\xE9.png", "Logo: cannot read or decode C:\\Shows\\caf\\xE9.png"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5 \xE6\x97\xA5", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5 \xE6\x97\xA5"},
        {"line one\nline two\r\n\tindented", "line one\nline two\r\n\tindented"},
        {"overlong \xC0\xAF, surrogate \xED\xA0\x80, past the end \xF4\x90\x80\x80",
         "overlong \\xC0\\xAF, surrogate \\xED\\xA0\\x80, past the end \\xF4\\x90\\x80\\x80"},
        {"cut short \xE2\x82", "cut short \\xE2\\x82"},
        {"stray \x80 continuation", "stray \\x80 continuation"},
        {std::string("escape \x1B[2J, nul \0, del \x7F", 25), "escape \\x1B[2J, nul \\x00, del \\x7F"},
    };
    ffglex::SetLogCallback(collectLog);
    for (const auto& c : cases) {
        EXPECT_EQ(ffglex::escapedForLog(c.in), c.out);
        // Emptied for each row, so that the count below shows one call giving exactly one line.
        gLogged.clear();
        ffglex::LogToHost(c.in);
        ASSERT_EQ(gLogged.size(), 1u);
        EXPECT_EQ(gLogged[0], c.out);
    }
    // Takes the collector out again, so that later log lines do not end up in gLogged.
    ffglex::SetLogCallback(nullptr);
}

}  // namespace
