/*
 * Decodes logo files one at a time, in order of arrival, on a background thread that starts on
 * demand and ends when idle. A submitted job waits in the queue until the worker takes it; its
 * status then tells other threads how it ended. One mutex guards the queue, the thread handle and
 * both flags, but is not held during a decode, so submitting or cancelling doesn't wait for file
 * work. After a stop, the next submitted job starts a fresh worker.
 */
#include "brand/LogoDecoder.h"

#include "host/ProcessWide.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace brand {
namespace {

// A worker with nothing queued for this long ends; the next request starts another.
constexpr std::chrono::milliseconds kIdleEnd{1000};

class LogoDecoder {
public:
    // Ends with the job queued or already decoded on the calling thread, which also happens while
    // stop() is joining the worker.
    void submit(const std::shared_ptr<LogoJob>& job) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!stopping_) {
                try {
                    queue_.push_back(job);
                    if (!running_) {
                        // The previous worker has left its loop (it cleared `running_` under this
                        // lock): only its end is left to wait for.
                        if (thread_.joinable()) thread_.join();
                        thread_ = std::thread([this] { run(); });
                        running_ = true;
                    }
                    wake_.notify_one();
                    return;
                } catch (const std::exception&) {  // no memory or no thread: decoded right here
                    // The push may have succeeded before the thread failed to start; left in the
                    // queue, the job would be decoded a second time by a later worker.
                    if (!queue_.empty() && queue_.back() == job) queue_.pop_back();
                }
            }
        }
        decode(*job);
    }

    // A job still queued fails at once and wakes its waiters. One already taken by the worker only
    // gets the flag, and decode() sets its status.
    void cancel(const std::shared_ptr<LogoJob>& job) {
        std::lock_guard<std::mutex> lock(mutex_);
        job->cancelled.store(true);
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (*it != job) continue;
            queue_.erase(it);
            job->status.store(LogoJobStatus::Failed, std::memory_order_release);
            done_.notify_all();
            break;
        }
    }

    void wait(const LogoJob& job) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return job.status.load(std::memory_order_acquire) != LogoJobStatus::Queued; });
    }

    void stop() {
        std::thread ending;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            for (auto& job : queue_) {
                job->cancelled.store(true);
                job->status.store(LogoJobStatus::Failed, std::memory_order_release);
            }
            queue_.clear();
            // Moved out so the join happens without the mutex, which the worker needs in order to
            // leave its loop.
            ending = std::move(thread_);
            wake_.notify_all();
            done_.notify_all();
        }
        if (ending.joinable()) ending.join();
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        stopping_ = false;
    }

    bool running() {
        std::lock_guard<std::mutex> lock(mutex_);
        return running_;
    }

private:
    void run() {
        for (;;) {
            std::shared_ptr<LogoJob> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait_for(lock, kIdleEnd, [&] { return stopping_ || !queue_.empty(); });
                if (stopping_ || queue_.empty()) {
                    // Cleared under the same lock that found the queue empty, so a concurrent
                    // submit() either has its job seen here or starts a new thread.
                    running_ = false;
                    return;
                }
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            decode(*job);
            // The status was stored without the mutex. Taking it before notifying keeps the
            // wake-up from falling between a waiter's check and its sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_all();
        }
    }

    // Reads and decodes the file unless the result is no longer wanted; a result that became
    // unwanted meanwhile is dropped here, off the render thread.
    static void decode(LogoJob& job) {
        LogoPixels pixels;
        bool ok = false;
        if (!job.cancelled.load()) {
            // An exception leaving the thread function would end the process, so it becomes a
            // failed job.
            try {
                ok = loadLogoFile(job.path, pixels);
            } catch (const std::exception&) {
                ok = false;
            }
        }
        if (ok && !job.cancelled.load()) job.pixels = std::move(pixels);
        else ok = false;
        job.status.store(ok ? LogoJobStatus::Decoded : LogoJobStatus::Failed, std::memory_order_release);
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::shared_ptr<LogoJob>> queue_;
    std::thread thread_;
    bool running_ = false, stopping_ = false;
};

LogoDecoder& decoder() { return processWide<LogoDecoder>(); }

}  // namespace

void submitLogoJob(const std::shared_ptr<LogoJob>& job) { decoder().submit(job); }
void cancelLogoJob(const std::shared_ptr<LogoJob>& job) { decoder().cancel(job); }
void waitForLogoJob(const LogoJob& job) { decoder().wait(job); }
void stopLogoDecoder() { decoder().stop(); }
bool logoDecoderRunning() { return decoder().running(); }

}  // namespace brand
