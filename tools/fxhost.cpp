// fxhost: a headless FFGL 2.1 host. Loads a plug-in library, opens an invisible GL 4.1 core
// context and renders the built-in demo clip, PNG files or a video file into PNGs or a video
// file, driving the plug-in only through plugMain. Video files go through the ffmpeg tools (Linux).
#include "tools/DemoClip.h"
#include "tools/Files.h"
#include "tools/FrameOutput.h"
#include "tools/HeadlessGL.h"
#include "tools/HostSession.h"
#include "tools/ImageIO.h"
#include "tools/PluginLibrary.h"
#include "tools/Preset.h"
#include "tools/Progress.h"
#include "tools/Subprocess.h"
#include "tools/VideoIO.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace fxhost;

namespace {

#if defined(_WIN32)
const char* kDefaultPlugin = "Qorvix_Trevane.dll";
constexpr bool kVideoFiles = false;
#else
const char* kDefaultPlugin = "Qorvix_Trevane.so";
constexpr bool kVideoFiles = true;
#endif

// Exit codes: 1 a file, the plug-in or the render failed; 2 the command line or a look file is wrong.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

struct Options {
    std::string plugin;
    int width = 1280, height = 720;
    bool sizeSet = false;
    int frames = 90;
    bool framesSet = false;
    std::string rate = "30";
    double fps = 30.0;
    bool fpsSet = false;
    double start = 0.0, duration = 0.0;
    float bpm = 0.0f;  // 0: no beat information is sent
    bool wallClock = false;
    std::vector<std::string> inputs;  // empty: the demo clip
    InputAlpha inputAlpha = InputAlpha::Straight;
    Fit fit = Fit::Pad;
    std::string out = "out";
    bool writePngs = true;
    std::string mp4;  // "" = default name when ffmpeg exists; "-" = none
    uint8_t background[3] = {0, 0, 0};
    bool backgroundSet = false;
    int resizeAt = -1, resizeW = 0, resizeH = 0;
    bool list = false;
    std::string preset, savePreset;
    std::vector<std::pair<std::string, std::string>> params;
};

void usage() {
    std::printf(
        "usage: fxhost [options] [Name=value ...]\n"
        "  --plugin PATH        plug-in library (default: %s beside fxhost)\n"
        "  --input demo|PATH    the demo clip (default), a PNG file or a folder of PNGs (repeatable),\n"
        "                       or a video file ffmpeg reads (Linux): MP4, MOV, WebM, GIF, APNG ...\n"
        "  --input-alpha straight|premultiplied\n"
        "                       how the input's colour relates to its alpha (default straight)\n"
        "  --out DIR|FILE       a folder for PNG frames (default out; a name without an extension),\n"
        "                       or a video by extension (Linux): .mp4 H.264 opaque, .mov ProRes 4444\n"
        "                       with alpha, .webm VP9 with alpha\n"
        "  --size WxH           output size (default: the input's; the demo clip's is 1280x720)\n"
        "  --fit pad|crop|stretch\n"
        "                       an input of another shape than --size: inside with transparent bars\n"
        "                       (pad, default), filling the frame with its edges cut off (crop), or\n"
        "                       stretched (stretch)\n"
        "  --fps F              frame rate (default: the video's, else 30); frame n is sent the host\n"
        "                       time n / F, and the plug-in's clock follows it\n"
        "  --wall-clock         let the plug-in run on its own clock instead (live preview)\n"
        "  --frames N           number of frames (default: the whole video, else 90; 0 renders none)\n"
        "  --start S            video input: start at S seconds\n"
        "  --duration S         video input: render S seconds\n"
        "  --background RRGGBB  MP4: the colour behind transparent areas (default 000000)\n"
        "  --preset FILE.json   control values from a look file\n"
        "  --save-preset FILE   write the control values in effect as a look file, before rendering\n"
        "  --bpm B              send beat information every frame: tempo B and the bar phase host time\n"
        "                       gives (default: none sent)\n"
        "  --no-png             do not write PNG frames\n"
        "  --mp4 FILE|-         with PNG frames: also an MP4 of them (default DIR/render.mp4 when\n"
        "                       ffmpeg is installed; - for none)\n"
        "  --resize-at N:WxH    send a resize before frame N (PNG output)\n"
        "  --list               print the parameters and exit\n"
        "Name=value sets a control (after the look file): a number, an option label or index, on/off, a text.\n"
        "Exit status: 0 done, 1 a file, the plug-in or the render failed, 2 a wrong option or look file,\n"
        "130 interrupted (143 stopped); an interrupted or failed run leaves nothing.\n"
        "Video files need the ffmpeg and ffprobe programs and work on Linux only.\n",
        kDefaultPlugin);
}

bool parseSize(const std::string& s, int& w, int& h) {
    char tail = 0;
    return std::sscanf(s.c_str(), "%dx%d%c", &w, &h, &tail) == 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384;
}

bool parseSeconds(const std::string& s, double& out) {
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && end && *end == '\0' && std::isfinite(out) && out >= 0.0;
}

bool parseColour(std::string s, uint8_t rgb[3]) {
    if (!s.empty() && s[0] == '#') s.erase(0, 1);
    if (s.size() != 6 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    for (int i = 0; i < 3; ++i) rgb[i] = uint8_t(std::strtoul(s.substr(size_t(i) * 2, 2).c_str(), nullptr, 16));
    return true;
}

// Fills `o`; false with the reason in `error` (empty for --help).
bool parseArgs(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string v;
        auto next = [&]() {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        auto bad = [&](const char* what) {
            error = a + " " + v + ": " + what;
            return false;
        };
        if (a == "--help" || a == "-h") return false;
        if (a == "--list") o.list = true;
        else if (a == "--no-png") o.writePngs = false;
        else if (a == "--wall-clock") o.wallClock = true;
        else if (a == "--plugin") { if (!next()) return false; o.plugin = v; }
        else if (a == "--out") { if (!next()) return false; o.out = v; }
        else if (a == "--mp4") { if (!next()) return false; o.mp4 = v; }
        else if (a == "--preset") { if (!next()) return false; o.preset = v; }
        else if (a == "--save-preset") { if (!next()) return false; o.savePreset = v; }
        else if (a == "--input") {
            if (!next()) return false;
            if (v != "demo") o.inputs.push_back(v);
        } else if (a == "--input-alpha") {
            if (!next()) return false;
            if (v == "straight") o.inputAlpha = InputAlpha::Straight;
            else if (v == "premultiplied") o.inputAlpha = InputAlpha::Premultiplied;
            else return bad("expected straight or premultiplied");
        } else if (a == "--fit") {
            if (!next()) return false;
            if (v == "pad") o.fit = Fit::Pad;
            else if (v == "crop") o.fit = Fit::Crop;
            else if (v == "stretch") o.fit = Fit::Stretch;
            else return bad("expected pad, crop or stretch");
        } else if (a == "--size") {
            if (!next()) return false;
            if (!parseSize(v, o.width, o.height)) return bad("expected WxH, each 1 .. 16384");
            o.sizeSet = true;
        } else if (a == "--frames") {
            if (!next()) return false;
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || n < 0 || n > 100000000) return bad("expected a frame count");
            o.frames = int(n);
            o.framesSet = true;
        } else if (a == "--fps") {
            if (!next()) return false;
            o.fps = parseRate(v);
            if (!(o.fps > 0)) return bad("expected a frame rate such as 25, 29.97 or 30000/1001");
            o.rate = v;
            o.fpsSet = true;
        } else if (a == "--start" || a == "--duration") {
            if (!next()) return false;
            double s = 0;
            if (!parseSeconds(v, s)) return bad("expected seconds");
            (a == "--start" ? o.start : o.duration) = s;
        } else if (a == "--background") {
            if (!next()) return false;
            if (!parseColour(v, o.background)) return bad("expected a colour as RRGGBB");
            o.backgroundSet = true;
        } else if (a == "--bpm") {
            if (!next()) return false;
            o.bpm = float(std::atof(v.c_str()));
            if (!(o.bpm > 0.0f && o.bpm <= 1000.0f)) return bad("expected a tempo above 0 and at most 1000");
        } else if (a == "--resize-at") {
            if (!next()) return false;
            size_t colon = v.find(':');
            if (colon == std::string::npos || !parseSize(v.substr(colon + 1), o.resizeW, o.resizeH))
                return bad("expected N:WxH");
            o.resizeAt = std::atoi(v.substr(0, colon).c_str());
        } else if (a.size() > 2 && a[0] != '-' && a.find('=') != std::string::npos) {
            size_t eq = a.find('=');
            o.params.emplace_back(a.substr(0, eq), a.substr(eq + 1));
        } else {
            error = "unknown argument " + a + " (see --help)";
            return false;
        }
    }
    if (o.plugin.empty()) o.plugin = besideExecutable(kDefaultPlugin);
    return true;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool isDirectory(const std::string& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

std::vector<std::string> expandInputs(const std::vector<std::string>& inputs) {
    std::vector<std::string> files;
    for (const auto& in : inputs) {
        std::error_code ec;
        if (isDirectory(in)) {
            std::vector<std::string> found;
            for (const auto& e : fs::directory_iterator(in, ec))
                if (lower(e.path().extension().string()) == ".png") found.push_back(e.path().string());
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else {
            files.push_back(in);
        }
    }
    return files;
}

// A still PNG goes through the PNG reader; anything else (an animated PNG too, a numbered sequence
// such as img_%04d.png) is a video file.
bool isSequence(const std::string& path) {
    std::error_code ec;
    return path.find('%') != std::string::npos && !fs::exists(path, ec);
}

bool isVideoInput(const std::string& path) {
    if (isSequence(path)) return true;
    if (isDirectory(path)) return false;
    if (lower(fs::path(path).extension().string()) != ".png") return true;
    // An "acTL" chunk ahead of the image data marks an animation.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[4096];
    const size_t n = std::fread(buf, 1, sizeof(buf), f);
    std::fclose(f);
    const std::string s(buf, n);
    const size_t actl = s.find("acTL"), idat = s.find("IDAT");
    return actl != std::string::npos && (idat == std::string::npos || actl < idat);
}

// Whether a file can be opened for reading; the reason otherwise.
bool readable(const std::string& path, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot read " + path + ": " + systemError();
        return false;
    }
    std::fclose(f);
    return true;
}

void FF_CALL logFromPlugin(char* msg) { std::fprintf(stderr, "[plug-in] %s\n", msg ? msg : ""); }

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%g", v);
    return buf;
}

// The signal that stopped the run, 0 while none has.
volatile std::sig_atomic_t gInterrupted = 0;
void onInterrupt(int sig) { gInterrupted = sig; }

// "1 frame", "3 frames".
std::string count(long n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Output names without a video extension are PNG folders; an extension of another file type
// (".avi", ".MKV", ".png": one to four letters and digits) is a mistake. A folder that exists, a
// name ending in a slash and dots inside folder names ("take.2024-05", "clip.mov-frames") are fine.
bool checkOutputName(const std::string& out, VideoFormat format, std::string& error) {
    if (format != VideoFormat::None || isDirectory(out)) return true;
    const std::string ext = fs::path(out).extension().string();
    const std::string type = ext.empty() ? ext : ext.substr(1);
    const bool looksLikeType = !type.empty() && type.size() <= 4 &&
                               std::all_of(type.begin(), type.end(), [](unsigned char c) { return std::isalnum(c); }) &&
                               std::any_of(type.begin(), type.end(), [](unsigned char c) { return std::isalpha(c); });
    if (!looksLikeType) return true;
    error = out + ": " + ext + " is not an output fxhost writes; use .mp4, .mov or .webm, or a folder for PNG frames "
                               "(a name without an extension, or ending in /)";
    return false;
}

// The input's first frame has no transparent pixel.
bool opaque(const Image& img) {
    for (size_t i = 3; i < img.rgba.size(); i += 4)
        if (img.rgba[i] != 255) return false;
    return true;
}

// Whether the plug-in takes the person from the input's alpha: a "Mask_Source" option set to Alpha.
bool maskFromAlpha(const std::vector<ParamDesc>& params, const std::function<float(uint32_t)>& value) {
    const ParamDesc* p = findParam(params, "Mask_Source");
    if (!p || p->type != FF_TYPE_OPTION) return false;
    const long i = std::lround(value(p->index));
    return i >= 0 && size_t(i) < p->options.size() && lower(p->options[size_t(i)]).compare(0, 5, "alpha") == 0;
}

// The note line for an input of another shape than the output.
const char* fitNote(Fit fit) {
    switch (fit) {
    case Fit::Crop: return "it fills the frame, its edges cut off (--fit crop; or pad, stretch)";
    case Fit::Stretch: return "it is stretched to the frame's shape (--fit stretch; or pad, crop)";
    default: return "it is fitted inside, transparent bars around it (--fit pad; or crop, stretch)";
    }
}

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "fxhost: %s\n", message.c_str());
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string err;
    if (!parseArgs(argc, argv, o, err)) {
        if (err.empty()) {
            usage();
            return 0;
        }
        return fail(kUsage, err);
    }

    // What comes in and what goes out, checked before anything is loaded.
    const VideoFormat outFormat = videoFormatFor(o.out);
    if (!checkOutputName(o.out, outFormat, err)) return fail(kUsage, err);
    std::vector<std::string> inputFiles = expandInputs(o.inputs);
    const bool videoIn = inputFiles.size() == 1 && o.inputs.size() == 1 && isVideoInput(inputFiles[0]);
    for (const auto& f : inputFiles)
        if (!videoIn && isVideoInput(f)) return fail(kUsage, f + ": a video file is the only input of a run");
    if (!o.inputs.empty() && inputFiles.empty()) return fail(kFailed, "no PNG files in " + o.inputs[0]);
    if ((videoIn || outFormat != VideoFormat::None) && !kVideoFiles)
        return fail(kFailed, "video files need ffmpeg, which this host uses on Linux only; use PNG files here");
    if (!videoIn && (o.start > 0 || o.duration > 0)) return fail(kUsage, "--start and --duration need a video input");
    if (o.backgroundSet && outFormat != VideoFormat::Mp4) return fail(kUsage, "--background is for MP4 output");
    if (outFormat != VideoFormat::None && o.resizeAt >= 0) return fail(kUsage, "--resize-at needs PNG output");
    if (outFormat != VideoFormat::None) {
        if (isDirectory(o.out)) return fail(kFailed, o.out + " is a folder");
        const fs::path folder = fs::path(o.out).parent_path();
        if (!folder.empty() && !isDirectory(folder.string()))
            return fail(kFailed, "cannot write " + o.out + ": there is no folder " + folder.string());
        std::error_code ec;
        if (videoIn && fs::equivalent(inputFiles[0], o.out, ec))
            return fail(kUsage, o.out + " is the input; choose another output name");
    }

    MediaInfo media;
    if (videoIn) {
        const std::string& path = inputFiles[0];
        if ((!isSequence(path) && !readable(path, err)) || !probeMedia(path, media, err)) return fail(kFailed, err);
        if (!o.sizeSet) o.width = media.width, o.height = media.height;
        if (!o.fpsSet) o.rate = media.rate, o.fps = media.fps;
        if (media.duration > 0 && o.start >= media.duration)
            return fail(kFailed, path + " ends at " + number(media.duration) + " s, before --start " + number(o.start));
        if (media.width > 16384 || media.height > 16384)
            return fail(kFailed, path + " is larger than 16384 pixels; use --size");
    }
    // The input's own size is the output's unless --size says otherwise (the demo clip: 1280x720).
    int inputWidth = 0, inputHeight = 0;
    if (videoIn) {
        inputWidth = media.width, inputHeight = media.height;
    } else if (!inputFiles.empty()) {
        if (!pngSize(inputFiles[0], inputWidth, inputHeight, err)) return fail(kFailed, err);
        if (!o.sizeSet && (inputWidth > 16384 || inputHeight > 16384))
            return fail(kFailed, inputFiles[0] + " is larger than 16384 pixels; use --size");
        if (!o.sizeSet) o.width = inputWidth, o.height = inputHeight;
    }
    // Frames expected: the range of the video at the output rate, capped by --frames.
    long expected = o.frames;
    if (videoIn) {
        double span = media.duration > 0 ? media.duration - o.start : 0.0;
        if (o.duration > 0) span = span > 0 ? std::min(span, o.duration) : o.duration;
        const long fromFile = span > 0 ? long(std::ceil(span * o.fps - 1e-6)) : 0;
        expected = o.framesSet ? (fromFile > 0 ? std::min<long>(o.frames, fromFile) : o.frames) : fromFile;
    }

    useHostTime(!o.wallClock);
    PluginLibrary lib;
    if (!lib.load(o.plugin, err)) return fail(kFailed, err);
    if (lib.setLogCallback()) lib.setLogCallback()(logFromPlugin);
    HostSession host(lib.plugMain());
    const PluginInfoStruct* info = host.info();
    if (!info || info->APIMajorVersion < 2) return fail(kFailed, o.plugin + " is not an FFGL 2 plug-in");
    std::string name(info->PluginName, strnlen(info->PluginName, sizeof(info->PluginName)));
    std::string id(info->PluginUniqueID, sizeof(info->PluginUniqueID));
    if (!host.initialise()) return fail(kFailed, "the plug-in refused to initialise");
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

    // Control values: the look file first, then the command line; all checked before any frame.
    std::vector<Setting> settings;
    if (!o.preset.empty() && !loadPreset(o.preset, params, settings, err)) {
        host.deinitialise();
        return fail(kUsage, err);
    }
    for (const auto& kv : o.params) {
        Setting s;
        if (!settingFromText(params, kv.first, kv.second, s, err)) {
            host.deinitialise();
            return fail(kUsage, err);
        }
        settings.push_back(std::move(s));
    }

    // Still PNGs: one is read once; from a folder each is read when its frame comes.
    std::vector<Image> stills(std::min<size_t>(inputFiles.size(), 1));
    if (!videoIn && !inputFiles.empty() && !readPng(inputFiles[0], stills[0], err, o.inputAlpha)) {
        host.deinitialise();
        return fail(kFailed, err);
    }

    std::unique_ptr<HeadlessGL> gl = HeadlessGL::create(err);
    if (!gl) return fail(kFailed, err);
    void* inst = host.instantiate(o.width, o.height);
    if (!inst) {
        host.deinitialise();
        return fail(kFailed, "the plug-in refused the size " + std::to_string(o.width) + "x" + std::to_string(o.height));
    }
    auto cleanup = [&] {
        host.deinstantiate(inst);
        host.deinitialise();
    };
    HostTarget target;
    if (!target.create(o.width, o.height)) {
        cleanup();
        return fail(kFailed, "cannot create a host frame buffer of " + std::to_string(o.width) + "x" +
                                 std::to_string(o.height));
    }
    auto apply = [&]() {
        for (const auto& s : settings) {
            const bool ok = s.isText ? host.setText(inst, s.index, s.text.c_str()) : host.setFloat(inst, s.index, s.value);
            if (!ok) {
                err = "the plug-in refused the value of \"" + s.name + "\"";
                return false;
            }
        }
        return true;
    };
    if (!apply()) {
        cleanup();
        return fail(kUsage, err);
    }
    if (!o.savePreset.empty()) {
        const std::string text = presetText(
            params, [&](const ParamDesc& p) { return host.getFloat(inst, p.index); },
            [&](const ParamDesc& p) { return host.getText(inst, p.index); });
        if (!writeFileAtomically(o.savePreset, text, err)) {
            cleanup();
            return fail(kFailed, err);
        }
        std::printf("wrote %s\n", o.savePreset.c_str());
    }
    if (o.frames == 0 && o.framesSet) {
        cleanup();
        return 0;
    }
    const bool alphaMask = maskFromAlpha(params, [&](uint32_t index) { return host.getFloat(inst, index); });

    // From here on an interruption stops the run cleanly: no temporary is left behind.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
#if !defined(_WIN32)
    std::signal(SIGPIPE, SIG_IGN);  // a helper that stops reading is an error we report, not a crash
#endif
    VideoReader reader;
    VideoWriter writer;
    if (videoIn &&
        !reader.open(inputFiles[0], media, o.width, o.height, o.rate, o.start, o.duration, o.inputAlpha, err, o.fit)) {
        cleanup();
        return fail(kFailed, err);
    }
    if (outFormat != VideoFormat::None) {
        EncodeOptions eo;
        eo.format = outFormat;
        eo.width = o.width;
        eo.height = o.height;
        eo.rate = o.rate;
        std::copy(o.background, o.background + 3, eo.background);
        if (videoIn && media.audioStream >= 0) {
            eo.audioFrom = inputFiles[0];
            eo.audioInfo = media;
            eo.audioStart = o.start;
            // The sound of the frames rendered (no cut of the video to a shorter sound track).
            eo.audioDuration = expected > 0 ? double(expected) / o.fps : o.duration;
        }
        if (!writer.open(o.out, eo, err)) {
            reader.close();
            cleanup();
            return fail(kFailed, err);
        }
    }
    const bool pngOut = outFormat == VideoFormat::None && o.writePngs;
    PngFrames pngs;
    if (pngOut && !pngs.prepare(o.out, err)) {
        reader.close();
        cleanup();
        return fail(kFailed, err);
    }
    // Beside PNG frames, an MP4 of them is encoded while they render; a failure of it keeps the frames.
    VideoWriter preview;
    std::string previewName;
    if (pngOut && o.mp4 != "-") {
        if (onPath("ffmpeg")) {
            previewName = o.mp4.empty() ? (fs::path(o.out) / "render.mp4").string() : o.mp4;
            EncodeOptions eo;
            eo.format = VideoFormat::Mp4;
            eo.quick = true;
            eo.width = o.width;
            eo.height = o.height;
            eo.rate = o.rate;
            if (!preview.open(previewName, eo, err)) {
                std::fprintf(stderr, "fxhost: ffmpeg could not write %s: %s\n", previewName.c_str(), err.c_str());
                previewName.clear();
            }
        } else if (!o.mp4.empty()) {
            std::fprintf(stderr, "fxhost: ffmpeg is not installed; no MP4\n");
        }
    }
    // Frames are written (PNG encoding, the video encoder) while the next ones render.
    FrameOutput output;
    {
        const int pngThreads = int(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
        VideoWriter* video = outFormat != VideoFormat::None ? &writer : previewName.empty() ? nullptr : &preview;
        output.start(pngOut ? &pngs : nullptr, video, outFormat != VideoFormat::None, pngThreads, pngThreads + 2);
    }

    InputTexture input;
    Image frame, fitted;
    if (inputWidth > 0 && !sameShape(inputWidth, inputHeight, o.width, o.height))
        std::fprintf(stderr, "fxhost: note: the input is %dx%d, another shape than %dx%d: %s\n", inputWidth,
                     inputHeight, o.width, o.height, fitNote(o.fit));
    // Whether a video's alpha looks read the wrong way, said once from its first frames.
    bool alphaNoted = !videoIn || !media.alpha;
    auto alphaNote = [&] {
        if (alphaNoted) return;
        alphaNoted = true;
        const AlphaEvidence e = reader.alphaEvidence();
        if (o.inputAlpha == InputAlpha::Straight && e.looksPremultiplied())
            std::fprintf(stderr, "fxhost: note: no colour in the input stands above its alpha while some alpha is "
                                 "soft: it looks premultiplied, and read as straight its soft edges darken; use "
                                 "--input-alpha premultiplied\n");
        else if (o.inputAlpha == InputAlpha::Premultiplied && e.looksStraight())
            std::fprintf(stderr, "fxhost: note: colour in the input stands above its alpha, as straight alpha has it; "
                                 "read as premultiplied it is cut down to its alpha; use --input-alpha straight\n");
    };
    std::vector<double> times;
    times.reserve(size_t(std::max(0L, std::min(expected, 1L << 20))));
    int failures = 0;
    int rendered = 0;
    Progress progress(expected);
    const auto wallStart = std::chrono::steady_clock::now();
    // Stops the run and leaves nothing: no temporary, no PNG frame, no folder it made.
    auto abortRun = [&](const std::string& message) {
        progress.finish();
        output.cancel();
        writer.abort();
        preview.abort();
        reader.close();
        pngs.discard();
        target.release();
        input.release();
        cleanup();
        // A helper stopped by the same Ctrl-C reports a failure of its own; the signal is the cause.
        if (gInterrupted) return fail(128 + int(gInterrupted), "interrupted; nothing written");
        return fail(kFailed, message);
    };
    for (int i = 0; videoIn ? (!o.framesSet || i < o.frames) : i < o.frames; ++i) {
        if (gInterrupted) return abortRun("interrupted; nothing written");
        if (i == o.resizeAt) {
            host.resize(inst, o.resizeW, o.resizeH);
            target.create(o.resizeW, o.resizeH);
        }
        const Image* src = nullptr;
        if (videoIn) {
            if (!reader.next(frame.rgba, err)) {
                if (!err.empty()) return abortRun(err);
                break;
            }
            frame.width = o.width;
            frame.height = o.height;
            src = &frame;
        } else if (inputFiles.empty()) {
            renderDemoFrame(i, o.fps, target.width(), target.height(), frame);
            src = &frame;
        } else if (inputFiles.size() == 1) {
            src = &stills[0];
        } else {
            if (!readPng(inputFiles[size_t(i) % inputFiles.size()], frame, err, o.inputAlpha)) return abortRun(err);
            src = &frame;
        }
        // A PNG of another shape than the frame is fitted here (stretching is left to the plug-in).
        if (!videoIn && !inputFiles.empty() && o.fit != Fit::Stretch &&
            !sameShape(src->width, src->height, target.width(), target.height())) {
            const bool cached = inputFiles.size() == 1 && fitted.width == target.width() && fitted.height == target.height();
            if (!cached) fitImage(*src, target.width(), target.height(), o.fit, fitted);
            src = &fitted;
        }
        if (!alphaNoted && reader.alphaEvidence().frames >= VideoReader::kEvidenceFrames) alphaNote();
        if (i == 0 && alphaMask && opaque(*src))
            std::fprintf(stderr, "fxhost: note: the input has no transparent pixel and \"Mask_Source\" is Alpha, so "
                                 "the whole frame counts as the person; use a keyed input or "
                                 "Mask_Source=\"Luma Key\"\n");
        if (input.width() != src->width || input.height() != src->height) input.create(src->width, src->height);
        input.upload(src->rgba.data());

        const double t = i / o.fps;
        host.setTime(inst, t);
        if (o.bpm > 0.0f) host.setBeat(inst, o.bpm, float(std::fmod(t * o.bpm / 60.0 / 4.0, 1.0)));
        if (!apply()) return abortRun(err);
        const auto t0 = std::chrono::steady_clock::now();
        bool ok = host.process(inst, target, &input);
        glFinish();
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        ++rendered;
        if (!ok) {
            // A video is never left with frames the plug-in did not draw.
            if (outFormat != VideoFormat::None)
                return abortRun("the plug-in refused to render frame " + std::to_string(i) + " at " +
                                std::to_string(target.width()) + "x" + std::to_string(target.height()) +
                                "; nothing written");
            ++failures;
        }
        if (output.failed(err)) return abortRun(err);
        if (outFormat != VideoFormat::None || pngOut) {
            Image& out = output.next();
            out.width = target.width();
            out.height = target.height();
            target.read(out.rgba);
            output.submit(i);
        }
        progress.frameDone();
    }
    if (gInterrupted) return abortRun("interrupted; nothing written");
    alphaNote();
    if (!output.finish(err)) return abortRun(err);
    progress.finish();
    if (gInterrupted) return abortRun("interrupted; nothing written");
    if (rendered == 0) return abortRun(videoIn ? inputFiles[0] + " has no frames in the chosen range" : "no frames");
    reader.close();
    if (outFormat != VideoFormat::None && !writer.finish(err)) return abortRun(err);
    std::string previewError = output.droppedVideo();
    if (!previewName.empty() && previewError.empty() && !preview.finish(previewError)) {
        if (gInterrupted) return abortRun("interrupted; nothing written");
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    target.release();
    input.release();
    cleanup();

    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double worst = sorted.back();
    double sum = 0;
    for (double v : times) sum += v;
    // Two short lines: each fits a narrow terminal.
    std::printf("%s: %s at %dx%d in %.1f s%s\n", name.c_str(), count(rendered, "frame").c_str(), o.width, o.height,
                wall, failures ? (", " + count(failures, "frame") + " refused by the plug-in").c_str() : "");
    std::printf("rendering %.1f frames/s (%.1f/s overall), frame time median %.2f ms, worst %.2f ms\n",
                1000.0 * rendered / sum, rendered / wall, median, worst);
    if (outFormat != VideoFormat::None) std::printf("wrote %s\n", o.out.c_str());

    if (!previewName.empty()) {
        if (previewError.empty()) std::printf("wrote %s\n", previewName.c_str());
        else std::fprintf(stderr, "fxhost: ffmpeg could not write %s: %s\n", previewName.c_str(), previewError.c_str());
    }
    return failures ? kFailed : 0;
}
