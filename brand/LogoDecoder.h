// Logo files are read and decoded off the render thread, each on a thread of its own
// (brand/FileJobs.h): a decode that blocks holds up no later logo. The render thread only uploads
// the result.
#pragma once

#include "brand/FileJobs.h"
#include "brand/Logo.h"

#include <atomic>
#include <memory>
#include <string>

namespace brand {

enum class LogoJobStatus : int { Queued, Decoded, Failed };

struct LogoJob : FileJob {
    explicit LogoJob(std::string file) : path(std::move(file)) {}
    const std::string path;
    std::atomic<LogoJobStatus> status{LogoJobStatus::Queued};
    // Written by the worker before `status` leaves Queued (release); read by the render thread
    // after it saw that (acquire). The worker touches the pixels no more afterwards.
    LogoPixels pixels;
    platform::OpenResult opened = platform::OpenResult::Unreadable;  // what opening the file found (likewise)
    bool stopped = false;  // cancelled before its result: nothing to say of the file (likewise)

protected:
    void work() override;
    void fail() override;
};

// Starts the file's read and decode on a thread of its own (`pin`: the starter's, brand/FileJobs.h).
void submitLogoJob(const std::shared_ptr<LogoJob>& job, FileJobsPin& pin);
// The job's result is no longer wanted: dropped when its decode ends (on its thread).
void cancelLogoJob(const std::shared_ptr<LogoJob>& job);
// Waits until the job's decode has ended, a bounded while (the test hook's wait).
void waitForLogoJob(const LogoJob& job);

}  // namespace brand
