// The next input frame made on a thread of its own while the current one renders: the demo clip's
// figure and the next PNG of a folder are work the render loop would otherwise wait for every frame.
#pragma once

#include "tools/ImageIO.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace fxhost {

class FrameAhead {
public:
    // Makes frame `index` at `width` x `height` into `out`; false with the reason. Called on the
    // worker thread, one frame at a time.
    using Make = std::function<bool(int index, int width, int height, Image& out, std::string& error)>;

    FrameAhead() = default;
    ~FrameAhead() { stop(); }
    FrameAhead(const FrameAhead&) = delete;
    FrameAhead& operator=(const FrameAhead&) = delete;

    void start(Make make);
    // Frame `index` at that size: made ahead when it follows the frame asked for before, else made
    // now; then the one after it is begun. The image stays as it is until the next call. False with
    // the reason when it could not be made.
    bool get(int index, int width, int height, const Image*& out, std::string& error);
    // Waits for the frame being made and ends the thread.
    void stop();
    bool running() const { return thread_.joinable(); }

private:
    struct Request {
        int index = -1, width = 0, height = 0;
        bool operator==(const Request& o) const { return index == o.index && width == o.width && height == o.height; }
    };
    void loop();
    void ask(const Request& r);

    Make make_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Image slots_[2];
    int held_ = 0;           // the slot the caller has; the worker writes the other one
    Request asked_, done_;   // what the worker is to make (index -1: nothing), what it made last
    bool busy_ = false, doneOk_ = false, stopping_ = false;
    std::string doneError_;
};

}  // namespace fxhost
