#include "framework/AudioBands.h"

#include <algorithm>
#include <cmath>

namespace fx {

constexpr float AudioBands::kBandLow[];
constexpr float AudioBands::kBandHigh[];
constexpr float AudioBands::kAttack[];
constexpr float AudioBands::kRelease[];

namespace {
float clean(float v) { return v > 0.0f ? std::min(v, AudioBands::kMaxMagnitude) : 0.0f; }  // NaN fails v > 0
}  // namespace

// Bin k covers k w ... (k + 1) w, w = rate / 2 / count. A band takes the bins whose centre lies in
// it; one narrower than a bin (the kick at 375 Hz bins) takes the bin that holds its own centre
// (geometric, as pitch goes), so every band reads something at any bin count and rate, and a band
// above the bins (a high band past a low rate's top) reads nothing.
void AudioBands::bandWeights(uint32_t count, uint32_t rate) {
    const float width = float(rate) * 0.5f / float(std::max<uint32_t>(count, 1));
    for (int b = 0; b < kBands; ++b) {
        auto& w = weight_[size_t(b)];
        w.fill(0.0f);
        float sum = 0.0f;
        for (uint32_t k = 0; k < count; ++k) {
            const float centre = (float(k) + 0.5f) * width;
            if (centre >= kBandLow[b] && centre < kBandHigh[b]) w[k] = 1.0f, sum += 1.0f;
        }
        const float mid = std::sqrt(kBandLow[b] * kBandHigh[b]);
        const float holder = std::floor(mid / width);
        if (sum == 0.0f && count > 0 && holder < float(count)) w[size_t(holder)] = 1.0f, sum = 1.0f;
        weightSum_[size_t(b)] = sum;
    }
    weightsCount_ = count;
    weightsRate_ = rate;
}

// The band's RMS magnitude (0 for a band above the bins, as at a low sample rate).
float AudioBands::bandAmplitude(int band) const {
    const auto& w = weight_[size_t(band)];
    float power = 0.0f;
    for (uint32_t k = 0; k < count_; ++k) power += w[k] * bins_[k] * bins_[k];
    const float sum = weightSum_[size_t(band)];
    return sum > 0.0f ? std::sqrt(power / sum) : 0.0f;
}

void AudioBands::reset() {
    bins_.fill(0.0f);
    amp_.fill(0.0f);
    peak_.fill(0.0f);
    env_.fill(0.0f);
    fluxHistory_.fill(0.0f);
    historyFilled_ = historyNext_ = 0;
    lowCompressed_ = flux_ = threshold_ = 0.0f;
    sinceOnset_ = sinceUpdate_ = 1e9f;
    fresh_ = false;
}

void AudioBands::update(const float* bins, uint32_t count, uint64_t updates, uint32_t rate, float dt) {
    if (!(dt > 0.0f)) dt = 1.0f / 60.0f;  // a stopped or broken clock: a frame of 60 a second
    dt = std::min(dt, 0.25f);
    if (rate >= kMinRate && rate <= kMaxRate) rate_ = rate;
    count = bins ? std::min(count, uint32_t(kMaxBins)) : 0u;
    if (count != weightsCount_ || rate_ != weightsRate_) bandWeights(count, rate_);

    // A new spectrum: the host wrote the buffer and what it wrote differs from the last one read.
    fresh_ = false;
    sinceUpdate_ = std::min(sinceUpdate_ + dt, 1e9f);
    if (updates != lastUpdates_ && count > 0) {
        lastUpdates_ = updates;
        sinceUpdate_ = 0.0f;
        for (uint32_t k = 0; k < count; ++k) {
            const float v = clean(bins[k]);
            fresh_ = fresh_ || v != bins_[k] || count != count_;
            bins_[k] = v;
        }
        count_ = count;
    }
    if (fresh_) {
        ++spectra_;
        for (int b = 0; b < kBands; ++b) amp_[size_t(b)] = bandAmplitude(b);
    } else if (sinceUpdate_ > kStale) {
        amp_.fill(0.0f);  // the host stopped sending
    }

    // Gain, then each band's envelope of its gained power.
    const float fall = std::exp(-dt / kGainRelease);
    float x[kBands];
    for (int b = 0; b < kBands; ++b) {
        const size_t i = size_t(b);
        peak_[i] = std::max(amp_[i], peak_[i] * fall);
        x[b] = std::min(1.0f, amp_[i] / std::max(peak_[i], kGainFloor));
        const float target = x[b] * x[b];
        const float tau = target > env_[i] ? kAttack[b] : kRelease[b];
        env_[i] += (target - env_[i]) * (1.0f - std::exp(-dt / tau));
        if (!std::isfinite(env_[i])) env_[i] = 0.0f;
    }

    // Onsets of the low band, from new spectra only.
    sinceOnset_ = std::min(sinceOnset_ + dt, 1e9f);
    if (!fresh_) return;
    const float c = std::log1p(kCompress * x[int(AudioBand::Kick)]) / std::log1p(kCompress);
    flux_ = std::max(0.0f, c - lowCompressed_);
    lowCompressed_ = c;
    std::array<float, kHistory> h = fluxHistory_;
    const int n = std::max(historyFilled_, 1);
    std::nth_element(h.begin(), h.begin() + n / 2, h.begin() + n);
    threshold_ = kDelta + kLambda * h[size_t(n / 2)];
    if (flux_ > threshold_ && sinceOnset_ >= kMinInterval) {
        ++onsets_;
        sinceOnset_ = 0.0f;
    }
    fluxHistory_[size_t(historyNext_)] = flux_;
    historyNext_ = (historyNext_ + 1) % kHistory;
    historyFilled_ = std::min(historyFilled_ + 1, kHistory);
}

void PulseHistory::record(double beats, float pulse) {
    if (!std::isfinite(beats)) return;
    if (!std::isfinite(pulse)) pulse = 0.0f;
    if (count_ > 0 && beats < beats_[size_t(newest_)]) count_ = 0;
    if (count_ > 0 && beats == beats_[size_t(newest_)]) {
        pulse_[size_t(newest_)] = pulse;
    } else {
        newest_ = count_ == 0 ? 0 : (newest_ + 1) % kFrames;
        beats_[size_t(newest_)] = beats;
        pulse_[size_t(newest_)] = pulse;
        count_ = std::min(count_ + 1, kFrames);
    }
    // From now back: i is the frame at or after the step's beats (the newest at step 0), seen the
    // frames from the newest to i.
    int i = newest_, seen = 1;
    for (int s = 0; s < kSteps; ++s) {
        const double at = beats - double(s) / double(kSteps - 1);
        while (seen < count_ && beats_[size_t(older(i))] >= at) {
            i = older(i);
            ++seen;
        }
        float v = 0.0f;
        if (beats_[size_t(i)] == at) {
            v = pulse_[size_t(i)];
        } else if (seen < count_) {
            const int j = older(i);
            const double f = (at - beats_[size_t(j)]) / (beats_[size_t(i)] - beats_[size_t(j)]);
            v = float(double(pulse_[size_t(j)]) + double(pulse_[size_t(i)] - pulse_[size_t(j)]) * f);
        }
        steps_[size_t(s)] = v;
    }
}

}  // namespace fx
