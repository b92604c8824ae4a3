// The section timing report: with FX_PASS_TIMES set when the library is loaded (any value, even
// empty), the GPU time of each of the five sections of a frame is measured with time-elapsed
// queries and, every 30 frames of all instances together, the average per frame is printed to
// the standard error stream, in a line of eight fields (the three without work, "hist", "pre" and
// "state", at 0.000). One timer for the whole process; its queries, and the state of the
// frame that runs them, are kept per GL context, so instances may render on several threads, each
// with its own context.
#pragma once

#include "framework/ContextRegistry.h"
#include "framework/Sections.h"
#include "host/GL.h"

#include <cstdio>
#include <mutex>

namespace fx {

class SectionTimer {
public:
    static constexpr int kReportFrames = 30;

    // The eight queries of one GL context, held by the instances that render in it: from an
    // instance's first timed frame until its Clean. A frame runs them from its first section to
    // its report.
    struct Queries {
        void* context = nullptr;
        GLuint names[kSectionCount] = {};
        bool pending[kSectionCount] = {};  // run this frame and not read yet
        int open = -1;                     // the section whose query is running, -1 for none
        int refCount = 1;
    };

    // The process's timer, switched on or off by FX_PASS_TIMES as it was at load.
    static SectionTimer& process();

    explicit SectionTimer(bool enabled) : enabled_(enabled) {}

    bool enabled() const { return enabled_; }
    // For measuring tools and tests that run without the variable; switch between frames only.
    void setEnabled(bool on) { enabled_ = on; }
    // Where the report goes (standard error unless a test says otherwise).
    void setReportStream(std::FILE* stream) { report_ = stream; }

    // At the start of each section; ends the section before it. `held` is the calling instance's
    // hold on the queries of the current GL context, taken here when it has none for that context.
    void begin(Section section, Queries*& held);
    // After the frame's last section, with the instance's hold: waits for this frame's results,
    // adds them up and prints the report every 30 frames.
    void report(Queries* held);
    // In the instance's Clean, its GL context current: gives up its hold. The last holder deletes
    // the queries; a hold on another context's queries is dropped without a GL call, as that
    // context may be gone.
    void release(Queries*& held);

    // The GPU milliseconds of each section in the last frame reported (0 for sections that did
    // not run), and the number of frames collected since load.
    double lastFrameMs(Section section) const { return lastMs_[int(section)]; }
    int frames() const { return frames_; }
    // The GL contexts that have queries now.
    int queryContexts() const { return contexts_.size(); }

private:
    Queries* acquire(void* context);

    bool enabled_;
    ContextRegistry<Queries, std::mutex> contexts_;
    std::mutex totalsLock_;  // the figures below, added to by every context's frames
    double totalsMs_[kSectionCount] = {};
    double lastMs_[kSectionCount] = {};
    int frames_ = 0;
    std::FILE* report_ = nullptr;
};

}  // namespace fx
