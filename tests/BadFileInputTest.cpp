// What a show may name as "Text_File" or "Logo" that is no readable file: pipes with and without a
// writer, devices, a folder, a symlink loop, a huge sparse file, paths too long or not UTF-8, and on
// Windows the reserved device names, pipes and a share that does not answer. Frames as a host
// runs them (no test hook waits): every frame returns, the Text control's lines or the placeholder
// logo show, the log says so once, and the file jobs end.
#include "brand/FileJobs.h"
#include "brand/Logo.h"
#include "brand/TextFeed.h"
#include "effects/trevane/Trevane.h"
#include "host/Log.h"
#include "tests/support/EffectRig.h"
#include "tests/support/FontFixtures.h"
#include "tests/support/Images.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::mutex gLogMutex;
std::vector<std::string> gLog;
void FF_CALL collect(char* m) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLog.emplace_back(m);
}
// Lines naming `text` as the host's log writes it (bytes that are not UTF-8 escaped, \xNN).
size_t logLinesAbout(const std::string& text) {
    const std::string path = ffglex::escapedForLog(text);
    std::lock_guard<std::mutex> lock(gLogMutex);
    size_t n = 0;
    for (const auto& line : gLog) n += line.find(path) != std::string::npos;
    return n;
}

// Ends the process when one frame has not returned within a generous bound: a hang, not a slow frame.
class FrameWatchdog {
public:
    FrameWatchdog() : thread_([this] { watch(); }) {}
    ~FrameWatchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void frameStarts(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        what_ = what;
        started_ = std::chrono::steady_clock::now();
        inFrame_ = true;
    }
    void frameEnds() {
        std::lock_guard<std::mutex> lock(mutex_);
        inFrame_ = false;
    }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, std::chrono::milliseconds(100));
            if (inFrame_ && std::chrono::steady_clock::now() - started_ > std::chrono::seconds(30)) {
                std::fprintf(stderr, "a frame with %s has not returned in 30 s\n", what_.c_str());
                std::fflush(stderr);
                std::_Exit(3);
            }
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false, inFrame_ = false;
    std::string what_;
    std::chrono::steady_clock::time_point started_;
    std::thread thread_;
};

struct Case {
    std::string label, path;
    brand::TextFileFeed::State text;  // the feed's state once looked at
    size_t textLines;                 // lines the file gives (0: the Text control's show)
    bool logoShows;                   // a picture, not the placeholder
    size_t textLog, logoLog;          // log lines for each control
};

class BadFiles : public qvxtest::GLFixture {
protected:
    static constexpr int W = 64, H = 36;
    void SetUp() override {
        qvxtest::GLFixture::SetUp();
        brand::setLogoWaitForTests(false);
        brand::setTextFileWaitForTests(false);
        {
            std::lock_guard<std::mutex> lock(gLogMutex);
            gLog.clear();
        }
        ffglex::SetLogCallback(collect);
    }
    void TearDown() override {
        ffglex::SetLogCallback(nullptr);
        glActiveTexture(GL_TEXTURE0);
    }

    // Frames until `settled` (a bound of frames and time); each frame must return FF_SUCCESS.
    template <class Settled>
    bool framesUntil(qvxtest::EffectRig& rig, const std::string& what, Settled&& settled, int extra = 5) {
        int left = -1;
        for (int k = 0; k < 4000; ++k) {
            watchdog.frameStarts(what);
            const uint32_t rc = rig.frame();
            watchdog.frameEnds();
            if (rc != FF_SUCCESS) {
                ADD_FAILURE() << what << ": frame " << k << " failed";
                return false;
            }
            if (left < 0 && settled()) left = extra;  // and a few frames more: nothing said again
            if (left == 0) return true;
            if (left > 0) --left;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    void check(const Case& c) {
        SCOPED_TRACE(c.label);
        Trevane effect;
        qvxtest::EffectRig rig(effect, W, H);
        ASSERT_TRUE(rig.init());
        rig.setInputColour(W, H, 0, 0, 0, 0);
        effect.GetParamText("Text")->text = "FALLBACK";
        effect.GetParamText("Text_File")->text = c.path;
        const auto& feed = effect.textFeed();
        ASSERT_TRUE(framesUntil(rig, c.label + " as Text_File",
                                [&] { return feed.state() != brand::TextFileFeed::State::None && !feed.looking(); }))
            << "the file was never looked at";
        EXPECT_EQ(int(feed.state()), int(c.text));
        if (c.textLines == 0) {
            EXPECT_EQ(effect.textList(), std::vector<std::string>{"FALLBACK"});
        } else {
            EXPECT_EQ(effect.textList().size(), c.textLines);
        }
        EXPECT_EQ(logLinesAbout("Text_File: " + c.path), c.textLog);

        effect.GetParamText("Text_File")->text.clear();
        effect.GetParamText("Logo")->text = c.path;
        const auto& logo = effect.logoState();
        ASSERT_TRUE(framesUntil(rig, c.label + " as Logo",
                                [&] { return logo.logo && logo.logo->path == c.path && !logo.pending; }))
            << "the logo never settled";
        EXPECT_EQ(logo.hasLogo, c.logoShows);
        EXPECT_NE(logo.logo->texture, 0u) << "the placeholder at least";
        EXPECT_EQ(logLinesAbout("Logo: " + c.path), c.logoLog);
        effect.GetParamText("Logo")->text.clear();
        rig.frame();
        rig.deinit();
    }

    FrameWatchdog watchdog;
    qvxtest::TempFolder dir;
};

using State = brand::TextFileFeed::State;

#if !defined(_WIN32)
TEST_F(BadFiles, EveryFrameReturnsWithTheFallbackAndOneLogLine) {
    const std::string base = dir.path() + "/";
    // A pipe nobody writes to, and one whose writer writes a byte now and then and never closes.
    ASSERT_EQ(mkfifo((base + "fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((base + "slow-fifo").c_str(), 0600), 0);
    std::atomic<bool> stopWriter{false};
    std::thread writer([&] {
        const int fd = open((base + "slow-fifo").c_str(), O_RDWR);  // open at once, reader or not
        if (fd < 0) return;
        while (!stopWriter.load()) {
            if (write(fd, "x", 1) < 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        close(fd);
    });
    ASSERT_EQ(mkdir((base + "folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink((base + "loop-b").c_str(), (base + "loop-a").c_str()), 0);
    ASSERT_EQ(symlink((base + "loop-a").c_str(), (base + "loop-b").c_str()), 0);
    {
        const int fd = open((base + "sparse").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(3) << 30), 0) << "a 3 GB sparse file";
        close(fd);
    }
    std::string longPath = base;
    while (longPath.size() < 10000) longPath += "abcdefghi/";
    longPath += "a.txt";
    // A name that is not UTF-8 (bytes to this system): read as any other.
    const std::string notUtf8 = dir.write("\xFF\xFE-lines.txt", qvxtest::Bytes{'I', 'C', 'I', '\n'});
    const Case cases[] = {
        {"a pipe without a writer", base + "fifo", State::NotAFile, 0, false, 1, 1},
        {"a pipe with a slow writer that never closes", base + "slow-fifo", State::NotAFile, 0, false, 1, 1},
        {"/dev/zero", "/dev/zero", State::NotAFile, 0, false, 1, 1},
        {"/dev/urandom", "/dev/urandom", State::NotAFile, 0, false, 1, 1},
        {"a folder", base + "folder", State::Folder, 0, false, 1, 1},
        {"a symlink loop", base + "loop-a", State::Missing, 0, false, 1, 1},
        // Its first 256 KiB (zeros, each shown as U+FFFD) as one line, said cut; too big for a logo.
        {"a 3 GB sparse file", base + "sparse", State::Lines, 1, false, 1, 1},
        {"a path of 10 000 characters", longPath, State::Missing, 0, false, 1, 1},
        {"a name that is not UTF-8", notUtf8, State::Lines, 1, false, 0, 1},  // lines, not a picture
    };
    for (const Case& c : cases) check(c);
    stopWriter.store(true);
    writer.join();
    EXPECT_TRUE(brand::stopFileJobs(5000)) << "every job ended";
}

TEST_F(BadFiles, AFileWithoutReadPermission) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    const std::string path = dir.write("secret.txt", qvxtest::Bytes{'N', 'O', '\n'});
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    check({"no read permission", path, State::Unreadable, 0, false, 1, 1});
}
#else
TEST_F(BadFiles, EveryFrameReturnsWithTheFallbackAndOneLogLine) {
    const Case cases[] = {
        {"CON", "CON", State::NotAFile, 0, false, 1, 1},
        {"NUL", "NUL", State::NotAFile, 0, false, 1, 1},
        {"COM1", "COM1", State::NotAFile, 0, false, 1, 1},
        {"C:\\x\\con.txt", "C:\\x\\con.txt", State::NotAFile, 0, false, 1, 1},
        {"\\\\.\\pipe\\nothing", "\\\\.\\pipe\\nothing", State::NotAFile, 0, false, 1, 1},
        {"\\\\nohost\\share\\a.txt", "\\\\nohost\\share\\a.txt", State::Missing, 0, false, 1, 1},
    };
    for (const Case& c : cases) check(c);
    EXPECT_TRUE(brand::stopFileJobs(5000)) << "every job ended";
}
#endif

}  // namespace
