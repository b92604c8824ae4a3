// The diagnostics: the performance log's line, its switch and its GPU ring; the section timing
// report; and frames drawn with both switched on. Time, the user data folders and the query
// results are stood in for where the tests need them, so nothing waits.
#include "effects/trevane/Trevane.h"
#include "framework/DiagnosticsSystem.h"
#include "framework/FrameMath.h"
#include "framework/PerfMonitor.h"
#include "framework/SectionTimer.h"
#include "host/FFGLPluginInfo.h"
#include "platform/Platform.h"
#include "tests/support/EffectRig.h"
#include "tests/support/FontFixtures.h"
#include "tests/support/GLTestContext.h"
#include "tools/AllocationCounter.h"
#include "tools/DemoClip.h"
#include "tools/GLState.h"
#include "tools/HeadlessGL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// The record the log takes the plug-in name from.
CFFGLPluginInfo gRecord(CreateInstance<Trevane>, "K9VR", "Qorvix Trevane", 2, 1, 1, 0, FF_EFFECT, "", "");

// Pictures that follow the host's time only, so two runs draw the same frames.
[[maybe_unused]] const bool gDemoClock = (qvxtest::setEnv("FX_DEMO_CLOCK", "1"), true);

// Sets (value) or removes (nullptr) an environment variable; an empty value stays set.
void setVariable(const char* name, const char* value) {
#if defined(_WIN32)
    SetEnvironmentVariableA(name, value);
#else
    if (value) setenv(name, value, 1);
    else unsetenv(name);
#endif
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int lineCount(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

std::string folderOf(const std::string& path) { return path + platform::pathSeparator(); }

// Stands in for the clock, the folders and, unless told otherwise, the GL context and queries;
// counts every call, and every use of a query name with a context current other than its own. The
// environment and the files are the real ones.
class FakeSystem : public fx::DiagnosticsSystem {
public:
    double clock = 0.0;
    std::vector<std::string> folders;
    bool fakeGpu = true;
    bool gpuReady = true;
    uint64_t gpuClockNs = 0;                  // what a timestamp records
    std::array<uint64_t, 64> values{};        // fake query results by name
    GLuint nextName = 1;
    int context = 1;                          // the current context (fake)
    // The handle each context is known by (a new context may get the handle of one that is gone).
    std::array<std::uintptr_t, 8> handles{0, 0x100, 0x200, 0x300, 0x400, 0x500, 0x600, 0x700};
    std::array<int, 64> owner{};              // the context of each query name
    struct Counts {
        int env = 0, stamps = 0, appends = 0, gens = 0, deletes = 0, timestamps = 0, begins = 0, ends = 0,
            checks = 0, results = 0, foreign = 0;
    } n;

    double now() override { return clock; }
    bool envIsSet(const char* name) override {
        ++n.env;
        return DiagnosticsSystem::envIsSet(name);
    }
    const std::vector<std::string>& userFolders() override { return folders; }
    int64_t stamp(const std::string& path) override {
        ++n.stamps;
        return DiagnosticsSystem::stamp(path);
    }
    void localStamp(char (&out)[32]) override { std::snprintf(out, sizeof(out), "2026-12-13 21:30:05"); }
    bool append(const std::string& path, const char* text, size_t size) override {
        ++n.appends;
        return DiagnosticsSystem::append(path, text, size);
    }
    void* currentContext() override {
        return fakeGpu ? reinterpret_cast<void*>(handles.at(size_t(context))) : DiagnosticsSystem::currentContext();
    }
    void genQueries(GLsizei count, GLuint* names) override {
        n.gens += count;
        if (!fakeGpu) return DiagnosticsSystem::genQueries(count, names);
        for (GLsizei i = 0; i < count; ++i) {
            owner.at(nextName) = context;
            names[i] = nextName++;
        }
    }
    void deleteQueries(GLsizei count, const GLuint* names) override {
        n.deletes += count;
        if (!fakeGpu) return DiagnosticsSystem::deleteQueries(count, names);
        for (GLsizei i = 0; i < count; ++i) used(names[i]);
    }
    void timestamp(GLuint query) override {
        ++n.timestamps;
        if (!fakeGpu) return DiagnosticsSystem::timestamp(query);
        used(query);
        values.at(query) = gpuClockNs;
    }
    void beginElapsed(GLuint query) override {
        ++n.begins;
        if (!fakeGpu) return DiagnosticsSystem::beginElapsed(query);
        used(query);
    }
    void endElapsed() override {
        ++n.ends;
        if (!fakeGpu) DiagnosticsSystem::endElapsed();
    }
    bool resultAvailable(GLuint query) override {
        ++n.checks;
        if (!fakeGpu) return DiagnosticsSystem::resultAvailable(query);
        used(query);
        return gpuReady;
    }
    uint64_t result(GLuint query) override {
        ++n.results;
        if (!fakeGpu) return DiagnosticsSystem::result(query);
        used(query);
        return values.at(query);
    }

private:
    void used(GLuint query) {
        if (owner.at(query) != context) ++n.foreign;
    }
};

// Each test starts 1000 s after the last one, so the process-wide marker scan runs again.
double gTestClock = 1000.0;

class Diagnostics : public ::testing::Test {
protected:
    void SetUp() override {
        gTestClock += 1000.0;
        sys.clock = gTestClock;
        setVariable("FX_PERF", nullptr);
        fx::setDiagnosticsSystem(&sys);
    }
    void TearDown() override {
        fx::setDiagnosticsSystem(nullptr);
        setVariable("FX_PERF", nullptr);
    }
    // One frame: cpuMs between its start and its end, the next frame periodMs after its start.
    void frame(fx::PerfMonitor& m, double cpuMs, double periodMs, int w = 1920, int h = 1080, float scale = 1.0f) {
        m.frameStart();
        sys.clock += cpuMs / 1000.0;
        sys.gpuClockNs += uint64_t(cpuMs * 1e6 / 2.0);  // the GPU takes half the CPU time
        m.frameEnd(w, h, scale);
        sys.clock += (periodMs - cpuMs) / 1000.0;
        sys.gpuClockNs += 1000000;
    }
    FakeSystem sys;
};

// ---- the line --------------------------------------------------------------------------------

TEST(PerfLine, FieldsWidthsAndSpacing) {
    char name[17];
    fx::pluginNameField(gRecord.GetPluginInfo(), name);
    const float autoScale8K = fx::renderScaleFor(0.0f, 7680, 4320);
    struct Case {
        fx::PerfLine line;
        const char* expected;
    } cases[] = {
        {{"2026-12-13 21:30:05", name, 1920, 1080, 1.0f, 59.94, 1.25, 2.5, 3.1, 4.0},
         "2026-12-13 21:30:05  Qorvix Trevane     1920x1080  scale 100%   59.9 fps  gpu   1.25 ms (max   2.50)  cpu  "
         "3.10 ms (max  4.00)\n"},
        {{"2026-12-13 21:30:05", name, 7680, 4320, autoScale8K, 30.0, 12.346, 20.0, 10.0, 12.5},
         "2026-12-13 21:30:05  Qorvix Trevane     7680x4320  scale  50%   30.0 fps  gpu  12.35 ms (max  20.00)  cpu "
         "10.00 ms (max 12.50)\n"},
        // No GPU time came back in the window.
        {{"2026-12-13 21:30:05", name, 640, 360, 0.75f, 120.0, -1.0, 0.0, 0.5, 0.75},
         "2026-12-13 21:30:05  Qorvix Trevane      640x360   scale  75%  120.0 fps  gpu  -1.00 ms (max   0.00)  cpu  "
         "0.50 ms (max  0.75)\n"},
    };
    for (const Case& c : cases) {
        char out[512];
        const size_t n = fx::formatPerfLine(c.line, out, sizeof(out));
        EXPECT_EQ(std::string(out, n), c.expected);
    }
}

TEST(PerfLine, NameFieldIsSixteenColumns) {
    PluginInfoStruct full{};
    std::memcpy(full.PluginName, "ABCDEFGHIJKLMNOP", 16);  // no terminator in the record
    char name[17];
    fx::pluginNameField(&full, name);
    EXPECT_STREQ(name, "ABCDEFGHIJKLMNOP");
    char out[512];
    fx::PerfLine line{"2026-12-13 21:30:05", name, 1, 1, 1.0f, 0.0, -1.0, 0.0, 0.0, 0.0};
    EXPECT_EQ(std::string(out, fx::formatPerfLine(line, out, sizeof(out))).substr(21, 20), "ABCDEFGHIJKLMNOP    ");

    fx::pluginNameField(nullptr, name);  // no record: blank column
    EXPECT_STREQ(name, "");
    EXPECT_EQ(std::string(out, fx::formatPerfLine(line, out, sizeof(out))).substr(19, 21),
              "                     ");
}

TEST(PerfLine, LocalStampAndCutShortLines) {
    fx::DiagnosticsSystem real;
    char stamp[32];
    real.localStamp(stamp);
    const std::string s = stamp;
    ASSERT_EQ(s.size(), 19u) << s;
    for (size_t i = 0; i < s.size(); ++i) {
        const char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
        if (want == '0') EXPECT_TRUE(s[i] >= '0' && s[i] <= '9') << s;
        else EXPECT_EQ(s[i], want) << s;
    }
    // A line that does not fit still ends with its single line feed.
    char small[40];
    fx::PerfLine line{stamp, "x", 1920, 1080, 1.0f, 60.0, 1.0, 1.0, 1.0, 1.0};
    const size_t n = fx::formatPerfLine(line, small, sizeof(small));
    EXPECT_EQ(n, sizeof(small) - 1);
    EXPECT_EQ(small[n - 1], '\n');
    EXPECT_EQ(std::strchr(small, '\n'), small + n - 1);
}

// ---- the log ---------------------------------------------------------------------------------

TEST_F(Diagnostics, FxPerfWritesOneLineEveryFiveSecondsIntoTheFirstCandidate) {
    qvxtest::TempFolder a, b;
    sys.folders = {folderOf(a.path()), folderOf(b.path())};
    setVariable("FX_PERF", "1");
    fx::PerfMonitor m;
    // 50 frames a second, 4 ms on the CPU and 2 ms on the GPU each.
    for (int i = 0; i < 250; ++i) frame(m, 4.0, 20.0);
    EXPECT_TRUE(m.active());
    EXPECT_EQ(sys.n.appends, 0);  // the window has not ended yet
    frame(m, 4.0, 20.0);          // ends at 5.004 s
    const std::string log = readFile(folderOf(a.path()) + "perf.log");
    EXPECT_EQ(log, "2026-12-13 21:30:05  Qorvix Trevane     1920x1080  scale 100%   50.2 fps  gpu   2.00 ms (max   "
                   "2.00)  cpu  4.00 ms (max  4.00)\n");
    EXPECT_FALSE(std::filesystem::exists(folderOf(b.path()) + "perf.log"));
    for (int i = 0; i < 260; ++i) frame(m, 4.0, 20.0);
    EXPECT_EQ(lineCount(readFile(folderOf(a.path()) + "perf.log")), 2);
    EXPECT_EQ(sys.n.appends, 2);
}

TEST_F(Diagnostics, TheFrameRateIsOverTheRealWindowLength) {
    qvxtest::TempFolder a;
    sys.folders = {folderOf(a.path())};
    setVariable("FX_PERF", "1");
    fx::PerfMonitor m;
    for (int i = 0; i < 9; ++i) frame(m, 2.0, 20.0);
    frame(m, 2.0, 7820.0);  // a stall: the next frame starts 8 s after the window began
    frame(m, 6.0, 20.0);    // 11 frames in 8.006 s
    const std::string log = readFile(folderOf(a.path()) + "perf.log");
    EXPECT_NE(log.find("    1.4 fps  "), std::string::npos) << log;
    EXPECT_NE(log.find("cpu  2.36 ms (max  6.00)\n"), std::string::npos) << log;
}

TEST_F(Diagnostics, TheGpuRingNeverWaitsNorReusesABusySlot) {
    qvxtest::TempFolder a;
    sys.folders = {folderOf(a.path())};
    setVariable("FX_PERF", "1");
    sys.gpuReady = false;
    fx::PerfMonitor m;
    for (int i = 0; i < 10; ++i) frame(m, 2.0, 100.0);
    EXPECT_EQ(sys.n.gens, 8);
    EXPECT_EQ(sys.n.timestamps, 8);  // four frames measured, then every slot is busy
    EXPECT_EQ(sys.n.results, 0);     // nothing read before it is there
    EXPECT_GT(sys.n.checks, 0);

    // The results come in: slot 0 took 3 ms, slot 1 1 ms; slots 2 and 3 end before they start.
    const uint64_t t = 5000000000ull;
    const uint64_t pairs[4][2] = {{t, t + 3000000}, {t, t + 1000000}, {t, t}, {t + 5, t}};
    for (int s = 0; s < 4; ++s)
        for (int e = 0; e < 2; ++e) sys.values.at(size_t(2 * s + e + 1)) = pairs[s][e];
    sys.gpuReady = true;
    sys.clock += 5.0;
    frame(m, 2.0, 100.0);
    EXPECT_EQ(sys.n.results, 8);
    const std::string log = readFile(folderOf(a.path()) + "perf.log");
    EXPECT_NE(log.find("  gpu   2.00 ms (max   3.00)  "), std::string::npos) << log;
    EXPECT_EQ(sys.n.timestamps, 10);  // slot 0 is free again

    // A window without any result: -1.00, maximum 0.00.
    sys.gpuReady = false;
    for (int i = 0; i < 60; ++i) frame(m, 2.0, 100.0);
    const std::string second = readFile(folderOf(a.path()) + "perf.log");
    ASSERT_EQ(lineCount(second), 2);
    EXPECT_NE(second.find("  gpu  -1.00 ms (max   0.00)  ", log.size()), std::string::npos) << second;
}

TEST_F(Diagnostics, AMarkerSwitchesOnWithinOneRescanAndTheFirstCandidateWins) {
    qvxtest::TempFolder a, b;
    const std::string missing = folderOf(a.path() + "-missing");
    sys.folders = {folderOf(a.path()), folderOf(b.path()), missing};
    fx::PerfMonitor m;
    // Frames a quarter of a second apart; returns how long until the monitor is `on`.
    auto secondsUntil = [&](bool on) {
        const double t0 = sys.clock;
        for (int i = 0; i < 100 && m.active() != on; ++i) frame(m, 1.0, 250.0);
        return sys.clock - t0;
    };
    for (int i = 0; i < 40; ++i) frame(m, 1.0, 250.0);
    EXPECT_FALSE(m.active());
    EXPECT_EQ(sys.n.gens, 0);

    // Within 3 s, plus the frame that notices it.
    b.write("perf_on", {'1'});  // a file in the second candidate
    EXPECT_LE(secondsUntil(true), 3.25);
    EXPECT_EQ(m.folder(), folderOf(b.path()));
    std::filesystem::create_directory(folderOf(a.path()) + "perf_on");  // a folder in the first
    const double t0 = sys.clock;
    while (m.folder() != folderOf(a.path()) && sys.clock - t0 < 10.0) frame(m, 1.0, 250.0);
    EXPECT_LE(sys.clock - t0, 3.25);
    for (int i = 0; i < 30; ++i) frame(m, 1.0, 250.0);
    EXPECT_GE(lineCount(readFile(folderOf(a.path()) + "perf.log")), 1);
    EXPECT_FALSE(std::filesystem::exists(folderOf(b.path()) + "perf.log"));

    std::filesystem::remove(folderOf(a.path()) + "perf_on");
    std::filesystem::remove(folderOf(b.path()) + "perf_on");
    EXPECT_LE(secondsUntil(false), 3.25);
    const int appends = sys.n.appends, timestamps = sys.n.timestamps;
    for (int i = 0; i < 40; ++i) frame(m, 1.0, 250.0);
    EXPECT_EQ(sys.n.appends, appends);
    EXPECT_EQ(sys.n.timestamps, timestamps);
    EXPECT_TRUE(m.queriesCreated());  // kept until Clean
    m.clean();
    EXPECT_FALSE(m.queriesCreated());
    EXPECT_EQ(sys.n.deletes, 8);
}

TEST_F(Diagnostics, FxPerfEmptySwitchesOnAndTheLogGoesToTheFirstCandidate) {
    qvxtest::TempFolder a;
    const std::string missing = folderOf(a.path() + "-missing");
    struct Case {
        std::vector<std::string> folders;
        std::string expected;
    } cases[] = {{{missing, folderOf(a.path())}, missing}, {{}, ""}};
    setVariable("FX_PERF", "");
    for (const Case& c : cases) {
        sys.folders = c.folders;
        sys.clock += 10.0;
        fx::PerfMonitor m;
        frame(m, 1.0, 20.0);
        EXPECT_TRUE(m.active());
        EXPECT_EQ(m.folder(), c.expected);
    }
}

TEST_F(Diagnostics, OffCostsNoQueriesNoFilesAndNoAllocation) {
    qvxtest::TempFolder a, b;
    sys.folders = {folderOf(a.path()), folderOf(b.path())};
    fx::PerfMonitor one, two;  // two instances share one decision
    for (int i = 0; i < 3; ++i) {
        frame(one, 1.0, 100.0);
        frame(two, 1.0, 100.0);
    }
    const FakeSystem::Counts before = sys.n;
    qvxalloc::allocations = 0;
    qvxalloc::counting = true;
    for (int i = 0; i < 200; ++i) {  // 40 s
        frame(one, 1.0, 100.0);
        frame(two, 1.0, 100.0);
    }
    qvxalloc::counting = false;
    const int rescans = sys.n.env - before.env;
    EXPECT_GE(rescans, 12);
    EXPECT_LE(rescans, 14);  // once per 3 s for the process, not per instance
    EXPECT_EQ(sys.n.stamps - before.stamps, 2 * rescans);  // the marker in each candidate
    EXPECT_EQ(sys.n.appends, 0);
    EXPECT_EQ(sys.n.gens, 0);
    EXPECT_EQ(sys.n.timestamps, 0);
    EXPECT_EQ(sys.n.checks, 0);
    EXPECT_FALSE(one.active() || two.active());
    if (kAllocationsCounted) {
#if defined(_WIN32)
        // The wide path of each marker look-up is the only allocation there.
        EXPECT_LE(qvxalloc::allocations.load(), 2 * rescans);
#else
        EXPECT_EQ(qvxalloc::allocations.load(), 0);
#endif
    }
}

// ---- the section timer -----------------------------------------------------------------------

struct Report {
    std::FILE* file = std::tmpfile();
    ~Report() {
        if (file) std::fclose(file);
    }
    std::string text() const {
        std::string s;
        if (!file) return s;
        std::fflush(file);
        std::rewind(file);
        for (int c; (c = std::fgetc(file)) != EOF;) s += char(c);
        return s;
    }
};

TEST_F(Diagnostics, SectionReportAveragesOverThirtyFrames) {
    Report out;
    ASSERT_NE(out.file, nullptr);
    fx::SectionTimer timer(true);
    timer.setReportStream(out.file);
    fx::SectionTimer::Queries* held = nullptr;
    using S = fx::Section;
    for (int f = 0; f < 30; ++f) {
        const bool debris = f % 3 == 0;  // runs in 10 of the 30 frames
        for (int k = 0; k < fx::kSectionCount; ++k) {
            if (S(k) == S::Debris && !debris) continue;
            timer.begin(S(k), held);
        }
        // Query names are 1 ... 5 in section order.
        const double ms[fx::kSectionCount] = {1.0, 0.25, 2.0 + 0.1 * (f % 2), 0.0, 1.5};
        for (int k = 0; k < fx::kSectionCount; ++k) sys.values.at(size_t(k + 1)) = uint64_t(ms[k] * 1e6);
        sys.values.at(5) = debris ? 1500000 : 999000000;  // stale value: never read when debris did not run
        EXPECT_EQ(out.text(), "") << f;
        timer.report(held);
        EXPECT_EQ(sys.n.begins, sys.n.ends);  // no query left running
        EXPECT_DOUBLE_EQ(timer.lastFrameMs(S::Debris), debris ? 1.5 : 0.0);
    }
    EXPECT_EQ(out.text(), "passes ms: stab 1.000 fields 0.250 hist 0.000 pre 0.000 state 0.000 main 2.050 blit 0.000 debris 0.500\n");
    EXPECT_EQ(sys.n.gens, fx::kSectionCount);  // created once
    EXPECT_EQ(sys.n.deletes, 0);
    timer.release(held);
    EXPECT_EQ(sys.n.deletes, fx::kSectionCount);
    EXPECT_EQ(held, nullptr);
}

TEST_F(Diagnostics, SectionQueriesFollowTheContext) {
    Report out;
    ASSERT_NE(out.file, nullptr);
    fx::SectionTimer timer(true);
    timer.setReportStream(out.file);
    using Held = fx::SectionTimer::Queries*;
    // One frame of an instance in the current context; every section takes 1 ms.
    auto frame = [&](Held& held) {
        for (int k = 0; k < fx::kSectionCount; ++k) timer.begin(fx::Section(k), held);
        for (GLuint q = 1; q < sys.nextName; ++q) sys.values.at(q) = 1000000;
        timer.report(held);
    };
    Held a1 = nullptr, a2 = nullptr, b = nullptr;  // two instances in context 1, one in context 2
    for (int f = 0; f < 20; ++f) {
        sys.context = 1;
        frame(a1);
        frame(a2);
        sys.context = 2;
        frame(b);
    }
    EXPECT_EQ(timer.frames(), 60);
    EXPECT_EQ(sys.n.gens, 2 * fx::kSectionCount);  // one set per context, shared there
    EXPECT_EQ(timer.queryContexts(), 2);
    const std::string line = "passes ms: stab 1.000 fields 1.000 hist 0.000 pre 0.000 state 0.000 main 1.000 blit 1.000 debris 1.000\n";
    EXPECT_EQ(out.text(), line + line);

    // Frames of the two contexts overlap, as on two threads: each runs and reads its own queries.
    using S = fx::Section;
    sys.context = 1;
    timer.begin(S::Stab, a1);
    timer.begin(S::Fields, a1);
    sys.context = 2;
    frame(b);
    sys.context = 1;
    timer.begin(S::Main, a1);
    timer.report(a1);
    EXPECT_DOUBLE_EQ(timer.lastFrameMs(S::Stab), 1.0);
    EXPECT_DOUBLE_EQ(timer.lastFrameMs(S::Fields), 1.0);
    EXPECT_DOUBLE_EQ(timer.lastFrameMs(S::Blit), 0.0);
    EXPECT_DOUBLE_EQ(timer.lastFrameMs(S::Main), 1.0);
    EXPECT_EQ(timer.frames(), 62);

    // Context 1's instances clean with it current; the last deletes its queries.
    sys.context = 1;
    timer.release(a1);
    EXPECT_EQ(sys.n.deletes, 0);
    timer.release(a2);
    EXPECT_EQ(sys.n.deletes, fx::kSectionCount);
    // Context 1 is gone and a new one, 3, comes with its handle: it gets queries of its own.
    sys.handles[3] = sys.handles[1];
    sys.context = 3;
    Held c = nullptr;
    frame(c);
    EXPECT_EQ(sys.n.gens, 3 * fx::kSectionCount);
    EXPECT_DOUBLE_EQ(timer.lastFrameMs(fx::Section::Fields), 1.0);
    // An instance of context 2 goes on in 3 without a Clean: it gives up context 2's queries
    // without a GL call (2 is not current) and shares those of 3.
    frame(b);
    EXPECT_EQ(sys.n.gens, 3 * fx::kSectionCount);
    EXPECT_EQ(sys.n.deletes, fx::kSectionCount);
    EXPECT_EQ(timer.queryContexts(), 1);
    timer.release(b);
    timer.release(c);
    EXPECT_EQ(sys.n.deletes, 2 * fx::kSectionCount);
    EXPECT_EQ(timer.queryContexts(), 0);
    EXPECT_EQ(timer.frames(), 64);

    EXPECT_EQ(sys.n.foreign, 0);  // no query name used or deleted with another context current
    EXPECT_EQ(sys.n.begins, sys.n.ends);
}

TEST_F(Diagnostics, SectionTimerOffDoesNothing) {
    Report out;
    fx::SectionTimer timer(false);
    timer.setReportStream(out.file);
    fx::SectionTimer::Queries* held = nullptr;
    for (int f = 0; f < 60; ++f) {
        for (int k = 0; k < fx::kSectionCount; ++k) timer.begin(fx::Section(k), held);
        timer.report(held);
    }
    EXPECT_EQ(sys.n.gens + sys.n.begins + sys.n.ends + sys.n.results, 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(timer.queryContexts(), 0);
}

// Run by CTest with FX_PASS_TIMES unset, empty and set, and QVX_EXPECT_PASS_TIMES saying which.
TEST(SectionTimerAtLoad, FollowsTheVariableAsItWasAtLoad) {
    std::string expect;
    if (!platform::getEnv("QVX_EXPECT_PASS_TIMES", expect)) GTEST_SKIP() << "run by CTest with the variable";
    EXPECT_EQ(fx::SectionTimer::process().enabled(), expect == "1");
    // Changing the variable now makes no difference.
    setVariable("FX_PASS_TIMES", expect == "1" ? nullptr : "1");
    EXPECT_EQ(fx::SectionTimer::process().enabled(), expect == "1");
}

// ---- frames drawn with both on -----------------------------------------------------------------

class DiagnosticsGL : public Diagnostics {
protected:
    void SetUp() override {
        ASSERT_NE(qvxtest::glContext(), nullptr);
        Diagnostics::SetUp();
        fx::SectionTimer::process().setEnabled(false);
    }
    void TearDown() override {
        fx::SectionTimer::process().setEnabled(false);
        fx::SectionTimer::process().setReportStream(nullptr);
        Diagnostics::TearDown();
    }

    // Frames of the walking figure; returns every output picture.
    std::vector<std::vector<uint8_t>> render(Trevane& effect, int frames, float scaleOption) {
        std::vector<std::vector<uint8_t>> out;
        qvxtest::EffectRig rig(effect, W, H);
        EXPECT_TRUE(rig.init());
        rig.setParam("Render_Scale", scaleOption);
        rig.setParam("Studio_3D", 0.6f);
        rig.setParam("Motion_Mode", 1.0f);
        rig.setParam("Background", 2.0f);
        fxhost::Image img;
        for (int i = 0; i < frames; ++i) {
            fxhost::renderDemoFrame(i, 30.0, W, H, img);
            rig.setInput(img.rgba, W, H);
            effect.SetHostTime(i / 30.0);
            // A host that leaves its own state behind.
            glBindFramebuffer(GL_FRAMEBUFFER, rig.target().fbo());
            glViewport(0, 0, W, H);
            glActiveTexture(GL_TEXTURE0);
            const auto before = fxhost::GLStateSnapshot::capture();
            EXPECT_EQ(rig.frame(), FF_SUCCESS);
            EXPECT_EQ(fxhost::describeDifferences(before, fxhost::GLStateSnapshot::capture()), "") << i;
            GLint running = -1;
            glGetQueryiv(GL_TIME_ELAPSED, GL_CURRENT_QUERY, &running);
            EXPECT_EQ(running, 0);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            out.push_back(rig.output());
            sys.clock += 1.0;
        }
        return out;
    }
    static constexpr int W = 96, H = 54;
};

// Hands out the copy program's text a quarter of a second of the test's clock late.
class SlowCopyBuild : public Trevane {
public:
    explicit SlowCopyBuild(FakeSystem& sys) : sys_(sys) {}
    mutable int builds = 0;

protected:
    const char* passSource(Pass pass) const override {
        if (pass == Pass::Copy) {
            ++builds;
            sys_.clock += 0.25;
        }
        return Trevane::passSource(pass);
    }

private:
    FakeSystem& sys_;
};

TEST_F(DiagnosticsGL, TheFrameTimeIncludesTheProgramBuiltAhead) {
    qvxtest::TempFolder a;
    sys.folders = {folderOf(a.path())};
    setVariable("FX_PERF", "1");
    sys.clock += 10.0;
    SlowCopyBuild effect(sys);
    const float full = 1.0f;  // the copy is not needed, so it is built ahead, in the third frame
    render(effect, 6, full);
    EXPECT_EQ(effect.builds, 1);
    // Frames a second apart; the one that built the copy took 250 ms, the others none.
    const std::string log = readFile(folderOf(a.path()) + "perf.log");
    EXPECT_EQ(lineCount(log), 1) << log;
    EXPECT_NE(log.find("  cpu 41.67 ms (max 250.00)\n"), std::string::npos) << log;
}

// Each instance cleans with its context current, then the context goes; frames in the next
// context are timed with queries of their own.
TEST_F(DiagnosticsGL, SectionTimesGoOnInEachNewContext) {
    sys.fakeGpu = false;  // real queries on the GPU
    fx::SectionTimer& timer = fx::SectionTimer::process();
    Report report;
    ASSERT_NE(report.file, nullptr);
    timer.setEnabled(true);
    timer.setReportStream(report.file);
    for (int k = 0; k < 3; ++k) {
        std::string err;
        std::unique_ptr<fxhost::HeadlessGL> gl = fxhost::HeadlessGL::create(err);
        ASSERT_TRUE(gl && gl->makeCurrent()) << err;
        Trevane effect;
        const int timed = timer.frames();
        render(effect, 2, 1.0f);  // no GL error, no query left running
        EXPECT_EQ(timer.frames() - timed, 2) << "context " << k;
        EXPECT_GT(timer.lastFrameMs(fx::Section::Fields), 0.0) << "context " << k;
        EXPECT_GT(timer.lastFrameMs(fx::Section::Main), 0.0) << "context " << k;
    }
    qvxtest::glContext();
    EXPECT_EQ(sys.n.gens, 3 * fx::kSectionCount);
    EXPECT_EQ(sys.n.deletes, sys.n.gens);  // each context's, while it was current
}

TEST_F(DiagnosticsGL, BothOnLeaveThePictureUnchanged) {
    qvxtest::TempFolder a;
    sys.folders = {folderOf(a.path())};
    sys.fakeGpu = false;  // real queries on the GPU
    fx::SectionTimer& timer = fx::SectionTimer::process();
    const float half = 3.0f;  // "50%": the main pass goes offscreen and the blit runs
    Trevane off, on;
    sys.clock += 10.0;  // the next frame looks for the switch again
    const auto expected = render(off, 6, half);
    EXPECT_EQ(sys.n.gens + sys.n.begins + sys.n.timestamps + sys.n.appends, 0);

    Report report;
    ASSERT_NE(report.file, nullptr);
    setVariable("FX_PERF", "1");
    sys.clock += 10.0;
    timer.setEnabled(true);
    timer.setReportStream(report.file);
    const int timedBefore = timer.frames();
    const auto got = render(on, 6, half);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << "frame " << i;

    // A frame a second: the sixth frame ends the window with 6 frames in 5 s.
    const std::string log = readFile(folderOf(a.path()) + "perf.log");
    EXPECT_EQ(lineCount(log), 1) << log;
    EXPECT_EQ(log.rfind("2026-12-13 21:30:05  Qorvix Trevane       96x54    scale  50%    1.2 fps  gpu ", 0), 0u) << log;
    // Every section was timed on the GPU in every frame.
    EXPECT_EQ(timer.frames() - timedBefore, 6);
    EXPECT_EQ(sys.n.begins, 6 * fx::kSectionCount);
    EXPECT_EQ(sys.n.ends, sys.n.begins);
    EXPECT_GE(sys.n.results, 6 * fx::kSectionCount);
    // The rig's end cleaned the instance: its log queries are gone, and the timer's with them, as
    // no other instance renders in this context.
    EXPECT_EQ(timer.queryContexts(), 0);
    EXPECT_EQ(sys.n.gens, 8 + fx::kSectionCount);
    EXPECT_EQ(sys.n.deletes, sys.n.gens);

    // A frame abandoned for want of an input calls neither diagnostic.
    qvxtest::EffectRig rig(on, W, H);
    ASSERT_TRUE(rig.init());
    sys.clock += 10.0;
    const FakeSystem::Counts before = sys.n;
    const int timed = timer.frames();
    FFGLTextureStruct* none[1] = {nullptr};
    ProcessOpenGLStruct p{1, none, rig.target().fbo()};
    EXPECT_NE(on.Render(&p), uint32_t(FF_SUCCESS));
    EXPECT_EQ(sys.n.env + sys.n.begins + sys.n.timestamps, before.env + before.begins + before.timestamps);
    EXPECT_EQ(timer.frames(), timed);
}

}  // namespace
