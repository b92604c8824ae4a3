// A live list of text lines from a file that another program may rewrite at any moment: the bytes
// turned into display lines (parseTextLines, no I/O) and the file watched and read again when it
// changed (TextFileFeed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

class TextFileFeed {
public:
    enum class State { None, Lines, Missing, Folder, Unreadable, Empty };
    using LogSink = std::function<void(const std::string&)>;

    // Messages go to the host's log unless a sink is set (tests).
    void setLogSink(LogSink sink) { log_ = std::move(sink); }

    // Keeps lines() current for the control's value (a path; quotes and "file://" removed, empty for
    // none). A new value is looked at at once; the same one at most every kFeedCheckSeconds, by its
    // size and modification time, and read again only when they changed. Returns true when lines()
    // changed. Unusable files (missing, a folder, unreadable, empty) leave lines() empty and are said
    // once per path in the log; so is a file cut at kMaxFeedBytes or kMaxFeedLines.
    bool update(const std::string& value, double now);
    // The file's lines; empty when there is no usable file.
    const std::vector<std::string>& lines() const { return lines_; }
    State state() const { return state_; }
    const std::string& path() const { return path_; }
    // Files read since creation (tests).
    int reads() const { return reads_; }

private:
    bool check();
    bool read();
    void say(State why);
    void sayOnce(std::vector<std::string>& said, const std::string& text);

    std::string value_, path_;
    double nextCheck_ = 0.0;
    bool statKnown_ = false;
    int64_t modified_ = 0;
    uint64_t size_ = 0;
    State state_ = State::None;
    std::vector<std::string> lines_;
    std::vector<char> bytes_;
    std::vector<std::string> saidUnusable_, saidCut_;
    LogSink log_;
    int reads_ = 0;
};

}  // namespace brand
