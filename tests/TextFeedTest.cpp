// The live text list without GL: bytes to display lines, and a watched file under bad input.
#include "brand/TextFeed.h"
#include "brand/FileJobs.h"
#include "host/Log.h"
#include "tests/support/FontFixtures.h"
#include "tests/support/GLTestContext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace brand;

namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

// Moves a file's modification time a second on (a write within the file system's clock tick keeps it).
void touchLater(const std::string& utf8Path) {
    const auto p = std::filesystem::u8path(utf8Path);
    std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::seconds(1));
}

std::vector<std::string> parse(const std::string& bytes, bool* complete = nullptr) {
    std::vector<std::string> lines;
    const bool all = parseTextLines(bytes.data(), bytes.size(), lines);
    if (complete) *complete = all;
    return lines;
}

TEST(TextFeed, BytesBecomeDisplayLines) {
    struct { const char* name; std::string in; std::vector<std::string> out; } cases[] = {
        {"lf", "ONE\nTWO\n", {"ONE", "TWO"}},
        {"crlf with bom", "\xEF\xBB\xBF" "ONE\r\nTWO\r\n", {"ONE", "TWO"}},
        {"lone cr", "A\rB", {"A", "B"}},
        {"blank lines skipped", "\n\nA\n \t \n\r\n\nB\n\n", {"A", "B"}},
        {"no final line end", "A\nB", {"A", "B"}},
        {"tab becomes a blank", "A\tB", {"A B"}},
        {"bars stay", "A|B", {"A|B"}},
        {"two-byte and four-byte", "caf\xC3\xA9 \xF0\x9F\x8E\xB5", {"caf\xC3\xA9 \xF0\x9F\x8E\xB5"}},
        {"lone continuation", "A\x80" "B", {"A" + kFFFD + "B"}},
        {"overlong", "\xC0\xAF", {kFFFD + kFFFD}},
        {"surrogate", "\xED\xA0\x80", {kFFFD + kFFFD + kFFFD}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {kFFFD + kFFFD + kFFFD + kFFFD}},
        {"cut at the end", "OK\xE2\x82", {"OK" + kFFFD + kFFFD}},
        {"control characters", std::string("A\0B\x1B", 4), {"A" + kFFFD + "B" + kFFFD}},
        {"only a bom", "\xEF\xBB\xBF", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.in), c.out) << c.name;
}

TEST(TextFeed, AtMostAThousandLinesAndStringsReused) {
    std::string thousand, more;
    for (int i = 0; i < 1000; ++i) thousand += std::to_string(i % 10) + "\n";
    bool complete = false;
    auto lines = parse(thousand, &complete);
    EXPECT_EQ(lines.size(), 1000u);
    EXPECT_TRUE(complete);
    EXPECT_EQ(lines[999], "9");
    lines = parse(thousand + "\n\n\n", &complete);
    EXPECT_TRUE(complete) << "blank lines after the last do not count";
    lines = parse(thousand + "X\n", &complete);
    EXPECT_EQ(lines.size(), 1000u);
    EXPECT_FALSE(complete);

    // Parsing the same bytes again into the same vector keeps each string's storage.
    std::vector<std::string> kept;
    const std::string longLines = std::string(40, 'a') + "\n" + std::string(50, 'b');
    parseTextLines(longLines.data(), longLines.size(), kept);
    const char* first = kept[0].data();
    parseTextLines(longLines.data(), longLines.size(), kept);
    EXPECT_EQ(kept[0].data(), first);
}

// A watched file, one step of the table after another; the clock moves past the check interval
// between steps unless a step says otherwise.
class Feed : public ::testing::Test {
protected:
    Feed() {
        feed.setLogSink([this](const std::string& s) { log.push_back(s); });
        brand::setTextFileWaitForTests(true);  // each step sees its look's result (the frames a host sees: below)
    }
    ~Feed() override { brand::setTextFileWaitForTests(false); }
    // Writes a file under a UTF-8 name; returns its UTF-8 path (what a host hands the control).
    std::string write(const std::string& name, const std::string& bytes) {
        const auto p = std::filesystem::u8path(dir.path()) / std::filesystem::u8path(name);
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return p.u8string();
    }
    bool step(const std::string& value) {
        now += kFeedCheckSeconds + 0.01;
        return feed.update(value, now);
    }
    qvxtest::TempFolder dir;
    TextFileFeed feed;
    std::vector<std::string> log;
    double now = 100.0;
};

TEST_F(Feed, BadInputShowsTheRightLinesAndSaysSoOnce) {
    std::string big(10u << 20, 'x');
    for (size_t i = 99; i < big.size(); i += 100) big[i] = '\n';
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += char((i * 37 + 11) & 0xFF);
    std::string thousand, longLine(5000, 'W');
    for (int i = 0; i < 1000; ++i) thousand += "x\n";
    struct Case {
        const char* name;
        std::string file;      // written under this name (empty: none)
        std::string bytes;
        size_t lines;          // lines shown (0: the Text control's)
        std::string first;     // the first of them
        size_t logLines;       // log lines on the first look (none on the second)
    } cases[] = {
        {"missing", "", "", 0, "", 1},
        {"empty", "empty.txt", "", 0, "", 1},
        {"blank lines only", "blank.txt", "\n \r\n\t\n", 0, "", 1},
        {"binary", "binary.bin", binary, 0, "", 0},
        {"10 MB", "big.txt", big, 1000, std::string(99, 'x'), 1},
        {"invalid UTF-8", "bad.txt", "A\xFF" "B\n", 1, "A" + kFFFD + "B", 0},
        {"BOM and CRLF", "bom.txt", "\xEF\xBB\xBF" "ONE\r\nTWO\r\n", 2, "ONE", 0},
        {"non-ASCII path", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5.txt", "ICI\n", 1, "ICI", 0},
        {"a line of 5000", "long.txt", longLine + "\n", 1, longLine, 0},
        {"1000 one-character lines", "thousand.txt", thousand, 1000, "x", 0},
        {"1001 lines", "more.txt", thousand + "y\n", 1000, "x", 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.file.empty() ? dir.path() + "/none.txt" : write(c.file, c.bytes);
        log.clear();
        step(path);
        if (std::string(c.name) == "binary") {
            EXPECT_GT(feed.lines().size(), 0u);  // shown as it decodes, whatever it holds
        } else {
            ASSERT_EQ(feed.lines().size(), c.lines);
            if (c.lines > 0) {
                EXPECT_EQ(feed.lines()[0], c.first);
            }
        }
        EXPECT_EQ(log.size(), c.logLines);
        step(path);
        step("");
        step(path);
        EXPECT_EQ(log.size(), c.logLines) << "said once per path";
    }
    // A folder.
    log.clear();
    step(dir.path());
    EXPECT_TRUE(feed.lines().empty());
    EXPECT_EQ(feed.state(), TextFileFeed::State::Folder);
    EXPECT_EQ(log.size(), 1u);
}

std::vector<std::string> gHostLog;
void FF_CALL collectHostLog(char* text) { gHostLog.emplace_back(text); }

TEST(FeedLog, APathThatIsNotUtf8ReachesTheHostsLogEscaped) {
    // A host hands the control a name in a legacy code page ("caf\xE9" in Latin-1): the line in the
    // host's log names it with the byte escaped, never the raw byte.
    ffglex::SetLogCallback(collectHostLog);
    gHostLog.clear();
    brand::setTextFileWaitForTests(true);  // the look's result on this call
    TextFileFeed feed;  // no sink of its own: the host's log
    feed.update("/nowhere/caf\xE9.txt", 100.0);
    brand::setTextFileWaitForTests(false);
    ffglex::SetLogCallback(nullptr);
    ASSERT_EQ(gHostLog.size(), 1u);
    // Missing, or unreadable where the name cannot be converted for the system's wide calls.
    EXPECT_EQ(gHostLog[0].rfind("Text_File: /nowhere/caf\\xE9.txt ", 0), 0u) << gHostLog[0];
    EXPECT_EQ(gHostLog[0].find('\xE9'), std::string::npos) << "no raw byte";
}

TEST_F(Feed, ReadOnlyWhenChangedAndAtMostTwiceASecond) {
    const std::string path = write("live.txt", "ONE\n");
    EXPECT_TRUE(feed.update("\"file://" + path + "\"", now));
    EXPECT_EQ(feed.lines(), std::vector<std::string>{"ONE"});
    EXPECT_EQ(feed.reads(), 1);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(step("\"file://" + path + "\""));
    EXPECT_EQ(feed.reads(), 1) << "unchanged: looked at, never read";

    // Rewritten in place (same size): not seen before the interval, seen after it.
    write("live.txt", "TWO\n");
    touchLater(path);
    EXPECT_FALSE(feed.update("\"file://" + path + "\"", now + 0.1));
    EXPECT_EQ(feed.lines()[0], "ONE");
    EXPECT_TRUE(step("\"file://" + path + "\""));
    EXPECT_EQ(feed.lines()[0], "TWO");

    // Replaced by renaming another file over it.
    const std::string other = write("next.txt", "THREE\nFOUR\n");
    std::error_code renamed;  // std::rename does not replace an existing file on Windows; this does, as editors do
    std::filesystem::rename(std::filesystem::u8path(other), std::filesystem::u8path(path), renamed);
    ASSERT_FALSE(renamed) << renamed.message();
    EXPECT_TRUE(step(path));
    EXPECT_EQ(feed.lines(), (std::vector<std::string>{"THREE", "FOUR"}));

    // Deleted: the Text control's lines (said once); made again: read again.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_TRUE(step(path));
    EXPECT_TRUE(feed.lines().empty());
    EXPECT_EQ(log.size(), 1u);
    write("live.txt", "BACK\n");
    EXPECT_TRUE(step(path));
    EXPECT_EQ(feed.lines(), std::vector<std::string>{"BACK"});
    ASSERT_EQ(std::remove(path.c_str()), 0);
    step(path);
    EXPECT_EQ(log.size(), 1u) << "the same path is said once";

    // Half written: what is there shows, the rest on the next look.
    write("half.txt", "FIRST\nSEC");
    step(dir.path() + "/half.txt");
    EXPECT_EQ(feed.lines(), (std::vector<std::string>{"FIRST", "SEC"}));
    write("half.txt", "FIRST\nSECOND\n");
    step(dir.path() + "/half.txt");
    EXPECT_EQ(feed.lines(), (std::vector<std::string>{"FIRST", "SECOND"}));
}

// The frames a host sees (no test hook): the lines arrive a look later, a look that does not end
// (a share that does not answer) holds up the frames and a newer path, and its result never shows.
TEST_F(Feed, AStuckLookHoldsUpNothingAndANewerPathSupersedesIt) {
    brand::setTextFileWaitForTests(false);
    qvxtest::setEnv("FX_TEST_STALL_READS", "1");
    const std::string stuck = write("stuck.txt", "STUCK\n"), other = write("other.txt", "OTHER\n");
    const std::string marker = write("stuck.txt.stall", "");
    // Frames for a while (1 ms apart) until `done`; false when it never was.
    const auto frames = [&](const std::string& value, auto&& done) {
        for (int k = 0; k < 5000; ++k) {
            step(value);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    const auto stuckFor200ms = [&, start = std::chrono::steady_clock::now()] {
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(200);
    };
    ASSERT_TRUE(frames(stuck, stuckFor200ms));
    EXPECT_TRUE(feed.lines().empty());
    EXPECT_TRUE(feed.looking()) << "the look is stuck";
    EXPECT_TRUE(frames(other, [&] { return feed.lines() == std::vector<std::string>{"OTHER"}; }))
        << "a newer path is looked at by a thread of its own";
    EXPECT_GE(brand::fileJobsRunning(), 1) << "while the stuck one still waits";
    // Another feed reads its file meanwhile.
    TextFileFeed second;
    bool read = false;
    for (int k = 0; k < 5000 && !read; ++k) {
        second.update(other, now + k);
        read = !second.lines().empty();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(read);
    // The stuck look ends: its lines never show.
    ASSERT_EQ(std::remove(marker.c_str()), 0);
    for (int k = 0; k < 200; ++k) {
        step(other);
        ASSERT_EQ(feed.lines(), std::vector<std::string>{"OTHER"});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(brand::stopFileJobs(5000));
    qvxtest::setEnv("FX_TEST_STALL_READS", nullptr);
}

}  // namespace
