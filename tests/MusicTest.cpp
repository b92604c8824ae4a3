// The audio pulse on real music: an excerpt of a track of Debian's asc-music, decoded and turned
// into the spectra a host sends (tools/HostAudio), fed to the product frame by frame at 60 frames
// a second. Its kicks are checked against an independent detector, aubio's aubioonset, run on the
// same excerpt low-passed to the kick's band; the text's brightness is measured just after each of
// aubio's onsets and late between them.
#include "effects/trevane/Trevane.h"
#include "tests/support/EffectRig.h"
#include "tests/support/GLTestContext.h"
#include "tools/HostAudio.h"
#include "tools/Subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using qvxtest::EffectRig;

namespace {

const bool kDemoClock = [] {
    qvxtest::setEnv("FX_DEMO_CLOCK", "1");
    return true;
}();

const char* kTrack = "/usr/share/games/asc/music/time_to_strike.mp3";
constexpr double kStart = 140.0, kSeconds = 10.0, kFps = 60.0;
constexpr int W = 64, H = 36;
constexpr int kSettled = 30;  // frames before these are not measured (the text's rows arrive over the first frames)

// aubio's onsets (s) in the excerpt, low-passed to the kick's band (two 150 Hz low-pass stages):
// its default detector and threshold, at most one per 0.12 s as ours.
std::vector<double> aubioOnsets(std::string& error) {
    const std::string wav = (std::filesystem::temp_directory_path() / ("qvx-music-" + std::to_string(::getpid()) + ".wav")).string();
    std::string out;
    char start[32], length[32];
    std::snprintf(start, sizeof(start), "%.3f", kStart);
    std::snprintf(length, sizeof(length), "%.3f", kSeconds);
    if (!fxhost::Subprocess::capture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", start, "-t", length, "-i",
                                      std::string("file:") + kTrack, "-ac", "1", "-ar", "48000", "-af",
                                      "lowpass=f=150,lowpass=f=150", wav},
                                     1 << 20, out, error))
        return {};
    const bool ran = fxhost::Subprocess::capture({"aubioonset", "-M", "0.12", "-i", wav}, 1 << 20, out, error);
    std::filesystem::remove(wav);
    std::vector<double> t;
    if (!ran) return t;
    std::istringstream in(out);
    for (double v; in >> v;) t.push_back(v);
    return t;
}

double meanOf(const std::vector<long>& b, const std::vector<int>& frames) {
    double s = 0;
    for (int f : frames) s += double(b[size_t(f)]);
    return frames.empty() ? 0.0 : s / double(frames.size());
}

// The fraction of `a` within `before` ... `after` seconds of some time in `b` (a - b in that range).
double matched(const std::vector<double>& a, const std::vector<double>& b, double before, double after) {
    int n = 0;
    for (double x : a)
        n += std::any_of(b.begin(), b.end(), [&](double y) { return x - y >= -before && x - y <= after; }) ? 1 : 0;
    return a.empty() ? 0.0 : double(n) / double(a.size());
}

class Music : public qvxtest::GLFixture {};

TEST_F(Music, KicksMatchAnIndependentDetectorAndTheTextFlashesOnThem) {
    ASSERT_TRUE(kDemoClock);
    ASSERT_TRUE(std::filesystem::exists(kTrack)) << kTrack << ": install asc-music (scripts/test.sh does)";
    ASSERT_TRUE(fxhost::onPath("aubioonset")) << "install aubio-tools (scripts/test.sh does)";
    std::string err;
    std::vector<float> samples;
    ASSERT_TRUE(fxhost::decodeAudio(kTrack, kStart, kSeconds, samples, err)) << err;
    const std::vector<double> reference = aubioOnsets(err);
    ASSERT_GE(reference.size(), 20u) << err;

    // Three instances hear the same music: "Kick" at 1 and at 0, "Level" at 1.
    struct Run {
        const char* name;
        float amount, band;
        std::vector<long> brightness;
        std::vector<double> onsets;
    } runs[] = {{"Kick 1", 1.0f, 0.0f, {}, {}}, {"Kick 0", 0.0f, 0.0f, {}, {}}, {"Level 1", 1.0f, 4.0f, {}, {}}};
    fxhost::HostSpectrum spectrum;
    const int frames = int(kSeconds * kFps);
    for (Run& run : runs) {
        Trevane effect;
        EffectRig rig(effect, W, H);
        ASSERT_TRUE(rig.init());
        rig.setInputColour(W, H, 0, 0, 0, 0);
        rig.setParam("Scroll", 0.0f);
        rig.setParam("Background", 0.0f);
        rig.setParam("Audio_Pulse", run.amount);
        rig.setParam("Audio_Band", run.band);
        uint32_t fft = 0;
        while (effect.GetParamInfo(fft)->GetName() != "FFT") ++fft;
        effect.SetSampleRate(fxhost::HostSpectrum::kRate);
        uint64_t seen = 0;
        for (int f = 0; f < frames; ++f) {
            const double t = f / kFps;
            effect.SetHostTime(1.0 + t);
            const std::vector<float>& s = spectrum.at(samples, t, Trevane::kFftBins);
            for (uint32_t e = 0; e < Trevane::kFftBins; ++e) effect.SetElementValue(fft, e, s[e]);
            ASSERT_EQ(rig.frame(), FF_SUCCESS);
            const std::vector<uint8_t> px = rig.output();
            long sum = 0;
            for (size_t i = 0; i < size_t(W) * 14 * 4; i += 4) sum += px[i] + px[i + 1] + px[i + 2];
            run.brightness.push_back(sum);
            if (effect.audioBands().onsets() != seen) {
                seen = effect.audioBands().onsets();
                run.onsets.push_back(t);
            }
        }
    }

    // Ours against aubio's, within 80 ms: a host's spectrum ends on a hop of 2048 samples, so ours
    // come up to a hop and a frame (60 ms) after the sound, and the two detectors place an onset
    // at different points of its rise.
    const std::vector<double>& ours = runs[0].onsets;
    const double precision = matched(ours, reference, 0.08, 0.08), recall = matched(reference, ours, 0.08, 0.08);
    std::printf("excerpt %s %.0f-%.0f s: aubio %zu onsets, ours %zu; ours matched %.2f, aubio's found %.2f\n", kTrack,
                kStart, kStart + kSeconds, reference.size(), ours.size(), precision, recall);
    EXPECT_GE(precision, 0.75) << "our kicks are aubio's";
    EXPECT_GE(recall, 0.55) << "aubio's low onsets are our kicks";
    EXPECT_EQ(runs[1].onsets, ours) << "the analysis runs the same with the pulse off";

    // The two frames from the first spectrum that holds each of aubio's onsets, and the frames of
    // the last quarter of each gap of at least 0.3 s between two onsets.
    const double hop = double(fxhost::HostSpectrum::kWindow) / fxhost::HostSpectrum::kRate;
    std::vector<int> after, between;
    for (size_t i = 0; i < reference.size(); ++i) {
        const int f = int(std::ceil(std::ceil(reference[i] / hop) * hop * kFps - 1e-9));
        for (int k : {f, f + 1})
            if (k >= kSettled && k < frames) after.push_back(k);
        if (i + 1 < reference.size() && reference[i + 1] - reference[i] >= 0.3)
            for (int k = int(std::ceil((reference[i + 1] - 0.25 * (reference[i + 1] - reference[i])) * kFps));
                 k < int(reference[i + 1] * kFps) && k < frames; ++k)
                if (k >= kSettled) between.push_back(k);
    }
    ASSERT_GE(between.size(), 15u);
    const auto [lo, hi] = std::minmax_element(runs[1].brightness.begin() + kSettled, runs[1].brightness.end());
    const double base = double(*lo);
    std::printf("at \"Audio_Pulse\" 0: brightness %ld ... %ld over frames %d ... %d\n", *lo, *hi, kSettled, frames - 1);
    EXPECT_EQ(*lo, *hi) << "without the pulse the music changes nothing";
    for (int r : {0, 2}) {
        const double a = meanOf(runs[size_t(r)].brightness, after), b = meanOf(runs[size_t(r)].brightness, between);
        std::printf("%s: after the onsets %.0f (+%.0f %%), late between %.0f (+%.0f %%)\n", runs[r].name, a,
                    100.0 * (a - base) / base, b, 100.0 * (b - base) / base);
        EXPECT_GT(a, b) << runs[r].name << ": brighter just after the onsets than late between them";
    }
    const double kickAfter = meanOf(runs[0].brightness, after), kickBetween = meanOf(runs[0].brightness, between);
    EXPECT_GT(kickAfter - base, 1.5 * (kickBetween - base)) << "\"Kick\" flashes on the kicks and relaxes between";
    EXPECT_GT(kickAfter, base * 1.3) << "the flash shows";
}

}  // namespace
