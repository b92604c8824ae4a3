/*
 * Compiles the pass programs from the pass table, some up front and others when first asked for,
 * and tracks a frame's sections. section() opens a part of the frame for the timer and the
 * listener. frameEnd() closes the frame, reports the timing and rolls the draw counts over.
 */
#include "framework/PassRunner.h"

namespace fx {

bool PassRunner::buildAtInit(bool motionAnalysis, bool genericInertia) {
    for (const PassInfo& info : passTable()) {
        const bool wanted = info.build == PassBuild::AtInit ||
                            (info.build == PassBuild::AtInitWithMotionAnalysis && motionAnalysis) ||
                            (info.build == PassBuild::AtInitWithGenericInertia && genericInertia);
        // The first failure ends the build without marking failed_, so ensure() may still try that
        // pass.
        if (wanted && !programs_[int(info.pass)].compile(passFragment(info, sources_.passSource(info.pass)).c_str(),
                                                         info.bindings))
            return false;
    }
    return true;
}

bool PassRunner::ensure(Pass pass) {
    PassProgram& p = programs_[int(pass)];
    bool& failed = failed_[int(pass)];
    const PassInfo& info = passInfo(pass);
    // A failed compile is remembered, so later calls return false without compiling again each
    // frame; release() clears the mark.
    if (!p.ready() && !failed) failed = !p.compile(passFragment(info, sources_.passSource(pass)).c_str(), info.bindings);
    return p.ready();
}

void PassRunner::release() {
    for (PassProgram& p : programs_) p.release();
    for (bool& f : failed_) f = false;
}

void PassRunner::section(Section section) {
    section_ = int(section);
    SectionTimer::process().begin(section, timerQueries_);
    if (listener_) listener_->sectionStart(section);
}

void PassRunner::frameEnd() {
    if (listener_) listener_->frameEnd();
    SectionTimer::process().report(timerQueries_);
    for (int k = 0; k < kSectionCount; ++k) lastDraws_[k] = frameDraws_[k];
    for (int& n : frameDraws_) n = 0;
    // One past the last section index, so none is current until section() is called again.
    section_ = kSectionCount;
}

void PassRunner::releaseTiming() { SectionTimer::process().release(timerQueries_); }

}  // namespace fx
