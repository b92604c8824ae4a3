#include "brand/TextFeed.h"

#include "brand/Logo.h"
#include "host/Log.h"
#include "host/Utf8.h"
#include "platform/Platform.h"

#include <algorithm>
#include <limits>

namespace brand {
namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// One line's bytes as display text into `out` (cleared first); false when it is blank.
bool displayLine(const unsigned char* s, size_t n, std::string& out) {
    out.clear();
    bool ink = false;
    for (size_t i = 0; i < n;) {
        const unsigned c = s[i];
        if (c < 0x80) {
            if (c == '\t' || c == ' ') out += ' ';
            else if (c < 0x20 || c == 0x7F) out += kReplacement, ink = true;
            else out += char(c), ink = true;
            ++i;
            continue;
        }
        const size_t len = ffglex::utf8CharacterLength(s + i, n - i);
        if (len == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(reinterpret_cast<const char*>(s + i), len);
            i += len;
        }
        ink = true;
    }
    return ink;
}

}  // namespace

bool parseTextLines(const char* data, size_t size, std::vector<std::string>& lines) {
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    if (size >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) i = 3;
    size_t count = 0;
    bool complete = true;
    while (i < size) {
        size_t end = i;
        while (end < size && s[end] != '\n' && s[end] != '\r') ++end;
        if (count == lines.size()) lines.emplace_back();
        if (displayLine(s + i, end - i, lines[count])) {
            if (count == kMaxFeedLines) {
                complete = false;
                break;
            }
            ++count;
        }
        i = end;
        if (i < size) i += (s[i] == '\r' && i + 1 < size && s[i + 1] == '\n') ? 2 : 1;
    }
    lines.resize(count);
    return complete;
}

bool TextFileFeed::update(const std::string& value, double now) {
    if (value != value_) {
        value_ = value;
        path_ = cleanLogoPath(value);
        statKnown_ = false;
        nextCheck_ = -std::numeric_limits<double>::infinity();
        if (path_.empty()) {
            const bool had = !lines_.empty();
            lines_.clear();
            state_ = State::None;
            return had;
        }
    }
    if (path_.empty() || now < nextCheck_) return false;
    nextCheck_ = now + kFeedCheckSeconds;
    return check();
}

bool TextFileFeed::check() {
    int64_t modified = 0;
    uint64_t size = 0;
    bool folder = false;
    const bool seen = platform::fileWatchStatus(path_, modified, size, folder);
    if (seen && !folder && statKnown_ && modified == modified_ && size == size_) return false;
    const bool had = !lines_.empty();
    if (!seen || folder) {
        statKnown_ = false;
        lines_.clear();
        say(seen ? State::Folder : State::Missing);
        return had;
    }
    // Taken before the read: a write that lands while it runs changes them for the next check.
    statKnown_ = true;
    modified_ = modified;
    size_ = size;
    if (!read()) lines_.clear();
    return had || !lines_.empty();
}

bool TextFileFeed::read() {
    std::FILE* f = platform::openForReading(path_);
    if (!f) {
        say(State::Unreadable);
        return false;
    }
    ++reads_;
    bytes_.resize(kMaxFeedBytes + 1);
    size_t n = 0;
    while (n < bytes_.size()) {
        const size_t got = std::fread(bytes_.data() + n, 1, bytes_.size() - n, f);
        if (got == 0) break;
        n += got;
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        say(State::Unreadable);
        return false;
    }
    const bool cut = n > kMaxFeedBytes;
    const bool complete = parseTextLines(bytes_.data(), std::min(n, kMaxFeedBytes), lines_);
    if (lines_.empty()) {
        say(State::Empty);
        return false;
    }
    state_ = State::Lines;
    if (cut || !complete)
        sayOnce(saidCut_, "Text_File: " + path_ + ": only the first " +
                              (cut ? std::to_string(kMaxFeedBytes / 1024) + " KiB" : std::to_string(kMaxFeedLines) + " lines") +
                              " are shown");
    return true;
}

void TextFileFeed::say(State why) {
    state_ = why;
    const char* what = why == State::Missing  ? "is missing"
                       : why == State::Folder ? "is a folder"
                       : why == State::Empty  ? "holds no line"
                                              : "cannot be read";
    sayOnce(saidUnusable_, "Text_File: " + path_ + " " + what + "; the Text control's lines show");
}

void TextFileFeed::sayOnce(std::vector<std::string>& said, const std::string& text) {
    if (std::find(said.begin(), said.end(), path_) != said.end()) return;
    if (said.size() >= 64) said.clear();  // a bound for hosts that cycle through many paths
    said.push_back(path_);
    if (log_) log_(text);
    else ffglex::LogToHost(text);
}

}  // namespace brand
