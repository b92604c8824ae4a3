#include "framework/SectionTimer.h"

#include "framework/DiagnosticsSystem.h"
#include "platform/Platform.h"

#include <new>

namespace fx {

namespace {
// Read once, when the library is loaded.
SectionTimer gProcessTimer(platform::envIsSet("FX_PASS_TIMES"));
}  // namespace

SectionTimer& SectionTimer::process() { return gProcessTimer; }

SectionTimer::Queries* SectionTimer::acquire(void* context) {
    if (Queries* q = contexts_.acquire([context](const Queries& e) { return e.context == context; })) return q;
    Queries* q = new (std::nothrow) Queries();
    if (!q) return nullptr;
    q->context = context;
    if (!contexts_.add(q)) {
        delete q;
        return nullptr;
    }
    // Names are generated only once the entry is in the list, so the failure paths above have no
    // GL objects to delete.
    diagnosticsSystem().genQueries(kSectionCount, q->names);
    return q;
}

void SectionTimer::release(Queries*& held) {
    Queries* q = held;
    held = nullptr;
    if (!q || !contexts_.release(q)) return;
    DiagnosticsSystem& sys = diagnosticsSystem();
    if (q->context == sys.currentContext()) sys.deleteQueries(kSectionCount, q->names);  // ends one running
    delete q;
}

void SectionTimer::begin(Section section, Queries*& held) {
    if (!enabled_) return;
    DiagnosticsSystem& sys = diagnosticsSystem();
    void* context = sys.currentContext();
    if (!held || held->context != context) {
        release(held);  // another context's: given up without a GL call
        held = acquire(context);
        if (!held) return;
    }
    if (held->open >= 0) sys.endElapsed();  // time-elapsed queries cannot nest
    const int k = int(section);
    // Each section has one query, so a section begun twice in a frame keeps only its last run.
    sys.beginElapsed(held->names[k]);
    held->pending[k] = true;
    held->open = k;
}

void SectionTimer::report(Queries* held) {
    if (!held || held->open < 0) return;  // no section of this frame was timed
    DiagnosticsSystem& sys = diagnosticsSystem();
    sys.endElapsed();
    held->open = -1;
    double ms[kSectionCount] = {};
    for (int k = 0; k < kSectionCount; ++k) {
        if (!held->pending[k]) continue;
        ms[k] = double(sys.result(held->names[k])) / 1e6;
        held->pending[k] = false;
    }
    std::lock_guard<std::mutex> guard(totalsLock_);
    for (int k = 0; k < kSectionCount; ++k) {
        lastMs_[k] = ms[k];
        totalsMs_[k] += ms[k];
    }
    if (++frames_ % kReportFrames != 0) return;
    double avg[kSectionCount];
    for (int k = 0; k < kSectionCount; ++k) {
        avg[k] = totalsMs_[k] / kReportFrames;
        totalsMs_[k] = 0.0;
    }
    // The line keeps its eight fields, which tools reading it count on: "hist", "pre" and "state"
    // have no work in this system and always read 0.000.
    using S = Section;
    std::fprintf(report_ ? report_ : stderr,
                 "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
                 avg[int(S::Stab)], avg[int(S::Fields)], 0.0, 0.0, 0.0, avg[int(S::Main)], avg[int(S::Blit)],
                 avg[int(S::Debris)]);
}

}  // namespace fx
