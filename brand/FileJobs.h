// Work on files a host names ("Text_File", "Logo"): each job runs on a thread of its own, never
// on the render thread, so that a read that blocks (a share that does not answer, a file swapped
// for a pipe between two looks) delays nothing else: a later job gets a thread of its own. Nobody
// joins the threads: the render thread polls a job's `done()` (one atomic load), the host's
// DEINITIALISE waits for running jobs within a bound (stopFileJobs), and a thread still running
// after that keeps the library's code loaded until it ends (platform::startLibraryThread). Until a
// new thread holds the library itself, FileJobsPin does: whatever starts jobs holds one.
#pragma once

#include "platform/Platform.h"

#include <atomic>
#include <memory>
#include <string>

namespace brand {

class FileJob {
public:
    FileJob() = default;
    FileJob(const FileJob&) = delete;
    FileJob& operator=(const FileJob&) = delete;
    virtual ~FileJob() = default;

    // Not running: the results are complete and the worker touches the job no more (acquire).
    // True before the job is first started.
    bool done() const { return done_.load(std::memory_order_acquire); }
    // The results are no longer wanted: the work stops at its next step (a read under way ends
    // first). Also every job running when stopFileJobs was called.
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool cancelled() const;

protected:
    // Runs on the job's thread. Reads its inputs (set before it was started) and writes its results.
    virtual void work() = 0;
    // Instead of work() when no thread could be started (the render thread): results that say so.
    virtual void fail() = 0;

private:
    friend void startFileJob(const std::shared_ptr<FileJob>& job, class FileJobsPin& pin);
    static void threadMain(void* job);
    std::atomic<bool> done_{true}, cancelled_{false};
    unsigned epoch_ = 0;
    std::shared_ptr<FileJob> self_;  // the thread's hold on the job, taken from here as it starts
    platform::LibraryThread thread_;
};

// Keeps the library loaded while whatever starts file jobs lives (each instance's text feed and
// logo state hold one), from its first job on: a platform::holdLibrary reference taken as that job
// starts (once in the holder's life; an instance that never starts one, such as the host's
// parameter prototype, holds nothing) and given back as the holder goes, once every job thread
// started has taken its own (a wait of microseconds, bounded: past the bound the reference is kept
// for good).
class FileJobsPin {
public:
    FileJobsPin() = default;
    FileJobsPin(const FileJobsPin&) {}
    FileJobsPin& operator=(const FileJobsPin&) { return *this; }
    ~FileJobsPin();

private:
    friend void startFileJob(const std::shared_ptr<FileJob>& job, FileJobsPin& pin);
    void* library_ = nullptr;
    bool held_ = false;
};

// Starts a job that is done() on a thread of its own (its inputs set), the starter's `pin` held.
// Allocates nothing; when no thread can be started, the job's fail() gives its results at once.
void startFileJob(const std::shared_ptr<FileJob>& job, FileJobsPin& pin);
// Waits until the job is done, at most `seconds` (the tests' hooks: never on a frame otherwise).
bool waitForFileJob(const FileJob& job, double seconds);
// Cancels every running job and waits at most `boundMs` for them to end; false when some still run
// (they end on their own and keep the library loaded until then).
bool stopFileJobs(int boundMs);
// DEINITIALISE (no instance left): stopFileJobs within kFileJobsStopBoundMs.
void stopFileWorkers();
constexpr int kFileJobsStopBoundMs = 200;
// Cancels every running job without waiting (the library's unload: on Windows under the loader lock).
void abandonFileJobs();
// Jobs running now (tests, tools).
int fileJobsRunning();

// For tests of a stuck read, with the environment variable FX_TEST_STALL_READS set: a job about to
// open `path` waits while a file named `path` + ".stall" exists. Nothing otherwise.
void stallForTests(const std::string& path);

}  // namespace brand
