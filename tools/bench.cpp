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
#include "tools/HeadlessGL.h"
#include "tools/HostSession.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A simple effect: the source, slightly graded, through the whole framework.
class SimpleEffect : public FXBase {
public:
    SimpleEffect() { setupEffect("void main() { fragColor = safePM(srcPM(i_uv / maxUV) * vec4(vec3(0.9), 1.0)); }", false, 0, 0); }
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

const char* kCopyFS = "#version 410 core\nin vec2 uv;\nout vec4 fragColor;\nuniform sampler2D src;\n"
                      "void main() { fragColor = texture(src, uv); }\n";
const char* kCopyVS = "#version 410 core\nlayout(location = 0) in vec4 vPosition;\nlayout(location = 1) in vec2 vUV;\n"
                      "out vec2 uv;\nvoid main() { gl_Position = vPosition; uv = vUV; }\n";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<int, int>> sizes = {{1280, 720}, {1920, 1080}, {3840, 2160}};
    int frames = 12, warmup = 3, steady = 100;
    bool useTrevane = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--steady") && i + 1 < argc) steady = std::max(0, std::atoi(argv[++i]));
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
                                 "[--steady N]\n");
            return 2;
        }
    }
    std::string err;
    auto gl = fxhost::HeadlessGL::create(err);
    if (!gl) {
        std::fprintf(stderr, "bench: %s\n", err.c_str());
        return 1;
    }
    std::printf("%s, %d frames after %d warm-up frames, times in ms (medians)\n",
                useTrevane ? "Trevane at default settings" : "framework with a simple effect", frames, warmup);
    // The section timer measures every frame here; its own report is not wanted.
    fx::SectionTimer::process().setEnabled(true);
    std::FILE* quiet = std::tmpfile();
    if (quiet) fx::SectionTimer::process().setReportStream(quiet);
    std::printf("%-15s %8s", "size", "frame");
    for (int i = 0; i < fx::kSectionCount; ++i) std::printf(" %7s", fx::sectionLabel(fx::Section(i)));
    std::printf(" %7s %10s %10s\n", "copy", "frame/main", "frame/copy");

    for (const auto& sz : sizes) {
        const int w = sz.first, h = sz.second;
        fxhost::HostTarget target;
        fxhost::InputTexture input;
        fxhost::Image img;
        fxhost::renderDemoFrame(20, 30.0, w, h, img);
        if (!target.create(w, h) || !input.create(w, h)) {
            std::fprintf(stderr, "bench: cannot allocate %dx%d\n", w, h);
            return 1;
        }
        input.upload(img.rgba.data());
        std::unique_ptr<FXBase> owned;
        if (useTrevane) owned = std::make_unique<Trevane>();
        else owned = std::make_unique<SimpleEffect>();
        FXBase& effect = *owned;
        SectionTimes sections;
        glBindFramebuffer(GL_FRAMEBUFFER, target.fbo());
        glViewport(0, 0, w, h);
        FFGLViewportStruct vp{0, 0, uint32_t(w), uint32_t(h)};
        if (effect.InitGL(&vp) != FF_SUCCESS) {
            std::fprintf(stderr, "bench: the effect did not initialise\n");
            return 1;
        }
        FFGLTextureStruct tex = input.desc();
        FFGLTextureStruct* list[1] = {&tex};
        ProcessOpenGLStruct p{1, list, target.fbo()};
        std::vector<double> total;
        for (int i = 0; i < warmup + frames; ++i) {
            const bool measured = i >= warmup;
            effect.SetHostTime(i / 60.0);
            effect.setSectionListener(measured ? &sections : nullptr);
            sections.startFrame();
            glBindFramebuffer(GL_FRAMEBUFFER, target.fbo());
            glViewport(0, 0, w, h);
            glFinish();
            const double t0 = nowMs();
            effect.ProcessOpenGL(&p);
            glFinish();
            if (measured) {
                total.push_back(nowMs() - t0);
                sections.collectGpu();
            }
        }
        // Steady frames with unchanged settings: what the plug-in allocates and uploads per frame.
        if (steady > 0 && &sz == &sizes.front()) {
            auto* branded = dynamic_cast<Trevane*>(&effect);
            const int uploadsBefore = branded ? branded->atlas().uploads() : 0;
            const void* logoBefore = branded ? static_cast<const void*>(branded->logoState().logo) : nullptr;
            effect.setSectionListener(nullptr);
            qvxalloc::allocations = 0;
            for (int i = 0; i < steady; ++i) {
                effect.SetHostTime((warmup + frames + i) / 60.0);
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
            glUniform1i(copy.FindUniform("src"), 0);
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
        std::snprintf(label, sizeof(label), "%dx%d gpu", w, h);
        std::printf("%-15s %8.2f", label, frame);
        for (int i = 0; i < fx::kSectionCount; ++i) std::printf(" %7.2f", sections.gpuMedian(i));
        std::printf(" %7.2f %10.2f %10.2f\n", floorCopy, mainPass > 0 ? frame / mainPass : 0.0,
                    floorCopy > 0 ? frame / floorCopy : 0.0);
        std::printf("%-15s %8s", "    cpu", "");
        for (int i = 0; i < fx::kSectionCount; ++i) std::printf(" %7.2f", sections.cpuMedian(i));
        std::printf("\n");
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    fx::SectionTimer::process().setReportStream(nullptr);
    if (quiet) std::fclose(quiet);
    return 0;
}
