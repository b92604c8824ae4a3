// The sound a host that fills FFT buffers gives a plug-in: an audio file decoded by ffmpeg to mono
// floats at the host's engine rate (48 kHz), and at any moment the spectrum such a host sends
// (an FFT of the last window, a new one every window, held in between).
#pragma once

#include "tools/HostSession.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fxhost {

// Decodes the first audio stream of `path` from `start` for `duration` seconds (0: to the end) to
// mono floats at HostSpectrum::kRate. False with a one-line reason (no audio, no ffmpeg ...).
bool decodeAudio(const std::string& path, double start, double duration, std::vector<float>& samples,
                 std::string& error);

// The first audio stream of `path`: its absolute index and codec name; false with a reason.
bool probeAudio(const std::string& path, int& stream, std::string& codec, std::string& error);

class HostSpectrum {
public:
    static constexpr uint32_t kRate = 48000;
    // The FFT's length and the hop between spectra: 2048 samples, 42.7 ms at 48 kHz (1024 bins of
    // 23.4 Hz).
    static constexpr int kWindow = 2048;

    HostSpectrum();
    ~HostSpectrum();
    HostSpectrum(const HostSpectrum&) = delete;
    HostSpectrum& operator=(const HostSpectrum&) = delete;
    // Built with an FFT library (Linux); without one `at` gives silence.
    static bool available();

    // The spectrum the host holds `seconds` into `samples`: of the window that ended at the last
    // whole hop (zeros before the first sample), as `bins` linear magnitudes over 0 ... kRate / 2.
    // Hann window, |X| / kWindow; each bin the power of the FFT bins it covers over the window's
    // noise bandwidth (1.5 bins), so a sine of amplitude A reads 0.25 A in the bin that holds it.
    // The same values while the hop is the same (a held spectrum).
    const std::vector<float>& at(const std::vector<float>& samples, double seconds, uint32_t bins);

private:
    struct Fft;
    std::unique_ptr<Fft> fft_;
    std::vector<float> window_, frame_, power_, spectrum_;
    long long hop_ = -1;
};

// A run's sound for the plug-in: the samples, the spectrum of each frame, and the FFT buffer
// parameters it is sent to.
class HostAudioFeed {
public:
    // The sound of `path` from `start` for `duration` seconds (0: to the end).
    bool open(const std::string& path, double start, double duration, std::string& error);
    bool isOpen() const { return open_; }
    // After instantiating: the sample rate (code 40), once.
    void begin(const HostSession& host, void* instance) const;
    // Each frame: every element of every FFT buffer parameter (code 37) with the spectrum at
    // `seconds`; false when the plug-in refused one.
    bool send(const HostSession& host, void* instance, const std::vector<ParamDesc>& params, double seconds);
    const std::vector<float>& samples() const { return samples_; }

private:
    std::vector<float> samples_;
    HostSpectrum spectrum_;
    bool open_ = false;
};

}  // namespace fxhost
