// The section timing report: with FX_PASS_TIMES set when the library is loaded (any value, even
// empty), the GPU time of each of the eight sections of a frame is measured with time-elapsed
// queries and, every 30 frames of all instances together, the average per frame is printed to
// the standard error stream. One timer for the whole process.
#pragma once

#include "framework/Sections.h"
#include "host/GL.h"

#include <cstdio>

namespace fx {

class SectionTimer {
public:
    static constexpr int kReportFrames = 30;

    // The process's timer, switched on or off by FX_PASS_TIMES as it was at load.
    static SectionTimer& process();

    explicit SectionTimer(bool enabled) : enabled_(enabled) {}

    bool enabled() const { return enabled_; }
    // For measuring tools and tests that run without the variable; switch between frames only.
    void setEnabled(bool on) { enabled_ = on; }
    // Where the report goes (standard error unless a test says otherwise).
    void setReportStream(std::FILE* stream) { report_ = stream; }

    // At the start of each section; ends the section before it.
    void begin(Section section);
    // After the frame's last section: waits for this frame's results, adds them up and prints
    // the report every 30 frames.
    void report();

    // The GPU milliseconds of each section in the last frame reported (0 for sections that did
    // not run), and the number of frames collected since load.
    double lastFrameMs(Section section) const { return lastMs_[int(section)]; }
    int frames() const { return frames_; }
    bool queriesCreated() const { return queriesCreated_; }

private:
    bool enabled_;
    bool queriesCreated_ = false;
    void* context_ = nullptr;  // the GL context the queries belong to
    GLuint queries_[kSectionCount] = {};
    bool pending_[kSectionCount] = {};
    double totalsMs_[kSectionCount] = {};
    double lastMs_[kSectionCount] = {};
    int open_ = -1;
    int frames_ = 0;
    std::FILE* report_ = nullptr;
};

}  // namespace fx
