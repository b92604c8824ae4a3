// fxhost: a headless FFGL 2.1 host. Loads a plug-in library, opens an invisible GL 4.1 core
// context and renders frames from the built-in demo clip or PNG files into PNGs (and an MP4
// when ffmpeg is installed), driving the plug-in only through plugMain.
#include "tools/DemoClip.h"
#include "tools/HeadlessGL.h"
#include "tools/HostSession.h"
#include "tools/ImageIO.h"
#include "tools/PluginLibrary.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace fxhost;

namespace {

#if defined(_WIN32)
const char* kDefaultPlugin = "Qorvix_Trevane.dll";
#else
const char* kDefaultPlugin = "Qorvix_Trevane.so";
#endif

struct Options {
    std::string plugin;
    int width = 1280, height = 720;
    int frames = 90;
    double fps = 30.0;
    float bpm = 120.0f;
    std::vector<std::string> inputs;  // empty: the demo clip
    std::string outDir = "out";
    bool writePngs = true;
    std::string mp4;  // "" = default name when ffmpeg exists; "-" = none
    int resizeAt = -1, resizeW = 0, resizeH = 0;
    bool list = false;
    std::vector<std::pair<std::string, std::string>> params;
};

void usage() {
    std::fprintf(stderr,
                 "usage: fxhost [options] [Name=value ...]\n"
                 "  --plugin PATH      plug-in library (default: %s beside fxhost)\n"
                 "  --size WxH         output size (default 1280x720)\n"
                 "  --frames N         number of frames (default 90)\n"
                 "  --fps F            frame rate, sets the host time (default 30)\n"
                 "  --bpm B            tempo sent as beat information (default 120)\n"
                 "  --input demo|PATH  the demo clip, a PNG file or a folder of PNGs (repeatable)\n"
                 "  --out DIR          output folder (default out)\n"
                 "  --no-png           do not write PNG frames\n"
                 "  --mp4 FILE|-       MP4 file (default DIR/render.mp4 when ffmpeg is installed; - for none)\n"
                 "  --resize-at N:WxH  send a resize before frame N\n"
                 "  --list             print the parameters and exit\n"
                 "Name=value sets a parameter: options by label or index, texts as written.\n",
                 kDefaultPlugin);
}

bool parseSize(const std::string& s, int& w, int& h) {
    return std::sscanf(s.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384;
}

bool parseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&](std::string& v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") return false;
        if (a == "--list") o.list = true;
        else if (a == "--no-png") o.writePngs = false;
        else if (a == "--plugin") { if (!next(o.plugin)) return false; }
        else if (a == "--out") { if (!next(o.outDir)) return false; }
        else if (a == "--mp4") { if (!next(o.mp4)) return false; }
        else if (a == "--input") {
            if (!next(v)) return false;
            if (v != "demo") o.inputs.push_back(v);
        } else if (a == "--size") {
            if (!next(v) || !parseSize(v, o.width, o.height)) return false;
        } else if (a == "--frames") {
            if (!next(v)) return false;
            o.frames = std::atoi(v.c_str());
            if (o.frames < 1) return false;
        } else if (a == "--fps") {
            if (!next(v)) return false;
            o.fps = std::atof(v.c_str());
            if (!(o.fps > 0)) return false;
        } else if (a == "--bpm") {
            if (!next(v)) return false;
            o.bpm = float(std::atof(v.c_str()));
        } else if (a == "--resize-at") {
            if (!next(v)) return false;
            size_t colon = v.find(':');
            if (colon == std::string::npos) return false;
            o.resizeAt = std::atoi(v.substr(0, colon).c_str());
            if (!parseSize(v.substr(colon + 1), o.resizeW, o.resizeH)) return false;
        } else if (a.size() > 2 && a[0] != '-' && a.find('=') != std::string::npos) {
            size_t eq = a.find('=');
            o.params.emplace_back(a.substr(0, eq), a.substr(eq + 1));
        } else {
            std::fprintf(stderr, "unknown argument: %s\n", a.c_str());
            return false;
        }
    }
    if (o.plugin.empty()) o.plugin = besideExecutable(kDefaultPlugin);
    return true;
}

std::vector<std::string> expandInputs(const std::vector<std::string>& inputs) {
    std::vector<std::string> files;
    for (const auto& in : inputs) {
        std::error_code ec;
        if (fs::is_directory(in, ec)) {
            std::vector<std::string> found;
            for (const auto& e : fs::directory_iterator(in, ec)) {
                std::string ext = e.path().extension().string();
                std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
                if (ext == ".png") found.push_back(e.path().string());
            }
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else {
            files.push_back(in);
        }
    }
    return files;
}

void FF_CALL logFromPlugin(char* msg) { std::fprintf(stderr, "[plug-in] %s\n", msg ? msg : ""); }

bool onPath(const char* program) {
#if defined(_WIN32)
    (void)program;
    return false;
#else
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p = path;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string dir = p.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
#endif
}

// Encodes the numbered PNGs into an MP4; the arguments go to ffmpeg directly, not through a shell.
bool encodeMp4(const std::string& pattern, double fps, const std::string& mp4) {
#if defined(_WIN32)
    (void)pattern, (void)fps, (void)mp4;
    return false;
#else
    std::string rate = std::to_string(fps);
    std::vector<std::string> args = {"ffmpeg", "-loglevel", "error", "-y", "-framerate", rate, "-i", pattern,
                                     "-vf", "format=yuv420p", "-c:v", "libx264", "-movflags", "+faststart", mp4};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        execvp("ffmpeg", argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseArgs(argc, argv, o)) {
        usage();
        return 2;
    }
    PluginLibrary lib;
    std::string err;
    if (!lib.load(o.plugin, err)) {
        std::fprintf(stderr, "fxhost: %s\n", err.c_str());
        return 1;
    }
    if (lib.setLogCallback()) lib.setLogCallback()(logFromPlugin);
    HostSession host(lib.plugMain());
    const PluginInfoStruct* info = host.info();
    if (!info || info->APIMajorVersion < 2) {
        std::fprintf(stderr, "fxhost: %s is not an FFGL 2 plug-in\n", o.plugin.c_str());
        return 1;
    }
    std::string name(info->PluginName, strnlen(info->PluginName, sizeof(info->PluginName)));
    std::string id(info->PluginUniqueID, sizeof(info->PluginUniqueID));
    if (!host.initialise()) {
        std::fprintf(stderr, "fxhost: the plug-in refused to initialise\n");
        return 1;
    }
    std::vector<ParamDesc> params = host.describeParams();
    if (o.list) {
        std::printf("%s (%s), FFGL %u.%u, %zu parameters\n", name.c_str(), id.c_str(), info->APIMajorVersion,
                    info->APIMinorVersion, params.size());
        for (const auto& p : params) {
            std::printf("  %2u %-16s type %3u", p.index, p.name.c_str(), p.type);
            if (p.type == FF_TYPE_TEXT || p.type == FF_TYPE_FILE) std::printf("  default \"%s\"", p.defaultText.c_str());
            else std::printf("  default %g  range %g..%g", double(p.defaultValue), double(p.range.min), double(p.range.max));
            for (size_t i = 0; i < p.options.size(); ++i) std::printf("%s%s", i ? " | " : "  options: ", p.options[i].c_str());
            std::printf("\n");
        }
        host.deinitialise();
        return 0;
    }

    std::unique_ptr<HeadlessGL> gl = HeadlessGL::create(err);
    if (!gl) {
        std::fprintf(stderr, "fxhost: %s\n", err.c_str());
        return 1;
    }
    std::vector<std::string> inputFiles = expandInputs(o.inputs);
    std::vector<Image> stills;
    for (const auto& f : inputFiles) {
        Image img;
        if (!readPng(f, img, err)) {
            std::fprintf(stderr, "fxhost: %s\n", err.c_str());
            return 1;
        }
        stills.push_back(std::move(img));
    }

    void* inst = host.instantiate(o.width, o.height);
    if (!inst) {
        std::fprintf(stderr, "fxhost: instantiation failed\n");
        return 1;
    }
    HostTarget target;
    if (!target.create(o.width, o.height)) {
        std::fprintf(stderr, "fxhost: cannot create the host frame buffer\n");
        return 1;
    }
    std::error_code ec;
    fs::create_directories(o.outDir, ec);

    InputTexture input;
    Image frame;
    std::vector<double> times;
    times.reserve(size_t(o.frames));
    int failures = 0;
    const auto wallStart = std::chrono::steady_clock::now();
    for (int i = 0; i < o.frames; ++i) {
        if (i == o.resizeAt) {
            host.resize(inst, o.resizeW, o.resizeH);
            target.create(o.resizeW, o.resizeH);
        }
        const Image* src = nullptr;
        if (stills.empty()) {
            renderDemoFrame(i, o.fps, target.width(), target.height(), frame);
            src = &frame;
        } else {
            src = &stills[size_t(i) % stills.size()];
        }
        if (input.width() != src->width || input.height() != src->height) input.create(src->width, src->height);
        input.upload(src->rgba.data());

        const double t = i / o.fps;
        const double beats = t * o.bpm / 60.0;
        host.setTime(inst, t);
        host.setBeat(inst, o.bpm, float(std::fmod(beats / 4.0, 1.0)));
        for (const auto& kv : o.params) {
            if (!host.setFromString(inst, params, kv.first, kv.second, err)) {
                std::fprintf(stderr, "fxhost: %s\n", err.c_str());
                return 2;
            }
        }
        const auto t0 = std::chrono::steady_clock::now();
        bool ok = host.process(inst, target, &input);
        glFinish();
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        if (!ok) ++failures;

        if (o.writePngs) {
            Image out;
            out.width = target.width();
            out.height = target.height();
            out.rgba = target.read();
            char fileName[64];
            std::snprintf(fileName, sizeof(fileName), "frame_%05d.png", i);
            if (!writePng((fs::path(o.outDir) / fileName).string(), out)) {
                std::fprintf(stderr, "fxhost: cannot write %s\n", fileName);
                return 1;
            }
        }
        if (o.frames >= 20 && (i + 1) % std::max(1, o.frames / 10) == 0)
            std::fprintf(stderr, "frame %d/%d\n", i + 1, o.frames);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    target.release();
    input.release();
    host.deinstantiate(inst);
    host.deinitialise();

    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double worst = sorted.back();
    double sum = 0;
    for (double v : times) sum += v;
    std::printf("%s: %d frames at %dx%d, %d failed; %.1f frames/s rendering (%.1f/s overall), "
                "median %.2f ms, worst %.2f ms\n",
                name.c_str(), o.frames, o.width, o.height, failures, 1000.0 * o.frames / sum, o.frames / wall, median,
                worst);

    if (o.writePngs && o.mp4 != "-") {
        std::string mp4 = o.mp4.empty() ? (fs::path(o.outDir) / "render.mp4").string() : o.mp4;
        if (onPath("ffmpeg")) {
            if (encodeMp4((fs::path(o.outDir) / "frame_%05d.png").string(), o.fps, mp4))
                std::printf("wrote %s\n", mp4.c_str());
            else
                std::fprintf(stderr, "fxhost: ffmpeg could not write %s\n", mp4.c_str());
        } else if (!o.mp4.empty()) {
            std::fprintf(stderr, "fxhost: ffmpeg is not installed; no MP4\n");
        }
    }
    return failures ? 1 : 0;
}
