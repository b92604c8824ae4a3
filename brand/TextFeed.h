// A live list of text lines from a file that another program may rewrite at any moment: the bytes
// turned into display lines (parseTextLines, no I/O) and the file watched and read again when it
// changed (TextFileFeed), on threads of the library's own.
#pragma once

#include "brand/FileJobs.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brand {

constexpr size_t kMaxFeedLines = 1000;
constexpr size_t kMaxFeedBytes = 256 * 1024;
constexpr double kFeedCheckSeconds = 0.5;

// Splits UTF-8 bytes into display lines: a leading byte-order mark skipped; "\n", "\r\n" and "\r"
// end a line; blank lines (nothing but blanks and tabs) skipped; a byte that does not belong to a
// well-formed character, and a control character, shown as U+FFFD; a tab as a blank. At most
// kMaxFeedLines lines: `lines` is resized to the count (its strings reused, so unchanged text
// allocates nothing). Returns false when lines beyond the last kept were left out.
bool parseTextLines(const char* data, size_t size, std::vector<std::string>& lines);

struct TextReadJob;

class TextFileFeed {
public:
    enum class State { None, Lines, Missing, Folder, Unreadable, Empty, NotAFile };
    using LogSink = std::function<void(const std::string&)>;

    TextFileFeed();
    ~TextFileFeed();
    TextFileFeed(const TextFileFeed&) = delete;
    TextFileFeed& operator=(const TextFileFeed&) = delete;

    // Messages go to the host's log unless a sink is set (tests).
    void setLogSink(LogSink sink) { log_ = std::move(sink); }

    // Keeps lines() current for the control's value (a path; quotes and "file://" removed, empty for
    // none). The file is looked at and read on a thread of its own (brand/FileJobs.h), never here:
    // this takes a finished look's lines (a swap) and starts the next look, for a new value at
    // once, for the same one at most every kFeedCheckSeconds; a look reads the file again only when
    // its size or modification time changed, and only a regular file. lines() keep the previous
    // file's lines until a look at the new value has ended; a look that does not end (a share that
    // does not answer) holds up nothing: a new value is looked at by a thread of its own.
    // Returns true when lines() changed. Unusable files (missing, a folder, not a regular file,
    // unreadable, empty) leave lines() empty and are said once per path in the log; so is a file cut
    // at kMaxFeedBytes or kMaxFeedLines.
    bool update(const std::string& value, double now);
    // The file's lines; empty when there is no usable file.
    const std::vector<std::string>& lines() const { return lines_; }
    State state() const { return state_; }
    const std::string& path() const { return path_; }
    // Files read since creation (tests).
    int reads() const { return reads_; }
    // A look under way (tests, tools).
    bool looking() const;

private:
    bool take();
    void start();
    void say(State why);
    void sayOnce(std::vector<std::string>& said, const std::string& text);

    std::string value_, path_;
    double nextCheck_ = 0.0;
    bool statKnown_ = false, taken_ = true;
    int64_t modified_ = 0;
    uint64_t size_ = 0;
    State state_ = State::None;
    std::vector<std::string> lines_;
    std::shared_ptr<TextReadJob> job_;
    FileJobsPin pin_;  // the library stays loaded until the looks' threads hold it themselves
    std::vector<std::string> saidUnusable_, saidCut_;
    LogSink log_;
    int reads_ = 0;
};

// Test hook: while set, update() waits (a bounded while) for the look it starts and takes its
// lines in the same call, as before the looks were made on a thread, so a test sees the file's
// lines on the frame that names it.
void setTextFileWaitForTests(bool wait);

}  // namespace brand
