/*
 * Turns the sound of a file into the spectra sent to a plug-in's FFT buffers. ffmpeg decodes the
 * chosen range into mono floats held in memory; for each frame the sample window that ended last
 * is weighted, transformed and gathered into as many elements as the parameter has. Open the feed
 * first, call begin once the instance exists, then send for each frame. Times given to send count
 * from the start of the decoded range, not of the file.
 */
#include "tools/HostAudio.h"

#include "tools/Subprocess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(QVX_HAVE_KISSFFT)
#include <kiss_fftr.h>
#endif

namespace fxhost {

namespace {
// The file protocol: a name is never read as a URL or a device.
std::string fileUrl(const std::string& path) { return "file:" + path; }
}  // namespace

bool probeAudio(const std::string& path, int& stream, std::string& codec, std::string& error) {
    std::string out, why;
    if (!Subprocess::capture({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                              "stream=index,codec_name", "-of", "csv=p=0", fileUrl(path)},
                             4096, out, why)) {
        error = "cannot read " + path + ": " + why;
        return false;
    }
    // "index,codec"
    const size_t comma = out.find(',');
    // A file without an audio stream makes ffprobe print nothing and still succeed, so it is
    // caught here. With "1,aac" the stream is 1 and the codec aac.
    if (out.empty() || comma == std::string::npos) {
        error = path + " has no sound";
        return false;
    }
    stream = std::atoi(out.substr(0, comma).c_str());
    codec = out.substr(comma + 1);
    while (!codec.empty() && (codec.back() == '\n' || codec.back() == '\r' || codec.back() == ' ')) codec.pop_back();
    return true;
}

bool decodeAudio(const std::string& path, double start, double duration, std::vector<float>& samples,
                 std::string& error) {
    samples.clear();
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error"};
    char buf[64];
    // Placed before -i, the start and duration apply to reading the input, so ffmpeg seeks there
    // instead of decoding and dropping what comes before.
    if (start > 0) {
        std::snprintf(buf, sizeof(buf), "%.6f", start);
        args.insert(args.end(), {"-ss", buf});
    }
    if (duration > 0) {
        std::snprintf(buf, sizeof(buf), "%.6f", duration);
        args.insert(args.end(), {"-t", buf});
    }
    args.insert(args.end(), {"-i", fileUrl(path), "-map", "0:a:0", "-vn", "-ac", "1", "-ar", std::to_string(HostSpectrum::kRate),
                             "-f", "f32le", "pipe:1"});
    std::string out, why;
    // At most an hour of sound (691 MB would be more than any run needs).
    if (!Subprocess::capture(args, size_t(HostSpectrum::kRate) * 4u * 3600u, out, why)) {
        error = "cannot read the sound of " + path + ": " + why;
        return false;
    }
    if (out.size() < 4) {
        error = path + " has no sound in the chosen range";
        return false;
    }
    // Whole samples only: up to three stray bytes at the end are dropped.
    samples.resize(out.size() / 4);
    std::memcpy(samples.data(), out.data(), samples.size() * 4);
    // A single NaN or infinity would spread through the transform into every bin of its window.
    for (float& s : samples)
        if (!std::isfinite(s)) s = 0.0f;
    return true;
}

#if defined(QVX_HAVE_KISSFFT)
struct HostSpectrum::Fft {
    kiss_fftr_cfg cfg = kiss_fftr_alloc(kWindow, 0, nullptr, nullptr);
    // Real input of kWindow samples gives kWindow / 2 + 1 distinct bins, from zero frequency up to
    // half the rate.
    std::vector<kiss_fft_cpx> out = std::vector<kiss_fft_cpx>(kWindow / 2 + 1);
    ~Fft() { kiss_fftr_free(cfg); }
    // |X_k|² / kWindow² for k = 0 ... kWindow / 2.
    void power(const std::vector<float>& in, std::vector<float>& p) {
        kiss_fftr(cfg, in.data(), out.data());
        p.resize(out.size());
        const float n2 = float(kWindow) * float(kWindow);
        for (size_t k = 0; k < out.size(); ++k) p[k] = (out[k].r * out[k].r + out[k].i * out[k].i) / n2;
    }
};
bool HostSpectrum::available() { return true; }
#else
struct HostSpectrum::Fft {
    void power(const std::vector<float>&, std::vector<float>& p) { p.assign(kWindow / 2 + 1, 0.0f); }
};
bool HostSpectrum::available() { return false; }
#endif

HostSpectrum::HostSpectrum() : fft_(std::make_unique<Fft>()), window_(kWindow), frame_(kWindow) {
    const double pi = std::acos(-1.0);
    // Divided by kWindow and not kWindow - 1, the periodic form: the weight is 0 at the first
    // sample and 1 at sample 1024.
    for (int i = 0; i < kWindow; ++i) window_[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * pi * i / kWindow));
}

// Defined here because Fft is an incomplete type in the header, where unique_ptr could not delete
// it.
HostSpectrum::~HostSpectrum() = default;

const std::vector<float>& HostSpectrum::at(const std::vector<float>& samples, double seconds, uint32_t bins) {
    // At 0.1 s, 4800 / 2048 gives hop 2, so the window is samples 2048 to 4095. Hop 0, also used
    // for negative or non-finite times, lies wholly before the first sample and is silent.
    const long long hop = std::isfinite(seconds) && seconds > 0 ? (long long)(seconds * kRate / kWindow) : 0;
    if (hop == hop_ && spectrum_.size() == bins) return spectrum_;
    hop_ = hop;
    const long long end = hop * kWindow;  // the window ends here (exclusive)
    for (int i = 0; i < kWindow; ++i) {
        const long long s = end - kWindow + i;
        frame_[size_t(i)] = s >= 0 && s < (long long)samples.size() ? samples[size_t(s)] * window_[size_t(i)] : 0.0f;
    }
    fft_->power(frame_, power_);
    // Element e covers FFT bins [e n / bins, (e + 1) n / bins), at least one (n = kWindow / 2).
    spectrum_.assign(bins, 0.0f);
    const size_t n = size_t(kWindow / 2);
    for (uint32_t e = 0; e < bins; ++e) {
        // With 512 elements, element 0 sums FFT bins 0 and 1. With 2048, elements 2 and 3 both
        // read bin 1, as hi is kept above lo. The topmost bin, kWindow / 2, is never included.
        const size_t lo = std::min(n - 1, size_t(e) * n / bins);
        const size_t hi = std::max(lo + 1, std::min(n, size_t(e + 1) * n / bins));
        double sum = 0.0;
        for (size_t k = lo; k < hi; ++k) sum += power_[k];
        spectrum_[e] = float(std::sqrt(sum / 1.5));
    }
    return spectrum_;
}

bool HostAudioFeed::open(const std::string& path, double start, double duration, std::string& error) {
    if (!HostSpectrum::available()) {
        error = "--audio needs an FFT library, which this build of fxhost has not";
        return false;
    }
    open_ = decodeAudio(path, start, duration, samples_, error);
    return open_;
}

void HostAudioFeed::begin(const HostSession& host, void* instance) const {
    if (open_) host.setSampleRate(instance, HostSpectrum::kRate);
}

bool HostAudioFeed::send(const HostSession& host, void* instance, const std::vector<ParamDesc>& params, double seconds) {
    if (!open_) return true;
    bool ok = true;
    for (const auto& p : params) {
        if (p.type != FF_TYPE_BUFFER || p.usage != FF_USAGE_FFT || p.elements == 0) continue;
        const std::vector<float>& s = spectrum_.at(samples_, seconds, p.elements);
        // setElement stands before "&& ok" so that one refused element does not keep the rest from
        // being sent.
        for (uint32_t e = 0; e < p.elements; ++e) ok = host.setElement(instance, p.index, e, s[e]) && ok;
    }
    return ok;
}

}  // namespace fxhost
