// Video files in and out through the ffmpeg command-line tools on pipes: ffprobe describes a file,
// ffmpeg decodes it to raw RGBA frames one at a time (memory stays flat) and encodes raw RGBA
// frames into MP4 (H.264, opaque), MOV (ProRes 4444 with alpha) or WebM (VP9 with alpha), copying
// the audio of the input. Linux only.
#pragma once

#include "tools/ImageIO.h"
#include "tools/Subprocess.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fxhost {

struct MediaInfo {
    int videoStream = -1;  // absolute stream index, -1: none
    int width = 0, height = 0;  // as displayed (rotation applied)
    std::string rate;           // frame rate as ffmpeg writes it, e.g. "30000/1001"
    double fps = 0.0;
    double duration = 0.0;  // seconds, 0 when unknown
    std::string videoCodec, pixelFormat;
    bool alpha = false;
    bool vpxAlpha = false;   // VP8/VP9 with an alpha side channel: needs the libvpx decoder
    int audioStream = -1;    // absolute stream index, -1: none
    std::string audioCodec;
};

// Describes `path`; false with a one-line reason when it cannot be read or has no video stream.
bool probeMedia(const std::string& path, MediaInfo& info, std::string& error);

// A frame rate written as a number or a fraction ("25", "29.97", "30000/1001"); 0 when invalid.
double parseRate(const std::string& text);

// Decodes the video stream of a file to premultiplied RGBA frames, rows bottom-up. A thread of its
// own reads a few frames ahead (ffmpeg decodes while the caller renders), in buffers used again.
class VideoReader {
public:
    VideoReader() = default;
    ~VideoReader() { close(); }
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // Frames at `rate` and `width` x `height` (a picture of another shape fitted as `fit` says), from
    // `start` seconds for `duration` seconds (0: to the end). `alpha` says how the file's colour relates
    // to its alpha.
    bool open(const std::string& path, const MediaInfo& info, int width, int height, const std::string& rate,
              double start, double duration, InputAlpha alpha, std::string& error, Fit fit = Fit::Stretch);
    // The next frame into `rgba` (width * height * 4 bytes). False at the end (error empty) or on a
    // failure (error set).
    bool next(std::vector<uint8_t>& rgba, std::string& error);
    // Stops decoding early.
    void close();
    // How colour relates to alpha in the first frames, as the file stores them.
    AlphaEvidence alphaEvidence();
    static constexpr int kEvidenceFrames = 8;

private:
    void readLoop();

    Subprocess ffmpeg_;
    int pid_ = -1;
    std::string path_;
    size_t frameBytes_ = 0;
    InputAlpha alpha_ = InputAlpha::Straight;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> ready_, spare_;
    AlphaEvidence evidence_;
    std::string error_;
    bool ended_ = false;     // the reading thread is done (error_ says why, when it failed)
    bool finishing_ = false;  // ... and is waiting for ffmpeg to exit
    bool stopping_ = false;
    bool open_ = false;
};

enum class VideoFormat { None, Mp4, Mov, WebM };

// The format an output name asks for by its extension, None for anything else.
VideoFormat videoFormatFor(const std::string& path);
const char* videoFormatName(VideoFormat f);

struct EncodeOptions {
    VideoFormat format = VideoFormat::None;
    int width = 0, height = 0;
    std::string rate = "30";
    uint8_t background[3] = {0, 0, 0};  // MP4: what transparent areas become
    bool quick = false;  // MP4: a faster encoder setting (a preview beside PNG frames)
    // The file whose first audio stream is copied (or re-encoded when the container needs it).
    std::string audioFrom;
    MediaInfo audioInfo;
    double audioStart = 0.0, audioDuration = 0.0;
};

// Writes a video under a temporary name beside the output and renames it into place at the end;
// anything short of `finish` succeeding removes the temporary.
class VideoWriter {
public:
    ~VideoWriter() { abort(); }
    bool open(const std::string& path, const EncodeOptions& options, std::string& error);
    // One frame: premultiplied RGBA, rows bottom-up, width * height * 4 bytes.
    bool write(const std::vector<uint8_t>& rgba, std::string& error);
    bool finish(std::string& error);
    void abort();

private:
    Subprocess ffmpeg_;
    EncodeOptions options_;
    std::string path_, temp_;
    std::vector<uint8_t> buffer_;
    long long frames_ = 0;
    bool open_ = false;
};

}  // namespace fxhost
