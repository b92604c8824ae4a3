// The music's bands and kicks, from the spectrum a host sends in an FFT buffer parameter: run on the
// CPU once a frame (a few hundred operations on 64 bins), with fixed storage (no allocation).
//
// What it reads: linear magnitudes of `count` linear bins over 0 ... rate / 2 (a sine of amplitude A
// reads about 0.25 A), a new spectrum every few frames and the same one held in between. What it
// gives: per band a level 0 ... 1 after an automatic gain and its own attack and release, and the
// onsets of the low band (spectral flux against an adaptive threshold).
#pragma once

#include <array>
#include <cstdint>

namespace fx {

// In the order of the "Audio_Band" options.
enum class AudioBand : int { Kick = 0, Bass, Mid, High, Level, Count };

class AudioBands {
public:
    static constexpr int kMaxBins = 1024;  // bins past this are not read
    static constexpr int kBands = int(AudioBand::Count);
    static constexpr uint32_t kDefaultRate = 48000;  // until the host sends a usable one
    // Sample rates outside this are taken for a fault and the last usable one is kept.
    static constexpr uint32_t kMinRate = 8000, kMaxRate = 768000;
    // Any bin value is read as 0 ... this (NaN and negative as 0): a full-scale sine reads 0.25.
    static constexpr float kMaxMagnitude = 16.0f;

    // Each band's frequencies (Hz). Kick: the kick drum's body (50 - 120 Hz) and what lies just
    // around it; Bass: up to the bass line's upper harmonics; Mid: voices, snares, chords; High:
    // cymbals, hats, air; Level: the whole audible spectrum.
    static constexpr float kBandLow[kBands] = {20.0f, 20.0f, 250.0f, 4000.0f, 20.0f};
    static constexpr float kBandHigh[kBands] = {150.0f, 250.0f, 4000.0f, 16000.0f, 16000.0f};
    // Envelope attack and release (s) of each band's level: the attack is under one spectrum's
    // interval (about 43 ms at the host's rate), so a hit shows on its first frame; the release
    // is a short decay, longer for the slower low and overall bands.
    static constexpr float kAttack[kBands] = {0.01f, 0.01f, 0.01f, 0.005f, 0.02f};
    static constexpr float kRelease[kBands] = {0.2f, 0.2f, 0.15f, 0.1f, 0.25f};
    // Automatic gain: each band's peak follower rises at once and falls by e every kGainRelease
    // seconds, so a track 20 dB quieter than the last fills the range again within
    // kGainRelease × ln 10 ≈ 2.3 s (and between two kicks 0.4 s apart the gain rises by a third
    // at most); below kGainFloor (about -70 dB of full scale) nothing is amplified further, so a
    // hiss or a silent input stays dark.
    static constexpr float kGainRelease = 1.0f;
    static constexpr float kGainFloor = 8e-5f;
    // Onsets: the low band's gained level x compressed as log(1 + kCompress x) / log(1 + kCompress)
    // (dynamics folded so soft and hard kicks count alike), its rise from one new spectrum to the
    // next (half-wave rectified flux) against kDelta + kLambda × the median of the last kHistory
    // flux values (about 0.7 s at 43 ms), and at most one onset per kMinInterval seconds.
    static constexpr float kCompress = 100.0f;
    static constexpr float kDelta = 0.07f;
    static constexpr float kLambda = 1.5f;
    static constexpr int kHistory = 16;
    static constexpr float kMinInterval = 0.12f;
    // A buffer the host has not written for this long (s) reads as silence: it stopped sending.
    static constexpr float kStale = 0.5f;

    // One frame: `bins` holds `count` values; `updates` counts the host's writes into them (the
    // spectrum is read only when it changed, a held one is no new spectrum); `rate` is the sample
    // rate the host sent (0: none yet); dt the frame interval (s).
    void update(const float* bins, uint32_t count, uint64_t updates, uint32_t rate, float dt);
    // Back to no signal (a new track, or no buffer data since).
    void reset();

    // The band's level now, 0 ... 1 (0 with no signal).
    float level(AudioBand b) const { return env_[int(b)]; }
    // Onsets detected since the start (counts up).
    uint64_t onsets() const { return onsets_; }
    // Whether the last update saw a new spectrum; the spectra seen so far.
    bool freshSpectrum() const { return fresh_; }
    uint64_t spectra() const { return spectra_; }
    uint32_t sampleRate() const { return rate_; }
    // The last flux and threshold of the onset detector (diagnostics and tests).
    float lastFlux() const { return flux_; }
    float lastThreshold() const { return threshold_; }

private:
    void bandWeights(uint32_t count, uint32_t rate);
    float bandAmplitude(int band) const;

    std::array<float, kMaxBins> bins_{};  // the last spectrum read, cleaned
    std::array<std::array<float, kMaxBins>, kBands> weight_{};
    std::array<float, kBands> weightSum_{};
    std::array<float, kBands> amp_{}, peak_{}, env_{};
    std::array<float, kHistory> fluxHistory_{};
    uint32_t count_ = 0, rate_ = kDefaultRate, weightsRate_ = 0, weightsCount_ = 0;
    uint64_t lastUpdates_ = 0, spectra_ = 0, onsets_ = 0;
    int historyFilled_ = 0, historyNext_ = 0;
    float lowCompressed_ = 0.0f, flux_ = 0.0f, threshold_ = 0.0f, sinceOnset_ = 1e9f, sinceUpdate_ = 1e9f;
    bool fresh_ = false;
};

// A pulse over the last beat, for what takes it in turn (the letters of a line, each a share of a beat
// later than the first): the value each frame drew with, kept with the frame's beats, read back at
// kSteps points from now (step 0) to a beat ago (step kSteps - 1), linearly between the frames; 0
// where nothing was kept (before the first frame). A record at the beats of the last replaces it
// (a frame that draws twice); beats that go back (the host's transport moved) start afresh.
// Fixed storage: no allocation.
class PulseHistory {
public:
    static constexpr int kSteps = 16, kFrames = 512;
    void record(double beats, float pulse);
    const std::array<float, kSteps>& steps() const { return steps_; }

private:
    int older(int i) const { return i == 0 ? kFrames - 1 : i - 1; }
    std::array<double, kFrames> beats_{};
    std::array<float, kFrames> pulse_{};
    std::array<float, kSteps> steps_{};
    int count_ = 0, newest_ = 0;
};

}  // namespace fx
