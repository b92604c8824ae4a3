// Rendered frames written beside the rendering: PNG files on worker threads and a video encoder fed
// in frame order on its own thread, through a fixed set of frame buffers. The render loop waits for a
// free buffer only when writing falls behind, so memory stays flat however long the run.
#pragma once

#include "tools/ImageIO.h"
#include "tools/VideoIO.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fxhost {

// The PNG frames of a run (frame_NNNNN.png in a folder), removed again when the run does not
// complete. `write` may be called from several threads at once.
class PngFrames {
public:
    // Makes the folder (when missing) and proves a file can be written in it.
    bool prepare(const std::string& folder, std::string& error);
    std::string path(int frame) const;
    // Writes frame `frame`; false with the reason when it cannot.
    bool write(int frame, const Image& image, std::string& error);
    // Removes the frames written and the folder when this run made it. Only when no write is running.
    void discard();
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::mutex mutex_;
    std::vector<std::string> written_;
    bool made_ = false;
};

// The processors this process may run on (its affinity mask, as `taskset` sets it; the machine's
// count where that cannot be read), at least 1.
int usableProcessors();
// PNG writers for that many processors: half of them (the renderer's own threads take the others
// while a frame renders), at least 2 and at most 8. The scheduler shares a busy machine out by
// threads, so writers too few for the machine fall behind a renderer with a thread per processor.
int pngWritersFor(int processors);

class FrameOutput {
public:
    FrameOutput() = default;
    ~FrameOutput() { cancel(); }
    FrameOutput(const FrameOutput&) = delete;
    FrameOutput& operator=(const FrameOutput&) = delete;

    // Starts the writers. `pngs` and `video` may be null. When `videoRequired` is false, a failing
    // video is dropped (its reason in `droppedVideo`) and the PNG frames go on; otherwise a failure
    // of either stops the run. `pngThreads` PNG writers share `buffers` frame buffers.
    void start(PngFrames* pngs, VideoWriter* video, bool videoRequired, int pngThreads, int buffers);
    // A free buffer for the next frame (waits while every buffer is queued). Fill it, then `submit`.
    Image& next();
    // Queues the buffer `next` returned as frame `index`.
    void submit(int index);
    // Whether a required write failed (the run should stop); the reason in `error`.
    bool failed(std::string& error);
    // Writes what is queued and stops the writers. False with the reason when a required write failed.
    bool finish(std::string& error);
    // Stops the writers without writing what is queued.
    void cancel();
    // Why the optional video was dropped; empty when it was not.
    std::string droppedVideo();

private:
    struct Slot {
        Image image;
        int index = 0;
        int pending = 0;  // writers still to take it
    };
    void pngLoop();
    void videoLoop();
    // Takes the next slot of `queue`; false when the writers are to stop.
    bool take(std::deque<size_t>& queue, size_t& slot);
    void release(size_t slot);
    void fail(const std::string& error, bool fatal);

    PngFrames* pngs_ = nullptr;
    VideoWriter* video_ = nullptr;
    bool videoRequired_ = true;
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<size_t> free_, pngQueue_, videoQueue_;
    size_t current_ = 0;
    bool draining_ = false;  // finish: stop once the queues are empty
    bool cancelled_ = false;
    bool videoOn_ = false;
    std::string error_, dropped_;
    std::atomic<bool> broken_{false};  // a required write failed: the rest is only let go
};

}  // namespace fxhost
