// Text atlas rows are made off the render thread: one worker thread of the library draws the rows
// the atlases ask for (glyph raster, the outline's distance, the levels: makeAtlasRow), and the
// render thread only uploads finished rows (BrandAtlas). The worker starts with the first request,
// ends after a second with nothing to do, and is stopped within a bound when the host
// deinitialises the library (stopRowWorker, host/Registration.cpp); its thread is a file job
// (brand/FileJobs.h): nobody joins it and it keeps the library's code loaded until it ends. The render thread
// never waits on it: it only try-locks the worker's lock, which the worker holds to take a request
// or hand in a row, never while it draws.
#pragma once

#include "brand/AtlasRows.h"
#include "brand/FileJobs.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace brand {

// A finished row: the row, the request it answers, the width of its line in texels and its texels
// for the upload, every level one after another (RGBA8: coverage, distance, widest outline, the
// letters' places), its letter count and its letters' extents (AtlasRows::rowExtents).
struct RowTexels {
    int row = 0;
    uint64_t serial = 0;
    float width = 0.0f;
    int letters = 0;
    std::vector<uint8_t> texels;
    std::vector<float> extents;
};

// Makes one atlas row, the whole of a row's work: `scratch` is a one-row AtlasRows of the atlas's
// width and row height. The one entry point for a row (the worker and the waiting path call it).
// An alphabet row draws the characters of `text` the font has itself (fontAlphabet) in place of
// `text`.
void makeAtlasRow(AtlasRows& scratch, const FontEntry& font, const std::string& text, RowTexels& out,
                  bool alphabet = false);

// What one atlas asks the worker for and what the worker gives back; shared by the atlas and the
// worker (held by the worker while it draws one of its rows, so nothing is freed under it).
class AtlasRowJobs : public std::enable_shared_from_this<AtlasRowJobs> {
public:
    AtlasRowJobs(int width, int rowHeight, int rows);

    struct Request {
        int row;
        const FontEntry* font;
        const std::string* text;
        uint64_t serial;
        bool alphabet;
    };
    // Render thread. Queues the rows (a row already queued takes the newer request in its place)
    // and wakes the worker (started with the atlas owner's `pin` held, see FileJobsPin); false when
    // the worker's lock was busy: nothing queued, ask again.
    bool post(const Request* requests, size_t count, FileJobsPin& pin);
    // Render thread. Moves up to `most` finished rows, in the order they were finished, to the end
    // of `into` and takes back the buffers in `spent` (emptied); false when the lock was busy.
    bool take(std::vector<std::unique_ptr<RowTexels>>& into, size_t most, std::vector<std::unique_ptr<RowTexels>>& spent);
    // Finished rows not taken yet (one atomic load).
    int finished() const { return finished_.load(std::memory_order_acquire); }
    // The atlas is gone or remade: queued rows are dropped, a row being drawn is discarded.
    void cancel();

private:
    friend class RowWorker;
    struct Slot {
        FontEntry font;
        std::string text;
        uint64_t serial = 0;
        bool queued = false, alphabet = false;
    };
    const int width_, rowHeight_;
    // Guarded by the worker's lock.
    std::vector<Slot> slots_;
    std::deque<int> queue_;
    std::vector<std::unique_ptr<RowTexels>> done_, spare_;
    bool cancelled_ = false, listed_ = false;
    std::atomic<int> finished_{0};
};

// Rows are drawn on the calling thread at once, at most kRowsDrawnPerFrame a frame, when this is
// on: tests that need the text on the frame that asks for it, and offline renders (fxhost sets
// FX_WAIT_FOR_TEXT before it loads the library: its frames are the same whatever the machine's
// speed). Off by default: a real host never waits.
void setRowWaitForTests(bool wait);
bool rowWaitForTests();

// Ends the worker: queued rows are dropped, and the worker, told to end after the row it draws,
// is waited for at most `boundMs` (nothing is ever joined). A worker still drawing after the bound
// ends by itself a row later, the library kept loaded until then. True when no worker runs.
bool stopRowWorker(int boundMs = 200);
// Whether the worker thread is running (for tests).
bool rowWorkerRunning();

}  // namespace brand
