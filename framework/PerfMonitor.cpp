/*
 * Times frames on the CPU clock and with pairs of GPU timestamp queries, and turns each window of
 * frames into one text line appended to a log. frameStart consults the switch and opens the
 * measurement; frameEnd closes it and, once the window has run out, writes the line and starts the
 * next window. GPU times are picked up in later frames from a small ring of query pairs, and only
 * when they are ready. The switch and its folder are shared by the process under a lock, while the
 * sums and queries belong to one instance.
 */
#include "framework/PerfMonitor.h"

#include "framework/DiagnosticsSystem.h"
#include "host/FFGLPluginInfo.h"
#include "host/ProcessWide.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace fx {

namespace {

// The on/off decision, shared by every instance of the process; instances may render on several
// threads, so it is read and renewed under its lock.
struct PerfDecision {
    std::mutex mutex;
    double scanNext = 0.0;
    bool enabled = false;
    std::string scanFolder;
    std::string probe;  // candidate + "perf_on", reused so a rescan allocates nothing
};

// Called with the lock held. The first folder that has the marker ends the search; without one the
// variable alone decides, and the line then goes to the first user folder.
void rescan(PerfDecision& d, double now) {
    DiagnosticsSystem& sys = diagnosticsSystem();
    d.scanNext = now + PerfMonitor::kCheckSeconds;
    d.enabled = sys.envIsSet("FX_PERF");
    d.scanFolder.clear();
    const std::vector<std::string>& folders = sys.userFolders();
    for (const std::string& candidate : folders) {
        // Joined without a separator, so each folder string has to end in one.
        d.probe.assign(candidate).append("perf_on");
        if (sys.stamp(d.probe) != -1) {
            d.enabled = true;
            d.scanFolder = candidate;
            return;
        }
    }
    if (d.enabled && !folders.empty()) d.scanFolder = folders.front();
}

// Looks for FX_PERF and the marker again, at most every 3 s for the whole process. Gives whether
// the log is on and copies its folder into `folder`.
bool consultDecision(double now, std::string& folder) {
    PerfDecision& d = processWide<PerfDecision>();
    std::lock_guard<std::mutex> lock(d.mutex);
    // A scan time far ahead means the clock went back: scan now.
    if (!(now < d.scanNext && d.scanNext <= now + 10.0)) rescan(d, now);
    // Copied while the lock is held, since a rescan on another thread may rewrite the string.
    folder = d.scanFolder;
    return d.enabled;
}

}  // namespace

void pluginNameField(const PluginInfoStruct* info, char (&out)[17]) {
    // Zeroing all 17 bytes first leaves a terminator even when the name fills its whole field.
    std::memset(out, 0, sizeof(out));
    if (info) std::memcpy(out, info->PluginName, sizeof(info->PluginName));
}

size_t formatPerfLine(const PerfLine& l, char* out, size_t size) {
    if (!out || size == 0) return 0;
    const int n = std::snprintf(out, size,
                                "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms "
                                "(max %5.2f)\n",
                                l.stamp ? l.stamp : "", l.name ? l.name : "", l.width, l.height,
                                double(l.scale) * 100.0, l.fps, l.gpuAvg, l.gpuMax, l.cpuAvg, l.cpuMax);
    if (n < 0) return 0;
    // snprintf returns the length the whole line needs, so a value below size means nothing was
    // cut.
    if (size_t(n) < size) return size_t(n);
    // Cut short: still one whole line.
    out[size - 2] = '\n';
    // The NUL is not counted: with size 100 the text fills bytes 0 to 98, the last being the line
    // feed, and 99 is returned.
    return size - 1;
}

// Queries still pending are left alone, so a late GPU time counts in the window in which it is
// read.
void PerfMonitor::startWindow(double now) {
    frames_ = gpuFrames_ = 0;
    windowEnd_ = now + kWindowSeconds;
    windowStart_ = now;
    cpuTotal_ = cpuMax_ = gpuTotal_ = gpuMax_ = 0.0;
}

void PerfMonitor::frameStart() {
    DiagnosticsSystem& sys = diagnosticsSystem();
    const double now = sys.now();
    if (now >= nextCheck_) {
        // Each instance has its own 3 s timer on top of the shared one, so a change of the switch
        // can take nearly 6 s to reach it.
        nextCheck_ = now + kCheckSeconds;
        if (!consultDecision(now, folder_)) {
            active_ = false;
            return;
        }
        // Only going from off to on opens a new window; a renewed "on" keeps the running sums.
        if (!active_) startWindow(now);
        active_ = true;
    } else if (!active_) {
        return;
    }
    frameStart_ = now;
    // Made at the first active frame, and again after clean, so an instance that never logs
    // creates no queries.
    if (!queriesCreated_) {
        sys.genQueries(2 * kSlots, queries_);
        queriesCreated_ = true;
        std::fill(std::begin(pending_), std::end(pending_), false);
        slot_ = 0;
    }
    collectGpuTimes();
    // Collecting first may have freed this slot. If it is still pending, the GPU is a full ring
    // behind and the frame goes without a GPU time; frameEnd sees the same flag and skips its half
    // too.
    if (!pending_[slot_]) sys.timestamp(queries_[2 * slot_]);
}

void PerfMonitor::collectGpuTimes() {
    DiagnosticsSystem& sys = diagnosticsSystem();
    for (int s = 0; s < kSlots; ++s) {
        // Slot s owns queries 2s and 2s+1. Asking about the end one is enough, as it was issued
        // after the start.
        if (!pending_[s] || !sys.resultAvailable(queries_[2 * s + 1])) continue;
        const uint64_t t0 = sys.result(queries_[2 * s]), t1 = sys.result(queries_[2 * s + 1]);
        pending_[s] = false;
        // The values are unsigned, so a difference the wrong way round would become a huge time.
        if (t0 >= t1) continue;
        // Nanoseconds to milliseconds: 2,500,000 gives 2.5.
        const double ms = double(t1 - t0) / 1e6;
        gpuTotal_ += ms;
        ++gpuFrames_;
        gpuMax_ = std::max(gpuMax_, ms);
    }
}

void PerfMonitor::frameEnd(int width, int height, float scale) {
    if (!active_) return;
    DiagnosticsSystem& sys = diagnosticsSystem();
    const double now = sys.now();
    if (!pending_[slot_]) {
        sys.timestamp(queries_[2 * slot_ + 1]);
        pending_[slot_] = true;
        slot_ = (slot_ + 1) % kSlots;
    }
    const double cpu = (now - frameStart_) * 1000.0;
    ++frames_;
    cpuTotal_ += cpu;
    cpuMax_ = std::max(cpuMax_, cpu);
    // The window closes at the first frame end on or after its due time, so it usually runs a
    // little over 5 s.
    if (windowEnd_ > now) return;
    writeLine(now, width, height, scale);
    startWindow(now);
}

void PerfMonitor::writeLine(double now, int width, int height, float scale) {
    DiagnosticsSystem& sys = diagnosticsSystem();
    char name[17];
    const CFFGLPluginInfo* record = CFFGLPluginInfo::Registered();
    pluginNameField(record ? record->GetPluginInfo() : nullptr, name);
    char stamp[32];
    sys.localStamp(stamp);
    PerfLine line{stamp, name, width, height, scale, 0.0, 0.0, gpuMax_, 0.0, cpuMax_};
    line.cpuAvg = cpuTotal_ / double(std::max(frames_, 1));
    line.gpuAvg = gpuFrames_ > 0 ? gpuTotal_ / double(gpuFrames_) : -1.0;
    // Uses the time really elapsed: 301 frames in 5.016 s give 60.0 fps. The floor of 1 ms avoids
    // a division by zero.
    line.fps = double(frames_) / std::max(now - windowStart_, 0.001);
    char text[512];
    const size_t n = formatPerfLine(line, text, sizeof(text));
    path_.assign(folder_).append("perf.log");
    sys.append(path_, text, n);  // a line that cannot be written is lost
}

void PerfMonitor::clean() {
    if (queriesCreated_) diagnosticsSystem().deleteQueries(2 * kSlots, queries_);
    queriesCreated_ = false;
    // Results not yet read are dropped with their queries.
    std::fill(std::begin(pending_), std::end(pending_), false);
    std::fill(std::begin(queries_), std::end(queries_), 0u);
}

}  // namespace fx
