// The analysis of the host's spectrum on its own: bands by frequency at any bin count and rate,
// the gain, the held spectrum, and whatever a host may put in the buffer.
#include "framework/AudioBands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using fx::AudioBand;
using fx::AudioBands;

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr int kHold = 3;  // frames a spectrum is held: 43 ms at 60 frames a second, as the host does

// Runs `frames` frames; spectrum(n, bins) fills spectrum number n (a new one every kHold frames);
// returns the frames with an onset.
template <class Fill>
std::vector<int> run(AudioBands& a, int frames, uint32_t count, uint32_t rate, Fill spectrum, uint64_t& updates) {
    std::vector<float> bins(count);
    std::vector<int> onsetFrames;
    for (int f = 0; f < frames; ++f) {
        if (f % kHold == 0) spectrum(f / kHold, bins);
        const uint64_t before = a.onsets();
        a.update(bins.data(), count, ++updates, rate, kDt);  // the host writes every frame
        if (a.onsets() != before) onsetFrames.push_back(f);
    }
    return onsetFrames;
}

// A kick every 8 spectra (about 0.35 s): a loud low bin that decays, over a steady bed of mids.
void kickPattern(int n, std::vector<float>& bins, float gain) {
    for (size_t k = 0; k < bins.size(); ++k) bins[k] = gain * 0.02f * (k >= 2 && k < 10 ? 1.0f : 0.1f);
    bins[0] = gain * (0.01f + 0.2f * std::exp(-1.2f * float(n % 8)));
}

}  // namespace

TEST(AudioBands, EachBandReadsItsFrequenciesAtAnyBinCountAndRate) {
    // A tone at `hz` in an otherwise silent spectrum: after a second the bands that hold it read
    // near 1 (the gain brings it up), the others 0.
    struct Case {
        uint32_t bins, rate;
        float hz;
        bool kick, bass, mid, high;
    } cases[] = {
        {64, 48000, 60, true, true, false, false},     {64, 48000, 1000, false, false, true, false},
        {64, 48000, 8000, false, false, false, true},  {64, 48000, 20000, false, false, false, false},
        {512, 48000, 200, false, true, false, false},  {512, 48000, 60, true, true, false, false},
        {64, 44100, 3000, false, false, true, false},  {64, 384000, 60, true, true, true, false},  // one 3 kHz bin holds them
        {64, 16000, 6000, false, false, false, true},  {1024, 96000, 100, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bins) + " bins at " + std::to_string(c.rate) + " Hz, tone " + std::to_string(c.hz));
        AudioBands a;
        uint64_t updates = 0;
        const uint32_t bin = uint32_t(c.hz / (float(c.rate) * 0.5f / float(c.bins)));
        run(a, 60, c.bins, c.rate, [&](int n, std::vector<float>& b) {
            std::fill(b.begin(), b.end(), 0.0f);
            b[bin] = 0.1f + 0.001f * float(n % 2);  // a new spectrum each time
        }, updates);
        const bool want[] = {c.kick, c.bass, c.mid, c.high};
        for (int band = 0; band < 4; ++band) {
            const float v = a.level(AudioBand(band));
            if (want[band]) EXPECT_GT(v, 0.9f) << "band " << band;
            else EXPECT_EQ(v, 0.0f) << "band " << band;
        }
        EXPECT_EQ(a.level(AudioBand::Level) > 0.0f, c.hz < 16000.0f);
        EXPECT_EQ(a.sampleRate(), c.rate);
    }
}

TEST(AudioBands, QuietAndLoudTracksReachTheSameRangeWithinSecondsAndKicksCountAlike) {
    // The same music 40 dB apart, and a loud track followed by one 20 dB quieter.
    struct Range {
        float lo = 1, hi = 0;
        size_t onsets = 0;
    };
    auto measure = [](float gain, float switchTo, Range& late) {
        AudioBands a;
        uint64_t updates = 0;
        const int frames = 60 * 8;  // 8 s: loud for 4 s, then `switchTo`
        std::vector<float> bins(64);
        for (int f = 0; f < frames; ++f) {
            if (f % kHold == 0) kickPattern(f / kHold, bins, f < frames / 2 ? gain : switchTo);
            const uint64_t before = a.onsets();
            a.update(bins.data(), 64, ++updates, 48000, kDt);
            if (f >= frames - 90) {  // the last 1.5 s
                late.lo = std::min(late.lo, a.level(AudioBand::Bass));
                late.hi = std::max(late.hi, a.level(AudioBand::Bass));
                late.onsets += a.onsets() != before;
            }
        }
    };
    Range loud, quiet, switched;
    measure(1.0f, 1.0f, loud);
    measure(0.01f, 0.01f, quiet);
    measure(1.0f, 0.1f, switched);
    EXPECT_GT(loud.hi, 0.8f);
    EXPECT_LT(loud.lo, 0.2f);
    for (const Range* r : {&quiet, &switched}) {
        SCOPED_TRACE(r == &quiet ? "quiet" : "switched");
        EXPECT_NEAR(r->hi, loud.hi, 0.1f);
        EXPECT_NEAR(r->lo, loud.lo, 0.1f);
        EXPECT_EQ(r->onsets, loud.onsets);
    }
    EXPECT_GE(loud.onsets, 3u) << "a kick every 0.4 s over 1.5 s";
    EXPECT_LE(loud.onsets, 4u);
}

TEST(AudioBands, AKickIsOneOnsetAndAHeldSpectrumIsNone) {
    AudioBands a;
    uint64_t updates = 0;
    const std::vector<int> on = run(a, 60 * 4, 64, 48000, [](int n, std::vector<float>& b) { kickPattern(n, b, 1.0f); }, updates);
    ASSERT_GE(on.size(), 9u);
    for (size_t i = 1; i < on.size(); ++i) EXPECT_EQ(on[i] - on[i - 1], 8 * kHold) << "one onset per kick";
    for (int f : on) EXPECT_EQ(f % (8 * kHold), 0) << "on the kick's own spectrum";
    // The host keeps writing the last spectrum: no new spectrum, no onset, however long.
    const uint64_t spectra = a.spectra(), onsets = a.onsets();
    std::vector<float> held(64);
    kickPattern(0, held, 1.0f);  // a kick, written again and again
    a.update(held.data(), 64, ++updates, 48000, kDt);
    for (int f = 0; f < 120; ++f) a.update(held.data(), 64, ++updates, 48000, kDt);
    EXPECT_EQ(a.spectra(), spectra + 1);
    EXPECT_LE(a.onsets(), onsets + 1);
    // The host stops writing: after half a second the bands fall silent.
    for (int f = 0; f < 120; ++f) a.update(held.data(), 64, updates, 48000, kDt);
    EXPECT_LT(a.level(AudioBand::Level), 0.01f);
}

TEST(AudioBands, WhateverTheHostWritesTheLevelsStayBetween0And1) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float value;     // every bin, or only those of `some`
        uint32_t count, rate;
        bool some;       // only every fourth element written, the low bin among them (the rest keep the music)
        bool lit;        // the low band reads a signal
    } cases[] = {
        {"NaN", nan, 64, 48000, false, false},          {"infinity", inf, 64, 48000, false, true},
        {"minus infinity", -inf, 64, 48000, false, false}, {"negative", -0.5f, 64, 48000, false, false},
        {"1e30", 1e30f, 64, 48000, false, true},        {"denormal", 1e-41f, 64, 48000, false, false},
        {"zeros", 0.0f, 64, 48000, false, false},       {"some NaN", nan, 64, 48000, true, false},
        {"some 1e30", 1e30f, 64, 48000, true, true},    {"rate 0", 0.1f, 64, 0, false, true},
        {"rate 1", 0.1f, 64, 1, false, true},           {"rate 384000", 0.1f, 64, 384000, false, true},
        {"rate 4e9", 0.1f, 64, 4000000000u, false, true}, {"no elements", 0.1f, 0, 48000, false, false},
        {"more than it reads", 0.1f, 5000, 48000, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AudioBands a;
        uint64_t updates = 0;
        std::vector<float> bins(std::max<uint32_t>(c.count, 1));
        for (int f = 0; f < 120; ++f) {
            if (f % kHold == 0) {
                kickPattern(f / kHold, bins, 1.0f);
                for (size_t k = 0; k < bins.size(); ++k)
                    if (!c.some || k % 4 == 0) bins[k] = c.value * (k % 2 ? 1.0f : 0.999f);
            }
            a.update(bins.data(), c.count, ++updates, c.rate, kDt);
            for (int b = 0; b < AudioBands::kBands; ++b) {
                const float v = a.level(AudioBand(b));
                ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << "band " << b << " frame " << f << ": " << v;
            }
            ASSERT_TRUE(std::isfinite(a.lastFlux()) && std::isfinite(a.lastThreshold()));
        }
        EXPECT_EQ(a.level(AudioBand::Kick) > 0.0f, c.lit);
        EXPECT_TRUE(a.sampleRate() >= AudioBands::kMinRate && a.sampleRate() <= AudioBands::kMaxRate);
    }
    AudioBands none;
    none.update(nullptr, 64, 1, 48000, kDt);
    EXPECT_EQ(none.level(AudioBand::Level), 0.0f);
    EXPECT_EQ(none.spectra(), 0u);
}

namespace {

// The pulse a letter a share t of a beat later than the first takes: the value kept t beats ago,
// linear between frames, 0 before what is kept; a frame drawn twice keeps its last value; beats
// that go back start afresh; more frames than it keeps lose only the oldest.
TEST(PulseHistory, ReadsThePulseBackOverTheLastBeat) {
    constexpr int n = fx::PulseHistory::kSteps;
    const auto back = [](int s) { return double(s) / double(n - 1); };
    {
        fx::PulseHistory h;  // a ramp, a frame every 1/30 beat (60 frames a second at 120 BPM)
        for (int f = 0; f <= 75; ++f) h.record(f / 30.0, float(std::fmod(f / 30.0, 1.0)));
        for (int s = 0; s < n; ++s) EXPECT_NEAR(h.steps()[size_t(s)], std::fmod(2.5 - back(s), 1.0), 1e-4) << s;
    }
    {
        fx::PulseHistory h;  // two frames a beat apart: in between, the line between them
        h.record(7.0, 0.0f);
        h.record(8.0, 1.0f);
        for (int s = 0; s < n; ++s) EXPECT_NEAR(h.steps()[size_t(s)], 1.0 - back(s), 1e-6) << s;
        h.record(8.0, 0.5f);  // drawn again: the frame's last value
        EXPECT_FLOAT_EQ(h.steps()[0], 0.5f);
        EXPECT_NEAR(h.steps()[size_t(n - 1)], 0.0, 1e-6);
        h.record(3.0, 0.25f);  // the host's beats went back
        EXPECT_FLOAT_EQ(h.steps()[0], 0.25f);
        for (int s = 1; s < n; ++s) EXPECT_EQ(h.steps()[size_t(s)], 0.0f) << s;
        h.record(std::nan(""), 1.0f);  // nothing kept of a beat count that is no number
        EXPECT_FLOAT_EQ(h.steps()[0], 0.25f);
    }
    {
        fx::PulseHistory h;  // 600 frames a beat: the last 512 kept, older steps read 0
        for (int f = 0; f < 2000; ++f) h.record(f / 600.0, 1.0f);
        for (int s = 0; s < n; ++s)
            EXPECT_EQ(h.steps()[size_t(s)], back(s) <= 511.0 / 600.0 ? 1.0f : 0.0f) << s;
    }
}

}  // namespace
