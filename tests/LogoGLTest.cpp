// The logo as a host sees it while the file decodes on the worker: the frames until it shows, its
// texture once in, a second file chosen meanwhile, a broken file, and the worker stopped mid-decode.
#include "brand/Logo.h"
#include "brand/LogoDecoder.h"
#include "brand/RowWorker.h"
#include "host/Log.h"
#include "tests/support/FontFixtures.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/Images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#if defined(__linux__)
#include <dirent.h>
#endif

namespace {

// A picture whose every row differs, with alpha that varies, so a misplaced slice shows.
std::vector<uint8_t> pattern(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(x * 7 + y);
            p[1] = uint8_t(y * 3);
            p[2] = uint8_t(x ^ y);
            p[3] = uint8_t(128 + (x + y) % 128);
        }
    return px;
}

std::string writePattern(const qvxtest::TempFolder& dir, const std::string& name, int w, int h) {
    return dir.write(name, qvxtest::pngBytes(w, h, pattern(w, h)));
}

// Every mip level of a logo texture, read back.
std::vector<std::vector<uint8_t>> levels(GLuint texture) {
    std::vector<std::vector<uint8_t>> out;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int level = 0;; ++level) {
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        if (w == 0 || h == 0) break;
        out.emplace_back(size_t(w) * size_t(h) * 4);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.back().data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return out;
}

std::vector<std::string> gMessages;
void FF_CALL collect(char* m) { gMessages.emplace_back(m); }

#if defined(__linux__)
int threadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}
#endif

class LogoFrames : public qvxtest::GLFixture {
protected:
    void SetUp() override {
        qvxtest::GLFixture::SetUp();
        brand::setLogoWaitForTests(false);
        before = brand::logoRegistrySize();
    }
    void TearDown() override { glActiveTexture(GL_TEXTURE0); }
    // Frames with an unchanged value, until the logo shown is `path`'s (at most `limit`); the frame
    // count, or limit + 1 when it never showed. `shown` sees the logo shown after each frame.
    template <class Check>
    int framesUntilShown(brand::LogoState& s, const std::string& path, int limit, Check&& shown) {
        for (int k = 1; k <= limit; ++k) {
            brand::updateLogo(s, path, 100.0);
            shown(s.logo);
            if (s.logo && s.logo->path == path) return k;
        }
        return limit + 1;
    }
    int framesUntilShown(brand::LogoState& s, const std::string& path, int limit) {
        return framesUntilShown(s, path, limit, [](const brand::LogoImage*) {});
    }
    // The file jobs' threads all ended (a generous watchdog; they end within milliseconds).
    static bool waitUntilNoJobs() {
        for (int k = 0; k < 30000 && brand::fileJobsRunning() > 0; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
#if defined(__linux__)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the count, a thread still returns
#endif
        return brand::fileJobsRunning() == 0;
    }
    int before = 0;
    qvxtest::TempFolder dir;
};

TEST_F(LogoFrames, ArrivesWithinBoundedFramesAsTheTextureOfOneUpload) {
    struct Case {
        int w, h;
        int expectW, expectH;  // after shrinking
    } cases[] = {{20, 10, 20, 10}, {1200, 1000, 1200, 1000}, {3000, 700, 1500, 350}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const std::string path = writePattern(dir, "p" + std::to_string(c.w) + ".png", c.w, c.h);
        brand::LogoState s;
        brand::updateLogo(s, path, 100.0);
        EXPECT_EQ(s.pending, nullptr) << "the file is looked at on a thread";
        brand::waitForLogoCheck(s);
        brand::updateLogo(s, path, 100.0);  // the look taken: the decode starts
        EXPECT_EQ(s.logo, nullptr) << "nothing shown before the decode ends";
        EXPECT_FALSE(s.hasLogo);
        ASSERT_NE(s.pending, nullptr);
        ASSERT_TRUE(s.pending->job);
        brand::waitForLogoJob(*s.pending->job);
        // Decoded: one frame per slice of rows, one for the mipmaps, and the logo shows on the next
        // (the frame that asked may have uploaded the first slice already, when the decode was that quick).
        const size_t rowsPerSlice = std::max<size_t>(1, brand::kLogoSliceBytes / (size_t(c.expectW) * 4));
        const int slices = int((size_t(c.expectH) + rowsPerSlice - 1) / rowsPerSlice);
        const int frames = framesUntilShown(s, path, 100);
        EXPECT_GE(frames, slices + 1);
        EXPECT_LE(frames, slices + 2);
        ASSERT_NE(s.logo, nullptr);
        EXPECT_EQ(s.pending, nullptr);
        EXPECT_TRUE(s.hasLogo);
        EXPECT_EQ(s.logoHeight, c.expectH);
        EXPECT_FLOAT_EQ(s.logoAspect, float(c.w) / float(c.h));

        brand::LogoPixels px;
        ASSERT_TRUE(brand::loadLogoFile(path, px));
        const GLuint reference = brand::uploadLogoTexture(px.rgba.data(), px.width, px.height);
        const auto got = levels(s.logo->texture), want = levels(reference);
        glDeleteTextures(1, &reference);
        ASSERT_EQ(got.size(), want.size());
        for (size_t l = 0; l < got.size(); ++l) EXPECT_TRUE(got[l] == want[l]) << "mip level " << l;
        brand::releaseLogo(s);
        EXPECT_EQ(brand::logoRegistrySize(), before);
    }
}

TEST_F(LogoFrames, TheShownLogoStaysAndASecondFileChosenDuringADecodeWins) {
    const std::string first = writePattern(dir, "first.png", 30, 10);
    const std::string slow = writePattern(dir, "slow.png", 3000, 2000);
    const std::string second = writePattern(dir, "second.png", 40, 10);
    brand::LogoState s;
    brand::setLogoWaitForTests(true);
    brand::updateLogo(s, first, 100.0);
    brand::setLogoWaitForTests(false);
    ASSERT_NE(s.logo, nullptr);
    const brand::LogoImage* shownFirst = s.logo;

    brand::updateLogo(s, slow, 100.0);
    brand::waitForLogoCheck(s);
    brand::updateLogo(s, slow, 100.0);
    ASSERT_NE(s.pending, nullptr);
    ASSERT_TRUE(s.pending->job) << "the slow file decodes";
    EXPECT_EQ(s.logo, shownFirst) << "the previous logo shows while the next decodes";
    EXPECT_TRUE(s.hasLogo);
    brand::updateLogo(s, second, 100.0);
    bool onlyFirstOrSecond = true;
    const int frames = framesUntilShown(s, second, 2000, [&](const brand::LogoImage* shown) {
        onlyFirstOrSecond = onlyFirstOrSecond && (shown == shownFirst || (shown && shown->path == second));
        brand::waitForLogoCheck(s);
        if (s.pending && s.pending->job) brand::waitForLogoJob(*s.pending->job);
    });
    EXPECT_LE(frames, 5) << "the look, a slice, the mipmaps, shown (and a frame for the look to end)";
    EXPECT_TRUE(onlyFirstOrSecond) << "the superseded file never shows";
    EXPECT_FLOAT_EQ(s.logoAspect, 4.0f);
    EXPECT_EQ(s.logoPath, second);
    EXPECT_EQ(brand::logoRegistrySize(), before + 1) << "the superseded record is gone";
    brand::releaseLogo(s);
    EXPECT_EQ(brand::logoRegistrySize(), before);
}

TEST_F(LogoFrames, ABrokenFileGivesThePlaceholderAndIsReportedOnce) {
    gMessages.clear();
    ffglex::SetLogCallback(collect);
    const std::string fake = dir.write("broken.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    brand::LogoState one, two;
    for (brand::LogoState* s : {&one, &two}) {
        brand::updateLogo(*s, fake, 100.0);
        brand::waitForLogoCheck(*s);
    }
    brand::updateLogo(one, fake, 100.0);
    brand::updateLogo(two, fake, 100.0);
    ASSERT_TRUE(one.pending || one.logo);
    // One record for both: still decoding, or (when the worker failed the file at once) already
    // complete, and then the second state shows it straight away.
    const auto record = [](const brand::LogoState& s) { return s.pending ? s.pending : s.logo; };
    EXPECT_EQ(record(one), record(two)) << "one decode for both";
    for (brand::LogoState* s : {&one, &two}) {
        const int frames = framesUntilShown(*s, fake, 1000, [&](const brand::LogoImage*) {
            brand::waitForLogoCheck(*s);
            if (s->pending && s->pending->job) brand::waitForLogoJob(*s->pending->job);
        });
        EXPECT_LE(frames, 3);
        EXPECT_FALSE(s->hasLogo);
        EXPECT_EQ(s->logoHeight, 1);
        EXPECT_FLOAT_EQ(s->logoAspect, 1.0f);
        ASSERT_NE(s->logo, nullptr);
        EXPECT_NE(s->logo->texture, 0u);
    }
    for (int k = 0; k < 3; ++k) brand::updateLogo(one, fake, 103.0 + k * 3);  // re-checks: unchanged file
    EXPECT_EQ(one.logo, two.logo);
    ASSERT_EQ(gMessages.size(), 1u);
    EXPECT_NE(gMessages[0].find(fake), std::string::npos) << gMessages[0];
    ffglex::SetLogCallback(nullptr);
    brand::releaseLogo(one);
    brand::releaseLogo(two);
    EXPECT_EQ(brand::logoRegistrySize(), before);
}

// Stopping waits for a decode only within a bound; the decode's thread ends on its own after it and
// leaves nothing behind.
TEST_F(LogoFrames, StoppingTheWorkersDuringADecodeLeavesNoThread) {
    ASSERT_TRUE(waitUntilNoJobs());  // the looks of earlier tests
    brand::stopRowWorker();           // and a row worker they left idle
#if defined(__linux__)
    const int threads = threadCount();
#endif
    const std::string slow = writePattern(dir, "slow.png", 3000, 2000);
    brand::LogoState s;
    brand::updateLogo(s, slow, 100.0);  // the look
    for (int k = 0; k < 1000 && !s.pending; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        brand::updateLogo(s, slow, 100.0);
    }
    ASSERT_NE(s.pending, nullptr);
    EXPECT_GE(brand::fileJobsRunning(), 1) << "the decode runs on a thread";
    brand::stopFileWorkers();
    ASSERT_TRUE(waitUntilNoJobs());
#if defined(__linux__)
    EXPECT_EQ(threadCount(), threads);
#endif
    // The frames go on: the stopped decode's record completes (its picture or the placeholder).
    EXPECT_LE(framesUntilShown(s, slow, 100), 100);
    brand::releaseLogo(s);
    EXPECT_EQ(brand::logoRegistrySize(), before);
}

// A logo whose read does not end (a share that does not answer) holds up neither the frames nor a
// later logo, which shows while it waits; its picture never shows.
TEST_F(LogoFrames, AStuckReadHoldsUpNothingAndALaterLogoShows) {
    qvxtest::setEnv("FX_TEST_STALL_READS", "1");
    const std::string stuck = writePattern(dir, "stuck.png", 20, 10), later = writePattern(dir, "later.png", 30, 10);
    const std::string marker = dir.write("stuck.png.stall", {});
    brand::LogoState s;
    for (int k = 0; k < 200; ++k) {  // 200 frames, 1 ms apart: nothing shows
        brand::updateLogo(s, stuck, 100.0 + k * 0.01);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(s.logo, nullptr);
    int frames = 0;
    for (; frames < 5000 && !(s.logo && s.logo->path == later); ++frames) {
        brand::updateLogo(s, later, 102.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(s.logo && s.logo->path == later) << "the later logo shows";
    EXPECT_TRUE(s.hasLogo);
    EXPECT_GE(brand::fileJobsRunning(), 1) << "while the stuck read still waits";
    ASSERT_EQ(std::remove(marker.c_str()), 0);
    ASSERT_TRUE(waitUntilNoJobs());
    for (int k = 0; k < 20; ++k) brand::updateLogo(s, later, 102.0 + k * 3);  // re-checks too
    EXPECT_EQ(s.logo->path, later) << "the stuck one never shows";
    brand::releaseLogo(s);
    EXPECT_EQ(brand::logoRegistrySize(), before);
    qvxtest::setEnv("FX_TEST_STALL_READS", nullptr);
}

}  // namespace
