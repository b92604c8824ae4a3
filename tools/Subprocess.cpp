/*
 * Runs a helper program with at most one pipe to it, either into its input or out of its output,
 * and keeps its standard error in a temporary file. The order is start(), then write() or read(),
 * then wait() or stop(); after that exitStatus() and errorText() explain the result from the saved
 * status. capture() wraps the whole sequence for programs whose output is wanted as one string. On
 * Windows start() reports that the program is unavailable and the other calls return failure or
 * empty values.
 */
#include "tools/Subprocess.h"

#include <cstdlib>

#if !defined(_WIN32)
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace fxhost {

#if defined(_WIN32)

Subprocess::~Subprocess() = default;
bool Subprocess::start(const std::vector<std::string>& args, Pipe, std::string& error) {
    error = (args.empty() ? std::string("helper programs") : args[0]) + " is used on Linux only";
    return false;
}
bool Subprocess::write(const void*, size_t) { return false; }
long long Subprocess::read(void*, size_t) { return -1; }
void Subprocess::closePipe() {}
bool Subprocess::wait() { return false; }
void Subprocess::stop() {}
int Subprocess::exitStatus() const { return -1; }
std::string Subprocess::errorText() const { return std::string(); }
bool Subprocess::capture(const std::vector<std::string>& args, size_t, std::string&, std::string& error) {
    Subprocess p;
    return p.start(args, Pipe::Out, error);
}
bool onPath(const std::string&) { return false; }

#else

namespace {

// A name with a slash is taken as a path and not searched for. Otherwise the PATH folders are
// tried from left to right and the first executable match wins; empty entries are skipped. An
// empty result means not found.
std::string findOnPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0 ? program : "";
    const char* path = std::getenv("PATH");
    if (!path) return "";
    const std::string p = path;
    size_t begin = 0;
    // The last folder has no colon after it, so `end` becomes the length and begin = end + 1 then
    // ends the loop.
    while (begin <= p.size()) {
        size_t end = p.find(':', begin);
        if (end == std::string::npos) end = p.size();
        const std::string dir = p.substr(begin, end - begin);
        if (!dir.empty()) {
            const std::string full = dir + "/" + program;
            if (access(full.c_str(), X_OK) == 0) return full;
        }
        begin = end + 1;
    }
    return "";
}

}  // namespace

bool onPath(const std::string& program) { return !findOnPath(program).empty(); }

// A child still running is ended and waited for first, so it does not stay behind as a zombie.
Subprocess::~Subprocess() {
    if (pid_ > 0) stop();
    closePipe();
    if (err_ >= 0) close(err_);
}

bool Subprocess::start(const std::vector<std::string>& args, Pipe pipe, std::string& error) {
    if (args.empty() || pid_ > 0) return false;
    program_ = args[0];
    const std::string exe = findOnPath(args[0]);
    if (exe.empty()) {
        error = args[0] + " is not installed (it is not on PATH)";
        return false;
    }
    // Standard error: an unnamed file read after the program ends, so it can never block the program.
    std::FILE* tmp = std::tmpfile();
    if (!tmp) {
        error = "cannot create a temporary file: " + std::string(std::strerror(errno));
        return false;
    }
    // fclose() closes the stream's own descriptor, so a duplicate keeps the unnamed file alive.
    // dup() does not carry over close-on-exec, hence the fcntl below; the child gets the file as
    // descriptor 2 through the file actions.
    err_ = dup(fileno(tmp));
    std::fclose(tmp);
    if (err_ < 0) return false;
    fcntl(err_, F_SETFD, FD_CLOEXEC);

    int fds[2] = {-1, -1};
    // Close-on-exec keeps the original pipe ends out of the child. Otherwise a child reading its
    // input would hold the writing end itself and never see the end of the data. The copies that
    // dup2 makes on 0 and 1 do stay open.
    if (pipe != Pipe::None && pipe2(fds, O_CLOEXEC) != 0) {
        error = "cannot create a pipe: " + std::string(std::strerror(errno));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipe == Pipe::In) {
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (pipe == Pipe::Out) posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, err_, 2);
    // The child starts with default signal handling (we ignore SIGPIPE ourselves).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Its own process group: a Ctrl-C at the terminal reaches us, and we stop it and clean up.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    // The pointers lead into `args`, which outlives the call, and the list must end in a null.
    // argv[0] stays as the caller wrote it, while `exe` is the path that was found.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // Our copy of the child's end is closed whether or not the start worked. With the writing end
    // left open here, read() would wait for ever after the child had finished.
    if (pipe == Pipe::In) {
        close(fds[0]);
        pipe_ = fds[1];
    } else if (pipe == Pipe::Out) {
        close(fds[1]);
        pipe_ = fds[0];
    }
    if (rc != 0) {
        closePipe();
        // posix_spawn returns the error number and need not set errno, so the message is made from
        // rc.
        error = "cannot start " + args[0] + ": " + std::strerror(rc);
        return false;
    }
    pid_ = pid;
    return true;
}

// The system may take only part of the data, so the loop goes on with the rest, and a call
// interrupted by a signal is repeated. Without an open pipe the result is false unless size is 0.
bool Subprocess::write(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0 && pipe_ >= 0) {
        const ssize_t n = ::write(pipe_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return size == 0;
}

// Keeps reading until the buffer is full, so a count below `size` means the output ended (or no
// pipe is open) and not merely that the child was slow. -1 is a read error.
long long Subprocess::read(void* data, size_t size) {
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < size && pipe_ >= 0) {
        const ssize_t n = ::read(pipe_, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += size_t(n);
    }
    return (long long)done;
}

void Subprocess::closePipe() {
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
}

bool Subprocess::wait() {
    // Closed before waiting: a child reading its input then sees the end of it, and one still
    // writing gets an error instead of blocking on a full pipe while we wait for it.
    closePipe();
    if (pid_ <= 0) return false;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Once waited for, the process number may be given to another process, so it is dropped and
    // stop() cannot signal a stranger. The status is kept for exitStatus() and errorText().
    pid_ = -1;
    status_ = status;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Subprocess::stop() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    wait();
}

int Subprocess::exitStatus() const {
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    // The way shells report it: a child ended by SIGTERM, signal 15, gives 143.
    if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
    return -1;
}

// Gives the last line the program wrote to standard error, as that usually names the cause; if
// there is none, a sentence made from the exit status.
std::string Subprocess::errorText() const {
    std::string text;
    if (err_ >= 0) {
        char buf[4096];
        const off_t size = lseek(err_, 0, SEEK_END);
        // Only the last 4096 bytes are read: a file of 5000 bytes is read from 904.
        const off_t from = size > off_t(sizeof(buf)) ? size - off_t(sizeof(buf)) : 0;
        const ssize_t n = pread(err_, buf, sizeof(buf), from);
        if (n > 0) text.assign(buf, size_t(n));
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    // Line ends at the tail were trimmed above; otherwise the text after the last one would be
    // empty.
    const size_t nl = text.find_last_of("\r\n");
    if (nl != std::string::npos) text = text.substr(nl + 1);
    if (!text.empty()) return text;
    if (WIFSIGNALED(status_)) return program_ + " was stopped by signal " + std::to_string(WTERMSIG(status_));
    if (WIFEXITED(status_)) return program_ + " failed with exit status " + std::to_string(WEXITSTATUS(status_));
    return program_ + " failed";
}

bool Subprocess::capture(const std::vector<std::string>& args, size_t limit, std::string& out, std::string& error) {
    out.clear();
    Subprocess p;
    if (!p.start(args, Pipe::Out, error)) return false;
    char buf[65536];
    long long n = 0;
    while ((n = p.read(buf, sizeof(buf))) > 0) {
        // Checked before appending, so `out` never grows past `limit`. With a limit of 100000 the
        // first full block of 65536 fits, and a second one stops the program.
        if (out.size() + size_t(n) > limit) {
            p.stop();
            error = args[0] + " wrote more than expected";
            return false;
        }
        out.append(buf, size_t(n));
        // read() fills the buffer unless the output has ended, so a short block is the last one.
        if (size_t(n) < sizeof(buf)) break;
    }
    if (!p.wait()) {
        error = p.errorText();
        return false;
    }
    return true;
}

#endif

}  // namespace fxhost
