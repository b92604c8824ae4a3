// The host's time in seconds, and the clock behind the shader uniforms `time` and `deltaTime`.
#pragma once

#include <limits>

namespace ffglqs {

// The host's set-time value read as seconds. The set-time call states no unit: some hosts send
// seconds, others milliseconds. The unit is told from how the value advances, never from who sends
// it. Each step between two values that are times (finite, at most 1e15 in size) is a vote, with
// r = the step per second of the plug-in's own steady clock over the same frames:
//   - 0 < step <= 0.5: seconds (milliseconds would be a host above 2000 frames a second);
//   - 2 <= step <= 2000: milliseconds, unless r <= 3: then seconds (a host sending seconds at
//     about real time, slower than a frame in two seconds). A host sending milliseconds at real
//     time has r near 1000; offline renders that send show time step by 1000/fps whatever their
//     pace (r about 16 700 for 60 frames a second of show rendered at 1000 frames a second, about
//     17 at 1 frame a second);
//   - 0.5 < step < 2: seconds when r <= 3 (a host at 0.5 to 2 frames a second), else no vote (a
//     jump; milliseconds would be a host at 500 to 2000 frames a second);
//   - no vote: equal values (a paused host), backward steps (a jump back, a new show), steps
//     above 2000 (a jump), and a value that is not a time (none sent yet; the thumbnail render's
//     -6.27744e+66 before any real one): that value is skipped, the next step taken from the time
//     before it.
// Until the first vote the value is read as seconds; the first vote decides the unit, and three
// votes in a row against it change it (a lone jump never does).
class HostClock {
public:
    enum class Unit { Unknown, Seconds, Milliseconds };

    // Once a frame: value is the host's last set-time value (not a time before any), steadyNow the
    // plug-in's own monotonic clock in seconds.
    void update(double value, double steadyNow);

    // This frame's value is a time.
    bool valid() const { return valid_; }
    // This frame's host time in seconds; the last valid one when this frame's is not (0 before any).
    double seconds() const { return seconds_; }
    // The unit changed this frame: the previous time, read again in the new unit, is
    // previousSeconds(), so a step across the change is measured in one unit.
    bool unitChanged() const { return changed_; }
    double previousSeconds() const { return previousSeconds_; }
    // The unit the value is read in (Unknown reads as seconds).
    Unit unit() const { return unit_; }

    static constexpr double kLargestTime = 1e15;
    static constexpr double kSecondsStepMax = 0.5;
    static constexpr double kMillisecondsStepMin = 2.0;
    static constexpr double kMillisecondsStepMax = 2000.0;
    static constexpr double kRealTimeRate = 3.0;
    static constexpr int kVotesToChange = 3;

private:
    Unit vote(double step, double steadyStep) const;
    void count(Unit v);
    double divisor() const { return unit_ == Unit::Milliseconds ? 1000.0 : 1.0; }

    Unit unit_ = Unit::Unknown;
    int against_ = 0;  // votes in a row against the unit
    bool hasLast_ = false;
    double lastValue_ = 0.0, lastSteady_ = 0.0;
    bool valid_ = false, changed_ = false;
    double seconds_ = 0.0, previousSeconds_ = 0.0;
};

class TimeSource {
public:
    // demoClock: follow the host's time instead of the instance's own clock.
    explicit TimeSource(bool demoClock);

    // Advances by one render call. hostValue is the last set-time value in the host's unit
    // (kNoTime before any); steadyNow the monotonic clock in seconds (read here when not given).
    void Update(double hostValue);
    void Update(double hostValue, double steadyNow);

    float time() const { return time_; }
    float deltaTime() const { return deltaTime_; }
    bool isDemoClock() const { return demo_; }
    // The host's time in seconds: everything that follows the host's clock reads it here.
    const HostClock& host() const { return host_; }

    // True when FX_DEMO_CLOCK is set; read once per process.
    static bool DemoClockRequested();

    static constexpr double kNoTime = std::numeric_limits<double>::quiet_NaN();
    static constexpr double kDemoWrap = 4096.0;
    static constexpr float kDemoMaxStep = 0.25f;

private:
    bool demo_;
    double start_;
    double previous_ = 0.0;
    float time_ = 0.0f;
    float deltaTime_ = 0.0f;
    HostClock host_;
};

}  // namespace ffglqs
