// Atlas rows made by the row worker, as a host's frames see them: the same bytes as rows drawn at
// once, only later; at most the upload budget a frame; a row's previous line until its new one is
// uploaded; nothing drawn, uploaded or allocated for unchanged rows; the
// worker stopped within its bound while it draws.
#include "brand/BrandAtlas.h"
#include "brand/BrandText.h"
#include "brand/FileJobs.h"
#include "brand/FontCatalogue.h"
#include "brand/RowWorker.h"
#include "effects/trevane/Trevane.h"
#include "tests/support/EffectRig.h"
#include "tests/support/GLTestContext.h"
#include "tools/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using qvxtest::EffectRig;

namespace {

// The other product tests draw rows at once; these run the worker's frames.
class RowFrames : public qvxtest::GLFixture {
protected:
    void SetUp() override {
        qvxtest::GLFixture::SetUp();
        brand::setRowWaitForTests(false);
    }
    void TearDown() override { brand::setRowWaitForTests(true); }

    static const brand::FontEntry& font(const char* name) {
        for (const auto& e : brand::fontCatalogue())
            if (e.name == name) return e;
        return brand::fontCatalogue().front();
    }
    // Rows of 2048 x 64 texels, every level, that one frame uploads at most.
    static int budgetRows() {
        size_t row = 0;
        for (int l = 0; l < 7; ++l) row += 4 * size_t(brand::kAtlasWidth >> l) * size_t(brand::kRowHeight >> l);
        return int(std::max<size_t>(1, brand::kAtlasUploadBytes / row));
    }
    // Every level of every row of an atlas's texture, RGBA.
    static std::vector<uint8_t> readAll(const brand::BrandAtlas& a) {
        std::vector<uint8_t> all;
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        for (int l = 0; l < a.levels(); ++l) {
            const int w = a.width() >> l, h = (a.rowHeight() >> l) * a.rows();
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, a.texture(), l);
            std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
            glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
            all.insert(all.end(), px.begin(), px.end());
        }
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        return all;
    }
    // Frames of the worker's path (ask every row, post, upload) until every row shows its line;
    // the most rows one frame uploaded. -1 frames: not settled within 10 s.
    static int settle(brand::BrandAtlas& a, const brand::FontEntry& f, const std::vector<std::string>& lines, int& most) {
        most = 0;
        for (int frame = 1; frame <= 10000; ++frame) {
            for (size_t i = 0; i < lines.size(); ++i) a.ask(int(i), f, lines[i]);
            a.post();
            most = std::max(most, a.uploadFinished());
            if (a.settled()) return frame;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }
};

TEST_F(RowFrames, TheWorkersRowsAreTheRowsDrawnAtOnceWithinTheBudget) {
    for (const char* name : {brand::kPixelFontName, "Anton (Qorvix)"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> lines;
        for (int i = 0; i < 16; ++i) lines.push_back(std::string("LINE ") + std::to_string(i) + (i % 3 ? " {}" : " W.i"));
        const brand::FontEntry& f = font(name);
        brand::BrandAtlas now, later;
        now.ensure(brand::kAtlasWidth, brand::kRowHeight, 16);
        later.ensure(brand::kAtlasWidth, brand::kRowHeight, 16);
        for (size_t i = 0; i < lines.size(); ++i) now.renderRow(int(i), f, lines[i]);
        int most = 0;
        ASSERT_GT(settle(later, f, lines, most), 1) << "no row is drawn on the frame that asks";
        EXPECT_LE(most, budgetRows()) << "the upload budget";
        EXPECT_GE(most, 1);
        EXPECT_EQ(readAll(later), readAll(now));
        for (int i = 0; i < 16; ++i) EXPECT_EQ(later.rowWidth(i), now.rowWidth(i)) << i;

        // A changed row shows its previous line until its new one is uploaded, then the new one's bytes.
        const std::vector<uint8_t> before = readAll(later);
        const float oldWidth = later.rowWidth(5);
        const std::string five = "NEW LINE FIVE";  // asked for by reference: alive until post()
        later.ask(5, f, five);
        later.post();
        EXPECT_EQ(later.rowWidth(5), oldWidth);
        EXPECT_EQ(readAll(later), before);
        lines[5] = "NEW LINE FIVE";
        const int uploads = later.uploads();
        ASSERT_GT(settle(later, f, lines, most), 0);
        EXPECT_EQ(later.uploads(), uploads + 1) << "only the changed row";
        now.renderRow(5, f, lines[5]);
        EXPECT_EQ(readAll(later), readAll(now));
        // Unchanged rows: nothing asked, nothing uploaded, nothing allocated.
        qvxalloc::allocations = 0;
        qvxalloc::counting = true;
        const int steady = settle(later, f, lines, most);
        qvxalloc::counting = false;
        ASSERT_EQ(steady, 1);
        EXPECT_EQ(later.uploads(), uploads + 1);
        if (kAllocationsCounted) {
            EXPECT_EQ(qvxalloc::allocations.load(), 0);
        }
        now.release();
        later.release();
    }
}

// Trevane, 80 lines "Row by Row": the frames until the list shows fully, then the picture of the
// same frame drawn at once (byte for byte), then steady frames with no upload.
TEST_F(RowFrames, AnEightyLineListShowsFullyAsTheWaitingPathDrawsIt) {
    constexpr int W = 256, H = 144;
    std::string list;
    for (int i = 0; i < 80; ++i) list += (i ? "|" : "") + std::string("ROW ") + std::to_string(i) + " OF THE LIST";
    auto setUp = [&](Trevane& e, EffectRig& rig) {
        if (!rig.init()) return false;
        rig.setInputColour(W, H, 0, 0, 0, 0);
        e.SetHostTime(1.0);
        e.GetParamText("Text")->text = list;
        rig.setParam("Lines", 1.0f);
        rig.setParam("Size", 0.2f);
        rig.setParam("Scroll", 0.0f);
        return true;
    };
    Trevane waited;
    EffectRig waitedRig(waited, W, H);
    brand::setRowWaitForTests(true);
    ASSERT_TRUE(setUp(waited, waitedRig));
    for (int i = 0; i < 5; ++i) ASSERT_EQ(waitedRig.frame(), FF_SUCCESS);  // 16 rows a frame
    brand::setRowWaitForTests(false);
    const std::vector<uint8_t> want = waitedRig.output();

    Trevane e;
    EffectRig rig(e, W, H);
    ASSERT_TRUE(setUp(e, rig));
    int frames = 0;
    int most = 0;
    for (; frames < 5000; ++frames) {
        const int before = e.atlas().uploads();
        ASSERT_EQ(rig.frame(), FF_SUCCESS);
        most = std::max(most, e.atlas().uploads() - before);
        if (e.atlas().uploads() >= 80) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(e.atlas().uploads(), 80);
    EXPECT_LE(most, budgetRows());
    EXPECT_GE(frames, 80 / budgetRows() - 1);
    ASSERT_EQ(rig.frame(), FF_SUCCESS);
    EXPECT_EQ(rig.output(), want) << "the rows drawn are the same bytes";
    const int uploads = e.atlas().uploads();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(rig.frame(), FF_SUCCESS);
    EXPECT_EQ(e.atlas().uploads(), uploads) << "steady frames upload nothing";
}

// "Scramble" with "Cycle": the frame that uploads the next line (its main variant first chosen before the
// row arrived) already draws it with the scramble compiled in, and the settled line without it.
TEST_F(RowFrames, TheFrameThatUploadsANewLineDrawsItWithTheScramble) {
    constexpr int W = 128, H = 72;
    Trevane e;
    EffectRig rig(e, W, H);
    ASSERT_TRUE(rig.init());
    rig.setInputColour(W, H, 0, 0, 0, 0);
    e.GetParamText("Text")->text = "ZUNO PELK|LORU VESH";
    rig.setParam("Lines", 2.0f);  // "Cycle": the next line at beat 4 (host time 2, 120 BPM)
    rig.setParam("Line_Hold", 4.0f);
    rig.setParam("Scroll", 0.0f);
    rig.setParam("Scramble", 1.0f);
    const auto age = [&] { return e.brandLetterRows()[0]; };
    e.SetHostTime(1.0);
    for (int i = 0; i < 5000 && !(e.atlas().uploads() > 0 && age() < 0.5f); ++i) {
        ASSERT_EQ(rig.frame(), FF_SUCCESS);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    e.SetHostTime(1.9);  // the first line 1.8 beats old: settled
    for (int i = 0; i < 3; ++i) ASSERT_EQ(rig.frame(), FF_SUCCESS);
    ASSERT_FALSE(e.scrambling());
    const int settled = e.GetMainVariant();
    int frames = 0;
    for (; frames < 5000; ++frames) {
        e.SetHostTime(2.01 + 1e-6 * frames);
        ASSERT_EQ(rig.frame(), FF_SUCCESS);
        if (age() < 0.5f) break;  // the next line uploaded on this frame
        EXPECT_FALSE(e.scrambling()) << "the old line still shows, settled";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_LT(frames, 5000);
    EXPECT_TRUE(e.scrambling());
    EXPECT_NE(e.GetMainVariant(), settled) << "the first frame of the new line draws with the scramble";
}

// The worker stopped while it has many rows to draw returns within its bound and leaves no worker;
// rows asked for later start another, and an atlas released under the worker frees nothing it uses.
TEST_F(RowFrames, StoppingTheWorkerWhileItDrawsIsBounded) {
    const brand::FontEntry& f = font("Anton (Qorvix)");
    std::vector<std::string> lines;
    for (int i = 0; i < 80; ++i) lines.push_back(std::string(400, char('A' + i % 26)));  // shrunk: slow rows
    brand::BrandAtlas a;
    a.ensure(brand::kAtlasWidth, brand::kRowHeight, 80);
    for (size_t i = 0; i < lines.size(); ++i) a.ask(int(i), f, lines[i]);
    a.post();
    EXPECT_TRUE(brand::rowWorkerRunning());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(brand::stopRowWorker());
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 0.5);
    EXPECT_FALSE(brand::rowWorkerRunning());
    EXPECT_FALSE(a.settled());
    // Asked again: a new worker finishes them; released meanwhile: the worker drops them.
    lines[0] = "AGAIN";
    a.ask(0, f, lines[0]);
    a.post();
    EXPECT_TRUE(brand::rowWorkerRunning());
    a.release();
    EXPECT_TRUE(brand::stopRowWorker());
    // Its thread is a file job: stopping the file jobs (DEINITIALISE) ends a worker that is drawing.
    a.ensure(brand::kAtlasWidth, brand::kRowHeight, 80);
    for (size_t i = 0; i < lines.size(); ++i) a.ask(int(i), f, lines[i]);
    a.post();
    EXPECT_GE(brand::fileJobsRunning(), 1);
    EXPECT_TRUE(brand::stopFileJobs(brand::kFileJobsStopBoundMs));
    EXPECT_FALSE(brand::rowWorkerRunning());
    EXPECT_EQ(brand::fileJobsRunning(), 0);
    a.release();
}

}  // namespace
