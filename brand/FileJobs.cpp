#include "brand/FileJobs.h"

#include "host/ProcessWide.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace brand {
namespace {

// Never destroyed (processWide): a thread that outlives the host's DEINITIALISE, or the process's
// static destructors, still finds it.
struct Jobs {
    std::mutex mutex;  // the render thread never takes it (tests' waits and DEINITIALISE do)
    std::condition_variable ended;
    std::atomic<int> running{0};
    std::atomic<unsigned> epoch{0};  // moved on by every stop: the jobs running then are cancelled
    std::atomic<int> starting{0};    // threads started that do not hold the library yet
};

Jobs& jobs() { return processWide<Jobs>(); }

}  // namespace

bool FileJob::cancelled() const {
    return cancelled_.load(std::memory_order_relaxed) || epoch_ != jobs().epoch.load(std::memory_order_relaxed);
}

FileJobsPin::~FileJobsPin() {
    if (!library_) return;
    Jobs& all = jobs();
    if (all.starting.load() > 0) {
        std::unique_lock<std::mutex> lock(all.mutex);
        if (!all.ended.wait_for(lock, std::chrono::milliseconds(kFileJobsStopBoundMs), [&] { return all.starting.load() == 0; }))
            return;  // a thread that has not begun: the library stays loaded for good rather than go under it
    }
    platform::releaseLibrary(library_);  // the host calling in holds the library too
}

void FileJob::threadMain(void* p) {
    FileJob* job = static_cast<FileJob*>(p);
    Jobs& all = jobs();
    {
        std::lock_guard<std::mutex> lock(all.mutex);  // the thread holds the library from here
        all.starting.fetch_sub(1);
    }
    all.ended.notify_all();
    std::shared_ptr<FileJob> keep = std::move(job->self_);
    try {
        job->work();
    } catch (...) {  // no memory: the results say it failed
        job->fail();
    }
    job->done_.store(true, std::memory_order_release);
    keep.reset();  // the job may go here, if its owner let it go
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        all.running.fetch_sub(1, std::memory_order_relaxed);
    }
    all.ended.notify_all();
}

void startFileJob(const std::shared_ptr<FileJob>& job, FileJobsPin& pin) {
    if (!job || !job->done()) return;
    if (!pin.held_) {
        pin.held_ = true;
        pin.library_ = platform::holdLibrary();
    }
    Jobs& all = jobs();
    job->cancelled_.store(false, std::memory_order_relaxed);
    job->epoch_ = all.epoch.load(std::memory_order_relaxed);
    job->done_.store(false, std::memory_order_relaxed);
    job->self_ = job;
    job->thread_.run = &FileJob::threadMain;
    job->thread_.arg = job.get();
    all.running.fetch_add(1, std::memory_order_relaxed);
    all.starting.fetch_add(1);
    if (platform::startLibraryThread(job->thread_)) return;
    all.starting.fetch_sub(1);
    all.running.fetch_sub(1, std::memory_order_relaxed);
    job->self_.reset();
    job->fail();
    job->done_.store(true, std::memory_order_release);
}

bool waitForFileJob(const FileJob& job, double seconds) {
    Jobs& all = jobs();
    std::unique_lock<std::mutex> lock(all.mutex);
    return all.ended.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return job.done(); });
}

bool stopFileJobs(int boundMs) {
    Jobs& all = jobs();
    all.epoch.fetch_add(1, std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(all.mutex);
    return all.ended.wait_for(lock, std::chrono::milliseconds(boundMs),
                              [&] { return all.running.load(std::memory_order_relaxed) == 0; });
}

void stopFileWorkers() { stopFileJobs(kFileJobsStopBoundMs); }

void abandonFileJobs() { jobs().epoch.fetch_add(1, std::memory_order_relaxed); }

int fileJobsRunning() { return jobs().running.load(std::memory_order_relaxed); }

void stallForTests(const std::string& path) {
    if (!platform::envIsSet("FX_TEST_STALL_READS")) return;
    const std::string marker = path + ".stall";
    int64_t modified = 0;
    uint64_t size = 0;
    while (platform::fileStatus(marker, modified, size)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace brand
