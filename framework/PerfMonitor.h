// The performance log: while switched on (FX_PERF, or a "perf_on" file or folder in a user data
// folder), every instance appends one line every 5 seconds to perf.log in the user data folder,
// with the frame rate and the GPU and CPU time per frame. Off, a frame costs one clock read.
#pragma once

#include "host/GL.h"

#include <cstddef>
#include <string>

struct PluginInfoStruct;

namespace fx {

// The 16-character plug-in name of a registration record, NUL-terminated (empty without one).
void pluginNameField(const PluginInfoStruct* info, char (&out)[17]);

// The figures of one log line.
struct PerfLine {
    const char* stamp;
    const char* name;
    int width, height;
    float scale;
    double fps;
    double gpuAvg, gpuMax;  // gpuAvg -1 when no GPU time came back in the window
    double cpuAvg, cpuMax;
};
// Writes the line (ending in one line feed) into out; returns its length.
size_t formatPerfLine(const PerfLine& line, char* out, size_t size);

class PerfMonitor {
public:
    static constexpr double kWindowSeconds = 5.0;
    static constexpr double kCheckSeconds = 3.0;
    static constexpr int kSlots = 4;

    // At the start of a frame, right after the host viewport is read.
    void frameStart();
    // Last in a frame: the host viewport size and the render scale.
    void frameEnd(int width, int height, float scale);
    // Deletes the GL queries (GL context current); the window and the switch stay.
    void clean();

    bool active() const { return active_; }
    bool queriesCreated() const { return queriesCreated_; }
    const std::string& folder() const { return folder_; }

private:
    void startWindow(double now);
    void collectGpuTimes();
    void writeLine(double now, int width, int height, float scale);

    bool active_ = false;
    bool queriesCreated_ = false;
    GLuint queries_[2 * kSlots] = {};
    bool pending_[kSlots] = {};
    int slot_ = 0;
    double nextCheck_ = 0.0;
    double windowEnd_ = 0.0, windowStart_ = 0.0;
    double frameStart_ = 0.0;
    double cpuTotal_ = 0.0, cpuMax_ = 0.0;
    double gpuTotal_ = 0.0, gpuMax_ = 0.0;
    int frames_ = 0, gpuFrames_ = 0;
    std::string folder_;
    std::string path_;  // folder_ + "perf.log", kept to reuse its storage
};

}  // namespace fx
