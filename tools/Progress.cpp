/*
 * Counts finished frames and reports speed and remaining time on standard error. The constructor
 * starts the clock and decides once whether the output is a terminal; frameDone() then either
 * redraws one line or prints an occasional full line. Call frameDone() once per frame and finish()
 * at the end, so that later output starts on a new line.
 */
#include "tools/Progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <io.h>
#define QVX_ISATTY _isatty
#define QVX_FILENO _fileno
#else
#include <unistd.h>
#define QVX_ISATTY isatty
#define QVX_FILENO fileno
#endif

namespace fxhost {
namespace {

// Rounds to whole seconds: 59.6 gives "1:00" and 3725 gives "1:02:05".
std::string clock(double s) {
    const long t = long(s + 0.5);
    char buf[32];
    if (t >= 3600) std::snprintf(buf, sizeof(buf), "%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
    else std::snprintf(buf, sizeof(buf), "%ld:%02ld", t / 60, t % 60);
    return buf;
}

}  // namespace

Progress::Progress(long total) : total_(total), tty_(QVX_ISATTY(QVX_FILENO(stderr)) != 0) {
    start_ = lastDraw_ = Clock::now();
}

void Progress::frameDone() {
    ++done_;
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double fps = elapsed > 0 ? done_ / elapsed : 0.0;
    // With more frames done than expected the total no longer counts as known, which keeps the
    // time left from going negative and the bar from outgrowing its width.
    const bool known = total_ > 0 && done_ <= total_;
    // The speed is the average since the start: 100 of 400 frames at 10 per second leave 300 / 10
    // = 30 seconds, "0:30 left".
    const std::string left = known && fps > 0 ? clock(double(total_ - done_) / fps) + " left" : "";
    if (tty_) {
        // Redraws at most ten times a second, but the frame that completes the total is drawn
        // regardless.
        if (done_ != total_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
        lastDraw_ = now;
        const int width = 30;
        std::string bar;
        if (known) {
            // Multiplies before the whole-number division: 50 of 200 frames fill 30 * 50 / 200 = 7
            // places.
            const int filled = int(width * done_ / total_);
            bar = "[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), ' ') + "] ";
        }
        char line[160];
        if (known)
            std::snprintf(line, sizeof(line), "%s%ld/%ld frames  %.1f frames/s  %s", bar.c_str(), done_, total_, fps,
                          left.c_str());
        else
            std::snprintf(line, sizeof(line), "%ld frame%s  %.1f frames/s", done_, done_ == 1 ? "" : "s", fps);
        // Blanks over what a longer line before left (no terminal escapes needed).
        std::fprintf(stderr, "\r%-79s", line);
        std::fflush(stderr);
        drawn_ = true;
        return;
    }
    // A total of 200 gives a line every 20 frames, an unknown total one every 10. Known totals
    // under 20 print no lines.
    const long step = std::max(1L, (total_ > 0 ? total_ : 100) / 10);
    if (total_ > 0 && total_ < 20) return;
    if (done_ % step != 0) return;
    if (known)
        std::fprintf(stderr, "frame %ld/%ld, %.1f frames/s, %s\n", done_, total_, fps, left.c_str());
    else
        std::fprintf(stderr, "frame %ld, %.1f frames/s\n", done_, fps);
}

void Progress::finish() {
    if (tty_ && drawn_) std::fputs("\n", stderr);
    // Cleared so that a second call adds no further line break.
    drawn_ = false;
}

}  // namespace fxhost
