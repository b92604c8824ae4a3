// Logo files are read and decoded off the render thread, on one worker thread of the library:
// started by the first request, ended after a second with nothing to do, and joined when the
// library is unloaded (host/Registration.cpp). The render thread only uploads the result.
#pragma once

#include "brand/Logo.h"

#include <atomic>
#include <memory>
#include <string>

namespace brand {

enum class LogoJobStatus : int { Queued, Decoded, Failed };

struct LogoJob {
    explicit LogoJob(std::string file) : path(std::move(file)) {}
    const std::string path;
    std::atomic<LogoJobStatus> status{LogoJobStatus::Queued};
    std::atomic<bool> cancelled{false};
    // Written by the worker before `status` leaves Queued (release); read by the render thread
    // after it saw that (acquire). The worker touches the job no more afterwards.
    LogoPixels pixels;
};

// Queues a file to be read and decoded. When no worker can be started, decodes it at once.
void submitLogoJob(const std::shared_ptr<LogoJob>& job);
// The job's result is no longer wanted: taken off the queue, or dropped when its decode ends.
void cancelLogoJob(const std::shared_ptr<LogoJob>& job);
// Blocks until the job has left the queue (the test hook's wait).
void waitForLogoJob(const LogoJob& job);
// Cancels every queued job, waits for the one being decoded and joins the worker.
void stopLogoDecoder();
// Whether the worker thread is running (for tests).
bool logoDecoderRunning();

}  // namespace brand
