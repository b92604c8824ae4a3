// fxhost: a headless FFGL 2.1 host. Loads a plug-in library, opens an invisible GL 4.1 core
// context and renders the built-in demo clip, PNG files or a video file into PNGs or a video
// file, driving the plug-in only through plugMain. Video files go through the ffmpeg tools (Linux).
#include "tools/DemoClip.h"
#include "tools/Files.h"
#include "tools/FrameAhead.h"
#include "tools/FrameOutput.h"
#include "tools/HeadlessGL.h"
#include "tools/HostAudio.h"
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
#include <memory>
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
    bool hostMilliseconds = false;  // --host-time milliseconds: the set-time value in ms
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
    std::string audio;  // "": none; "input": the input video's own track
    double audioStart = 0.0;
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
        "  --host-time seconds|milliseconds\n"
        "                       the unit of the host time sent (default seconds; some hosts send ms)\n"
        "  --frames N           number of frames (default: the whole video, else 90; 0 renders none)\n"
        "  --start S            video input: start at S seconds\n"
        "  --duration S         video input: render S seconds\n"
        "  --background RRGGBB  MP4: the colour behind transparent areas (default 000000)\n"
        "  --preset FILE.json   control values from a look file\n"
        "  --save-preset FILE   write the control values in effect as a look file, before rendering\n"
        "  --audio FILE|input   send the spectrum of a sound file ffmpeg reads (or of the input video's\n"
        "                       track) to the plug-in's FFT buffers each frame, as a host with audio\n"
        "                       does; a video output carries the sound (Linux)\n"
        "  --audio-start S      --audio FILE: start S seconds into the sound\n"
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
        } else if (a == "--audio") {
            if (!next()) return false;
            o.audio = v;
        } else if (a == "--audio-start") {
            if (!next()) return false;
            if (!parseSeconds(v, o.audioStart)) return bad("expected seconds");
        } else if (a == "--background") {
            if (!next()) return false;
            if (!parseColour(v, o.background)) return bad("expected a colour as RRGGBB");
            o.backgroundSet = true;
        } else if (a == "--host-time") {
            if (!next()) return false;
            if (v == "seconds") o.hostMilliseconds = false;
            else if (v == "milliseconds") o.hostMilliseconds = true;
            else return bad("expected seconds or milliseconds");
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

// ---- the run, step by step ------------------------------------------------------------------------
// Each step returns kGoOn, or the exit code that ends the run (its message printed). What a step
// acquires is owned by an object that gives it back when the run ends, however it ends.

constexpr int kGoOn = -1;

// What the checks before loading find out.
struct Plan {
    VideoFormat outFormat = VideoFormat::None;
    std::vector<std::string> inputFiles;
    bool videoIn = false;
    MediaInfo media;
    int inputWidth = 0, inputHeight = 0;  // the input's own size (0: the demo clip)
    long expected = 0;                    // frames expected (0: unknown)
    bool pngOut = false;
    std::string audioFile;  // --audio: the file whose sound is sent ("" none)
    double audioStart = 0.0;
    int audioStream = -1;
    std::string audioCodec;
};

// --audio: a sound file, or the input video's track; read before anything is loaded.
int checkAudio(const Options& o, Plan& p) {
    if (o.audio.empty()) return o.audioStart > 0 ? fail(kUsage, "--audio-start needs --audio FILE") : kGoOn;
    if (!kVideoFiles) return fail(kFailed, "--audio needs ffmpeg, which this host uses on Linux only");
    if (o.audio == "input") {
        if (!p.videoIn) return fail(kUsage, "--audio input needs a video input");
        if (o.audioStart > 0) return fail(kUsage, "--audio input starts where the video does (--start)");
        p.audioFile = p.inputFiles[0];
        p.audioStart = o.start;
    } else {
        std::string err;
        if (!readable(o.audio, err)) return fail(kFailed, err);
        p.audioFile = o.audio;
        p.audioStart = o.audioStart;
    }
    std::string err;
    if (!probeAudio(p.audioFile, p.audioStream, p.audioCodec, err)) return fail(kFailed, err);
    return kGoOn;
}

// What comes in and what goes out, checked before anything is loaded.
int checkFiles(const Options& o, Plan& p) {
    std::string err;
    p.outFormat = videoFormatFor(o.out);
    if (!checkOutputName(o.out, p.outFormat, err)) return fail(kUsage, err);
    p.inputFiles = expandInputs(o.inputs);
    p.videoIn = p.inputFiles.size() == 1 && o.inputs.size() == 1 && isVideoInput(p.inputFiles[0]);
    for (const auto& f : p.inputFiles)
        if (!p.videoIn && isVideoInput(f)) return fail(kUsage, f + ": a video file is the only input of a run");
    if (!o.inputs.empty() && p.inputFiles.empty()) return fail(kFailed, "no PNG files in " + o.inputs[0]);
    const bool videoOut = p.outFormat != VideoFormat::None;
    if ((p.videoIn || videoOut) && !kVideoFiles)
        return fail(kFailed, "video files need ffmpeg, which this host uses on Linux only; use PNG files here");
    if (!p.videoIn && (o.start > 0 || o.duration > 0)) return fail(kUsage, "--start and --duration need a video input");
    if (o.backgroundSet && p.outFormat != VideoFormat::Mp4) return fail(kUsage, "--background is for MP4 output");
    if (videoOut && o.resizeAt >= 0) return fail(kUsage, "--resize-at needs PNG output");
    if (videoOut) {
        if (isDirectory(o.out)) return fail(kFailed, o.out + " is a folder");
        const fs::path folder = fs::path(o.out).parent_path();
        if (!folder.empty() && !isDirectory(folder.string()))
            return fail(kFailed, "cannot write " + o.out + ": there is no folder " + folder.string());
        std::error_code ec;
        if (p.videoIn && fs::equivalent(p.inputFiles[0], o.out, ec))
            return fail(kUsage, o.out + " is the input; choose another output name");
    }
    p.pngOut = !videoOut && o.writePngs;
    return checkAudio(o, p);
}

// The input's size, rate and length: the output's size and rate unless the options say otherwise
// (the demo clip: 1280x720), and the frames expected.
int measureInput(Options& o, Plan& p) {
    std::string err;
    const MediaInfo& media = p.media;
    if (p.videoIn) {
        const std::string& path = p.inputFiles[0];
        if ((!isSequence(path) && !readable(path, err)) || !probeMedia(path, p.media, err)) return fail(kFailed, err);
        if (!o.sizeSet) o.width = media.width, o.height = media.height;
        if (!o.fpsSet) o.rate = media.rate, o.fps = media.fps;
        if (media.duration > 0 && o.start >= media.duration)
            return fail(kFailed, path + " ends at " + number(media.duration) + " s, before --start " + number(o.start));
        if (media.width > 16384 || media.height > 16384)
            return fail(kFailed, path + " is larger than 16384 pixels; use --size");
        p.inputWidth = media.width, p.inputHeight = media.height;
    } else if (!p.inputFiles.empty()) {
        if (!pngSize(p.inputFiles[0], p.inputWidth, p.inputHeight, err)) return fail(kFailed, err);
        if (!o.sizeSet && (p.inputWidth > 16384 || p.inputHeight > 16384))
            return fail(kFailed, p.inputFiles[0] + " is larger than 16384 pixels; use --size");
        if (!o.sizeSet) o.width = p.inputWidth, o.height = p.inputHeight;
    }
    // Frames expected: the range of the video at the output rate, capped by --frames.
    p.expected = o.frames;
    if (p.videoIn) {
        double span = media.duration > 0 ? media.duration - o.start : 0.0;
        if (o.duration > 0) span = span > 0 ? std::min(span, o.duration) : o.duration;
        const long fromFile = span > 0 ? long(std::ceil(span * o.fps - 1e-6)) : 0;
        p.expected = o.framesSet ? (fromFile > 0 ? std::min<long>(o.frames, fromFile) : o.frames) : fromFile;
    }
    return kGoOn;
}

// The plug-in library, loaded and initialised, and the GL context its instance draws in; the
// library is deinitialised (before the context goes) and unloaded when this goes.
struct LoadedPlugin {
    PluginLibrary lib;
    std::unique_ptr<HostSession> host;
    const PluginInfoStruct* info = nullptr;
    bool initialised = false;
    std::unique_ptr<HeadlessGL> gl;
    std::string name, id;
    std::vector<ParamDesc> params;
    std::vector<Setting> settings;

    ~LoadedPlugin() {
        if (initialised) host->deinitialise();
    }

    int load(const Options& o) {
        std::string err;
        useHostTime(!o.wallClock);
        waitForText(true);  // offline: every frame as the rows' own speed would not make it
        if (!lib.load(o.plugin, err)) return fail(kFailed, err);
        if (lib.setLogCallback()) lib.setLogCallback()(logFromPlugin);
        host = std::make_unique<HostSession>(lib.plugMain());
        info = host->info();
        if (!info || info->APIMajorVersion < 2) return fail(kFailed, o.plugin + " is not an FFGL 2 plug-in");
        name.assign(info->PluginName, strnlen(info->PluginName, sizeof(info->PluginName)));
        id.assign(info->PluginUniqueID, sizeof(info->PluginUniqueID));
        if (!host->initialise()) return fail(kFailed, "the plug-in refused to initialise");
        initialised = true;
        params = host->describeParams();
        return kGoOn;
    }

    // --list: the parameters as the plug-in describes them.
    void list() const {
        std::printf("%s (%s), FFGL %u.%u, %zu parameters\n", name.c_str(), id.c_str(), info->APIMajorVersion,
                    info->APIMinorVersion, params.size());
        for (const auto& p : params) {
            std::printf("  %2u %-16s type %3u", p.index, p.name.c_str(), p.type);
            if (p.type == FF_TYPE_TEXT || p.type == FF_TYPE_FILE) std::printf("  default \"%s\"", p.defaultText.c_str());
            else std::printf("  default %g  range %g..%g", double(p.defaultValue), double(p.range.min), double(p.range.max));
            for (size_t i = 0; i < p.options.size(); ++i) std::printf("%s%s", i ? " | " : "  options: ", p.options[i].c_str());
            std::printf("\n");
        }
    }

    // Control values: the look file first, then the command line; all checked before any frame.
    int readSettings(const Options& o) {
        std::string err;
        if (!o.preset.empty() && !loadPreset(o.preset, params, settings, err)) return fail(kUsage, err);
        return settingsFromText(params, o.params, settings, err) ? kGoOn : fail(kUsage, err);
    }
};

// What a finished run reports.
struct Summary {
    std::vector<double> times;  // ms per frame
    int rendered = 0, failures = 0;
    double wall = 0.0;          // seconds
    std::string previewName, previewError;
};

// One instance at the run's size with everything a render holds: the host's target and input
// texture, the video reader and writers, the PNG frames and the writer threads. Whatever way the run
// ends, `stop` (also the destructor) gives them back in order, and a run that did not complete
// leaves nothing: no temporary, no PNG frame, no folder it made.
class Render {
public:
    Render(const Options& o, const Plan& p, LoadedPlugin& plugin)
        : o_(o), p_(p), host_(*plugin.host), settings_(plugin.settings), params_(plugin.params) {}
    ~Render() { stop(); }
    Render(const Render&) = delete;
    Render& operator=(const Render&) = delete;

    int readStills(std::vector<Image>& stills) {
        std::string err;
        // Still PNGs: one is read once; from a folder each is read when its frame comes.
        stills.resize(std::min<size_t>(p_.inputFiles.size(), 1));
        if (!p_.videoIn && !p_.inputFiles.empty() && !readPng(p_.inputFiles[0], stills[0], err, o_.inputAlpha))
            return fail(kFailed, err);
        return kGoOn;
    }

    int open(LoadedPlugin& plugin) {
        std::string err;
        plugin.gl = HeadlessGL::create(err);
        if (!plugin.gl) return fail(kFailed, err);
        inst_ = host_.instantiate(o_.width, o_.height);
        const std::string size = std::to_string(o_.width) + "x" + std::to_string(o_.height);
        if (!inst_) return fail(kFailed, "the plug-in refused the size " + size);
        if (!target_.create(o_.width, o_.height)) return fail(kFailed, "cannot create a host frame buffer of " + size);
        if (!apply()) return fail(kUsage, err_);
        if (!p_.audioFile.empty() && !openAudio(err)) return fail(kFailed, err);
        if (!o_.savePreset.empty()) {
            const std::string text = presetText(
                params_, [&](const ParamDesc& p) { return host_.getFloat(inst_, p.index); },
                [&](const ParamDesc& p) { return host_.getText(inst_, p.index); });
            if (!writeFileAtomically(o_.savePreset, text, err)) return fail(kFailed, err);
            std::printf("wrote %s\n", o_.savePreset.c_str());
        }
        if (o_.frames == 0 && o_.framesSet) return 0;
        alphaMask_ = maskFromAlpha(params_, [&](uint32_t index) { return host_.getFloat(inst_, index); });
        return kGoOn;
    }

    // The video reader, the writers and the threads that write frames beside the rendering.
    int openOutputs() {
        // From here on an interruption stops the run cleanly: no temporary is left behind.
        std::signal(SIGINT, onInterrupt);
        std::signal(SIGTERM, onInterrupt);
#if !defined(_WIN32)
        std::signal(SIGPIPE, SIG_IGN);  // a helper that stops reading is an error we report, not a crash
#endif
        std::string err;
        const bool videoOut = p_.outFormat != VideoFormat::None;
        if (p_.videoIn && !reader_.open(p_.inputFiles[0], p_.media, o_.width, o_.height, o_.rate, o_.start, o_.duration,
                                        o_.inputAlpha, err, o_.fit))
            return fail(kFailed, err);
        if (videoOut) {
            EncodeOptions eo;
            eo.format = p_.outFormat;
            eo.width = o_.width;
            eo.height = o_.height;
            eo.rate = o_.rate;
            std::copy(o_.background, o_.background + 3, eo.background);
            if (p_.videoIn && p_.media.audioStream >= 0) {
                eo.audioFrom = p_.inputFiles[0];
                eo.audioInfo = p_.media;
                eo.audioStart = o_.start;
                // The sound of the frames rendered (no cut of the video to a shorter sound track).
                eo.audioDuration = p_.expected > 0 ? double(p_.expected) / o_.fps : o_.duration;
            }
            withSentSound(eo);
            if (!writer_.open(o_.out, eo, err)) return fail(kFailed, err);
        }
        if (p_.pngOut && !pngs_.prepare(o_.out, err)) return fail(kFailed, err);
        // Beside PNG frames, an MP4 of them is encoded while they render; a failure of it keeps the frames.
        if (p_.pngOut && o_.mp4 != "-") {
            if (onPath("ffmpeg")) {
                previewName_ = o_.mp4.empty() ? (fs::path(o_.out) / "render.mp4").string() : o_.mp4;
                EncodeOptions eo;
                eo.format = VideoFormat::Mp4;
                eo.quick = true;
                eo.width = o_.width;
                eo.height = o_.height;
                eo.rate = o_.rate;
                withSentSound(eo);
                if (!preview_.open(previewName_, eo, err)) {
                    std::fprintf(stderr, "fxhost: ffmpeg could not write %s: %s\n", previewName_.c_str(), err.c_str());
                    previewName_.clear();
                }
            } else if (!o_.mp4.empty()) {
                std::fprintf(stderr, "fxhost: ffmpeg is not installed; no MP4\n");
            }
        }
        // Frames are written (PNG encoding, the video encoder) while the next ones render.
        const int pngThreads = pngWritersFor(usableProcessors());
        VideoWriter* video = videoOut ? &writer_ : previewName_.empty() ? nullptr : &preview_;
        output_.start(p_.pngOut ? &pngs_ : nullptr, video, videoOut, pngThreads, pngThreads + 2);
        return kGoOn;
    }

    // Every frame, then the writers finished; `s` gets the figures.
    int run(const std::vector<Image>& stills, Summary& s) {
        if (p_.inputWidth > 0 && !sameShape(p_.inputWidth, p_.inputHeight, o_.width, o_.height))
            std::fprintf(stderr, "fxhost: note: the input is %dx%d, another shape than %dx%d: %s\n", p_.inputWidth,
                         p_.inputHeight, o_.width, o_.height, fitNote(o_.fit));
        alphaNoted_ = !p_.videoIn || !p_.media.alpha;
        s.times.reserve(size_t(std::max(0L, std::min(p_.expected, 1L << 20))));
        progress_ = std::make_unique<Progress>(p_.expected);
        const auto wallStart = std::chrono::steady_clock::now();
        for (int i = 0; p_.videoIn ? (!o_.framesSet || i < o_.frames) : i < o_.frames; ++i) {
            bool ended = false;
            if (gInterrupted) return abort("interrupted; nothing written");
            if (!frame(i, stills, s, ended)) return abort(err_);
            if (ended) break;
        }
        if (gInterrupted) return abort("interrupted; nothing written");
        alphaNote();
        if (!output_.finish(err_)) return abort(err_);
        progress_->finish();
        if (gInterrupted) return abort("interrupted; nothing written");
        if (s.rendered == 0) return abort(p_.videoIn ? p_.inputFiles[0] + " has no frames in the chosen range" : "no frames");
        reader_.close();
        if (p_.outFormat != VideoFormat::None && !writer_.finish(err_)) return abort(err_);
        s.previewError = output_.droppedVideo();
        if (!previewName_.empty() && s.previewError.empty() && !preview_.finish(s.previewError)) {
            if (gInterrupted) return abort("interrupted; nothing written");
        }
        s.previewName = previewName_;
        s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        completed_ = true;
        return kGoOn;
    }

    // Gives everything back, the instance last; the PNG frames and their folder stay only when the
    // run completed.
    void stop() {
        if (progress_) progress_->finish();
        ahead_.stop();
        output_.cancel();
        writer_.abort();
        preview_.abort();
        reader_.close();
        if (!completed_) pngs_.discard();
        target_.release();
        input_.release();
        if (inst_) host_.deinstantiate(inst_);
        inst_ = nullptr;
    }

private:
    // The seconds the run renders (0: unknown).
    double runSeconds() const {
        const long frames = p_.videoIn ? p_.expected : o_.frames;
        return frames > 0 ? double(frames) / o_.fps : o_.duration;
    }

    // --audio: the sound decoded for the run's length, and the host's sample rate sent once.
    bool openAudio(std::string& err) {
        const double seconds = runSeconds();
        if (!audio_.open(p_.audioFile, p_.audioStart, seconds > 0 ? seconds + 0.1 : 0.0, err)) return false;
        audio_.begin(host_, inst_);
        return true;
    }

    // --audio: a video output carries the sound the plug-in heard, from the same point on.
    void withSentSound(EncodeOptions& eo) const {
        if (p_.audioFile.empty()) return;
        eo.audioFrom = p_.audioFile;
        eo.audioInfo.audioStream = p_.audioStream;
        eo.audioInfo.audioCodec = p_.audioCodec;
        eo.audioStart = p_.audioStart;
        eo.audioDuration = runSeconds();
    }

    bool apply() {
        for (const auto& s : settings_) {
            const bool ok = s.isText ? host_.setText(inst_, s.index, s.text.c_str()) : host_.setFloat(inst_, s.index, s.value);
            if (!ok) {
                err_ = "the plug-in refused the value of \"" + s.name + "\"";
                return false;
            }
        }
        return true;
    }

    // Whether a video's alpha looks read the wrong way, said once from its first frames.
    void alphaNote() {
        if (alphaNoted_) return;
        alphaNoted_ = true;
        const AlphaEvidence e = reader_.alphaEvidence();
        if (o_.inputAlpha == InputAlpha::Straight && e.looksPremultiplied())
            std::fprintf(stderr, "fxhost: note: no colour in the input stands above its alpha while some alpha is "
                                 "soft: it looks premultiplied, and read as straight its soft edges darken; use "
                                 "--input-alpha premultiplied\n");
        else if (o_.inputAlpha == InputAlpha::Premultiplied && e.looksStraight())
            std::fprintf(stderr, "fxhost: note: colour in the input stands above its alpha, as straight alpha has it; "
                                 "read as premultiplied it is cut down to its alpha; use --input-alpha straight\n");
    }

    // The input of frame i; null with `ended` set at the video's end, null with the reason in err_
    // on a failure.
    const Image* source(int i, const std::vector<Image>& stills, bool& ended) {
        const std::vector<std::string>& files = p_.inputFiles;
        if (p_.videoIn) {
            if (!reader_.next(frame_.rgba, err_)) {
                ended = err_.empty();
                return nullptr;
            }
            frame_.width = o_.width;
            frame_.height = o_.height;
            return &frame_;
        }
        if (files.size() == 1) return &stills[0];
        // The demo clip's figure, or a folder's next PNG, is made ahead on a thread of its own.
        if (!ahead_.running()) {
            ahead_.start([this, &files](int index, int width, int height, Image& out, std::string& error) {
                if (files.empty()) {
                    renderDemoFrame(index, o_.fps, width, height, out);
                    return true;
                }
                return readPng(files[size_t(index) % files.size()], out, error, o_.inputAlpha);
            });
        }
        const Image* made = nullptr;
        return ahead_.get(i, target_.width(), target_.height(), made, err_) ? made : nullptr;
    }

    // Renders frame i and hands it to the writers; false with the reason in err_ when the run stops,
    // `ended` set (and nothing rendered) when the video has ended.
    bool frame(int i, const std::vector<Image>& stills, Summary& s, bool& ended) {
        const bool videoOut = p_.outFormat != VideoFormat::None;
        if (i == o_.resizeAt) {
            host_.resize(inst_, o_.resizeW, o_.resizeH);
            target_.create(o_.resizeW, o_.resizeH);
        }
        const Image* src = source(i, stills, ended);
        if (!src) return ended;
        // A PNG of another shape than the frame is fitted here (stretching is left to the plug-in).
        if (!p_.videoIn && !p_.inputFiles.empty() && o_.fit != Fit::Stretch &&
            !sameShape(src->width, src->height, target_.width(), target_.height())) {
            const bool cached =
                p_.inputFiles.size() == 1 && fitted_.width == target_.width() && fitted_.height == target_.height();
            if (!cached) fitImage(*src, target_.width(), target_.height(), o_.fit, fitted_);
            src = &fitted_;
        }
        if (!alphaNoted_ && reader_.alphaEvidence().frames >= VideoReader::kEvidenceFrames) alphaNote();
        if (i == 0 && alphaMask_ && opaque(*src))
            std::fprintf(stderr, "fxhost: note: the input has no transparent pixel and \"Mask_Source\" is Alpha, so "
                                 "the whole frame counts as the person; use a keyed input or "
                                 "Mask_Source=\"Luma Key\"\n");
        if (input_.width() != src->width || input_.height() != src->height) input_.create(src->width, src->height);
        input_.upload(src->rgba.data());

        const double t = i / o_.fps;
        host_.setTime(inst_, o_.hostMilliseconds ? t * 1000.0 : t);
        if (o_.bpm > 0.0f) host_.setBeat(inst_, o_.bpm, float(std::fmod(t * o_.bpm / 60.0 / 4.0, 1.0)));
        if (!apply()) return false;
        if (!audio_.send(host_, inst_, params_, t)) {
            err_ = "the plug-in refused the spectrum of frame " + std::to_string(i);
            return false;
        }
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = host_.process(inst_, target_, &input_);
        glFinish();
        const auto t1 = std::chrono::steady_clock::now();
        s.times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        ++s.rendered;
        if (!ok) {
            // A video is never left with frames the plug-in did not draw.
            if (videoOut) {
                err_ = "the plug-in refused to render frame " + std::to_string(i) + " at " +
                       std::to_string(target_.width()) + "x" + std::to_string(target_.height()) + "; nothing written";
                return false;
            }
            ++s.failures;
        }
        if (output_.failed(err_)) return false;
        if (videoOut || p_.pngOut) {
            Image& out = output_.next();
            out.width = target_.width();
            out.height = target_.height();
            target_.read(out.rgba);
            output_.submit(i);
        }
        progress_->frameDone();
        return true;
    }

    // Stops the run and leaves nothing behind.
    int abort(const std::string& message) {
        stop();
        // A helper stopped by the same Ctrl-C reports a failure of its own; the signal is the cause.
        if (gInterrupted) return fail(128 + int(gInterrupted), "interrupted; nothing written");
        return fail(kFailed, message);
    }

    const Options& o_;
    const Plan& p_;
    const HostSession& host_;
    const std::vector<Setting>& settings_;
    const std::vector<ParamDesc>& params_;
    void* inst_ = nullptr;
    HostTarget target_;
    InputTexture input_;
    VideoReader reader_;
    FrameAhead ahead_;
    VideoWriter writer_, preview_;
    HostAudioFeed audio_;
    std::string previewName_;
    PngFrames pngs_;
    FrameOutput output_;
    std::unique_ptr<Progress> progress_;
    Image frame_, fitted_;
    bool alphaMask_ = false, alphaNoted_ = true, completed_ = false;
    std::string err_;
};

// Two short lines, each fits a narrow terminal; then what was written.
int report(const Options& o, const Plan& p, const std::string& name, const Summary& s) {
    std::vector<double> sorted = s.times;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double worst = sorted.back();
    double sum = 0;
    for (double v : s.times) sum += v;
    std::printf("%s: %s at %dx%d in %.1f s%s\n", name.c_str(), count(s.rendered, "frame").c_str(), o.width, o.height,
                s.wall, s.failures ? (", " + count(s.failures, "frame") + " refused by the plug-in").c_str() : "");
    std::printf("rendering %.1f frames/s (%.1f/s overall), frame time median %.2f ms, worst %.2f ms\n",
                1000.0 * s.rendered / sum, s.rendered / s.wall, median, worst);
    if (p.outFormat != VideoFormat::None) std::printf("wrote %s\n", o.out.c_str());
    if (!s.previewName.empty()) {
        if (s.previewError.empty()) std::printf("wrote %s\n", s.previewName.c_str());
        else std::fprintf(stderr, "fxhost: ffmpeg could not write %s: %s\n", s.previewName.c_str(), s.previewError.c_str());
    }
    return s.failures ? kFailed : 0;
}

// The plug-in's part of the run: loaded, its controls read and set, the frames rendered; everything
// it holds is given back when this returns, before the report.
int renderWithPlugin(const Options& o, const Plan& p, std::string& name, Summary& s) {
    LoadedPlugin plugin;
    int rc = plugin.load(o);
    if (rc != kGoOn) return rc;
    name = plugin.name;
    if (o.list) {
        plugin.list();
        return 0;
    }
    if ((rc = plugin.readSettings(o)) != kGoOn) return rc;
    std::vector<Image> stills;
    Render render(o, p, plugin);
    if ((rc = render.readStills(stills)) != kGoOn) return rc;
    if ((rc = render.open(plugin)) != kGoOn) return rc;
    if ((rc = render.openOutputs()) != kGoOn) return rc;
    return render.run(stills, s);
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
    Plan plan;
    int rc = checkFiles(o, plan);
    if (rc == kGoOn) rc = measureInput(o, plan);
    std::string name;
    Summary summary;
    if (rc == kGoOn) rc = renderWithPlugin(o, plan, name, summary);
    return rc == kGoOn ? report(o, plan, name, summary) : rc;
}
