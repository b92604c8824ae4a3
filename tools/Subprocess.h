// A helper program (ffmpeg, ffprobe) started without a shell: the arguments go to it as a vector,
// so file names are never interpreted. Its standard error goes to an unnamed temporary file and
// its last line is the error reported. Linux only; on Windows `start` fails with a reason.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fxhost {

class Subprocess {
public:
    enum class Pipe { None, In, Out };

    Subprocess() = default;
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    // args[0] is looked up on PATH. With Pipe::In we write its standard input, with Pipe::Out we
    // read its standard output; the other one is /dev/null.
    bool start(const std::vector<std::string>& args, Pipe pipe, std::string& error);

    // Writes all of `size` bytes; false when the program stopped reading.
    bool write(const void* data, size_t size);
    // Reads until `size` bytes or the end; returns the count, or -1 on a read error.
    long long read(void* data, size_t size);
    // Closes our end of the pipe (the program sees the end of its input).
    void closePipe();
    // Waits for the program; true when it exited with status 0.
    bool wait();
    // Stops the program (it is no longer needed) and waits for it.
    void stop();
    // The exit status after `wait` (128 + the signal when it was stopped by one).
    int exitStatus() const;
    // The last line the program wrote to its standard error, or how it ended.
    std::string errorText() const;
    // The running program's process id (-1 when none), for sending it a signal.
    int pid() const { return pid_; }

    // Runs to the end and returns its standard output (at most `limit` bytes).
    static bool capture(const std::vector<std::string>& args, size_t limit, std::string& out, std::string& error);

private:
    int pid_ = -1;
    int pipe_ = -1;
    int err_ = -1;
    int status_ = 0;
    std::string program_;
};

// Whether `program` is found on PATH.
bool onPath(const std::string& program);

}  // namespace fxhost
