// Progress of a render on standard error: a bar redrawn in place on a terminal (frames done,
// frames per second, time left), plain lines every tenth of the run otherwise.
#pragma once

#include <chrono>

namespace fxhost {

class Progress {
public:
    // `total` frames expected, 0 when unknown.
    explicit Progress(long total);
    void frameDone();
    // Ends the bar's line on a terminal.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    long total_ = 0, done_ = 0;
    bool tty_ = false;
    bool drawn_ = false;
    Clock::time_point start_, lastDraw_;
};

}  // namespace fxhost
