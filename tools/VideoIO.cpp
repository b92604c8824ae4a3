/*
 * Drives ffprobe and ffmpeg as child processes and turns their output into media descriptions,
 * decoded frames and finished video files. probeMedia comes first: its MediaInfo supplies the
 * stream index, picture size and decoder choice that VideoReader::open builds its command from.
 * The reader then runs a thread that passes frames to next() through a queue guarded by one mutex,
 * while used buffers travel back the other way. VideoWriter has no thread of its own: open, then
 * write per frame, then finish, which checks the temporary file before giving it the final name.
 * Both classes report failures as text taken from the child's standard error.
 */
#include "tools/VideoIO.h"

#include "tools/Files.h"
#include "tools/ImageIO.h"
#include "tools/Json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#if !defined(_WIN32)
#include <csignal>
#include <sys/types.h>
#endif

namespace fs = std::filesystem;

namespace fxhost {
namespace {

// Input and output names go to ffmpeg behind the file protocol: never read as a URL or a device.
std::string fileUrl(const std::string& path) { return "file:" + path; }

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would be where char is signed.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Accepts null, so the result of find() can be passed straight in; a missing field and one of
// another type both read as empty.
std::string str(const JsonValue* v) { return v && v->kind == JsonValue::Kind::String ? v->text : std::string(); }

// ffprobe writes some numbers as JSON numbers (width) and others as strings (duration), so both
// forms are read. Missing or unusable values become 0, which callers treat as unknown.
double num(const JsonValue* v) {
    if (!v) return 0.0;
    if (v->kind == JsonValue::Kind::Number) return v->number;
    if (v->kind == JsonValue::Kind::String) {
        char* end = nullptr;
        const double d = std::strtod(v->text.c_str(), &end);
        // The whole text has to be a number: "12.5" gives 12.5, while "N/A" gives 0.
        return end && *end == '\0' && std::isfinite(d) ? d : 0.0;
    }
    return 0.0;
}

// Only the key from the file is lowered, so `name` must be passed in lower case. This lets
// "alpha_mode" match a file that stores ALPHA_MODE.
std::string tag(const JsonValue& stream, const std::string& name) {
    const JsonValue* tags = stream.find("tags");
    if (!tags || tags->kind != JsonValue::Kind::Object) return "";
    for (const auto& m : tags->members)
        if (lower(m.first) == name) return str(&m.second);
    return "";
}

// Degrees, from the first side data entry that has a rotation; the "rotate" tag is consulted only
// when there is none.
double rotation(const JsonValue& stream) {
    if (const JsonValue* list = stream.find("side_data_list"))
        for (const auto& sd : list->items)
            if (const JsonValue* r = sd.find("rotation")) return num(r);
    const std::string r = tag(stream, "rotate");
    return r.empty() ? 0.0 : std::atof(r.c_str());
}

// Compares prefixes, so "yuva" also covers yuva420p and yuva444p10le. pal8 counts because palette
// entries can be transparent.
bool hasAlpha(const std::string& pixFmt) {
    static const char* kAlpha[] = {"yuva", "rgba", "bgra", "argb", "abgr", "gbrap", "ya8", "ya16", "pal8", "rgba64", "bgra64"};
    for (const char* a : kAlpha)
        if (pixFmt.compare(0, std::char_traits<char>::length(a), a) == 0) return true;
    return false;
}

// Fixed notation with microsecond steps, never an exponent: 1.5 becomes "1.500000".
std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.6f", s);
    return buf;
}

// ffmpeg's last word on the output, without the temporary name it mentions.
std::string writeFailure(const std::string& said, const std::string& temp) {
    // "file:/out/tmp.mp4: No space left on device" is cut after its last ": ", leaving "No space
    // left on device".
    if (said.find(temp) == std::string::npos) return said;
    const size_t colon = said.rfind(": ");
    return colon != std::string::npos ? said.substr(colon + 2) : said;
}

}  // namespace

// "30000/1001" stops the first strtod at the slash, reads 1001 as the divisor and gives about
// 29.97. "0/0", ffprobe's way of saying unknown, fails the divisor test and gives 0, as do
// trailing characters and rates above 1000.
double parseRate(const std::string& text) {
    if (text.empty() || text.size() > 32) return 0.0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end && *end == '/') {
        char* end2 = nullptr;
        const double den = std::strtod(end + 1, &end2);
        if (!end2 || *end2 != '\0' || !(den > 0.0)) return 0.0;
        v /= den;
    } else if (!end || *end != '\0') {
        return 0.0;
    }
    return std::isfinite(v) && v > 0.0 && v <= 1000.0 ? v : 0.0;
}

bool probeMedia(const std::string& path, MediaInfo& info, std::string& error) {
    // Clears results of an earlier call; the -1 in videoStream and audioStream also means "not
    // found yet" in the loop below.
    info = MediaInfo();
    std::string out;
    std::string why;
    if (!Subprocess::capture({"ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", fileUrl(path)},
                             4u << 20, out, why)) {
        // ffprobe starts its message with the name it was given. That prefix is dropped, since the
        // error already names the path.
        const std::string self = fileUrl(path) + ": ";
        if (why.compare(0, self.size(), self) == 0) why.erase(0, self.size());
        error = "cannot read " + path + ": " + why;
        return false;
    }
    JsonValue doc;
    if (!parseJson(out, doc, why)) {
        error = "cannot read " + path + ": ffprobe answered in an unexpected form (" + why + ")";
        return false;
    }
    const JsonValue* streams = doc.find("streams");
    if (streams && streams->kind == JsonValue::Kind::Array) {
        for (const auto& s : streams->items) {
            const std::string type = str(s.find("codec_type"));
            const JsonValue* disp = s.find("disposition");
            // Cover art is listed as a video stream with attached_pic set; without this test a
            // music file would pass as a video.
            const bool cover = disp && num(disp->find("attached_pic")) != 0.0;
            if (type == "video" && !cover && info.videoStream < 0) {
                info.videoStream = int(num(s.find("index")));
                info.width = int(num(s.find("width")));
                info.height = int(num(s.find("height")));
                // Quarter turns swap the sides, because ffmpeg rotates frames upright when
                // decoding. For -90 or 270 the remainder is 90 and 1920x1080 becomes 1080x1920;
                // for 180 it is 0 and the size stays. The one-degree tolerance absorbs inexact
                // angles.
                if (std::fabs(std::fmod(std::fabs(rotation(s)), 180.0) - 90.0) < 1.0) std::swap(info.width, info.height);
                info.videoCodec = str(s.find("codec_name"));
                info.pixelFormat = str(s.find("pix_fmt"));
                info.rate = str(s.find("avg_frame_rate"));
                info.fps = parseRate(info.rate);
                // Written as !(fps > 0) with 0 for invalid, so an average of "0/0" falls through
                // to the stream's nominal rate.
                if (!(info.fps > 0)) {
                    info.rate = str(s.find("r_frame_rate"));
                    info.fps = parseRate(info.rate);
                }
                info.duration = num(s.find("duration"));
                // The pixel format does not reveal this alpha, since the side channel is stored
                // apart from the main picture; only the tag tells.
                info.vpxAlpha = (info.videoCodec == "vp9" || info.videoCodec == "vp8") && tag(s, "alpha_mode") == "1";
                info.alpha = info.vpxAlpha || hasAlpha(info.pixelFormat);
            } else if (type == "audio" && info.audioStream < 0) {
                info.audioStream = int(num(s.find("index")));
                info.audioCodec = str(s.find("codec_name"));
            }
        }
    }
    if (info.videoStream < 0) {
        error = path + " has no video stream";
        return false;
    }
    if (info.width <= 0 || info.height <= 0) {
        error = path + ": the video stream has no picture size";
        return false;
    }
    if (!(info.fps > 0)) {
        info.rate = "25";
        info.fps = 25.0;
    }
    // Some containers give no duration per stream, so the container's own is the fallback; 0
    // remains if that is missing too.
    if (!(info.duration > 0)) {
        const JsonValue* format = doc.find("format");
        info.duration = format ? num(format->find("duration")) : 0.0;
    }
    return true;
}

// `info` must describe this same `path`. The thread is started last, once every field it reads is
// set, which is why nothing here takes the mutex.
bool VideoReader::open(const std::string& path, const MediaInfo& info, int width, int height,
                       const std::string& rate, double start, double duration, InputAlpha alpha,
                       std::string& error, Fit fit) {
    close();
    path_ = path;
    alpha_ = alpha;
    evidence_ = AlphaEvidence();
    error_.clear();
    ready_.clear();
    // Widened before multiplying so large pictures cannot overflow int; 1920x1080 gives 8294400
    // bytes.
    frameBytes_ = size_t(width) * size_t(height) * 4;
    ended_ = finishing_ = stopping_ = false;
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error"};
    // Placed before -i, -ss and -t act on the input: ffmpeg seeks first and then reads only the
    // wanted length.
    if (start > 0) args.insert(args.end(), {"-ss", seconds(start)});
    if (duration > 0) args.insert(args.end(), {"-t", seconds(duration)});
    // The native VP8/VP9 decoders drop the alpha side channel; libvpx keeps it.
    if (info.vpxAlpha) args.insert(args.end(), {"-c:v", info.videoCodec == "vp8" ? "libvpx" : "libvpx-vp9"});
    const std::string size = std::to_string(width) + ":" + std::to_string(height);
    std::string filter = "fps=" + rate + ",scale=" + size;
    // For a 1600x800 picture into 400x400, Pad scales to 400x200 and adds bars of 100 rows above
    // and below, while the last branch scales to 800x400 and crops the middle. Pad converts to
    // rgba first, as the bars need an alpha channel to be transparent. Each branch ends in vflip
    // for bottom-up rows.
    if (fit == Fit::Stretch || sameShape(info.width, info.height, width, height))
        filter += ":flags=bicubic,vflip";
    else if (fit == Fit::Pad)  // centred, with transparent bars
        filter += ":force_original_aspect_ratio=decrease:flags=bicubic,format=rgba,pad=" + size +
                  ":(ow-iw)/2:(oh-ih)/2:color=black@0,vflip";
    else
        filter += ":force_original_aspect_ratio=increase:flags=bicubic,crop=" + size + ",vflip";
    // Raw video has no headers, so frameBytes_ alone marks where one frame ends and the next
    // begins.
    args.insert(args.end(), {"-i", fileUrl(path), "-map", "0:" + std::to_string(info.videoStream), "-an", "-sn",
                             "-dn", "-vf", filter, "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
    if (!ffmpeg_.start(args, Subprocess::Pipe::Out, error)) return false;
    // Kept separately so close() can signal the process without touching ffmpeg_ while the thread
    // is using it.
    pid_ = ffmpeg_.pid();
    open_ = true;
    thread_ = std::thread(&VideoReader::readLoop, this);
    return true;
}

// Runs on thread_. It takes the mutex only for the queues and flags; reading, converting and
// waiting for ffmpeg happen without it, so next() and close() are not held up by slow decoding.
void VideoReader::readLoop() {
    constexpr size_t kAhead = 2;
    AlphaEvidence seen;
    for (;;) {
        std::vector<uint8_t> buffer;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // At most two finished frames wait in ready_; after that decoding pauses until next()
            // takes one.
            changed_.wait(lock, [&] { return stopping_ || ready_.size() < kAhead; });
            if (stopping_) break;
            if (!spare_.empty()) {
                buffer = std::move(spare_.front());
                spare_.pop_front();
            }
        }
        buffer.resize(frameBytes_);
        const long long n = ffmpeg_.read(buffer.data(), frameBytes_);
        if (n == (long long)frameBytes_) {
            // Evidence has to be gathered before toPremultiplied rewrites the colours in place.
            // `seen` belongs to this thread and is copied to evidence_ under the lock.
            const bool looked = seen.frames < kEvidenceFrames;
            if (looked) seen.add(buffer.data(), frameBytes_ / 4);
            toPremultiplied(buffer.data(), frameBytes_ / 4, alpha_);
            std::lock_guard<std::mutex> lock(mutex_);
            if (looked) evidence_ = seen;
            ready_.push_back(std::move(buffer));
            changed_.notify_all();
            continue;
        }
        {
            // Must be set before the wait: once ffmpeg is reaped its process id can be reused, and
            // close() would signal a stranger.
            std::lock_guard<std::mutex> lock(mutex_);
            finishing_ = true;
        }
        const bool clean = ffmpeg_.wait();
        std::lock_guard<std::mutex> lock(mutex_);
        if (!clean || n != 0)
            error_ = "cannot decode " + path_ + ": " + (clean ? "the last frame is cut short" : ffmpeg_.errorText());
        break;
    }
    // Leaving the loop released whichever lock its scope held, so the mutex can be taken again
    // here.
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

// Blocks until a frame is ready or the thread has ended. Queued frames are delivered before the
// end or an error is reported, because ready_ is tested first.
bool VideoReader::next(std::vector<uint8_t>& rgba, std::string& error) {
    if (!open_) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return ended_ || !ready_.empty(); });
    if (ready_.empty()) {
        error = error_;
        return false;
    }
    // The caller's old buffer goes back to the reading thread: no allocation on steady frames.
    std::swap(rgba, ready_.front());
    // After the swap the front entry holds the caller's old buffer, of whatever size; readLoop
    // resizes it before use.
    spare_.push_back(std::move(ready_.front()));
    ready_.pop_front();
    changed_.notify_all();
    return true;
}

// A snapshot that may cover fewer than kEvidenceFrames frames. Once next() has returned a frame it
// covers at least one.
AlphaEvidence VideoReader::alphaEvidence() {
    std::lock_guard<std::mutex> lock(mutex_);
    return evidence_;
}

void VideoReader::close() {
    if (!open_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // ffmpeg still runs (not yet waited for): stopping it ends a read in progress.
#if !defined(_WIN32)
        if (!finishing_ && pid_ > 0) kill(pid_, SIGTERM);
#endif
        changed_.notify_all();
    }
    // Join comes before ffmpeg_.stop(), since the thread may still be inside a call on ffmpeg_.
    if (thread_.joinable()) thread_.join();
    ffmpeg_.stop();
    pid_ = -1;
    open_ = false;
}

// Case is ignored and only the last extension counts: "Clip.MP4" is Mp4, "clip.mp4.png" is None.
VideoFormat videoFormatFor(const std::string& path) {
    const std::string ext = lower(fs::path(path).extension().string());
    if (ext == ".mp4") return VideoFormat::Mp4;
    if (ext == ".mov") return VideoFormat::Mov;
    if (ext == ".webm") return VideoFormat::WebM;
    return VideoFormat::None;
}

const char* videoFormatName(VideoFormat f) {
    switch (f) {
    case VideoFormat::Mp4: return "MP4 (H.264)";
    case VideoFormat::Mov: return "MOV (ProRes 4444)";
    case VideoFormat::WebM: return "WebM (VP9)";
    default: return "none";
    }
}

bool VideoWriter::open(const std::string& path, const EncodeOptions& o, std::string& error) {
    // The member function, not std::abort: it ends an unfinished earlier encode and removes its
    // temporary file.
    abort();
    options_ = o;
    path_ = path;
    temp_ = temporaryBeside(path);
    frames_ = 0;
    buffer_.assign(size_t(o.width) * size_t(o.height) * 4, 0);
    // yuv420p stores colour at half size in both directions, so odd dimensions do not fit.
    if (o.format == VideoFormat::Mp4 && (o.width % 2 || o.height % 2)) {
        error = "MP4 needs an even width and height (" + std::to_string(o.width) + "x" + std::to_string(o.height) + ")";
        return false;
    }
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba",
                                     "-s", std::to_string(o.width) + "x" + std::to_string(o.height), "-framerate",
                                     o.rate, "-i", "pipe:0"};
    const bool audio = !o.audioFrom.empty() && o.audioInfo.audioStream >= 0;
    if (audio) {
        // These precede the second -i and so trim only the audio; the frames on the pipe are input
        // 0 and stay untouched.
        if (o.audioStart > 0) args.insert(args.end(), {"-ss", seconds(o.audioStart)});
        if (o.audioDuration > 0) args.insert(args.end(), {"-t", seconds(o.audioDuration)});
        args.insert(args.end(), {"-i", fileUrl(o.audioFrom), "-map", "1:" + std::to_string(o.audioInfo.audioStream)});
    }
    args.insert(args.end(), {"-map", "0:0", "-vf", "vflip"});
    std::vector<std::string> copyable;
    const char* reencode = "aac";
    const char* muxer = "mp4";
    switch (o.format) {
    case VideoFormat::Mp4:
        args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "18", "-movflags", "+faststart"});
        if (o.quick) args.insert(args.end(), {"-preset", "veryfast"});
        copyable = {"aac"};  // what every player of MP4 plays
        break;
    case VideoFormat::Mov:
        args.insert(args.end(), {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le", "-alpha_bits",
                                 "16", "-vendor", "apl0"});
        copyable = {"aac", "mp3", "ac3", "alac", "pcm_s16le", "pcm_s24le", "pcm_s16be", "pcm_s24be"};
        muxer = "mov";
        break;
    case VideoFormat::WebM:
        // A bitrate of 0 makes -crf a constant-quality setting for libvpx-vp9 instead of a cap on
        // a target rate.
        args.insert(args.end(), {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-crf", "30", "-b:v", "0", "-row-mt", "1"});
        copyable = {"opus", "vorbis"};
        reencode = "libopus";
        muxer = "webm";
        break;
    default:
        error = path + ": the output is not a video name (.mp4, .mov, .webm)";
        return false;
    }
    if (audio) {
        // An mp3 track is copied into MOV but re-encoded to aac for MP4 and to libopus for WebM.
        const bool copy = std::find(copyable.begin(), copyable.end(), o.audioInfo.audioCodec) != copyable.end();
        args.insert(args.end(), {"-c:a", copy ? "copy" : reencode});
    }
    args.insert(args.end(), {"-f", muxer, fileUrl(temp_)});
    if (!ffmpeg_.start(args, Subprocess::Pipe::In, error)) return false;
    open_ = true;
    return true;
}

bool VideoWriter::write(const std::vector<uint8_t>& rgba, std::string& error) {
    if (!open_ || rgba.size() != buffer_.size()) {
        error = "cannot write " + path_ + ": frame size changed";
        return false;
    }
    // Conversion goes into buffer_, leaving the caller's frame unchanged. MP4 has no alpha here,
    // so frames are blended over the background; the other formats are given straight alpha.
    const size_t pixels = buffer_.size() / 4;
    if (options_.format == VideoFormat::Mp4) flattenOver(rgba.data(), buffer_.data(), pixels, options_.background);
    else unpremultiply(rgba.data(), buffer_.data(), pixels);
    if (ffmpeg_.write(buffer_.data(), buffer_.size())) {
        ++frames_;
        return true;
    }
    // Waiting first lets ffmpeg finish its error output before errorText() is read.
    ffmpeg_.wait();
    error = "cannot write " + path_ + ": " + writeFailure(ffmpeg_.errorText(), temp_);
    abort();
    return false;
}

bool VideoWriter::finish(std::string& error) {
    if (!open_) {
        error = "cannot write " + path_;
        return false;
    }
    if (!ffmpeg_.wait()) {
        error = "cannot write " + path_ + ": " + writeFailure(ffmpeg_.errorText(), temp_);
        abort();
        return false;
    }
    // ffmpeg can exit with success after a failed last write (a full disk while closing the file):
    // the file counts as written only when it holds every frame.
    std::string out, why;
    JsonValue doc;
    const JsonValue* streams = nullptr;
    // -1 can never equal frames_, so a failed probe or unreadable answer counts as an incomplete
    // file.
    long long packets = -1;
    if (Subprocess::capture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                             "stream=nb_read_packets", "-of", "json", fileUrl(temp_)},
                            1u << 16, out, why) &&
        parseJson(out, doc, why) && (streams = doc.find("streams")) && streams->items.size() == 1)
        packets = (long long)num(streams->items[0].find("nb_read_packets"));
    if (packets != frames_) {
        // ffmpeg's last line is quoted only if it names the temporary file; otherwise it may be an
        // unrelated warning.
        const std::string said = ffmpeg_.errorText();
        error = "cannot write " + path_ + ": " +
                (said.find(temp_) != std::string::npos ? writeFailure(said, temp_) : "the file is incomplete");
        abort();
        return false;
    }
    std::error_code ec;
    // The output name is touched only here, so until this point a file already there keeps its
    // contents.
    fs::rename(temp_, path_, ec);
    if (ec) {
        error = "cannot write " + path_ + ": " + ec.message();
        abort();
        return false;
    }
    open_ = false;
    // Cleared so that the abort() in the destructor has nothing to remove.
    temp_.clear();
    return true;
}

// ffmpeg is stopped before the removal so it cannot go on writing the file. Calling this
// repeatedly is fine, and the error_code overload keeps remove from throwing in the destructor.
void VideoWriter::abort() {
    ffmpeg_.stop();
    if (!temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
    open_ = false;
}

}  // namespace fxhost
