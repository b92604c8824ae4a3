// The headless host end to end on real files: video in and out with alpha and audio, look files,
// and the one-line errors that leave nothing under the output name. Drives the built fxhost as a
// user does; test clips are written by fxhost's own encoder or made with ffmpeg here.
#include "tools/ImageIO.h"
#include "tools/Json.h"
#include "tools/Subprocess.h"
#include "tools/VideoIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace fxhost;

namespace {

struct Result {
    // Stays -1 when the process could not be started, so a check for 0 or for a particular exit
    // code fails in that case too.
    int code = -1;
    std::string out;
    std::string error;  // last line of standard error
};

// Runs a command to its end and collects its standard output. Output is read until the pipe closes
// and only then is the process waited for: the other way round, a child that fills the pipe would
// block on its write while this side blocks on its exit. If the start fails, the reason goes into
// error.
Result run(std::vector<std::string> args) {
    Result r;
    Subprocess p;
    std::string err;
    if (!p.start(args, Subprocess::Pipe::Out, err)) {
        r.error = err;
        return r;
    }
    char buf[4096];
    long long n = 0;
    while ((n = p.read(buf, sizeof(buf))) > 0) r.out.append(buf, size_t(n));
    p.wait();
    r.code = p.exitStatus();
    r.error = p.errorText();
    return r;
}

// fxhost with the test effect: "Tint=None" makes it pass its input through.
Result fxhost(std::vector<std::string> args, const char* plugin = QVX_TEST_EFFECT) {
    // The program and its plug-in go in front of the test's own arguments. Other plug-ins, such as
    // the product, are chosen through the second parameter.
    args.insert(args.begin(), {QVX_FXHOST, "--plugin", plugin});
    return run(args);
}

// Gives the running test an empty folder of its own, named after suite and test. It deletes what
// an earlier run left there, so call it once per test, and only from inside a test, since
// current_test_info() is null elsewhere. The path is absolute because messages from fxhost are
// compared with it word for word.
fs::path workDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::absolute("test-out/footage") / (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A directory iterator promises no order, so the names are sorted to make lists comparable.
// Folders are listed by name without looking inside them.
std::vector<std::string> listDir(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Counts frame_00000.png, frame_00001.png and so on up to the first gap, so a missing frame in the
// middle shows as a low count. The padding works for numbers of up to five digits.
int countFrames(const fs::path& dir) {
    int n = 0;
    while (fs::exists(dir / ("frame_" + std::string(5 - std::to_string(n).size(), '0') + std::to_string(n) + ".png"))) ++n;
    return n;
}

// A read that fails marks the test as failed but does not stop it, because gtest's ASSERT macros
// cannot be used in a function that returns a value.
Image frame(const fs::path& dir, int i) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%05d.png", i);
    Image img;
    std::string err;
    EXPECT_TRUE(readPng((dir / name).string(), img, err)) << err;
    return img;
}

// Straight RGBA of the pixel at the picture centre.
std::vector<int> centre(const Image& img) {
    // Four bytes per pixel, rows of width pixels: for 64x36 the offset is (18 * 64 + 32) * 4 =
    // 4736.
    const size_t i = (size_t(img.height / 2) * size_t(img.width) + size_t(img.width / 2)) * 4;
    const int a = img.rgba[i + 3];
    std::vector<int> px(4);
    // The PNG's colour is premultiplied, so it is divided by alpha, with a / 2 added for rounding:
    // 64 under alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0 has no colour to recover and
    // gives 0 instead of a division by zero.
    for (int c = 0; c < 3; ++c) px[size_t(c)] = a ? (img.rgba[i + size_t(c)] * 255 + a / 2) / a : 0;
    px[3] = a;
    return px;
}

// Renders the same look once as PNG frames and once per video format, then feeds each video back
// in and compares the frames that result. The tint is off in both passes, so the differences come
// from encoding and decoding, not from the effect.
TEST(FxhostFootage, ClipWrittenByTheEncoderReadsBackWithItsAlpha) {
    struct Case {
        const char* file;
        const char* codec;
        const char* pixelFormat;
        int alphaTolerance, colourTolerance;
    };
    const Case cases[] = {
        {"clip.mov", "prores", "yuva444p12le", 2, 4},
        {"clip.webm", "vp9", "yuv420p", 24, 48},  // lossy; alpha in a side channel (alpha_mode)
    };
    const fs::path dir = workDir();
    const std::vector<std::string> look = {"--size", "128x72", "--frames", "4", "--fps", "10", "Tint=None"};
    // Puts the shared size, length and rate behind the given output options, so the reference and
    // the clips are rendered with the same settings.
    auto with = [&](std::vector<std::string> extra) {
        extra.insert(extra.end(), look.begin(), look.end());
        return extra;
    };
    // "--mp4 -" asks for no MP4 beside the PNG frames; the folder listing at the end of this test
    // would show one.
    Result ref = fxhost(with({"--out", (dir / "ref").string(), "--mp4", "-"}));
    ASSERT_EQ(ref.code, 0) << ref.error;
    // The demo figure has clear, opaque and soft alpha: a real matte to carry.
    int clear = 0, opaque = 0, soft = 0;
    for (int i = 0; i < 4; ++i) {
        const Image img = frame(dir / "ref", i);
        for (size_t p = 3; p < img.rgba.size(); p += 4) {
            clear += img.rgba[p] == 0;
            opaque += img.rgba[p] == 255;
            soft += img.rgba[p] > 0 && img.rgba[p] < 255;
        }
    }
    // Without all three kinds of alpha the comparison below would prove little: a clip that lost
    // its matte could still match a picture that is opaque throughout.
    ASSERT_GT(clear, 0);
    ASSERT_GT(opaque, 0);
    ASSERT_GT(soft, 0);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path clip = dir / c.file;
        Result enc = fxhost(with({"--out", clip.string()}));
        ASSERT_EQ(enc.code, 0) << enc.error;
        EXPECT_NE(enc.out.find("wrote " + clip.string()), std::string::npos);
        MediaInfo info;
        std::string err;
        ASSERT_TRUE(probeMedia(clip.string(), info, err)) << err;
        EXPECT_EQ(info.videoCodec, c.codec);
        EXPECT_EQ(info.pixelFormat, c.pixelFormat);
        EXPECT_TRUE(info.alpha);
        EXPECT_EQ(info.width, 128);
        EXPECT_EQ(info.height, 72);
        EXPECT_DOUBLE_EQ(info.fps, 10.0);
        // -1 stands for no audio stream; nothing in this run supplied sound.
        EXPECT_EQ(info.audioStream, -1);

        // The clip's own size, length and rate are used on the way back: none of them is passed,
        // and four frames of 128x72 are still expected.
        const fs::path back = dir / (std::string(c.file) + "-frames");
        Result dec = fxhost({"--input", clip.string(), "--out", back.string(), "--mp4", "-", "Tint=None"});
        ASSERT_EQ(dec.code, 0) << dec.error;
        ASSERT_EQ(countFrames(back), 4);
        int alphaDiff = 0, colourDiff = 0;
        double alphaSum = 0.0;
        size_t count = 0;
        for (int i = 0; i < 4; ++i) {
            const Image a = frame(dir / "ref", i), b = frame(back, i);
            ASSERT_EQ(b.width, 128);
            ASSERT_EQ(b.height, 72);
            for (size_t p = 0; p < a.rgba.size(); ++p) {
                const int d = std::abs(int(a.rgba[p]) - int(b.rgba[p]));  // premultiplied
                // Every fourth byte is alpha. The comma keeps the sum and the count under the same
                // condition; the count then serves for the mean, which catches a matte that is
                // slightly off everywhere although its largest error is within tolerance.
                if (p % 4 == 3) alphaSum += d, ++count;
                (p % 4 == 3 ? alphaDiff : colourDiff) = std::max(p % 4 == 3 ? alphaDiff : colourDiff, d);
            }
        }
        EXPECT_LE(alphaDiff, c.alphaTolerance);
        EXPECT_LE(alphaSum / double(count), 1.0);  // on average the matte comes back nearly exact
        EXPECT_LE(colourDiff, c.colourTolerance);
    }
    // The listing names the outputs and nothing else, so temporary files left by the encoder would
    // fail here.
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"clip.mov", "clip.mov-frames", "clip.webm", "clip.webm-frames", "ref"}));
}

// A keyed clip with sound, as a camera or a compositor delivers it: half-transparent green.
fs::path makeKeyedClipWithSound(const fs::path& dir, double seconds, double soundSeconds = 0.0) {
    const fs::path clip = dir / "keyed.mov";
    const std::string d = std::to_string(seconds);
    const std::string sound = std::to_string(soundSeconds > 0 ? soundSeconds : seconds);
    Result r = run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=c=0x00ff00:s=64x36:r=10:d=" + d,
                    "-f", "lavfi", "-i", "sine=frequency=440:duration=" + sound, "-vf",
                    "format=rgba,colorchannelmixer=aa=0.5", "-c:v", "prores_ks",
                    "-profile:v", "4444", "-pix_fmt", "yuva444p10le", "-c:a", "pcm_s16le", clip.string()});
    EXPECT_EQ(r.code, 0) << r.error;
    return clip;
}

// The range starts at 0.2 s and lasts 0.3 s, which is 3 frames at 10 frames a second. With sound
// that ends at 0.4 s, only its first 0.2 s are covered, yet the length must stay near 0.3 s. The
// MP4 has no alpha and needs a background; the other two keep the half-transparent green.
TEST(FxhostFootage, OpaqueAndAlphaOutputsCarryTheSound) {
    const fs::path dir = workDir();
    // The sound ends before the range does; the video keeps all its frames.
    const fs::path clip = makeKeyedClipWithSound(dir, 1.0, 0.4);
    struct Case {
        const char* file;
        std::vector<std::string> extra;
        const char* audioCodec;
        std::vector<int> pixel;  // straight RGBA at the centre after decoding
    };
    const Case cases[] = {
        // Premultiplied green at half cover over red: yellow, opaque.
        {"out.mp4", {"--background", "ff0000"}, "aac", {128, 128, 0, 255}},
        {"out.webm", {}, "opus", {0, 255, 0, 128}},
        {"out.mov", {}, "pcm_s16le", {0, 255, 0, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path out = dir / c.file;
        std::vector<std::string> args = {"--input", clip.string(), "--out", out.string(), "--start", "0.2",
                                         "--duration", "0.3", "Tint=None"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Result r = fxhost(args);
        ASSERT_EQ(r.code, 0) << r.error;
        EXPECT_NE(r.out.find("3 frames at 64x36"), std::string::npos) << r.out;
        MediaInfo info;
        std::string err;
        ASSERT_TRUE(probeMedia(out.string(), info, err)) << err;
        // The expected pixel also tells whether the file must have alpha: 255 in its last place
        // means an opaque output.
        EXPECT_EQ(info.alpha, c.pixel[3] != 255);
        EXPECT_EQ(info.audioCodec, c.audioCodec);
        EXPECT_NEAR(info.duration, 0.3, 0.06);

        // Read back by ffmpeg on its own: straight RGBA, top row first.
        std::vector<std::string> decode = {"ffmpeg", "-nostdin", "-v", "error"};
        // FFmpeg's built-in VP9 decoder drops the alpha side channel, so the libvpx decoder is
        // asked for by name. The option has to stand before -i to apply to the input.
        if (info.vpxAlpha) decode.insert(decode.end(), {"-c:v", "libvpx-vp9"});
        decode.insert(decode.end(), {"-i", out.string(), "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
        Result dec = run(decode);
        ASSERT_EQ(dec.code, 0) << dec.error;
        const size_t frameBytes = 64 * 36 * 4;
        // Checked before the bytes are indexed: 64 * 36 * 4 = 9216 bytes a frame, three frames.
        ASSERT_EQ(dec.out.size(), 3 * frameBytes);
        // The centre pixel of the second frame: 9216 + (18 * 64 + 32) * 4 = 13952.
        const size_t at = frameBytes + (18 * 64 + 32) * 4;
        // The output is held as char, which may be signed, so a byte goes through uint8_t first;
        // otherwise 255 would compare as -1.
        for (size_t ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(int(uint8_t(dec.out[at + ch])), c.pixel[ch], 6) << "channel " << ch;
    }
}

TEST(FxhostFootage, LookFileSetsEveryKindOfControlAndSavesBack) {
    const fs::path dir = workDir();
    const fs::path look = dir / "look.json", saved = dir / "saved.json", again = dir / "again.json";
    // The look file mixes the accepted forms: an escaped and a raw non-ASCII character, escaped
    // quotes, a control name with a space where the control has an underscore, and an option given
    // by its index.
    std::ofstream(look) << "{\n  \"Gain\": 1.5,\n  \"Tint\": \"Red\",\n  \"Label\": \"caf\\u00e9 \\\"night\\\" \xE2\x9C\x93\",\n"
                           "  \"Image File\": \"/photos/logo 2.png\",\n  \"Show\": 2,\n  \"Flag\": false\n}\n";
    // The command line comes after the look file.
    Result r = fxhost({"--preset", look.string(), "--save-preset", saved.string(), "--frames", "0", "Show=Coordinates"});
    ASSERT_EQ(r.code, 0) << r.error;
    std::string text, err;
    {
        std::ifstream in(saved);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(text, "{\n  \"Gain\": 1.5,\n  \"Tint\": \"Red\",\n  \"Label\": \"caf\xC3\xA9 \\\"night\\\" \xE2\x9C\x93\",\n"
                    "  \"Image_File\": \"/photos/logo 2.png\",\n  \"Show\": \"Coordinates\",\n  \"Flag\": false\n}\n");
    // Loading the saved file and saving it again must give the same text, so a look does not drift
    // through repeated saves.
    r = fxhost({"--preset", saved.string(), "--save-preset", again.string(), "--frames", "0"});
    ASSERT_EQ(r.code, 0) << r.error;
    std::ifstream in(again);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), text);

    // The values reach the render: Gain 1.5 and Tint Red on the half-green clip.
    const fs::path clip = makeKeyedClipWithSound(dir, 0.2);
    // Show=Image replaces the Coordinates stored in the look, so that the pixels come from the
    // clip and show the effect of Gain and Tint.
    r = fxhost({"--preset", saved.string(), "Show=Image", "--input", clip.string(), "--out", (dir / "frames").string(),
                "--mp4", "-"});
    ASSERT_EQ(r.code, 0) << r.error;
    const std::vector<int> px = centre(frame(dir / "frames", 0));
    EXPECT_EQ(px[0], 255);              // red forced on
    EXPECT_NEAR(px[1], 255, 4);         // 0.5 * 1.5 premultiplied, shown straight at alpha 0.5: clamps
    EXPECT_NEAR(px[3], 128, 2);
}

// Each case runs fxhost with one mistake and checks the exit code, the exact message and that the
// folder listing has not changed. In this table the look-file mistakes exit with 2, including a
// look file that does not exist, while video inputs that cannot be used exit with 1.
TEST(FxhostFootage, BadInputGivesOneLineAndLeavesNoOutput) {
    const fs::path dir = workDir();
    std::ofstream(dir / "notes.txt") << "not a video\n";
    // The colon is missing on the second line. Its \"Red\" runs from column 9 to column 13, and
    // the expected message names column 13, the end of the unexpected text.
    std::ofstream(dir / "broken.json") << "{\"Gain\": 1,\n \"Tint\" \"Red\"}";
    std::ofstream(dir / "unknown.json") << "{\"Gain\": 1, \"Glow\": 2}";
    std::ofstream(dir / "badoption.json") << "{\"Tint\": \"Blue\"}";
    std::ofstream(dir / "range.json") << "{\"Gain\": 5}";
    std::ofstream(dir / "kind.json") << "{\"Label\": 3}";
    std::ofstream(dir / "list.json") << "[1, 2]";
    std::ofstream(dir / "plain") << "a file without an extension\n";
    fs::create_directories(dir / "locked");
    // Read and enter rights without write: the folder can be looked into, but nothing can be made
    // inside it.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    Result mk = run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=duration=0.2",
                     (dir / "sound.wav").string()});
    ASSERT_EQ(mk.code, 0) << mk.error;
    const fs::path clip = makeKeyedClipWithSound(dir, 0.2);
    // Taken after the fixtures have been made, so a later difference can only come from fxhost.
    const std::vector<std::string> before = listDir(dir);
    const std::string d = dir.string() + "/";

    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
        // A null pointer selects the test effect when the case is run.
        const char* plugin;
    };
    const Case cases[] = {
        {{"--input", d + "missing.mov"}, 1, "fxhost: cannot read " + d + "missing.mov: No such file or directory", nullptr},
        {{"--input", d + "notes.txt"}, 1, "fxhost: cannot read " + d + "notes.txt: Invalid data found when processing input", nullptr},
        {{"--input", d + "sound.wav"}, 1, "fxhost: " + d + "sound.wav has no video stream", nullptr},
        {{"--input", d + "keyed.mov", "--start", "5"}, 1, "fxhost: " + d + "keyed.mov ends at 0.2 s, before --start 5", nullptr},
        {{"--input", d + "keyed.mov", "--out", d + "keyed.mov"}, 2, "fxhost: " + d + "keyed.mov is the input; choose another output name", nullptr},
        {{"--out", d + "gone/out.mov"}, 1, "fxhost: cannot write " + d + "gone/out.mov: there is no folder " + d + "gone", nullptr},
        {{"--size", "63x36"}, 1, "fxhost: MP4 needs an even width and height (63x36)", nullptr},
        {{"--size", "2x4000"}, 1, "fxhost: the plug-in refused to render frame 0 at 2x4000; nothing written", nullptr},
        {{"--preset", d + "broken.json"}, 2, "fxhost: " + d + "broken.json: line 2, column 13: unexpected string literal; expected ':'", nullptr},
        {{"--preset", d + "unknown.json"}, 2, "fxhost: " + d + "unknown.json: no control named \"Glow\"", nullptr},
        {{"--preset", d + "badoption.json"}, 2, "fxhost: " + d + "badoption.json: \"Tint\": \"Blue\" is not an option; the options are \"None\", \"Red\", \"Green\"", nullptr},
        {{"--preset", d + "range.json"}, 2, "fxhost: " + d + "range.json: \"Gain\": 5 is outside 0 .. 2", nullptr},
        {{"--preset", d + "kind.json"}, 2, "fxhost: " + d + "kind.json: \"Label\": a text in quotes is needed", nullptr},
        {{"--preset", d + "list.json"}, 2, "fxhost: " + d + "list.json: a look file is one object of control name: value", nullptr},
        {{"--preset", d + "none.json"}, 2, "fxhost: cannot read " + d + "none.json: No such file or directory", nullptr},
        {{"Gain=loud"}, 2, "fxhost: \"Gain\": \"loud\" is not a number", nullptr},
        {{"--fps", "fast"}, 2, "fxhost: --fps fast: expected a frame rate such as 25, 29.97 or 30000/1001", nullptr},
        {{"--input-alpha", "linear"}, 2, "fxhost: --input-alpha linear: expected straight or premultiplied", nullptr},
        {{"--host-time", "minutes"}, 2, "fxhost: --host-time minutes: expected seconds or milliseconds", nullptr},
        {{"--out", d + "x.avi"}, 2, "fxhost: " + d + "x.avi: .avi is not an output fxhost writes; use .mp4, .mov or "
                                    ".webm, or a folder for PNG frames (a name without an extension, or ending in /)", nullptr},
        {{"--out", d + "x.MKV"}, 2, "fxhost: " + d + "x.MKV: .MKV is not an output fxhost writes; use .mp4, .mov or "
                                    ".webm, or a folder for PNG frames (a name without an extension, or ending in /)", nullptr},
        {{"--out", d + "notes.txt/frames"}, 1, "fxhost: cannot make the folder " + d + "notes.txt/frames: Not a directory", nullptr},
        {{"--out", d + "plain"}, 1, "fxhost: cannot write PNG frames into " + d + "plain: it is a file", nullptr},
        {{"--out", d + "frames", "Tint=Blu"}, 2, "fxhost: \"Tint\": \"Blu\" is not an option; the options are \"None\", \"Red\", \"Green\"", nullptr},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // The system's reason when the folder cannot be made (an administrator may write anywhere).
    if (geteuid() != 0)
        all.push_back({{"--out", d + "locked/frames"}, 1, "fxhost: cannot make the folder " + d + "locked/frames: Permission denied", nullptr});
    for (const auto& c : all) {
        // The shared options come first and the case's own after them. Where a case repeats --out
        // or --size, it counts on the later one being used, as its expected message shows.
        std::vector<std::string> args = {"--out", d + "out.mp4", "--size", "64x36", "--frames", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.message);
        Result r = fxhost(args, c.plugin ? c.plugin : QVX_TEST_EFFECT);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.error, c.message);
        EXPECT_EQ(listDir(dir), before);  // no output, no temporary left behind
    }
}

// Gives fxhost a limit of 16 kB per file, so that writing the video fails part way, and expects an
// error with the system's reason and an empty folder.
TEST(FxhostFootage, FullDiskStopsTheRunAndRemovesTheTemporary) {
    const fs::path dir = workDir();
    // A file size limit stands in for a full disk: the encoder's writes fail the same way.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit sends SIGXFSZ, which by default ends the process. When it is ignored,
    // the write fails with "File too large" instead. An ignored signal stays ignored in a program
    // started from here, so fxhost is covered as well.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Result r = fxhost({"--out", (dir / "big.mov").string(), "--size", "64x36", "--frames", "40", "--fps", "10"});
    // The limit applies to this test process too, and gtest may write files of its own, so limit
    // and signal handler are put back before the first check.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(r.code, 1);
    // Only the beginning is fixed here; the text after the colon carries the reason, of which the
    // next line looks for one part.
    EXPECT_EQ(r.error.rfind("fxhost: cannot write " + (dir / "big.mov").string() + ": ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find("File too large"), std::string::npos) << r.error;
    EXPECT_TRUE(listDir(dir).empty());
}

// With a folder for --out and a file for --mp4, one run must write both: the numbered frames and
// an H.264 video of them.
TEST(FxhostFootage, PngFramesAsBefore) {
    const fs::path dir = workDir();
    Result r = fxhost({"--size", "64x36", "--frames", "3", "--out", (dir / "frames").string(), "--mp4",
                       (dir / "frames.mp4").string()});
    ASSERT_EQ(r.code, 0) << r.error;
    EXPECT_EQ(countFrames(dir / "frames"), 3);
    EXPECT_EQ(frame(dir / "frames", 2).width, 64);
    MediaInfo info;
    std::string err;
    ASSERT_TRUE(probeMedia((dir / "frames.mp4").string(), info, err)) << err;
    EXPECT_EQ(info.videoCodec, "h264");
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"frames", "frames.mp4"}));
}

// A file that cannot be opened gives an empty string, so two missing files would compare as equal.
// Callers therefore check a frame count or the run's exit code first.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FxhostFootage, HostTimeDrivesThePluginAndTwoRunsMatch) {
    const fs::path dir = workDir();
    // The test effect shows time / 8 in red and deltaTime * 4 in green: frame n at n / 5 s.
    Result r = fxhost({"--size", "16x16", "--frames", "4", "--fps", "5", "--out", (dir / "time").string(), "--mp4", "-",
                       "Show=Time"});
    ASSERT_EQ(r.code, 0) << r.error;
    // Frame 0 is left out because it has no earlier frame to measure deltaTime from. For frame 1
    // the red is 0.2 / 8 * 255 = 6.4, and the green is 0.2 * 4 * 255 = 204 in all three frames.
    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::vector<int> px = centre(frame(dir / "time", i));
        EXPECT_NEAR(px[0], i * 0.2 / 8.0 * 255.0, 1.0);
        EXPECT_NEAR(px[1], 0.2 * 4.0 * 255.0, 1.0);
    }

    // The product with its scrolling floor, twice: the same bytes, frame for frame.
    for (const char* run : {"a", "b"}) {
        // The loop variable hides the function run() inside this loop; the fxhost() helper still
        // reaches the function.
        r = fxhost({"--size", "64x36", "--frames", "3", "--fps", "10", "--out", (dir / run).string(), "--mp4", "-"},
                   QVX_PRODUCT);
        ASSERT_EQ(r.code, 0) << r.error;
    }
    ASSERT_EQ(countFrames(dir / "a"), 3);
    for (int i = 0; i < 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "frame_%05d.png", i);
        EXPECT_EQ(fileBytes(dir / "a" / name), fileBytes(dir / "b" / name)) << name;
    }
    EXPECT_NE(fileBytes(dir / "a" / "frame_00001.png"), fileBytes(dir / "a" / "frame_00002.png"));  // it moves
}

// Compares runs that differ in nothing but the unit of the host's time. Fixed colours check the
// test effect first, then the product is compared byte for byte over several looks.
TEST(FxhostFootage, TheSameShowInSecondsAndInMillisecondsGivesTheSamePictures) {
    const fs::path dir = workDir();
    // The test effect shows time / 8 in red and deltaTime * 4 in green: the same in both units.
    for (const char* unit : {"seconds", "milliseconds"}) {
        Result r = fxhost({"--size", "16x16", "--frames", "4", "--fps", "5", "--out", (dir / unit).string(), "--mp4",
                           "-", "--host-time", unit, "Show=Time"});
        ASSERT_EQ(r.code, 0) << r.error;
    }
    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::vector<int> px = centre(frame(dir / "milliseconds", i));
        EXPECT_NEAR(px[0], i * 0.2 / 8.0 * 255.0, 1.0);
        EXPECT_NEAR(px[1], 0.2 * 4.0 * 255.0, 1.0);
    }

    // The product on the demo clip at 60 frames a second, each show sent once in seconds and once in
    // milliseconds: the same bytes from the first frame on (the show starts at 0, which is 0 in both).
    const std::vector<std::vector<std::string>> shows = {
        {},
        {"Inertia=2"},
        {"Inertia=2", "Motion_Mode=Motion", "Material=Sparks", "Debris=1"},
        {"Lines=Cycle", "Text=ONE|TWO|THREE", "Line_Hold=0.25"},  // no beat information: 120 BPM of its time
    };
    // 30 frames at 60 a second cover half a second, twice the Line_Hold of 0.25 in the last look.
    const int frames = 30;
    for (size_t s = 0; s < shows.size(); ++s) {
        for (const char* unit : {"seconds", "milliseconds"}) {
            std::vector<std::string> args = {"--size", "64x36", "--frames", std::to_string(frames), "--fps", "60",
                                             "--out", (dir / (std::to_string(s) + unit)).string(), "--mp4", "-",
                                             "--host-time", unit};
            args.insert(args.end(), shows[s].begin(), shows[s].end());
            Result r = fxhost(args, QVX_PRODUCT);
            ASSERT_EQ(r.code, 0) << r.error;
        }
        // The look's number is part of the folder name, as in 0seconds and 0milliseconds, so the
        // runs do not overwrite one another.
        const fs::path a = dir / (std::to_string(s) + "seconds"), b = dir / (std::to_string(s) + "milliseconds");
        ASSERT_EQ(countFrames(a), frames);
        ASSERT_EQ(countFrames(b), frames);
        for (int i = 0; i < frames; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "frame_%05d.png", i);
            EXPECT_EQ(fileBytes(a / name), fileBytes(b / name)) << "show " << s << ", " << name;
        }
        // Identical pictures would also come from a look that stands still, so the comparison
        // means something only if early and late frames differ.
        EXPECT_NE(fileBytes(a / "frame_00001.png"), fileBytes(a / "frame_00029.png")) << "show " << s << " moves";
    }
}

TEST(FxhostFootage, PremultipliedInputKeepsItsSoftEdges) {
    const fs::path dir = workDir();
    // Straight colour (200, 120, 40) under an alpha ramp across the picture, stored premultiplied,
    // as keyers and editors write ProRes 4444; the same frames as a PNG sequence.
    const int w = 64, h = 36;
    const int colour[3] = {200, 120, 40};
    std::string raw(size_t(w) * h * 4, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The ramp goes from 0 at the left edge to 255 at x = 63. At x = 32 alpha is 129, and
            // the red stored there is (200 * 129 + 127) / 255 = 101. The rows are all the same, so
            // row order plays no part.
            const int a = x * 255 / (w - 1);
            char* px = &raw[(size_t(y) * w + size_t(x)) * 4];
            for (int c = 0; c < 3; ++c) px[c] = char((colour[c] * a + 127) / 255);
            px[3] = char(a);
        }
    {
        std::ofstream out(dir / "frames.rgba", std::ios::binary);
        for (int i = 0; i < 3; ++i) out << raw;
    }
    const std::vector<std::string> rawIn = {"ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba",
                                            "-s", "64x36", "-framerate", "10", "-i", (dir / "frames.rgba").string()};
    // Both commands begin as copies of the raw input options and differ only in what is appended,
    // so the movie and the PNG sequence hold the same frames.
    std::vector<std::string> mov = rawIn, seq = rawIn;
    mov.insert(mov.end(), {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le", (dir / "pm.mov").string()});
    fs::create_directories(dir / "seq");
    seq.push_back((dir / "seq" / "img_%02d.png").string());
    for (const auto& args : {mov, seq}) {
        Result mk = run(args);
        ASSERT_EQ(mk.code, 0) << mk.error;
    }

    struct Case {
        std::string input;
        const char* alpha;
        // 1.0 means that the colour comes back as it went in. Read as straight, the stored colour
        // is multiplied by alpha a second time, and dividing once leaves colour * alpha, about
        // half on average.
        double lightness;  // mean straight colour of the soft edge over the colour put in
    };
    const Case cases[] = {
        {(dir / "pm.mov").string(), "premultiplied", 1.0},
        {(dir / "seq" / "img_%02d.png").string(), "premultiplied", 1.0},
        {(dir / "seq").string(), "premultiplied", 1.0},
        {(dir / "pm.mov").string(), "straight", 0.5},  // read as straight: multiplied twice, darker
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " " + c.alpha);
        const fs::path out = dir / ("out" + std::to_string(n++));
        Result r = fxhost({"--input", c.input, "--input-alpha", c.alpha, "--out", out.string(), "--mp4", "-",
                           "--size", "64x36", "--frames", "2", "Tint=None"});
        ASSERT_EQ(r.code, 0) << r.error;
        const Image img = frame(out, 1);
        ASSERT_EQ(img.width, w);
        double sum[3] = {0, 0, 0};
        int count = 0, worst = 0;
        for (size_t p = 0; p < img.rgba.size(); p += 4) {
            const int a = img.rgba[p + 3];
            // Near alpha 0 the division magnifies rounding errors, and near 255 both readings give
            // almost the same colour, so the two ends are left out.
            if (a < 48 || a > 224) continue;  // the soft part, where the difference shows
            ++count;
            for (int ch = 0; ch < 3; ++ch) {
                // Turns the premultiplied output back into straight colour: 101 under alpha 129
                // gives (101 * 255 + 64) / 129 = 200, the red that was put in.
                const int v = (img.rgba[p + size_t(ch)] * 255 + a / 2) / a;
                sum[ch] += v;
                worst = std::max(worst, std::abs(v - colour[ch]));
            }
        }
        ASSERT_GT(count, 0);
        for (int ch = 0; ch < 3; ++ch) {
            // The ramp's mean alpha is near 0.5, so a second multiplication halves the colour.
            EXPECT_NEAR(sum[ch] / count / colour[ch], c.lightness, 0.12) << "channel " << ch;
        }
        // The bound on single pixels applies only to the correct reading; in the other case the
        // error grows as alpha falls.
        if (c.lightness == 1.0) {
            EXPECT_LE(worst, 10);
        }
    }
}

// Both clips are read both ways. The two mismatches must end with a note that names the option to
// use, and the two correct readings must give no note. The run succeeds either way, so the note is
// advice and not an error.
TEST(FxhostFootage, NoteWhenAVideosAlphaLooksReadTheWrongWay) {
    const fs::path dir = workDir();
    // The same colour (200, 120, 40) under an alpha ramp, stored straight and premultiplied (ProRes 4444).
    const int w = 64, h = 36;
    for (const bool pm : {false, true}) {
        std::string raw(size_t(w) * h * 4, '\0');
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int a = x * 255 / (w - 1), colour[3] = {200, 120, 40};
                char* px = &raw[(size_t(y) * w + size_t(x)) * 4];
                // The straight version keeps the full colour even where alpha is 0, so there the
                // colour stands above its alpha. The premultiplied version cannot exceed its
                // alpha.
                for (int c = 0; c < 3; ++c) px[c] = char(pm ? (colour[c] * a + 127) / 255 : colour[c]);
                px[3] = char(a);
            }
        const fs::path rgba = dir / "frames.rgba";
        {
            std::ofstream out(rgba, std::ios::binary);
            for (int i = 0; i < 3; ++i) out << raw;
        }
        Result mk = run({"ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", "64x36",
                         "-framerate", "10", "-i", rgba.string(), "-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt",
                         "yuva444p10le", (dir / (pm ? "pm.mov" : "straight.mov")).string()});
        ASSERT_EQ(mk.code, 0) << mk.error;
    }
    const std::string toPremultiplied = "fxhost: note: no colour in the input stands above its alpha while some alpha "
                                        "is soft: it looks premultiplied, and read as straight its soft edges darken; "
                                        "use --input-alpha premultiplied";
    const std::string toStraight = "fxhost: note: colour in the input stands above its alpha, as straight alpha has "
                                   "it; read as premultiplied it is cut down to its alpha; use --input-alpha straight";
    struct Case {
        const char* clip;
        const char* alpha;
        // Null means that no note is expected; otherwise it points to one of the two texts above,
        // which outlive the cases.
        const std::string* note;
    };
    const Case cases[] = {
        {"pm.mov", "straight", &toPremultiplied},
        {"pm.mov", "premultiplied", nullptr},
        {"straight.mov", "straight", nullptr},
        {"straight.mov", "premultiplied", &toStraight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.clip) + " read as " + c.alpha);
        Result r = fxhost({"--input", (dir / c.clip).string(), "--input-alpha", c.alpha, "--out",
                           (dir / "out").string(), "--mp4", "-", "Tint=None"});
        ASSERT_EQ(r.code, 0) << r.error;
        if (c.note) {
            // error holds the last line of standard error, so the note must be the last thing
            // printed.
            EXPECT_EQ(r.error, *c.note);
        } else {
            EXPECT_EQ(r.error.find("note"), std::string::npos) << r.error;
        }
    }
}

// Sends a signal to a run that is under way and expects the shell convention for its exit code,
// 128 plus the signal number: 130 for SIGINT (2) and 143 for SIGTERM (15). The same folder serves
// the three cases, which works because each must leave it empty.
TEST(FxhostFootage, InterruptedRunLeavesNothingAndExitsAsShellsExpect) {
    const fs::path dir = workDir();
    struct Case {
        int sig;
        const char* out;
        int code;
    };
    const Case cases[] = {
        {SIGINT, "frames", 130},
        {SIGTERM, "frames", 143},
        {SIGINT, "clip.mov", 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out + std::string(" ") + std::to_string(c.sig));
        Subprocess p;
        std::string err;
        // 100000 frames keep the run going until the signal arrives, so it does not finish on its
        // own first.
        ASSERT_TRUE(p.start({QVX_FXHOST, "--plugin", QVX_TEST_EFFECT, "--size", "64x36", "--frames", "100000", "--out",
                             (dir / c.out).string(), "--mp4", "-"},
                            Subprocess::Pipe::None, err))
            << err;
        // Some frames are out (or the video's temporary is there) before the signal comes.
        const fs::path mark = std::string(c.out) == "frames" ? dir / "frames" / "frame_00002.png" : dir;
        // Up to 6000 waits of 10 ms, about a minute, for slow machines; normally the loop ends as
        // soon as the mark appears.
        for (int waited = 0; waited < 6000; ++waited) {
            if (mark == dir ? !listDir(dir).empty() : fs::exists(mark)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(listDir(dir).empty());
        ASSERT_EQ(kill(p.pid(), c.sig), 0);
        p.wait();
        EXPECT_EQ(p.exitStatus(), c.code);
        EXPECT_EQ(p.errorText(), "fxhost: interrupted; nothing written");
        EXPECT_TRUE(listDir(dir).empty());
    }
}

// Under AddressSanitizer freed memory waits in a quarantine (up to 256 MB) before it is reused, so a
// process's resident memory says nothing about what it keeps.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryMeansNothing = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature, GCC through the macro tested first. The question sits in an
// #if of its own because a preprocessor without __has_feature could not parse it as part of the
// #elif.
constexpr bool kResidentMemoryMeansNothing = true;
#else
constexpr bool kResidentMemoryMeansNothing = false;
#endif
#else
constexpr bool kResidentMemoryMeansNothing = false;
#endif

// The peak resident memory of a running process, in kB (0 once it has ended).
long peakMemoryKb(int pid) {
    // Linux lists the peak on a line such as "VmHWM:   51200 kB". Skipping the six characters of
    // the label leaves the number; atol passes over the blanks before it and stops at the unit.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
    return 0;
}

TEST(FxhostFootage, LongRunKeepsMemoryFlatAndAnInterruptionLeavesNothing) {
    // The test effect renders far faster than PNG frames and the MP4 are written: without a bound on
    // the frames waiting to be written, memory would grow by a frame (230 kB here) per frame.
    const fs::path dir = workDir();
    Subprocess p;
    std::string err;
    ASSERT_TRUE(p.start({QVX_FXHOST, "--plugin", QVX_TEST_EFFECT, "--size", "320x180", "--frames", "100000", "--out",
                         (dir / "frames").string()},
                        Subprocess::Pipe::None, err))
        << err;
    // Waits up to two minutes for a given frame to appear on disk and tells whether it did. The
    // number on disk counts frames written, not frames rendered, which is what the memory question
    // depends on.
    auto waitFor = [&](int frame) {
        char name[32];
        std::snprintf(name, sizeof(name), "frame_%05d.png", frame);
        for (int waited = 0; waited < 12000 && !fs::exists(dir / "frames" / name); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(dir / "frames" / name);
    };
    // The first reading waits for frame 40, so that start-up and the first buffers are already
    // part of it.
    ASSERT_TRUE(waitFor(40));
    const long early = peakMemoryKb(p.pid());
    ASSERT_TRUE(waitFor(400));
    const long late = peakMemoryKb(p.pid());
    // A reading of 0 would mean that the process had ended or its status could not be read, and
    // the difference below would say nothing.
    EXPECT_GT(early, 0);
    if (!kResidentMemoryMeansNothing) {
        // Between the readings 360 frames are written. Keeping them would add 360 * 230 400 bytes,
        // about 81 000 kB, far above the 16 384 kB allowed here.
        EXPECT_LT(late - early, 16 * 1024) << early << " kB at frame 40, " << late << " kB at frame 400";
    }
    ASSERT_EQ(kill(p.pid(), SIGINT), 0);
    p.wait();
    EXPECT_EQ(p.exitStatus(), 130);
    EXPECT_EQ(p.errorText(), "fxhost: interrupted; nothing written");
    EXPECT_TRUE(listDir(dir).empty());  // no frame, no MP4 temporary, no folder
}

// Makes a picture with ffmpeg: red with a blue band across the top quarter (`frames` > 1: a video).
void makeBandedPicture(const fs::path& file, int w, int h, int frames) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                     "color=c=red:s=" + size + ",drawbox=x=0:y=0:w=" + std::to_string(w) +
                                         ":h=" + std::to_string(h / 4) + ":color=blue:t=fill",
                                     "-frames:v", std::to_string(frames)};
    // Lossless H.264 without chroma subsampling keeps the edge between blue and red sharp, so the
    // tests can count rows on videos as closely as on stills.
    if (frames > 1) args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv444p", "-qp", "0"});
    args.push_back(file.string());
    Result mk = run(args);
    ASSERT_EQ(mk.code, 0) << mk.error;
}

// No --size is given, so the size has to come from the input, whether it is a still, a folder, a
// numbered sequence, a video or the built-in demo. No note is expected, since nothing has to be
// fitted.
TEST(FxhostFootage, OutputTakesTheInputsOwnSize) {
    const fs::path dir = workDir();
    makeBandedPicture(dir / "still.png", 40, 30, 1);
    fs::create_directories(dir / "folder");
    fs::create_directories(dir / "seq");
    for (int i = 0; i < 2; ++i) {
        fs::copy_file(dir / "still.png", dir / "folder" / ("f" + std::to_string(i) + ".png"));
        fs::copy_file(dir / "still.png", dir / "seq" / ("img_0" + std::to_string(i) + ".png"));
    }
    makeBandedPicture(dir / "clip.mp4", 40, 30, 3);
    struct Case {
        std::string input;
        int width, height;
    };
    const Case cases[] = {
        {"demo", 1280, 720},
        {(dir / "still.png").string(), 40, 30},
        {(dir / "folder").string(), 40, 30},
        {(dir / "seq" / "img_%02d.png").string(), 40, 30},
        {(dir / "clip.mp4").string(), 40, 30},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const fs::path out = dir / ("out" + std::to_string(n++));
        Result r = fxhost({"--input", c.input, "--frames", "1", "--out", out.string(), "--mp4", "-", "Tint=None"});
        ASSERT_EQ(r.code, 0) << r.error;
        const Image img = frame(out, 0);
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        EXPECT_EQ(r.error.find("note"), std::string::npos) << r.error;
    }
}

TEST(FxhostFootage, FitPadsCropsOrStretchesAnInputOfAnotherShape) {
    const fs::path dir = workDir();
    // 4:3 and 9:16 pictures into 128x72 (16:9), as a PNG still and as a video.
    makeBandedPicture(dir / "wide.png", 64, 48, 1);
    makeBandedPicture(dir / "wide.mp4", 64, 48, 2);
    makeBandedPicture(dir / "tall.png", 36, 64, 1);
    makeBandedPicture(dir / "tall.mp4", 36, 64, 2);
    struct Case {
        const char* input;
        const char* fit;
        // right is exclusive, one past the last covered column: 96 columns inside 128 leave 16 on
        // either side and cover 16 .. 112.
        int left, right;  // the columns the picture covers on the middle row
        // The band scales with the picture. For wide and pad, 12 rows * 72 / 48 = 18. For wide and
        // crop, 12 * 2 = 24, of which the cut takes 12 off the top. For tall and crop the cut
        // takes about 78 rows and the band has only about 57, so none is left.
        int blueRows;     // rows of the band at the middle column
    };
    const Case cases[] = {
        // 4:3: 96x72 inside (bars of 16), 128x96 cut to the middle 72 rows, or 128x72 stretched.
        {"wide", "pad", 16, 112, 18},
        {"wide", "crop", 0, 128, 12},
        {"wide", "stretch", 0, 128, 18},
        // 9:16: about 40x72 inside, 128x228 cut to the middle (the band is cut off), or stretched.
        {"tall", "pad", 44, 84, 18},
        {"tall", "crop", 0, 128, 0},
        {"tall", "stretch", 0, 128, 18},
    };
    int n = 0;
    for (const auto& c : cases)
        for (const char* ext : {".png", ".mp4"}) {
            const std::string input = (dir / (std::string(c.input) + ext)).string();
            SCOPED_TRACE(input + " --fit " + c.fit);
            const fs::path out = dir / ("out" + std::to_string(n++));
            Result r = fxhost({"--input", input, "--size", "128x72", "--fit", c.fit, "--frames", "1", "--out",
                               out.string(), "--mp4", "-", "Tint=None"});
            ASSERT_EQ(r.code, 0) << r.error;
            // An input of another shape is reported in a note that also names the fit in use, so
            // the user learns that there was a choice.
            EXPECT_NE(r.error.find("fxhost: note: the input is "), std::string::npos) << r.error;
            EXPECT_NE(r.error.find(std::string("(--fit ") + c.fit + ";"), std::string::npos) << r.error;
            const Image img = frame(out, 0);
            ASSERT_EQ(img.width, 128);
            ASSERT_EQ(img.height, 72);
            auto alpha = [&](int x, int y) { return int(img.rgba[(size_t(y) * 128 + size_t(x)) * 4 + 3]); };
            int left = -1, right = -1;
            // Walks along the middle row and keeps the first covered column and one past the last.
            // Both stay at -1 if the row is empty, which fails the checks below.
            for (int x = 0; x < 128; ++x)
                if (alpha(x, 36) > 128) {
                    if (left < 0) left = x;
                    right = x + 1;
                }
            EXPECT_NEAR(left, c.left, 1);
            EXPECT_NEAR(right, c.right, 1);
            // The bars are clear, not dark.
            for (int y = 0; y < 72; ++y)
                for (int x = 0; x < 128; ++x)
                    if (x < c.left - 1 || x > c.right) {
                        ASSERT_EQ(alpha(x, y), 0) << x << "," << y;
                    }
            int blue = 0;
            for (int y = 0; y < 72; ++y) {
                const uint8_t* px = &img.rgba[(size_t(y) * 128 + 64) * 4];
                // Column 64 lies inside the picture for every fit in the table. Red and clear
                // pixels do not count, as their blue is not above their red.
                blue += px[2] > px[0];
            }
            EXPECT_NEAR(blue, c.blueRows, 1);
        }
}

// 64x36 and 128x72 are both 16:9, so pad, crop and stretch come down to the same doubling. The
// first result is kept and the others must match it byte for byte, without a note about fitting.
TEST(FxhostFootage, InputOfTheSameShapeIsNotFitted) {
    const fs::path dir = workDir();
    makeBandedPicture(dir / "still.png", 64, 36, 1);
    std::string first;
    for (const char* fit : {"pad", "crop", "stretch"}) {
        SCOPED_TRACE(fit);
        const fs::path out = dir / fit;
        Result r = fxhost({"--input", (dir / "still.png").string(), "--size", "128x72", "--fit", fit, "--frames", "1",
                           "--out", out.string(), "--mp4", "-", "Tint=None"});
        ASSERT_EQ(r.code, 0) << r.error;
        EXPECT_EQ(r.error.find("note"), std::string::npos) << r.error;
        const std::string bytes = fileBytes(out / "frame_00000.png");
        if (first.empty()) first = bytes;
        EXPECT_EQ(bytes, first);
    }
}

TEST(FxhostFootage, OptionLabelsAsPeopleTypeThemAndTheOpaqueInputNote) {
    const fs::path dir = workDir();
    // The product's own labels: case-insensitive, a unique beginning is enough.
    Result r = fxhost({"--frames", "0", "--save-preset", (dir / "look.json").string(), "Font=anton",
                       "Background=black", "Mask_Source=luma"},
                      QVX_PRODUCT);
    ASSERT_EQ(r.code, 0) << r.error;
    const std::string look = fileBytes(dir / "look.json");
    EXPECT_NE(look.find("\"Font\": \"Anton (Qorvix)\""), std::string::npos) << look;
    EXPECT_NE(look.find("\"Background\": \"Black\""), std::string::npos) << look;
    EXPECT_NE(look.find("\"Mask_Source\": \"Luma Key\""), std::string::npos) << look;

    // An opaque input with the mask taken from alpha says why the picture comes back unchanged.
    Result mk = run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=c=0x336699:s=32x18", "-frames:v",
                     "1", (dir / "opaque.png").string()});
    ASSERT_EQ(mk.code, 0) << mk.error;
    const std::string note = "fxhost: note: the input has no transparent pixel and \"Mask_Source\" is Alpha, so the "
                             "whole frame counts as the person; use a keyed input or Mask_Source=\"Luma Key\"";
    struct Case {
        std::vector<std::string> args;
        bool noted;
    };
    const Case cases[] = {
        {{"--input", (dir / "opaque.png").string()}, true},
        {{"--input", (dir / "opaque.png").string(), "Mask_Source=Luma Key"}, false},
        {{}, false},  // the demo clip has its matte
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--size", "32x18", "--frames", "1", "--out", (dir / "frames").string(),
                                         "--mp4", "-"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = fxhost(args, QVX_PRODUCT);
        ASSERT_EQ(r.code, 0) << r.error;
        // Compares two truth values, so the note must appear in the first case and must be absent
        // in the others.
        EXPECT_EQ(r.error == note, c.noted) << r.error;
        // The closing lines: "1 frame", each line within 100 columns.
        EXPECT_NE(r.out.find(": 1 frame at 32x18 in "), std::string::npos) << r.out;
        size_t start = 0;
        // Steps from one line break to the next and measures the text between them, without the
        // break itself.
        for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_LE(end - start, 100u) << r.out.substr(start, end - start);
    }
}

// The input carries AC-3 sound, which an MP4 could hold but some players cannot decode. The output
// must therefore have its sound encoded again as AAC and not copied.
TEST(FxhostFootage, SoundThatMp4PlayersMayNotPlayBecomesAac) {
    const fs::path dir = workDir();
    const fs::path clip = dir / "ac3.mov";
    Result mk = run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=c=0x00ff00:s=64x36:r=10:d=0.3",
                     "-f", "lavfi", "-i", "sine=duration=0.3", "-c:v", "prores_ks", "-c:a", "ac3", clip.string()});
    ASSERT_EQ(mk.code, 0) << mk.error;
    const fs::path out = dir / "out.mp4";
    Result r = fxhost({"--input", clip.string(), "--out", out.string()});
    ASSERT_EQ(r.code, 0) << r.error;
    MediaInfo info;
    std::string err;
    ASSERT_TRUE(probeMedia(out.string(), info, err)) << err;
    EXPECT_EQ(info.audioCodec, "aac");
}

// --audio: a kick every half second (a 60 Hz tone that decays) heard by the product, the MP4
// carrying the sound, and what --audio refuses.
TEST(FxhostFootage, AudioSendsTheMusicsSpectrumAndTheVideoCarriesItsSound) {
    const fs::path dir = workDir();
    const fs::path kicks = dir / "kicks.wav";
    // The tone decays by exp(-12 t) and starts afresh every 0.5 s, so after a quarter of a second
    // about 5 % is left and the kicks stand apart. The comma inside mod() is escaped because
    // FFmpeg would otherwise take it as the end of the filter.
    Result made = run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                       "aevalsrc=exprs=0.8*sin(2*PI*60*t)*exp(-12*mod(t\\,0.5)):d=2:s=44100", kicks.string()});
    ASSERT_EQ(made.code, 0) << made.error;
    // Scroll=0 and a black background keep other changes out of the sums, so a difference in
    // brightness can be put down to the sound.
    const std::vector<std::string> look = {"--size", "64x36", "--fps", "30", "--frames", "30", "Audio_Pulse=1",
                                           "Scroll=0", "Background=Black"};
    // PNG frames: brighter on the frames after each kick than on those before the next.
    auto frames = [&](const char* name, bool sound) {
        std::vector<std::string> args = look;
        args.insert(args.end(), {"--out", (dir / name).string(), "--mp4", "-"});
        if (sound) args.insert(args.end(), {"--audio", kicks.string()});
        Result r = fxhost(args, QVX_PRODUCT);
        EXPECT_EQ(r.code, 0) << r.error;
        std::vector<long> b;
        for (int i = 0; i < 30; ++i) {
            const Image img = frame(dir / name, i);
            long sum = 0;
            for (size_t k = 0; k < size_t(64 * 12 * 4); ++k)  // the lowest 12 rows (rows bottom-up), alpha too
                sum += img.rgba[k];
            b.push_back(sum);
        }
        return b;
    };
    const std::vector<long> quiet = frames("quiet", false), heard = frames("heard", true);
    ASSERT_EQ(heard.size(), 30u);
    for (int kick : {15}) {  // the kick at 0.5 s is in the spectrum ending at 0.512 s: frame 16
        // Frame 16 comes just after the kick at 0.5 s and frame 13 just before it, when the
        // previous kick has died away. The comparison with the silent run rules out a look that
        // simply brightens over time.
        EXPECT_GT(heard[size_t(kick + 1)], heard[size_t(kick - 2)]) << "kick at frame " << kick;
        EXPECT_GT(heard[size_t(kick + 1)], quiet[size_t(kick + 1)]);
    }
    EXPECT_EQ(frames("heard-again", true), heard) << "the same spectra every run";
    // A video output carries the sound from the same point.
    const fs::path out = dir / "out.mp4";
    std::vector<std::string> args = look;
    // The 2 s file entered at 0.5 s still has 1.5 s left, enough for the 30 frames, so the video
    // is expected to last 1 s.
    args.insert(args.end(), {"--out", out.string(), "--audio", kicks.string(), "--audio-start", "0.5"});
    Result r = fxhost(args, QVX_PRODUCT);
    ASSERT_EQ(r.code, 0) << r.error;
    MediaInfo info;
    std::string err;
    ASSERT_TRUE(probeMedia(out.string(), info, err)) << err;
    EXPECT_EQ(info.audioCodec, "aac");
    EXPECT_NEAR(info.duration, 1.0, 0.1);
    // What it refuses.
    struct Bad {
        std::vector<std::string> args;
        int code;
        const char* says;
    } bad[] = {
        {{"--audio", "input"}, 2, "--audio input needs a video input"},
        {{"--audio-start", "1"}, 2, "--audio-start needs --audio FILE"},
        {{"--audio", (dir / "none.wav").string()}, 1, "cannot read"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.args[0] + " " + b.args[1]);
        std::vector<std::string> a = {"--frames", "2", "--size", "32x18", "--out", (dir / "bad").string()};
        a.insert(a.end(), b.args.begin(), b.args.end());
        Result e = fxhost(a, QVX_PRODUCT);
        EXPECT_EQ(e.code, b.code) << e.error;
        EXPECT_NE(e.error.find(b.says), std::string::npos) << e.error;
        // A refused run must not even make its output folder, and the next case relies on that,
        // because it uses the same name.
        EXPECT_FALSE(fs::exists(dir / "bad"));
    }
}

}  // namespace
