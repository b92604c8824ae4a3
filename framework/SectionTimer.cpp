#include "framework/SectionTimer.h"

#include "framework/DiagnosticsSystem.h"
#include "platform/Platform.h"

namespace fx {

namespace {
// Read once, when the library is loaded.
SectionTimer gProcessTimer(platform::envIsSet("FX_PASS_TIMES"));
}  // namespace

SectionTimer& SectionTimer::process() { return gProcessTimer; }

void SectionTimer::begin(Section section) {
    if (!enabled_) return;
    DiagnosticsSystem& sys = diagnosticsSystem();
    // The queries belong to one GL context; frames drawn in another are not timed.
    void* context = platform::currentGLContext();
    if (!queriesCreated_) {
        sys.genQueries(kSectionCount, queries_);
        queriesCreated_ = true;
        context_ = context;
    } else if (context != context_) {
        return;
    }
    if (open_ >= 0) {
        sys.endElapsed();  // time-elapsed queries cannot nest
        open_ = -1;
    }
    const int k = int(section);
    sys.beginElapsed(queries_[k]);
    pending_[k] = true;
    open_ = k;
}

void SectionTimer::report() {
    if (!enabled_ || !queriesCreated_ || platform::currentGLContext() != context_) return;
    DiagnosticsSystem& sys = diagnosticsSystem();
    if (open_ >= 0) {
        sys.endElapsed();
        open_ = -1;
    }
    for (int k = 0; k < kSectionCount; ++k) {
        lastMs_[k] = 0.0;
        if (!pending_[k]) continue;
        lastMs_[k] = double(sys.result(queries_[k])) / 1e6;
        totalsMs_[k] += lastMs_[k];
        pending_[k] = false;
    }
    if (++frames_ % kReportFrames != 0) return;
    double avg[kSectionCount];
    for (int k = 0; k < kSectionCount; ++k) {
        avg[k] = totalsMs_[k] / kReportFrames;
        totalsMs_[k] = 0.0;
    }
    std::fprintf(report_ ? report_ : stderr,
                 "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
                 avg[0], avg[1], avg[2], avg[3], avg[4], avg[5], avg[6], avg[7]);
}

}  // namespace fx
