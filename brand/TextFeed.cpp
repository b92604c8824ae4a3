/*
 * Keeps a list of display lines in step with a text file without opening it on the caller's
 * thread. update() runs the schedule: when a look is due, start() copies the last known status
 * into a job and hands it to a thread; a later update() that finds it done calls take(), which
 * moves the lines over and reports a change. The job object is reused, so its fields are written
 * by one side at a time: the feed before the start, the thread until done().
 */
#include "brand/TextFeed.h"

#include "brand/FileJobs.h"
#include "brand/Logo.h"
#include "host/Log.h"
#include "host/Utf8.h"
#include "platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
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
        // Skipping a single byte keeps the loop moving and picks up again at the next valid
        // character.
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

// Blank lines are dropped; false means a further non-blank line was left out. Strings already in
// `lines` are overwritten in place to reuse their memory.
bool parseTextLines(const char* data, size_t size, std::vector<std::string>& lines) {
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    if (size >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) i = 3;
    size_t count = 0;
    bool complete = true;
    while (i < size) {
        size_t end = i;
        while (end < size && s[end] != '\n' && s[end] != '\r') ++end;
        // lines[count] is scratch until its line proves non-blank. For "A\n\nB" the empty line
        // clears lines[1] without counting, then "B" fills it and the count ends at 2.
        if (count == lines.size()) lines.emplace_back();
        if (displayLine(s + i, end - i, lines[count])) {
            // Tested only once another line with ink turns up, so blank lines after the last
            // allowed one do not count as a cut.
            if (count == kMaxFeedLines) {
                complete = false;
                break;
            }
            ++count;
        }
        i = end;
        if (i < size) i += (s[i] == '\r' && i + 1 < size && s[i + 1] == '\n') ? 2 : 1;
    }
    // Drops the scratch line and whatever a longer earlier parse left behind.
    lines.resize(count);
    return complete;
}

namespace {

std::atomic<bool> gWaitForTests{false};
constexpr double kTestWaitSeconds = 10.0;

}  // namespace

void setTextFileWaitForTests(bool wait) { gWaitForTests.store(wait); }

// A look at the file, on the job's own thread: its status, and its lines when it changed.
struct TextReadJob : FileJob {
    enum class Outcome { Unchanged, Missing, Folder, NotAFile, Unreadable, Empty, Lines };
    // Inputs.
    std::string path;
    // False makes the look read the file whatever its time and size.
    bool statKnown = false;
    int64_t modified = 0;
    uint64_t size = 0;
    // Results (and `modified`, `size` of the look).
    Outcome outcome = Outcome::Unchanged;
    bool read = false, cutBytes = false, cutLines = false;
    std::vector<std::string> lines;  // swapped with the feed's: the strings are reused by the next parse
    std::vector<char> bytes;

    void work() override {
        read = cutBytes = cutLines = false;
        outcome = Outcome::Unchanged;
        stallForTests(path);
        if (cancelled()) return;
        int64_t m = 0;
        uint64_t s = 0;
        platform::FileKind kind = platform::FileKind::Regular;
        const bool seen = platform::fileWatchStatus(path, m, s, kind);
        if (seen && statKnown && m == modified && s == size) return;  // unchanged, whatever it is
        if (!seen) {
            outcome = Outcome::Missing;
            return;
        }
        // Taken before the read: a write that lands while it runs changes them for the next look.
        modified = m;
        size = s;
        if (kind != platform::FileKind::Regular) {  // never opened: a pipe's writer is not disturbed
            outcome = kind == platform::FileKind::Folder ? Outcome::Folder : Outcome::NotAFile;
            return;
        }
        std::FILE* f = nullptr;
        uint64_t openSize = 0;
        switch (platform::openRegularFile(path, f, openSize)) {
            case platform::OpenResult::Opened: break;
            case platform::OpenResult::Missing: outcome = Outcome::Missing; return;
            case platform::OpenResult::Folder: outcome = Outcome::Folder; return;
            case platform::OpenResult::NotAFile: outcome = Outcome::NotAFile; return;  // swapped since the look
            case platform::OpenResult::Unreadable: outcome = Outcome::Unreadable; return;
        }
        read = true;
        // One byte over the limit tells a longer file from one of exactly kMaxFeedBytes; that byte
        // is never parsed.
        bytes.resize(kMaxFeedBytes + 1);
        size_t n = 0;
        while (n < bytes.size() && !cancelled()) {
            const size_t got = std::fread(bytes.data() + n, 1, bytes.size() - n, f);
            if (got == 0) break;
            n += got;
        }
        const bool failed = std::ferror(f) != 0;
        std::fclose(f);
        // The outcome is still Unchanged here, so a partial read is never parsed or shown.
        if (cancelled()) return;
        if (failed) {
            outcome = Outcome::Unreadable;
            return;
        }
        cutBytes = n > kMaxFeedBytes;
        cutLines = !parseTextLines(bytes.data(), std::min(n, kMaxFeedBytes), lines);
        outcome = lines.empty() ? Outcome::Empty : Outcome::Lines;
    }
    void fail() override {
        read = false;
        outcome = Outcome::Unchanged;  // looked at again at the next check
    }
};

TextFileFeed::TextFileFeed() = default;

TextFileFeed::~TextFileFeed() {
    if (job_) job_->cancel();  // a look under way ends on its own thread, which holds the job
}

bool TextFileFeed::looking() const { return job_ && !job_->done(); }

// True when the lines may have changed. The former path's lines stay until the new path's result
// is taken; only an empty path clears them at once.
bool TextFileFeed::update(const std::string& value, double now) {
    bool changed = false;
    if (value != value_) {
        value_ = value;
        path_ = cleanLogoPath(value);
        statKnown_ = false;
        // Makes the new path due in this same call, whatever `now` is.
        nextCheck_ = -std::numeric_limits<double>::infinity();
        if (job_ && !job_->done()) {  // superseded: its thread keeps the job and its result is not taken
            job_->cancel();
            job_.reset();
        }
        // Also discards a finished result of the former path that was not taken yet; that job is
        // reused.
        taken_ = true;
        if (path_.empty()) {
            changed = !lines_.empty();
            lines_.clear();
            state_ = State::None;
            return changed;
        }
    }
    // Comes before the due check, so a finished look is collected between checks and its job is
    // free for start().
    if (!taken_ && job_ && job_->done()) changed = take();
    if (path_.empty() || now < nextCheck_ || looking()) return changed;
    nextCheck_ = now + kFeedCheckSeconds;
    start();
    // take() stands first because `changed` could already be true and would skip it.
    if (gWaitForTests.load() && waitForFileJob(*job_, kTestWaitSeconds)) changed = take() || changed;
    return changed;
}

// Needs a job that is not running, since it writes fields the thread reads.
void TextFileFeed::start() {
    if (!job_) job_ = std::make_shared<TextReadJob>();
    TextReadJob& job = *job_;
    job.path = path_;  // the same path as last time: no allocation
    job.statKnown = statKnown_;
    job.modified = modified_;
    job.size = size_;
    taken_ = false;
    startFileJob(job_, pin_);
}

// Call only once the job is done.
bool TextFileFeed::take() {
    taken_ = true;
    TextReadJob& job = *job_;
    using Outcome = TextReadJob::Outcome;
    reads_ += job.read ? 1 : 0;
    if (job.outcome == Outcome::Unchanged) return false;
    const bool had = !lines_.empty();
    if (job.outcome == Outcome::Missing) {
        // A file that comes back with the same time and size must still be read, so the old status
        // is forgotten.
        statKnown_ = false;
        lines_.clear();
        say(State::Missing);
        return had;
    }
    // Kept for unusable files too: an empty or unreadable one is not tried again until its time or
    // size changes.
    statKnown_ = true;
    modified_ = job.modified;
    size_ = job.size;
    if (job.outcome != Outcome::Lines) {
        lines_.clear();
        say(job.outcome == Outcome::Folder     ? State::Folder
            : job.outcome == Outcome::NotAFile ? State::NotAFile
            : job.outcome == Outcome::Empty    ? State::Empty
                                               : State::Unreadable);
        return had;
    }
    // The old strings go to the job for its next parse. The result is true even if the text is the
    // same, as after a mere touch.
    lines_.swap(job.lines);
    state_ = State::Lines;
    if ((job.cutBytes || job.cutLines) && std::find(saidCut_.begin(), saidCut_.end(), path_) == saidCut_.end())
        sayOnce(saidCut_, "Text_File: " + path_ + ": only the first " +
                              (job.cutBytes ? std::to_string(kMaxFeedBytes / 1024) + " KiB" : std::to_string(kMaxFeedLines) + " lines") +
                              " are shown");
    return true;
}

// The state follows every result, but a path is logged once: a file first missing and later empty
// gets only the first message.
void TextFileFeed::say(State why) {
    state_ = why;
    if (std::find(saidUnusable_.begin(), saidUnusable_.end(), path_) != saidUnusable_.end()) return;  // nothing made
    const char* what = why == State::Missing    ? "is missing"
                       : why == State::Folder   ? "is a folder"
                       : why == State::NotAFile ? "is not a regular file"
                       : why == State::Empty    ? "holds no line"
                                                : "cannot be read";
    sayOnce(saidUnusable_, "Text_File: " + path_ + " " + what + "; the Text control's lines show");
}

void TextFileFeed::sayOnce(std::vector<std::string>& said, const std::string& text) {
    if (std::find(said.begin(), said.end(), path_) != said.end()) return;
    // Paths reported before the clearing may be logged again.
    if (said.size() >= 64) said.clear();  // a bound for hosts that cycle through many paths
    said.push_back(path_);
    if (log_) log_(text);
    else ffglex::LogToHost(text);
}

}  // namespace brand
