#include "brand/LogoDecoder.h"

namespace brand {

// Reads and decodes the file unless the result is no longer wanted; a result that became
// unwanted meanwhile is dropped here, off the render thread.
void LogoJob::work() {
    stallForTests(path);
    LogoPixels decoded;
    bool ok = !cancelled() && loadLogoFile(path, decoded, &opened) && !cancelled();
    if (ok) pixels = std::move(decoded);
    stopped = !ok && cancelled();
    status.store(ok ? LogoJobStatus::Decoded : LogoJobStatus::Failed, std::memory_order_release);
}

void LogoJob::fail() {
    stopped = true;  // no thread: nothing was read
    status.store(LogoJobStatus::Failed, std::memory_order_release);
}

void submitLogoJob(const std::shared_ptr<LogoJob>& job, FileJobsPin& pin) { startFileJob(job, pin); }
void cancelLogoJob(const std::shared_ptr<LogoJob>& job) { job->cancel(); }
void waitForLogoJob(const LogoJob& job) { waitForFileJob(job, 30.0); }

}  // namespace brand
