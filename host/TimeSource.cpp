#include "host/TimeSource.h"

#include "platform/Platform.h"

#include <cmath>
#include <string>

namespace ffglqs {

TimeSource::TimeSource(bool demoClock) : demo_(demoClock), start_(platform::monotonicSeconds()) {}

bool TimeSource::DemoClockRequested() {
    static const bool requested = [] {
        std::string v;
        return platform::getEnv("FX_DEMO_CLOCK", v);
    }();
    return requested;
}

void TimeSource::Update(double hostTime) {
    double t;
    if (demo_) {
        // A host time that is not a number counts as 0; the wrap keeps huge values bounded.
        t = std::isfinite(hostTime) ? std::fmod(hostTime, kDemoWrap) : 0.0;
        if (t < 0.0) t += kDemoWrap;
        if (t >= kDemoWrap) t = 0.0;
        double d = t - previous_;
        deltaTime_ = float(d < 0.0 ? 0.0 : (d > kDemoMaxStep ? kDemoMaxStep : d));
    } else {
        t = platform::monotonicSeconds() - start_;
        deltaTime_ = float(t - previous_);
    }
    previous_ = t;
    time_ = float(t);
}

}  // namespace ffglqs
