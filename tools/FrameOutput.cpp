/*
 * Passes rendered frames to writer threads through a fixed pool of buffers, named everywhere by
 * their index in slots_. The render thread alternates next and submit; submit puts the index on
 * the PNG and video queues, and each writer takes it, writes the image and releases it. The last
 * release puts the buffer back on the free list. One mutex and one condition variable serve all
 * these waits, so a change wakes everyone and each waiter checks its own condition.
 */
#include "tools/FrameOutput.h"

#include "tools/Files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace fs = std::filesystem;

namespace fxhost {

bool PngFrames::prepare(const std::string& folder, std::string& error) {
    folder_ = folder;
    std::error_code ec;
    if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) {
        error = "cannot write PNG frames into " + folder + ": it is a file";
        return false;
    }
    // True only when the folder was not there before, which is what lets discard remove it later
    // without touching a folder the user already had.
    made_ = fs::create_directories(folder, ec);
    if (ec) {
        error = "cannot make the folder " + folder + ": " + ec.message();
        return false;
    }
    // The probe uses a temporary name, so a frame_00000.png left from an earlier run is not
    // truncated by the test.
    const std::string probe = temporaryBeside((fs::path(folder) / "frame_00000.png").string());
    std::FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) {
        error = "cannot write in " + folder + ": " + systemError();
        discard();
        return false;
    }
    std::fclose(f);
    fs::remove(probe, ec);
    return true;
}

std::string PngFrames::path(int frame) const {
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%05d.png", frame);
    return (fs::path(folder_) / name).string();
}

bool PngFrames::write(int frame, const Image& image, std::string& error) {
    const std::string file = path(frame);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Noted before the write, so that discard also removes a file that was left half written.
        written_.push_back(file);
    }
    if (writePng(file, image)) return true;
    error = "cannot write " + file + ": " + systemError();
    return false;
}

void PngFrames::discard() {
    std::error_code ec;
    for (const auto& f : written_) fs::remove(f, ec);
    written_.clear();
    // This remove takes away a folder only when it is empty, so one that holds other files stays.
    if (made_) fs::remove(folder_, ec);
    made_ = false;
}

int usableProcessors() {
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process) {
        int n = 0;
        // Each step clears the lowest set bit: 1011 becomes 1010, 1000, then 0, which counts 3
        // processors.
        for (; process; process &= process - 1) ++n;
        return n;
    }
#elif defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int(n) : 1;
}

// 2 processors give 2 writers, 12 give 6, and 32 are held to 8.
int pngWritersFor(int processors) { return std::min(8, std::max(2, processors / 2)); }

void FrameOutput::start(PngFrames* pngs, VideoWriter* video, bool videoRequired, int pngThreads, int buffers) {
    // Joins the writers of an earlier run first; the fields below are then reset without the lock,
    // as no thread is left to read them.
    cancel();
    pngs_ = pngs;
    video_ = video;
    videoRequired_ = videoRequired;
    videoOn_ = video != nullptr;
    draining_ = cancelled_ = false;
    broken_ = false;
    error_.clear();
    dropped_.clear();
    slots_.assign(size_t(buffers > 1 ? buffers : 1), Slot());
    free_.clear();
    pngQueue_.clear();
    videoQueue_.clear();
    for (size_t i = 0; i < slots_.size(); ++i) free_.push_back(i);
    if (pngs_)
        for (int i = 0; i < (pngThreads > 1 ? pngThreads : 1); ++i) threads_.emplace_back(&FrameOutput::pngLoop, this);
    if (video_) threads_.emplace_back(&FrameOutput::videoLoop, this);
}

Image& FrameOutput::next() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A writer releases its buffers even after a failure, so this wait ends then too. Calling next
    // again without submit takes a further buffer and loses track of the first.
    changed_.wait(lock, [&] { return !free_.empty(); });
    current_ = free_.front();
    free_.pop_front();
    return slots_[current_].image;
}

void FrameOutput::submit(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& s = slots_[current_];
    s.index = index;
    // Counts the queues that hold the buffer: with PNG and video both on it is 2, and the buffer
    // is free after the second release. With no queue at all it goes straight back.
    s.pending = 0;
    if (pngs_) {
        pngQueue_.push_back(current_);
        ++s.pending;
    }
    if (videoOn_) {
        videoQueue_.push_back(current_);
        ++s.pending;
    }
    if (s.pending == 0) free_.push_back(current_);
    changed_.notify_all();
}

bool FrameOutput::failed(std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_.empty()) return false;
    error = error_;
    return true;
}

bool FrameOutput::finish(std::string& error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        draining_ = true;
        changed_.notify_all();
    }
    for (auto& t : threads_) t.join();
    threads_.clear();
    return !failed(error);
}

void FrameOutput::cancel() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }
    for (auto& t : threads_) t.join();
    threads_.clear();
}

std::string FrameOutput::droppedVideo() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

bool FrameOutput::take(std::deque<size_t>& queue, size_t& slot) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return cancelled_ || draining_ || !queue.empty(); });
    // Draining ends a writer only once its queue is empty, while cancelling ends it with frames
    // still queued.
    if (cancelled_ || queue.empty()) return false;
    slot = queue.front();
    queue.pop_front();
    return true;
}

void FrameOutput::release(size_t slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--slots_[slot].pending == 0) free_.push_back(slot);
    changed_.notify_all();
}

void FrameOutput::fail(const std::string& error, bool fatal) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An optional video only stops being queued by submit. For required writes the first error is
    // kept and later ones are ignored.
    if (!fatal) {
        videoOn_ = false;
        dropped_ = error;
    } else if (error_.empty()) {
        error_ = error;
        broken_ = true;
    }
}

void FrameOutput::pngLoop() {
    size_t slot = 0;
    std::string error;
    while (take(pngQueue_, slot)) {
        // After a failure the frames are only let go: the run is being stopped.
        if (!broken_ && !pngs_->write(slots_[slot].index, slots_[slot].image, error)) fail(error, true);
        release(slot);
    }
}

void FrameOutput::videoLoop() {
    size_t slot = 0;
    std::string error;
    bool on = true;
    // A single thread takes this queue from the front, so the encoder gets frames in submit order.
    // After a failed write the loop goes on releasing, since a buffer still pending here would
    // never become free.
    while (take(videoQueue_, slot)) {
        if (on && !broken_ && !video_->write(slots_[slot].image.rgba, error)) {
            fail(error, videoRequired_);
            on = false;
        }
        release(slot);
    }
}

}  // namespace fxhost
