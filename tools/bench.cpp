// bench: frame cost of the framework at real sizes, on this machine's GL.
// For each size: the median frame time (wall-clock, glFinish before and after), the median GPU
// time of each section from the section timer, the median CPU time spent issuing each section
// (what the timer cannot see), and the ratios of the whole frame to the main pass alone and to
// one plain full-screen copy pass (the floor of any effect).
#include "effects/trevane/Trevane.h"
#include "framework/FXBase.h"
#include "framework/SectionTimer.h"
#include "tools/AllocationCounter.h"
#include "tools/DemoClip.h"
#include "tools/EffectSettings.h"
#include "tools/HeadlessGL.h"
#include "tools/HostSession.h"
#include "tools/ImageIO.h"
#include "brand/FontCatalogue.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of the whole process (every thread: a software GL driver draws on its own), ms: unlike
// the wall clock, it does not grow when other processes share the machine.
double processCpuMs() {
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
    const auto ms = [](const FILETIME& t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4; };
    return ms(kernel) + ms(user);
#else
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
#endif
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A simple effect: the source, slightly graded, through the whole framework.
class SimpleEffect : public FXBase {
public:
    SimpleEffect() { setupEffect("void main() { fragColor = safePM(srcPM(i_uv / maxUV) * vec4(vec3(0.9), 1.0)); }", {}); }
};

// Per-section samples: GPU times from the section timer, CPU times from the section listener.
class SectionTimes : public fx::SectionListener {
public:
    void startFrame() {
        current_ = -1;
        cpu_.fill(0.0);
    }
    void sectionStart(fx::Section section) override {
        close(nowMs());
        current_ = int(section);
    }
    void frameEnd() override {
        close(nowMs());
        current_ = -1;
        for (int i = 0; i < fx::kSectionCount; ++i) {
            cpuSamples_[size_t(i)].push_back(cpu_[size_t(i)]);
            gpuSamples_[size_t(i)].push_back(0.0);  // filled in by collectGpu
        }
    }
    // Called after the frame, when the timer has read this frame's results.
    void collectGpu() {
        const fx::SectionTimer& timer = fx::SectionTimer::process();
        for (int i = 0; i < fx::kSectionCount; ++i) gpuSamples_[size_t(i)].back() = timer.lastFrameMs(fx::Section(i));
    }
    double cpuMedian(int i) const { return ::median(cpuSamples_[size_t(i)]); }
    double lastCpu(int i) const { return cpuSamples_[size_t(i)].empty() ? 0.0 : cpuSamples_[size_t(i)].back(); }
    double gpuMedian(int i) const { return ::median(gpuSamples_[size_t(i)]); }

private:
    void close(double t) {
        if (current_ >= 0) cpu_[size_t(current_)] += t - since_;
        since_ = t;
    }
    int current_ = -1;
    double since_ = 0.0;
    std::array<double, fx::kSectionCount> cpu_{};
    std::array<std::vector<double>, fx::kSectionCount> cpuSamples_, gpuSamples_;
};

// Per-pass times (--passes), wall-clock ms; a pass drawn more than once a frame (by name) adds up.
// Isolated: each pass drawn alone, glFinish before and after it, which measures where a frame's GPU
// time goes (the frame itself is slower for it, as nothing overlaps). Not isolated: the render
// thread's time inside each pass's calls in a normal frame, which is where the driver makes it wait.
class PassTimes : public fx::SectionListener {
public:
    explicit PassTimes(bool isolated = true) : isolated_(isolated) {}
    void sectionStart(fx::Section) override {}
    void frameEnd() override {
        for (Entry& e : entries_) {
            e.samples.push_back(e.frameMs);
            e.frameMs = 0.0;
            e.perFrame = e.frameCount;
            e.frameCount = 0;
        }
        ++frames_;
    }
    void passStart(const char*) override {
        if (isolated_) glFinish();
        since_ = nowMs();
    }
    void passEnd(const char* name) override {
        if (isolated_) glFinish();
        Entry& e = entry(name);
        e.frameMs += nowMs() - since_;
        ++e.frameCount;
    }
    void print() const {
        for (const Entry& e : entries_)
            std::printf("    pass %-20s %8.2f ms  (%d a frame)\n", e.name.c_str(), ::median(e.samples), e.perFrame);
    }

private:
    struct Entry {
        std::string name;
        std::vector<double> samples;
        double frameMs = 0.0;
        int frameCount = 0, perFrame = 0;
    };
    Entry& entry(const char* name) {
        for (Entry& e : entries_)
            if (e.name == name) return e;
        entries_.push_back(Entry{name, std::vector<double>(size_t(frames_), 0.0)});
        return entries_.back();
    }
    std::vector<Entry> entries_;
    int frames_ = 0;
    double since_ = 0.0;
    bool isolated_;
};

const char* kCopyFS = "#version 410 core\nin vec2 uv;\nout vec4 fragColor;\nuniform sampler2D src;\n"
                      "void main() { fragColor = texture(src, uv); }\n";
const char* kCopyVS = "#version 410 core\nlayout(location = 0) in vec4 vPosition;\nlayout(location = 1) in vec2 vUV;\n"
                      "out vec2 uv;\nvoid main() { gl_Position = vPosition; uv = vUV; }\n";

// The section timer measures every frame while this lives; its own report is not wanted.
class QuietSectionTimer {
public:
    QuietSectionTimer() {
        fx::SectionTimer::process().setEnabled(true);
        if (quiet_) fx::SectionTimer::process().setReportStream(quiet_);
    }
    ~QuietSectionTimer() {
        fx::SectionTimer::process().setReportStream(nullptr);
        if (quiet_) std::fclose(quiet_);
    }
    QuietSectionTimer(const QuietSectionTimer&) = delete;
    QuietSectionTimer& operator=(const QuietSectionTimer&) = delete;

private:
    std::FILE* quiet_ = std::tmpfile();
};

std::unique_ptr<FXBase> makeEffect(bool useTrevane) {
    if (useTrevane) return std::make_unique<Trevane>();
    return std::make_unique<SimpleEffect>();
}

// Initialises the effect's GL with the host's w x h buffer bound; false (reported) when it fails.
bool initEffect(FXBase& effect, GLuint hostFbo, int w, int h) {
    glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
    glViewport(0, 0, w, h);
    FFGLViewportStruct vp{0, 0, uint32_t(w), uint32_t(h)};
    if (effect.InitGL(&vp) == FF_SUCCESS) return true;
    std::fprintf(stderr, "bench: the effect did not initialise\n");
    return false;
}

// One frame into the host's buffer, timed with glFinish on both sides; sections sampled when given
// (CPU times through the listener, GPU times from the section timer after the frame).
double timedFrame(FXBase& effect, ProcessOpenGLStruct& p, int w, int h, double hostTime, SectionTimes* sections,
                  SectionTimes& scratch, double* cpuMs = nullptr, PassTimes* passTimes = nullptr) {
    effect.SetHostTime(hostTime);
    if (passTimes) effect.setSectionListener(passTimes);
    else effect.setSectionListener(sections);
    scratch.startFrame();
    glBindFramebuffer(GL_FRAMEBUFFER, p.HostFBO);
    glViewport(0, 0, w, h);
    glFinish();
    const double t0 = nowMs(), c0 = processCpuMs();
    effect.ProcessOpenGL(&p);
    glFinish();
    const double ms = nowMs() - t0;
    if (cpuMs) *cpuMs = processCpuMs() - c0;
    if (sections) sections->collectGpu();
    return ms;
}

// A w x h target and an input holding the demo clip's frame 20; false (said) when they cannot be made.
bool demoInput(int w, int h, fxhost::HostTarget& target, fxhost::InputTexture& input) {
    fxhost::Image img;
    fxhost::renderDemoFrame(20, 30.0, w, h, img);
    if (!target.create(w, h) || !input.create(w, h)) {
        std::fprintf(stderr, "bench: cannot allocate %dx%d\n", w, h);
        return false;
    }
    input.upload(img.rgba.data());
    return true;
}

// A 1000-line list arriving in "Row by Row" at the smallest "Size" (80 atlas rows to draw): the
// frames that draw them, a budget of rows each, beside the frame before. Settings restored after.
void liveListArrival(Trevane& effect, ProcessOpenGLStruct& p, int w, int h, double t, SectionTimes& scratch) {
    const char* path = "bench-live-text.txt";
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return;
    for (int i = 0; i < 1000; ++i) std::fprintf(f, "LIVE LINE %d OF A LONG LIST\n", i);
    std::fclose(f);
    auto lines = effect.GetParam("Lines"), size = effect.GetParam("Size");
    auto file = effect.GetParamText("Text_File");
    const float linesWas = lines->GetValue(), sizeWas = size->GetValue();
    lines->SetValue(1.0f);
    size->SetValue(0.2f);
    SectionTimes times;
    const int mainSection = int(fx::Section::Main);
    timedFrame(effect, p, w, h, t, nullptr, scratch);  // the atlas at its "Row by Row" size
    double ms = timedFrame(effect, p, w, h, t += 1.0 / 60, &times, times);
    std::printf("  a 1000-line list arrives (Row by Row, Size 0.2): frame before %.1f ms (main section CPU %.2f); then",
                ms, times.lastCpu(mainSection));
    file->text = path;
    const int uploads = effect.atlas().uploads();
    for (int i = 0; i < 6; ++i) {
        ms = timedFrame(effect, p, w, h, t += 1.0 / 60, &times, times);
        std::printf(" %.1f (%.2f)", ms, times.lastCpu(mainSection));
    }
    std::printf(" ms; %d rows drawn\n", effect.atlas().uploads() - uploads);
    file->text.clear();
    lines->SetValue(linesWas);
    size->SetValue(sizeWas);
    std::remove(path);
}

// Debris cost: the moving demo clip with "Material" "Sparks" and "Debris" 1 beside the same frames
// with debris off. Prints the frame, the main pass and the debris section (medians; the sections'
// GPU times from the section timer).
int debrisComparison(const std::vector<std::pair<int, int>>& sizes, int frames, int warmup, bool useTrevane,
                     bool tileLists, bool perPass) {
    std::printf("debris on the moving demo clip (%s, %s), %d frames after at least %d warm-up frames, ms (medians)\n",
                useTrevane ? "Trevane" : "simple effect", tileLists ? "tile lists" : "every piece per pixel", frames,
                warmup);
    std::printf("%-11s %10s %10s %10s %10s %10s %14s %8s\n", "size", "frame off", "main off", "frame on", "main on",
                "debris", "debris/main", "on/off");
    for (const auto& sz : sizes) {
        const int w = sz.first, h = sz.second;
        fxhost::HostTarget target;
        fxhost::InputTexture input;
        fxhost::Image img;
        if (!target.create(w, h) || !input.create(w, h)) {
            std::fprintf(stderr, "bench: cannot allocate %dx%d\n", w, h);
            return 1;
        }
        double frameMs[2] = {0, 0}, mainMs[2] = {0, 0}, debrisMs = 0, firstOnMs = 0, switchMs = 0;
        double switchOnMs[2] = {0, 0};
        int slowestSwitch = 0, warmedOn = 0;
        for (int on = 0; on < 2; ++on) {
            const std::unique_ptr<FXBase> owned = makeEffect(useTrevane);
            FXBase& effect = *owned;
            effect.GetParam("Material")->SetValue(on ? 9.0f : 0.0f);  // "Sparks"
            effect.GetParam("Debris")->SetValue(on ? 1.0f : 0.0f);
            effect.debris().setTileLists(tileLists);
            if (!initEffect(effect, target.fbo(), w, h)) return 1;
            SectionTimes sections;
            // Demo frame i into the target, timed; its sections recorded when `record`.
            const auto demoFrame = [&](int i, bool record) {
                fxhost::renderDemoFrame(i, 30.0, w, h, img);
                input.upload(img.rgba.data());
                FFGLTextureStruct tex = input.desc();
                FFGLTextureStruct* list[1] = {&tex};
                ProcessOpenGLStruct p{1, list, target.fbo()};
                return timedFrame(effect, p, w, h, i / 30.0, record ? &sections : nullptr, sections);
            };
            std::vector<double> total;
            int i = 0;
            for (; i < warmup || effect.buildingAhead(); ++i) {  // warm-up: until nothing is left to build
                const double ms = demoFrame(i, false);
                if (on && i == 0) firstOnMs = ms;
            }
            if (on) warmedOn = i;
            for (int k = 0; k < frames; ++k, ++i) total.push_back(demoFrame(i, true));
            if (perPass && on) {  // the same frames again, pass by pass
                PassTimes times;
                for (int k = 0; k < frames; ++k, ++i) {
                    fxhost::renderDemoFrame(i - frames, 30.0, w, h, img);
                    input.upload(img.rgba.data());
                    FFGLTextureStruct tex = input.desc();
                    FFGLTextureStruct* list[1] = {&tex};
                    ProcessOpenGLStruct p{1, list, target.fbo()};
                    timedFrame(effect, p, w, h, i / 30.0, nullptr, sections, nullptr, &times);
                }
                effect.setSectionListener(nullptr);
                std::printf("  %dx%d with debris, each pass alone (glFinish around it), medians:\n", w, h);
                times.print();
            }
            // Debris switched on after frames without it: the programs were built ahead.
            if (!on) {
                effect.GetParam("Material")->SetValue(9.0f);
                effect.GetParam("Debris")->SetValue(1.0f);
                for (double& ms : switchOnMs) ms = demoFrame(i++, false);
            }
            // Every other material switched on in turn: the first frame of each must not stall.
            for (int option = 2; on && option < 2 + fx::kMaterialPresetCount; ++option) {
                if (option == 9) continue;
                effect.GetParam("Material")->SetValue(float(option));
                const double ms = demoFrame(i + option, false);
                if (ms > switchMs) {
                    switchMs = ms;
                    slowestSwitch = option;
                }
            }
            effect.DeInitGL();
            frameMs[on] = median(total);
            mainMs[on] = sections.gpuMedian(int(fx::Section::Main));
            if (on) debrisMs = sections.gpuMedian(int(fx::Section::Debris));
        }
        char label[32];
        std::snprintf(label, sizeof(label), "%dx%d", w, h);
        std::printf("%-11s %10.2f %10.2f %10.2f %10.2f %10.2f %14.2f %8.2f\n", label, frameMs[0], mainMs[0], frameMs[1],
                    mainMs[1], debrisMs, mainMs[1] > 0 ? debrisMs / mainMs[1] : 0.0,
                    frameMs[0] > 0 ? frameMs[1] / frameMs[0] : 0.0);
        std::printf("    first frame with debris %.1f ms; first frame of another material: slowest %.1f ms (option %d)\n",
                    firstOnMs, switchMs, slowestSwitch);
        std::printf("    debris switched on after frames without: that frame %.1f ms, the next %.1f ms\n", switchOnMs[0],
                    switchOnMs[1]);
        // The pieces alive depend on every frame before: two runs time the same frames only when
        // both warmed up as long.
        std::printf("    frames with debris measured from clip frame %d (warm-up: at least --warmup frames, and until "
                    "nothing was left to draw ahead)\n",
                    warmedOn);
    }
    return 0;
}

// "Lines" "Same Line" beside "Row by Row" (Trevane, the demo clip's frame): two instances with the
// same texts, frames alternating between them so that whatever else the machine runs weighs on both
// alike. Prints the main pass's GPU time (medians) and their ratio.
int linesComparison(const std::vector<std::pair<int, int>>& sizes, int frames, int warmup,
                    const std::vector<std::pair<std::string, std::string>>& texts) {
    std::printf("Lines: Same Line beside Row by Row, frames alternating, %d frames each after at least %d warm-up "
                "frames, main pass GPU ms (medians)\n",
                frames, warmup);
    for (const auto& kv : texts) std::printf("  %s = \"%s\"\n", kv.first.c_str(), kv.second.c_str());
    std::printf("%-11s %10s %11s %7s\n", "size", "same line", "row by row", "ratio");
    for (const auto& sz : sizes) {
        const int w = sz.first, h = sz.second;
        fxhost::HostTarget target;
        fxhost::InputTexture input;
        if (!demoInput(w, h, target, input)) return 1;
        Trevane same, rows;
        rows.GetParam("Lines")->SetValue(1.0f);
        for (Trevane* e : {&same, &rows}) {
            for (const auto& kv : texts)
                if (auto param = e->GetParamText(kv.first)) param->text = kv.second;
            if (!initEffect(*e, target.fbo(), w, h)) return 1;
        }
        FFGLTextureStruct tex = input.desc();
        FFGLTextureStruct* list[1] = {&tex};
        ProcessOpenGLStruct p{1, list, target.fbo()};
        SectionTimes times[2], scratch;
        int i = 0;
        for (; i < warmup || same.buildingAhead() || rows.buildingAhead(); ++i)
            for (int k = 0; k < 2; ++k) timedFrame(k ? rows : same, p, w, h, i / 60.0, nullptr, scratch);
        for (int n = 0; n < frames; ++n, ++i)
            for (int k = 0; k < 2; ++k) timedFrame(k ? rows : same, p, w, h, i / 60.0, &times[k], scratch);
        same.DeInitGL();
        rows.DeInitGL();
        const double a = times[0].gpuMedian(int(fx::Section::Main)), b = times[1].gpuMedian(int(fx::Section::Main));
        char label[32];
        std::snprintf(label, sizeof(label), "%dx%d", w, h);
        std::printf("%-11s %10.2f %11.2f %7.3f\n", label, a, b, a > 0 ? b / a : 0.0);
    }
    return 0;
}

// "Audio_Pulse" (Trevane, the demo clip's frame): today's frame (the pulse off, no spectrum), the
// pulse off with the host's spectra arriving, and "Audio_Pulse" 1 "Kick" with them; frames
// alternating between the three instances. The spectra: a kick every 8 spectra over a bed of mids,
// a new spectrum every third frame, every element sent every frame (as the host that fills FFT
// buffers does). Prints the main pass's GPU time (medians), the ratios to today's and what the
// pulsing instance allocates in 30 more frames.
int audioComparison(const std::vector<std::pair<int, int>>& sizes, int frames, int warmup) {
    std::printf("Audio_Pulse: 0 without sound, 0 with the host's spectra, 1 Kick with them; frames alternating, %d "
                "frames each after at least %d warm-up frames, main pass GPU ms (medians)\n",
                frames, warmup);
    std::printf("%-11s %10s %10s %10s %9s %9s %12s\n", "size", "today", "0 + sound", "1 Kick", "0/today", "1/today",
                "allocs/30");
    for (const auto& sz : sizes) {
        const int w = sz.first, h = sz.second;
        fxhost::HostTarget target;
        fxhost::InputTexture input;
        if (!demoInput(w, h, target, input)) return 1;
        Trevane today, silent, pulsing;
        pulsing.GetParam("Audio_Pulse")->SetValue(1.0f);
        uint32_t fft = 0;
        while (today.GetParamInfo(fft)->GetName() != "FFT") ++fft;
        for (Trevane* e : {&today, &silent, &pulsing})
            if (!initEffect(*e, target.fbo(), w, h)) return 1;
        FFGLTextureStruct tex = input.desc();
        FFGLTextureStruct* list[1] = {&tex};
        ProcessOpenGLStruct p{1, list, target.fbo()};
        const auto sendSpectrum = [&](Trevane& e, int frame) {
            const int n = frame / 3;
            for (uint32_t k = 0; k < Trevane::kFftBins; ++k)
                e.SetElementValue(fft, k, k == 0 ? 0.01f + 0.2f * std::exp(-1.2f * float(n % 8)) : (k < 10 ? 0.02f : 0.002f));
        };
        Trevane* const runs[3] = {&today, &silent, &pulsing};
        SectionTimes times[3], scratch;
        int i = 0;
        const auto step = [&](bool measured) {
            for (int k = 0; k < 3; ++k) {
                if (k > 0) sendSpectrum(*runs[k], i);
                timedFrame(*runs[k], p, w, h, i / 60.0, measured ? &times[k] : nullptr, scratch);
            }
        };
        for (; i < warmup || today.buildingAhead() || silent.buildingAhead() || pulsing.buildingAhead(); ++i) step(false);
        for (int n = 0; n < frames; ++n, ++i) step(true);
        // Then 30 frames of the pulsing instance with the allocation counter on (the spectra sent
        // and the frame drawn; no timing recorded).
        qvxalloc::allocations = 0;
        qvxalloc::counting = true;
        for (int n = 0; n < 30; ++n, ++i) {
            sendSpectrum(pulsing, i);
            timedFrame(pulsing, p, w, h, i / 60.0, nullptr, scratch);
        }
        qvxalloc::counting = false;
        const long allocations = long(qvxalloc::allocations.load());
        for (Trevane* e : runs) e->DeInitGL();
        double ms[3];
        for (int k = 0; k < 3; ++k) ms[k] = times[k].gpuMedian(int(fx::Section::Main));
        char label[32];
        std::snprintf(label, sizeof(label), "%dx%d", w, h);
        std::printf("%-11s %10.2f %10.2f %10.2f %9.3f %9.3f %12ld\n", label, ms[0], ms[1], ms[2],
                    ms[0] > 0 ? ms[1] / ms[0] : 0.0, ms[0] > 0 ? ms[2] / ms[0] : 0.0, allocations);
        std::printf("    the pulsing instance counted %llu kicks\n", (unsigned long long)pulsing.audioBands().onsets());
    }
    return 0;
}

// A frame of the demo clip outside the clock: the clip's picture is made and uploaded with the
// counter off, only the plug-in's frame counts.
void demoFrameUncounted(FXBase& effect, fxhost::HostTarget& target, fxhost::InputTexture& input, fxhost::Image& img,
                        int w, int h, int i) {
    const bool was = qvxalloc::counting.exchange(false);
    fxhost::renderDemoFrame(i, 30.0, w, h, img);
    input.upload(img.rgba.data());
    FFGLTextureStruct tex = input.desc();
    FFGLTextureStruct* list[1] = {&tex};
    ProcessOpenGLStruct p{1, list, target.fbo()};
    effect.SetHostTime(i / 30.0);
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo());
    glViewport(0, 0, w, h);
    qvxalloc::counting = was;
    effect.ProcessOpenGL(&p);
    qvxalloc::counting = false;
}

// Live changes: the moving demo clip through Trevane, and one control changed while it runs. For
// each change: the frames before it, the frame it lands on and the frames after it; the change's
// frame should cost at most 1.3 x the steady frames after it + 15 ms ("goal": met or OVER; a frame
// after it over that limit is said too). Logo rows also say on which frame the logo was shown, and
// every row counts the heap allocations of steady frames after it.
struct LiveChange {
    const char* label;
    std::vector<std::pair<std::string, float>> before, after;  // controls set before Init, at the change
    std::string logo;                                          // "Logo" at the change (a file)
    std::string textFile = {};                                 // "Text_File" at the change
    bool logoFallsBack = false;                                // the placeholder shows, not a logo
};

// The moving letters all on: "Write_On" 2 beats, "Letter_Wave" 1, "Scramble" 1, "Letter_Order" Random.
const std::vector<std::pair<std::string, float>> kAllLetters = {
    {"Write_On", 2.0f}, {"Letter_Wave", 1.0f}, {"Scramble", 1.0f}, {"Letter_Order", 3.0f}};

// ---- live text: rows of the text atlas changing while the demo clip runs --------------------

// One Trevane on the moving demo clip at w x h, its own target and input, frames timed.
struct TextRun {
    Trevane effect;
    fxhost::HostTarget target;
    fxhost::InputTexture input;
    fxhost::Image img;
    SectionTimes scratch;
    int w = 0, h = 0, i = 0;
    double start = 0.0;  // host time of frame 0, ms of the wall clock

    bool init(int width, int height, const std::vector<std::pair<std::string, float>>& settings, const std::string& text,
              int warmup) {
        w = width;
        h = height;
        if (!target.create(w, h) || !input.create(w, h)) return false;
        for (const auto& kv : settings)
            if (auto p = effect.GetParam(kv.first)) p->SetValue(kv.second);
        effect.GetParamText("Text")->text = text;
        if (!initEffect(effect, target.fbo(), w, h)) return false;
        start = nowMs();
        while (i < warmup || effect.buildingAhead()) frame();
        return true;
    }
    // One frame at the wall clock's time (the text file's checks and the clock follow it too).
    double frame() {
        fxhost::renderDemoFrame(i, 30.0, w, h, img);
        input.upload(img.rgba.data());
        FFGLTextureStruct tex = input.desc();
        FFGLTextureStruct* list[1] = {&tex};
        ProcessOpenGLStruct p{1, list, target.fbo()};
        ++i;
        return timedFrame(effect, p, w, h, (nowMs() - start) / 1000.0, nullptr, scratch);
    }
    // Frames for `seconds` of the wall clock; returns their times.
    std::vector<double> framesFor(double seconds) {
        std::vector<double> ms;
        const double end = nowMs() + seconds * 1000.0;
        while (nowMs() < end) ms.push_back(frame());
        return ms;
    }
    ~TextRun() { effect.DeInitGL(); }
};

void printTextRow(const char* label, const char* size, double steady, const std::vector<double>& frames, const char* more) {
    const double worst = frames.empty() ? 0.0 : *std::max_element(frames.begin(), frames.end());
    std::printf("%-40s %-8s %8.1f %8.1f %6.2f %6zu  %s\n", label, size, steady, worst, steady > 0 ? worst / steady : 0.0,
                frames.size(), more);
}

bool writeLines(const std::string& path, int count, const char* format) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    for (int k = 0; k < count; ++k) std::fprintf(f, format, k);
    return std::fclose(f) == 0;
}

// An 80-line file arriving as "Text_File" in "Row by Row" at "Size" 0.2 (640 x 360): the frames
// until every row shows (and as many again), their worst beside the steady frame before.
void textFileArrives(int warmup, const std::string& folder) {
    const std::string path = folder + "qvx-bench-rows-80.txt";
    if (!writeLines(path, 80, "ROW %d OF A LIST THAT ARRIVES AT ONCE\n")) return;
    TextRun run;
    if (!run.init(640, 360, {{"Lines", 1.0f}, {"Size", 0.2f}}, "ZUNO PELK", warmup)) return;
    std::vector<double> before;
    for (int k = 0; k < 10; ++k) before.push_back(run.frame());
    run.effect.GetParamText("Text_File")->text = path;
    const int uploads = run.effect.atlas().uploads();
    std::vector<double> after;
    int shown = -1;
    for (int k = 0; k < 2000 && (shown < 0 || int(after.size()) < 2 * shown); ++k) {
        after.push_back(run.frame());
        if (shown < 0 && run.effect.atlas().uploads() - uploads >= 80) shown = k + 1;
    }
    char more[96];
    std::snprintf(more, sizeof(more), "all 80 rows shown on frame %d after", shown);
    printTextRow("80-line Row by Row file arrives", "640x360", median(before), after, more);
    std::remove(path.c_str());
}

// 80 rows holding "{TIME}" (256 x 144) for `seconds`: the rows drawn again every second; the worst
// frame beside the median one.
void clockRows(int warmup, double seconds) {
    std::string text;
    for (int k = 0; k < 80; ++k) text += (k ? "|" : "") + std::string("ROW ") + std::to_string(k) + " {TIME}";
    TextRun run;
    if (!run.init(256, 144, {{"Lines", 1.0f}, {"Size", 0.2f}}, text, warmup)) return;
    const int uploads = run.effect.atlas().uploads();
    const std::vector<double> frames = run.framesFor(seconds);
    char more[96];
    std::snprintf(more, sizeof(more), "%d rows uploaded in %.0f s", run.effect.atlas().uploads() - uploads, seconds);
    printTextRow("80 {TIME} rows", "256x144", median(frames), frames, more);
}

// A 40-line "Text_File" replaced by renaming another file over it every 45 ms (over 20 times a
// second) for `seconds`, two texts in turn: the worst frame beside the median one.
void renamedFile(int warmup, double seconds, const std::string& folder) {
    const std::string path = folder + "qvx-bench-renamed.txt", next = folder + "qvx-bench-renamed.new";
    if (!writeLines(path, 40, "FIRST TEXT LINE %d\n")) return;
    TextRun run;
    if (!run.init(640, 360, {{"Lines", 1.0f}, {"Size", 0.2f}}, "ZUNO PELK", warmup)) return;
    run.effect.GetParamText("Text_File")->text = path;
    const std::vector<double> settle = run.framesFor(1.0);
    std::atomic<bool> done{false};
    std::atomic<int> renames{0};
    std::thread writer([&] {
        for (int n = 0; !done.load(); ++n) {
            if (writeLines(next, 40, n % 2 ? "FIRST TEXT LINE %d\n" : "SECOND TEXT, ANOTHER LINE %d\n") &&
                std::rename(next.c_str(), path.c_str()) == 0)
                ++renames;
            std::this_thread::sleep_for(std::chrono::milliseconds(45));
        }
    });
    const int uploads = run.effect.atlas().uploads();
    const std::vector<double> frames = run.framesFor(seconds);
    done = true;
    writer.join();
    char more[128];
    std::snprintf(more, sizeof(more), "%.0f renames a second, %d rows uploaded", renames.load() / seconds,
                  run.effect.atlas().uploads() - uploads);
    printTextRow("40-line file renamed over 20/s", "640x360", median(frames), frames, more);
    std::remove(path.c_str());
    std::remove(next.c_str());
}

// "Cycle" changing its line twice a second (Line_Hold 1 beat at 120 BPM) for `seconds`, with the
// moving letters all on (each change writing on and scrambling) or off: the worst frame beside the
// median one.
void cycleRows(int warmup, double seconds, bool letters) {
    TextRun run;
    std::vector<std::pair<std::string, float>> settings = {{"Lines", 2.0f}, {"Line_Hold", 1.0f}};
    if (letters) settings.insert(settings.end(), kAllLetters.begin(), kAllLetters.end());
    if (!run.init(640, 360, settings, "FIRST LINE OF TEXT|THE SECOND, A LONGER LINE|3RD", warmup)) return;
    const int uploads = run.effect.atlas().uploads();
    const std::vector<double> frames = run.framesFor(seconds);
    char more[96];
    std::snprintf(more, sizeof(more), "%d rows uploaded in %.0f s", run.effect.atlas().uploads() - uploads, seconds);
    printTextRow(letters ? "Cycle twice a second, letters all on" : "Cycle twice a second, letters off", "640x360",
                 median(frames), frames, more);
}

int liveTextChanges(int warmup, double seconds, const std::string& only) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/";
    // "--only text": these rows alone.
    const auto wanted = [&](const char* label) {
        return only.empty() || only == "text" || std::string(label).find(only) != std::string::npos;
    };
    std::printf("live text on the moving demo clip (Trevane), frame ms with glFinish\n%-40s %-8s %8s %8s %6s %6s\n",
                "change", "size", "steady", "worst", "ratio", "frames");
    if (wanted("80-line Row by Row file arrives")) textFileArrives(warmup, folder);
    if (wanted("80 {TIME} rows")) clockRows(warmup, seconds);
    if (wanted("40-line file renamed over 20/s")) renamedFile(warmup, seconds, folder);
    if (wanted("Cycle twice a second, letters off")) cycleRows(warmup, seconds, false);
    if (wanted("Cycle twice a second, letters all on")) cycleRows(warmup, seconds, true);
    return 0;
}

#if !defined(_WIN32)
// A FIFO nobody writes to as "Text_File" and as "Logo" (each kept in its rows' own functions).
// A build that opens it on the render thread waits there for a writer: 3 s after the change the
// FIFO gets one, if a reader has it open, so such a build stalls a few seconds instead of for good.
struct FifoRows {
    std::string path;
    std::thread releaser;
    std::atomic<bool> stop{false};
    explicit FifoRows(const std::string& folder) : path(folder + "qvx-bench-fifo") {
        std::remove(path.c_str());
        if (mkfifo(path.c_str(), 0600) != 0) path.clear();
    }
    ~FifoRows() {
        stop = true;
        if (releaser.joinable()) releaser.join();
        if (!path.empty()) std::remove(path.c_str());
    }
    void add(std::vector<LiveChange>& changes) const {
        if (path.empty()) return;
        changes.push_back({"a FIFO as Text_File", {}, {}, "", path});
        changes.push_back({"a FIFO as Logo", {}, {}, path, "", true});
    }
    // At a change: the writer that frees a reader stuck in open, from 3 s after a change that
    // names the FIFO until the next change (a line each time a reader has it open).
    void changed(const LiveChange& change) {
        stop = true;
        if (releaser.joinable()) releaser.join();
        if (path.empty() || (change.logo != path && change.textFile != path)) return;
        stop = false;
        releaser = std::thread([this] {
            const auto start = std::chrono::steady_clock::now();
            while (!stop && std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            while (!stop) {
                const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);  // fails while nobody reads
                if (fd >= 0) {
                    if (write(fd, "FIFO\n", 5) < 0) {
                    }
                    close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
};
#else
struct FifoRows {
    explicit FifoRows(const std::string&) {}
    void add(std::vector<LiveChange>&) const {}
    void changed(const LiveChange&) {}
};
#endif

int liveChanges(const std::vector<std::pair<int, int>>& sizes, int warmup, const std::string& only) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/";
    // Two logo files: a flat 1000 x 1000 drawing (small file) and a noisy 3840 x 2160 photo-like one.
    const std::string smallLogo = folder + "qvx-bench-logo-1000.png", bigLogo = folder + "qvx-bench-logo-3840.png";
    {
        fxhost::Image img;
        img.width = img.height = 1000;
        img.rgba.assign(size_t(1000) * 1000 * 4, 0);
        for (int y = 0; y < 1000; ++y)
            for (int x = 0; x < 1000; ++x) {
                uint8_t* p = &img.rgba[(size_t(y) * 1000 + size_t(x)) * 4];
                const int dx = x - 500, dy = y - 500;
                const bool ring = dx * dx + dy * dy < 450 * 450 && dx * dx + dy * dy > 300 * 300;
                const bool bar = std::abs(dy) < 60 && std::abs(dx) < 400;
                if (ring || bar) p[0] = ring ? 230 : 40, p[1] = 120, p[2] = ring ? 30 : 200, p[3] = 255;
            }
        fxhost::Image big;
        big.width = 3840;
        big.height = 2160;
        big.rgba.resize(size_t(3840) * 2160 * 4);
        uint32_t seed = 12345;
        for (size_t i = 0; i < big.rgba.size(); i += 4) {
            const size_t px = i / 4, x = px % 3840, y = px / 3840;
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                big.rgba[i + size_t(c)] = uint8_t((x / 16 + y / 9 * (c + 1)) % 200 + (seed >> 24) % 56);
            }
            seed = seed * 1664525u + 1013904223u;
            big.rgba[i + 3] = uint8_t(200 + (seed >> 24) % 56);
        }
        fxhost::premultiply(big.rgba.data(), big.rgba.size() / 4);
        if (!fxhost::writePng(smallLogo, img) || !fxhost::writePng(bigLogo, big)) {
            std::fprintf(stderr, "bench: cannot write the logo files in %s\n", folder.c_str());
            return 1;
        }
    }
    const auto fileKB = [](const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return 0L;
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fclose(f);
        return size / 1024;
    };
    int installedFont = -1;
    const auto& catalogue = brand::fontCatalogue();
    for (size_t i = 0; i < catalogue.size() && installedFont < 0; ++i)
        if (catalogue[i].isInstalled()) installedFont = int(i);

    char smallLabel[64], bigLabel[64];
    std::snprintf(smallLabel, sizeof(smallLabel), "Logo 1000x1000 PNG (%ld KB)", fileKB(smallLogo));
    std::snprintf(bigLabel, sizeof(bigLabel), "Logo 3840x2160 PNG (%ld KB)", fileKB(bigLogo));
    std::vector<LiveChange> changes = {
        {smallLabel, {}, {}, smallLogo},
        {bigLabel, {}, {}, bigLogo},
        {"Material None to Sparks", {{"Debris", 1.0f}, {"Material", 0.0f}}, {{"Material", 9.0f}}, ""},
        {"Studio_3D 0 to 1", {{"Studio_3D", 0.0f}}, {{"Studio_3D", 1.0f}}, ""},
        {"Motion_Mode to Motion", {{"Motion_Mode", 0.0f}}, {{"Motion_Mode", 1.0f}}, ""},
        {"Render_Scale Full to 50%", {{"Render_Scale", 1.0f}}, {{"Render_Scale", 3.0f}}, ""},
        {"Outline 0 to 0.5", {{"Outline", 0.0f}}, {{"Outline", 0.5f}}, ""},
        {"Letters off to all four on", {}, kAllLetters, ""},
    };
    if (installedFont >= 0) changes.push_back({"Font to an installed font", {}, {{"Font", float(installedFont)}}, ""});
    FifoRows fifo(folder);
    fifo.add(changes);
    if (!only.empty())
        changes.erase(std::remove_if(changes.begin(), changes.end(),
                                     [&](const LiveChange& c) { return std::string(c.label).find(only) == std::string::npos; }),
                      changes.end());
    constexpr int kBefore = 3, kAfter = 12;
    std::printf("live changes on the moving demo clip (Trevane), frame ms with glFinish; limit: 1.3 x steady after + 15\n");
    for (const auto& sz : sizes) {
        const int w = sz.first, h = sz.second;
        fxhost::HostTarget target;
        fxhost::InputTexture input;
        fxhost::Image img;
        if (!demoInput(w, h, target, input)) return 1;
        std::printf("%dx%d\n%-30s %8s %8s %8s %8s %8s %8s %8s %5s  %s\n", w, h, "change", "before", "change", "after 1",
                    "after 2", "worst", "steady", "limit", "goal", "worst after / logo shown / steady allocations");
        for (const LiveChange& change : changes) {
            Trevane effect;
            for (const auto& kv : change.before)
                if (auto p = effect.GetParam(kv.first)) p->SetValue(kv.second);
            if (!initEffect(effect, target.fbo(), w, h)) return 1;
            SectionTimes scratch;
            int i = 0;
            double lastCpu = 0.0;  // process CPU time of the last frame (all threads), ms
            const auto demoFrame = [&]() {
                fxhost::renderDemoFrame(i, 30.0, w, h, img);
                input.upload(img.rgba.data());
                FFGLTextureStruct tex = input.desc();
                FFGLTextureStruct* list[1] = {&tex};
                ProcessOpenGLStruct p{1, list, target.fbo()};
                const double ms = timedFrame(effect, p, w, h, i / 30.0, &scratch, scratch, &lastCpu);
                ++i;
                return ms;
            };
            while (i < warmup || effect.buildingAhead()) demoFrame();
            std::vector<double> before, after;
            for (int k = 0; k < kBefore; ++k) before.push_back(demoFrame());
            for (const auto& kv : change.after)
                if (auto p = effect.GetParam(kv.first)) p->SetValue(kv.second);
            if (!change.logo.empty()) effect.GetParamText("Logo")->text = change.logo;
            if (!change.textFile.empty()) effect.GetParamText("Text_File")->text = change.textFile;
            fifo.changed(change);
            const double changeMs = demoFrame(), changeCpu = lastCpu;
            // The section whose CPU time grew most on the change frame (what the frame did once).
            int grewMost = 0;
            double grewMs = -1.0;
            for (int k = 0; k < fx::kSectionCount; ++k) {
                const double grew = scratch.lastCpu(k) - scratch.cpuMedian(k);
                if (grew > grewMs) grewMs = grew, grewMost = k;
            }
            int shownAt = effect.logoState().hasLogo ? 0 : -1;
            std::vector<double> afterCpu;
            const auto logoSettled = [&] {
                const brand::LogoState& logo = effect.logoState();
                return change.logoFallsBack ? logo.logo && !logo.pending : logo.hasLogo;
            };
            for (int k = 0; k < kAfter || (!change.logo.empty() && shownAt < 0 && k < 400); ++k) {
                after.push_back(demoFrame());
                afterCpu.push_back(lastCpu);
                if (shownAt < 0 && !change.logo.empty() && logoSettled()) shownAt = k + 1;
            }
            // Steady: the last frames after the change (the logo, if any, shown).
            const std::vector<double> tail(after.end() - std::min<std::ptrdiff_t>(5, std::ptrdiff_t(after.size())),
                                           after.end());
            const double steady = median(tail), limit = 1.3 * steady + 15.0;
            qvxalloc::allocations = 0;
            qvxalloc::counting = true;
            for (int k = 0; k < 5; ++k) demoFrameUncounted(effect, target, input, img, w, h, i++);
            qvxalloc::counting = false;
            // Process CPU times (all threads): steadier than wall times on a shared machine.
            const std::vector<double> tailCpu(afterCpu.end() - std::min<std::ptrdiff_t>(5, std::ptrdiff_t(afterCpu.size())),
                                              afterCpu.end());
            const double steadyCpu = median(tailCpu), worstCpu = *std::max_element(afterCpu.begin(), afterCpu.end());
            char note[200] = "";
            const int at = std::snprintf(note, sizeof(note),
                                         "CPU ms change %.0f, worst after %.0f, steady %.0f; grew most in %s (+%.1f); ",
                                         changeCpu, worstCpu, steadyCpu, fx::sectionLabel(fx::Section(grewMost)), grewMs);
            if (!change.logo.empty() && at > 0 && size_t(at) < sizeof(note))
                std::snprintf(note + at, sizeof(note) - size_t(at), "%s on frame %d after; ",
                              change.logoFallsBack ? "placeholder" : "logo", shownAt);
            // The worst frame after the change (a logo's arrival, a program's first draw).
            const double worst = *std::max_element(after.begin(), after.end());
            std::printf("%-30s %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %5s  %s%s%ld allocations in 5 frames\n",
                        change.label, median(before), changeMs, after[0], after[1], worst, steady, limit,
                        changeMs <= limit ? "met" : "OVER", worst <= limit ? "" : "worst over the limit; ", note,
                        qvxalloc::allocations.load());
            effect.DeInitGL();
        }
    }
    std::remove(smallLogo.c_str());
    std::remove(bigLogo.c_str());
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<int, int>> sizes = {{1280, 720}, {1920, 1080}, {3840, 2160}};
    int frames = 12, warmup = 3, steady = 100;
    bool useTrevane = false;
    bool debris = false, tileLists = true, lines = false, live = false, perPass = false, audio = false;
    std::string only;  // --live-changes: the rows whose label holds this text
    double textSeconds = 5.0;  // --live-changes: how long the live text rows run
    // Which forms of the frame to measure, one after the other at each size: the straightforward
    // form (every feature in the main program, the physics stages as two draws) and/or the fast one.
    bool measurePlain = false, measureFast = true;
    // Control=value as written; read against the effect's controls once the arguments are in.
    std::vector<std::pair<std::string, std::string>> setArgs, versusArgs, texts;
    std::string argError;
    const auto setting = [&argError](const char* kv, std::vector<std::pair<std::string, std::string>>& into) {
        std::string name, value;
        if (fxhost::splitSetting(kv, name, value, argError)) into.emplace_back(name, value);
    };
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--steady") && i + 1 < argc) steady = std::max(0, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--debris")) debris = true;
        else if (!std::strcmp(argv[i], "--lines")) lines = true;
        else if (!std::strcmp(argv[i], "--audio")) audio = true;
        else if (!std::strcmp(argv[i], "--passes")) perPass = true;
        else if (!std::strcmp(argv[i], "--live-changes")) live = true;
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
        else if (!std::strcmp(argv[i], "--text-seconds") && i + 1 < argc) textSeconds = std::max(0.5, std::atof(argv[++i]));
        else if (!std::strcmp(argv[i], "--form") && i + 1 < argc) {
            const std::string f = argv[++i];
            measurePlain = f == "straightforward" || f == "both";
            measureFast = f == "fast" || f == "both";
        } else if (!std::strcmp(argv[i], "--set") && i + 1 < argc) setting(argv[++i], setArgs);
        else if (!std::strcmp(argv[i], "--versus") && i + 1 < argc) setting(argv[++i], versusArgs);
        else if (!std::strcmp(argv[i], "--set-text") && i + 1 < argc) setting(argv[++i], texts);
        else if (!std::strcmp(argv[i], "--no-tile-lists")) tileLists = false;
        else if (!std::strcmp(argv[i], "--effect") && i + 1 < argc) useTrevane = !std::strcmp(argv[++i], "trevane");
        else if (!std::strcmp(argv[i], "--warmup") && i + 1 < argc) warmup = std::max(0, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--sizes") && i + 1 < argc) {
            sizes.clear();
            std::string list = argv[++i];
            size_t start = 0;
            while (start < list.size()) {
                size_t end = list.find(',', start);
                if (end == std::string::npos) end = list.size();
                int w = 0, h = 0;
                if (std::sscanf(list.substr(start, end - start).c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0)
                    sizes.emplace_back(w, h);
                start = end + 1;
            }
        } else {
            std::fprintf(stderr, "usage: bench [--effect simple|trevane] [--sizes WxH,WxH...] [--frames N] [--warmup N] "
                                 "[--steady N] [--passes] [--debris [--no-tile-lists]] [--lines] [--audio] [--live-changes [--only TEXT] [--text-seconds S]] [--form fast|straightforward|both] "
                                 "[--set Control=value]... [--set-text Control=text]... [--versus Control=value]...\n");
            return 2;
        }
    }
    std::string err;
    auto gl = fxhost::HeadlessGL::create(err);
    if (!gl) {
        std::fprintf(stderr, "bench: %s\n", err.c_str());
        return 1;
    }
    // Labels, numbers and texts read as fxhost reads them; an unknown control, label or a value out
    // of range stops the run.
    std::vector<fxhost::Setting> settings, versus, textSettings;
    {
        const std::unique_ptr<FXBase> probe = makeEffect(lines || useTrevane);
        const bool read = argError.empty() && fxhost::readSettings(*probe, setArgs, settings, argError) &&
                          fxhost::readSettings(*probe, versusArgs, versus, argError) &&
                          fxhost::readSettings(*probe, texts, textSettings, argError);
        if (!read) {
            std::fprintf(stderr, "bench: %s\n", argError.c_str());
            return 2;
        }
    }
    const QuietSectionTimer timer;
    if (live) {
        int rc = liveChanges(sizes, warmup, only);
        if (rc == 0) rc = liveTextChanges(warmup, textSeconds, only);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return rc;
    }
    if (audio) {
        const int rc = audioComparison(sizes, frames, warmup);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return rc;
    }
    if (lines) {
        const int rc = linesComparison(sizes, frames, warmup, texts);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return rc;
    }
    if (debris) {
        const int rc = debrisComparison(sizes, frames, warmup, useTrevane, tileLists, perPass);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return rc;
    }
    std::printf("%s, %d frames after at least %d warm-up frames, times in ms (medians)\n",
                useTrevane ? "Trevane" : "framework with a simple effect", frames, warmup);
    for (const auto& kv : setArgs) std::printf("  %s = %s\n", kv.first.c_str(), kv.second.c_str());
    for (const auto& kv : texts) std::printf("  %s = \"%s\"\n", kv.first.c_str(), kv.second.c_str());
    for (const auto& kv : versusArgs) std::printf("  then again with %s = %s (rows marked +)\n", kv.first.c_str(), kv.second.c_str());
    std::printf("%-15s %8s", "size", "frame");
    for (int i = 0; i < fx::kSectionCount; ++i) std::printf(" %7s", fx::sectionLabel(fx::Section(i)));
    std::printf(" %7s %10s %10s\n", "copy", "frame/main", "frame/copy");

    // With --versus, each form is measured twice in a row: as set, then with the --versus values.
    const int passes = versus.empty() ? 1 : 2;
    double mainWithout = 0.0;  // the main pass as set, at the size being measured
    for (const auto& sz : sizes)
    for (int form = 0; form < 2 * passes; ++form) {
        const bool plainForm = form / passes == 0, withVersus = form % passes == 1;
        if (plainForm ? !measurePlain : !measureFast) continue;
        const int w = sz.first, h = sz.second;
        fxhost::HostTarget target;
        fxhost::InputTexture input;
        if (!demoInput(w, h, target, input)) return 1;
        const std::unique_ptr<FXBase> owned = makeEffect(useTrevane);
        FXBase& effect = *owned;
        effect.setStraightforward(plainForm);
        fxhost::applySettings(effect, settings);
        fxhost::applySettings(effect, textSettings);
        if (withVersus) fxhost::applySettings(effect, versus);
        SectionTimes sections;
        const double initStart = nowMs();
        if (!initEffect(effect, target.fbo(), w, h)) return 1;
        const double initMs = nowMs() - initStart;
        double firstFrameMs = 0.0;
        FFGLTextureStruct tex = input.desc();
        FFGLTextureStruct* list[1] = {&tex};
        ProcessOpenGLStruct p{1, list, target.fbo()};
        std::vector<double> total;
        int warm = 0;  // warm-up frames: at least `warmup`, and until nothing is left to build ahead
        for (; warm < warmup || effect.buildingAhead(); ++warm) {
            const double ms = timedFrame(effect, p, w, h, warm / 60.0, nullptr, sections);
            if (warm == 0) firstFrameMs = ms;
        }
        std::vector<double> cpu;
        for (int i = warm; i < warm + frames; ++i) {
            double cpuMs = 0.0;
            total.push_back(timedFrame(effect, p, w, h, i / 60.0, &sections, sections, &cpuMs));
            cpu.push_back(cpuMs);
        }
        // The frame on which Studio_3D and Motion_Mode are switched on, and the one after it: a
        // variant built at Init must not stall the first frame that needs it.
        if (effect.GetParam("Studio_3D") && effect.GetParam("Motion_Mode") &&
            effect.GetParam("Studio_3D")->GetValue() < 0.001f && effect.GetParam("Motion_Mode")->GetValue() < 0.5f) {
            double switchMs[2] = {0, 0};
            effect.GetParam("Studio_3D")->SetValue(1.0f);
            effect.GetParam("Motion_Mode")->SetValue(1.0f);
            for (int k = 0; k < 2; ++k)
                switchMs[k] = timedFrame(effect, p, w, h, (warm + frames + k) / 60.0, nullptr, sections);
            effect.GetParam("Studio_3D")->SetValue(0.0f);
            effect.GetParam("Motion_Mode")->SetValue(0.0f);
            std::printf("    Studio_3D and Motion_Mode switched on: that frame %.1f ms, the next %.1f ms\n", switchMs[0],
                        switchMs[1]);
        }
        // Steady frames with unchanged settings: what the plug-in allocates and uploads per frame.
        if (steady > 0 && &sz == &sizes.front() && !withVersus) {
            auto* branded = dynamic_cast<Trevane*>(&effect);
            const int uploadsBefore = branded ? branded->atlas().uploads() : 0;
            const void* logoBefore = branded ? static_cast<const void*>(branded->logoState().logo) : nullptr;
            effect.setSectionListener(nullptr);
            qvxalloc::allocations = 0;
            for (int i = 0; i < steady; ++i) {
                effect.SetHostTime((warm + frames + i) / 60.0);
                glBindFramebuffer(GL_FRAMEBUFFER, target.fbo());
                glViewport(0, 0, w, h);
                qvxalloc::counting = true;
                effect.ProcessOpenGL(&p);
                qvxalloc::counting = false;
            }
            std::printf("  %d steady frames at %dx%d: %ld heap allocations by the plug-in, %d atlas row uploads%s\n",
                        steady, w, h, qvxalloc::allocations.load(), branded ? branded->atlas().uploads() - uploadsBefore : 0,
                        branded ? (branded->logoState().logo == logoBefore ? ", logo unchanged" : ", logo reloaded")
                                : "");
            if (branded) liveListArrival(*branded, p, w, h, (warm + frames + steady) / 60.0, sections);
        }
        if (perPass) {  // the same frames again, pass by pass
            PassTimes times;
            for (int i = warm + frames + 2; i < warm + 2 * frames + 2; ++i)
                timedFrame(effect, p, w, h, i / 60.0, nullptr, sections, nullptr, &times);
            effect.setSectionListener(nullptr);
            std::printf("  %dx%d %s, each pass alone (glFinish around it), medians:\n", w, h, plainForm ? "plain" : "fast");
            times.print();
            PassTimes calls(false);
            for (int i = warm + frames + 2; i < warm + 2 * frames + 2; ++i)
                timedFrame(effect, p, w, h, i / 60.0, nullptr, sections, nullptr, &calls);
            effect.setSectionListener(nullptr);
            std::printf("  %dx%d %s, the render thread inside each pass's calls (a normal frame), medians:\n", w, h,
                        plainForm ? "plain" : "fast");
            calls.print();
        }
        effect.DeInitGL();

        // The floor: one plain full-screen copy of the input into the target.
        ffglex::FFGLShader copy;
        ffglex::FFGLScreenQuad quad;
        std::vector<double> copies;
        if (copy.Compile(kCopyVS, kCopyFS) && quad.Initialise()) {
            glUseProgram(copy.GetGLID());
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, tex.Handle);
            enum class CopyUniform { Src, Count };
            static const char* const kCopyNames[1] = {"src"};
            ffglex::UniformLocations<CopyUniform, 1> copyLoc;
            copyLoc.lookUp(copy, kCopyNames);
            glUniform1i(copyLoc[CopyUniform::Src], 0);
            for (int i = 0; i < warmup + frames; ++i) {
                glFinish();
                const double t0 = nowMs();
                quad.Draw();
                glFinish();
                if (i >= warmup) copies.push_back(nowMs() - t0);
            }
            glBindTexture(GL_TEXTURE_2D, 0);
            glUseProgram(0);
        }
        copy.FreeGLResources();
        quad.Release();

        const double frame = median(total), mainPass = sections.gpuMedian(int(fx::Section::Main)),
                     floorCopy = median(copies);
        char label[32];
        std::snprintf(label, sizeof(label), "%dx%d %s%s", w, h, plainForm ? "plain" : "fast", withVersus ? "+" : "");
        std::printf("%-15s %8.2f", label, frame);
        for (int i = 0; i < fx::kSectionCount; ++i) std::printf(" %7.2f", sections.gpuMedian(i));
        std::printf(" %7.2f %10.2f %10.2f\n", floorCopy, mainPass > 0 ? frame / mainPass : 0.0,
                    floorCopy > 0 ? frame / floorCopy : 0.0);
        std::printf("%-15s %8s", "    cpu", "");
        for (int i = 0; i < fx::kSectionCount; ++i) std::printf(" %7.2f", sections.cpuMedian(i));
        std::printf("\n");
        std::printf("    InitGL %.1f ms, first frame %.1f ms; process CPU per frame %.1f ms (median, all threads)\n", initMs,
                    firstFrameMs, median(cpu));
        if (passes == 2 && !withVersus) mainWithout = mainPass;
        if (withVersus && mainWithout > 0.0)
            std::printf("    main pass with the --versus values / without: %.3f\n", mainPass / mainWithout);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 0;
}
