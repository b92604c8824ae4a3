// soak: drives the plug-in library through plugMain for many frames across every route (direct,
// offscreen, each render scale, with a logo, 3D, motion) with random controls and texts, and
// reports the live GL objects and the resident memory after a warm-up and at the end. Fails when
// either grew.
//
// The warm-up sweeps every value of every option control (every font fills the font and glyph
// caches, which are bounded) and renews the instance four times: building an instance's programs
// makes the driver allocate and free tens of MiB, and the C heap keeps those pages, so resident
// memory climbs over the first few renewals and then stays. Both measurements are taken after the
// heap's free pages are given back, so they show memory in use.
//
//   soak [--frames N (10000)] [--size WxH (64x36)] [--seed S] [--rss-slack MiB (16)] [--library PATH]
//        [--renew N: a new instance every N frames (250)] [--warmup N: random warm-up frames (4 renewals)]
//        [--trace N: memory every N frames] [--trim: free heap pages given back at each trace]
//        [--steady: controls left at their defaults] [--set Control=value: that control held there]...
#include "tools/HeadlessGL.h"
#include "tools/HostSession.h"
#include "tools/ImageIO.h"
#include "tools/PluginLibrary.h"
#include "tools/Preset.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace fxhost;

namespace {

struct Census {
    int textures = 0, framebuffers = 0, buffers = 0, programs = 0, shaders = 0, vertexArrays = 0;
    int total() const { return textures + framebuffers + buffers + programs + shaders + vertexArrays; }
};

// Names are handed out from small integers: probing the first few thousand finds every live object.
Census countGLObjects() {
    Census c;
    for (GLuint n = 1; n < 8192; ++n) {
        c.textures += glIsTexture(n) ? 1 : 0;
        c.framebuffers += glIsFramebuffer(n) ? 1 : 0;
        c.buffers += glIsBuffer(n) ? 1 : 0;
        c.programs += glIsProgram(n) ? 1 : 0;
        c.shaders += glIsShader(n) ? 1 : 0;
        c.vertexArrays += glIsVertexArray(n) ? 1 : 0;
    }
    return c;
}

double residentMiB() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS pmc{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc))) return 0.0;
    return double(pmc.WorkingSetSize) / 1048576.0;
#else
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
#endif
}

// Bytes the C heap has handed out and not had back (0 where the allocator cannot say).
double heapInUseMiB() {
#if defined(__GLIBC__)
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / 1048576.0;
#else
    return 0.0;
#endif
}

void trimHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

int usage() {
    std::fprintf(stderr, "usage: soak [--frames N] [--size WxH] [--seed S] [--rss-slack MiB] [--library PATH] [--trace N] [--steady] [--renew N] [--trim] [--warmup N] [--set Control=value]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 10000, w = 64, h = 36;
    unsigned seed = 1;
    // Resident memory moves with the allocator and the driver's code caches; a leak per frame
    // shows far above this over a long run.
    double slackMiB = 16.0;
#if defined(_WIN32)
    std::string libPath = besideExecutable("Qorvix_Trevane.dll");
#else
    std::string libPath = besideExecutable("Qorvix_Trevane.so");
#endif
    int trace = 0;        // print resident memory and heap every N frames
    int renew = 250;      // the instance is made anew every N frames
    int randomWarmup = -1;  // random frames after the sweep; default: four instance renewals
    bool trim = false;    // also give the C heap's free pages back at every trace point
    bool steady = false;  // controls left at their defaults: one route, no new texts or fonts
    std::vector<std::pair<std::string, std::string>> setArgs;  // --set: held at these values
    std::string argError;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--frames" && v) frames = std::atoi(argv[++i]);
        else if (a == "--size" && v && std::sscanf(argv[++i], "%dx%d", &w, &h) == 2) {}
        else if (a == "--seed" && v) seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--library" && v) libPath = argv[++i];
        else if (a == "--rss-slack" && v) slackMiB = std::atof(argv[++i]);
        else if (a == "--trace" && v) trace = std::atoi(argv[++i]);
        else if (a == "--steady") steady = true;
        else if (a == "--trim") trim = true;
        else if (a == "--warmup" && v) randomWarmup = std::max(0, std::atoi(argv[++i]));
        else if (a == "--renew" && v) renew = std::max(1, std::atoi(argv[++i]));
        else if (a == "--set" && v) {
            std::string name, value;
            if (splitSetting(argv[++i], name, value, argError)) setArgs.emplace_back(name, value);
        } else return usage();
    }
    if (frames < 1 || w < 1 || h < 1) return usage();

    std::string err;
    auto gl = HeadlessGL::create(err);
    if (!gl) return std::fprintf(stderr, "soak: %s\n", err.c_str()), 1;
    PluginLibrary lib;
    if (!lib.load(libPath, err)) return std::fprintf(stderr, "soak: %s\n", err.c_str()), 1;
    HostSession host(lib.plugMain());
    if (!host.initialise()) return std::fprintf(stderr, "soak: initialise failed\n"), 1;
    const std::vector<ParamDesc> params = host.describeParams();
    // Read as fxhost reads them: an unknown control, label or a value out of range stops the run.
    std::vector<fxhost::Setting> held;
    if (argError.empty()) settingsFromText(params, setArgs, held, argError);
    if (!argError.empty()) {
        host.deinitialise();
        return std::fprintf(stderr, "soak: %s\n", argError.c_str()), 2;
    }
    const auto isHeld = [&held](uint32_t index) {
        return std::any_of(held.begin(), held.end(), [index](const fxhost::Setting& s) { return s.index == index; });
    };

    // A logo picture in a temporary file.
    const std::string logo = (std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp")) + "/qvx-soak-logo.png";
    {
        Image picture;
        picture.width = 24;
        picture.height = 12;
        for (int i = 0; i < 24 * 12; ++i) picture.rgba.insert(picture.rgba.end(), {240, 200, 40, 255});
        if (!writePng(logo, picture)) return std::fprintf(stderr, "soak: cannot write %s\n", logo.c_str()), 1;
    }

    HostTarget target;
    InputTexture input;
    if (!target.create(w, h) || !input.create(w, h)) return std::fprintf(stderr, "soak: host targets failed\n"), 1;
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 0);

    std::mt19937 rng(seed);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const char* texts[] = {"ZUNO PELK", "", "{TIME} | {DATE}", "W\xC3\xAB\xE2\x82\xAC|second line", "\xFF\xFE broken",
                           "a very long line of text that keeps going well past the width of the atlas row ..."};
    void* inst = nullptr;
    int failures = 0, glErrors = 0, run = 0;

    // The sweep at the start of the warm-up: every value of every option control (so every font,
    // render scale, route and mode) once, with the logo on and every text of the run on screen.
    struct Setting {
        uint32_t index;
        float value;
    };
    std::vector<Setting> sweep;
    std::string allTexts;
    for (const char* t : texts) allTexts += std::string(allTexts.empty() ? "" : "|") + t;
    for (const auto& p : params)
        if (p.type == FF_TYPE_OPTION && !steady && !isHeld(p.index))
            for (size_t k = 0; k < p.options.size(); ++k) sweep.push_back({p.index, float(k)});

    // One frame with random controls; every 250th frame the instance is made anew.
    auto step = [&](int i) {
        if (!inst || i % renew == 0) {
            if (inst) host.deinstantiate(inst);
            inst = host.instantiate(w, h);
            if (!inst) {
                ++failures;
                return;
            }
            for (const fxhost::Setting& s : held)
                s.isText ? host.setText(inst, s.index, s.text.c_str()) : host.setFloat(inst, s.index, s.value);
        }
        for (const auto& p : params) {
            if (steady || isHeld(p.index) || rng() % 4 != 0) continue;  // a host changes a few controls per frame
            if (p.type == FF_TYPE_TEXT)
                host.setText(inst, p.index, texts[rng() % (sizeof(texts) / sizeof(texts[0]))]);
            else if (p.type == FF_TYPE_FILE)
                host.setText(inst, p.index, rng() % 2 ? logo.c_str() : "");
            else if (p.type == FF_TYPE_OPTION)
                host.setFloat(inst, p.index, float(rng() % std::max<size_t>(1, p.options.size())));
            else
                host.setFloat(inst, p.index, uniform(p.range.min, p.range.max));
        }
        if (size_t(i) < sweep.size()) {
            for (const auto& p : params) {
                if (isHeld(p.index)) continue;
                if (p.type == FF_TYPE_TEXT) host.setText(inst, p.index, allTexts.c_str());
                if (p.type == FF_TYPE_FILE) host.setText(inst, p.index, logo.c_str());
            }
            host.setFloat(inst, sweep[size_t(i)].index, sweep[size_t(i)].value);
        }
        // A soft figure moving across the frame.
        const float cx = float(w) * (0.5f + 0.4f * std::sin(float(i) * 0.05f));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float d = std::hypot(float(x) - cx, float(y) - float(h) * 0.5f) / float(h) * 3.0f;
                const float a = std::max(0.0f, std::min(1.0f, 1.5f - d));
                uint8_t* q = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
                q[0] = uint8_t(200 * a), q[1] = uint8_t(120 * a), q[2] = uint8_t(60 * a), q[3] = uint8_t(255 * a);
            }
        input.upload(px.data());
        host.setTime(inst, double(i) / 60.0);
        host.setBeat(inst, 120.0f, float(i % 120) / 120.0f);
        if (!host.process(inst, target, &input)) ++failures;
        if (glGetError() != GL_NO_ERROR) ++glErrors;
        ++run;
        if (trace > 0 && i % trace == 0) {
            const double resident = residentMiB();
            if (trim) trimHeap();
            std::printf("frame %d: resident %.1f MiB (%.1f MiB after giving back free heap pages), heap in use %.1f MiB\n",
                        i, resident, residentMiB(), heapInUseMiB());
        }
    };

    // Warm-up: the caches, shader variants and shared targets a show reaches fill here: the sweep,
    // then random frames.
    const int warmup = int(sweep.size()) + (randomWarmup >= 0 ? randomWarmup : 4 * renew);
    for (int i = 0; i < warmup; ++i) step(i);
    glFinish();
    trimHeap();
    const Census before = countGLObjects();
    const double heapBefore = heapInUseMiB();
    const double rssBefore = residentMiB();
    for (int i = 0; i < frames; ++i) step(warmup + i);
    if (inst) host.deinstantiate(inst);
    inst = nullptr;
    // The same point of the cycle as the warm-up ended on: a fresh instance after a frame.
    step(warmup + frames - (warmup + frames) % renew);
    glFinish();
    trimHeap();
    const double heapAfter = heapInUseMiB();
    const Census after = countGLObjects();
    const double rssAfter = residentMiB();
    if (inst) host.deinstantiate(inst);
    host.deinitialise();
    std::remove(logo.c_str());

    std::printf("soak: %d frames at %dx%d (seed %u; warm-up %d frames, %zu of them the sweep), %d failed, %d with a "
                "GL error\n",
                run, w, h, seed, warmup, sweep.size(), failures, glErrors);
    std::printf("GL objects: %d -> %d (textures %d -> %d, frame buffers %d -> %d, buffers %d -> %d, programs %d -> %d, "
                "vertex arrays %d -> %d)\n",
                before.total(), after.total(), before.textures, after.textures, before.framebuffers,
                after.framebuffers, before.buffers, after.buffers, before.programs, after.programs,
                before.vertexArrays, after.vertexArrays);
    std::printf("resident memory: %.1f MiB -> %.1f MiB (C heap in use %.1f MiB -> %.1f MiB)\n", rssBefore, rssAfter,
                heapBefore, heapAfter);
    const bool grew = after.total() > before.total() || rssAfter > rssBefore + slackMiB;
    if (grew) std::printf("soak: FAILED, something grew\n");
    return failures || glErrors || grew ? 1 : 0;
}
