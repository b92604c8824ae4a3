/*
 * Keeps one worker thread a frame ahead of the caller by means of two image slots. A call to get
 * hands out the slot just filled and at once asks for the following index, which the worker makes
 * in the other slot. The mutex guards the requests and the slot choice, but is let go while a
 * frame is made.
 */
#include "tools/FrameAhead.h"

#include <utility>

namespace fxhost {

void FrameAhead::start(Make make) {
    stop();
    make_ = std::move(make);
    stopping_ = false;
    asked_ = done_ = Request();
    thread_ = std::thread(&FrameAhead::loop, this);
}

void FrameAhead::ask(const Request& r) {
    asked_ = r;
    done_ = Request();
    busy_ = true;
    changed_.notify_all();
}

bool FrameAhead::get(int index, int width, int height, const Image*& out, std::string& error) {
    const Request want{index, width, height};
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return false;
    // After frame 3 the worker makes 4; asking for 5 instead waits for 4, then overwrites it in
    // the same slot, so the caller's image is untouched.
    if (!(busy_ && asked_ == want) && !(!busy_ && done_ == want)) {
        changed_.wait(lock, [this] { return !busy_; });  // a frame nobody asked for: made next
        ask(want);
    }
    changed_.wait(lock, [this] { return !busy_; });
    held_ = 1 - held_;  // the frame just made; the worker goes on in the other slot
    out = &slots_[held_];
    const bool ok = doneOk_;
    if (!ok) error = doneError_;
    ask({index + 1, width, height});
    return ok;
}

void FrameAhead::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || busy_; });
        if (stopping_) return;
        const Request r = asked_;
        // held_ moves only while busy_ is false, so this choice holds after the unlock.
        Image& into = slots_[1 - held_];
        lock.unlock();
        std::string error;
        const bool ok = make_(r.index, r.width, r.height, into, error);
        lock.lock();
        done_ = r;
        doneOk_ = ok;
        doneError_ = std::move(error);
        busy_ = false;
        changed_.notify_all();
    }
}

void FrameAhead::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    busy_ = false;
}

}  // namespace fxhost
