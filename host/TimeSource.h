// The clock behind the shader uniforms `time` and `deltaTime`.
#pragma once

namespace ffglqs {

class TimeSource {
public:
    // demoClock: follow the host's set-time value instead of the instance's own clock.
    explicit TimeSource(bool demoClock);

    // Advances by one render call. hostTime is the last set-time value (seconds, 0 before any).
    void Update(double hostTime);

    float time() const { return time_; }
    float deltaTime() const { return deltaTime_; }
    bool isDemoClock() const { return demo_; }

    // True when FX_DEMO_CLOCK is set; read once per process.
    static bool DemoClockRequested();

    static constexpr double kDemoWrap = 4096.0;
    static constexpr float kDemoMaxStep = 0.25f;

private:
    bool demo_;
    double start_;
    double previous_ = 0.0;
    float time_ = 0.0f;
    float deltaTime_ = 0.0f;
};

}  // namespace ffglqs
