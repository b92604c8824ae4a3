/*
 * Turns the host's set-time values into seconds and derives the shader time and its step.
 * TimeSource::Update feeds HostClock on every call, demo clock or not, so host() stays current.
 * HostClock then votes on the unit before it divides the value, so a change of unit already
 * applies to the frame that reveals it.
 */
#include "host/TimeSource.h"

#include "platform/Platform.h"

#include <cmath>
#include <string>

namespace ffglqs {

HostClock::Unit HostClock::vote(double step, double steadyStep) const {
    if (!(step > 0.0) || step > kMillisecondsStepMax) return Unit::Unknown;
    if (step <= kSecondsStepMax) return Unit::Seconds;
    // The steady clock: a host whose time runs at about real time in seconds, or slower.
    const bool realTimeSeconds = steadyStep > 0.0 && step <= kRealTimeRate * steadyStep;
    // A step of 5 over 5 steady seconds is within 3 * 5 = 15, so seconds; 16.7 over 0.0167 exceeds
    // 0.05, so milliseconds.
    if (realTimeSeconds) return Unit::Seconds;
    return step >= kMillisecondsStepMin ? Unit::Milliseconds : Unit::Unknown;
}

void HostClock::count(Unit v) {
    // Leaves against_ alone, so a paused frame between opposing votes does not break their run.
    if (v == Unit::Unknown) return;
    if (unit_ == Unit::Unknown || v == unit_) {
        unit_ = v;
        against_ = 0;
    } else if (++against_ >= kVotesToChange) {
        unit_ = v;
        against_ = 0;
    }
}

void HostClock::update(double value, double steadyNow) {
    changed_ = false;
    valid_ = std::isfinite(value) && std::fabs(value) <= kLargestTime;
    if (!valid_) return;  // seconds_ keeps the last time
    if (hasLast_) {
        const double before = divisor();
        count(vote(value - lastValue_, steadyNow - lastSteady_));
        // Compares divisors, not units: going from Unknown to Seconds rescales nothing and is not
        // reported.
        if (divisor() != before) {
            changed_ = true;
            previousSeconds_ = lastValue_ / divisor();
        }
    }
    hasLast_ = true;
    lastValue_ = value;
    lastSteady_ = steadyNow;
    seconds_ = value / divisor();
}

TimeSource::TimeSource(bool demoClock) : demo_(demoClock), start_(platform::monotonicSeconds()) {}

bool TimeSource::DemoClockRequested() {
    static const bool requested = [] {
        std::string v;
        return platform::getEnv("FX_DEMO_CLOCK", v);
    }();
    return requested;
}

// The demo clock's time for a host time in seconds: wrapped into 0 .. 4096.
static double demoTime(double seconds) {
    double t = std::fmod(seconds, TimeSource::kDemoWrap);
    if (t < 0.0) t += TimeSource::kDemoWrap;
    // Adding the wrap to a tiny negative remainder can round to exactly 4096.
    if (t >= TimeSource::kDemoWrap) t = 0.0;
    return t;
}

void TimeSource::Update(double hostValue) { Update(hostValue, platform::monotonicSeconds()); }

void TimeSource::Update(double hostValue, double steadyNow) {
    host_.update(hostValue, steadyNow);
    double t;
    if (demo_) {
        // With 1000 then 1016 in milliseconds, previous_ becomes 1.0 instead of 1000, so the step
        // is 0.016.
        if (host_.unitChanged()) previous_ = demoTime(host_.previousSeconds());
        t = demoTime(host_.seconds());
        double d = t - previous_;
        deltaTime_ = float(d < 0.0 ? 0.0 : (d > kDemoMaxStep ? kDemoMaxStep : d));
    } else {
        t = steadyNow - start_;
        deltaTime_ = float(t - previous_);
    }
    previous_ = t;
    time_ = float(t);
}

}  // namespace ffglqs
