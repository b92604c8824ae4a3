#include "brand/RowWorker.h"

#include "brand/FileJobs.h"
#include "host/ProcessWide.h"
#include "platform/Platform.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace brand {

void makeAtlasRow(AtlasRows& scratch, const FontEntry& font, const std::string& text, RowTexels& out, bool alphabet) {
    scratch.forget();
    out.width = scratch.draw(0, font, alphabet ? fontAlphabet(font, text) : text);
    out.letters = scratch.letterCount(0);
    out.extents.assign(scratch.rowExtents(0), scratch.rowExtents(0) + 2 * kLetterSlots);
    size_t bytes = 0;
    for (int l = 0; l < scratch.levels(); ++l) bytes += 4 * size_t(scratch.levelWidth(l)) * size_t(scratch.levelRowHeight(l));
    out.texels.resize(bytes);
    uint8_t* to = out.texels.data();
    for (int l = 0; l < scratch.levels(); ++l) {
        const size_t n = size_t(scratch.levelWidth(l)) * size_t(scratch.levelRowHeight(l));
        const uint8_t* cov = scratch.rowPixels(0, l);
        const uint8_t* dist = scratch.rowDistance(0, l);
        const uint8_t* grown = scratch.rowGrown(0, l);
        const uint8_t* places = scratch.rowPlaces(0, l);
        for (size_t i = 0; i < n; ++i, to += 4) {
            to[0] = cov[i];
            to[1] = dist[i];
            to[2] = grown[i];
            to[3] = places[i];
        }
    }
}

namespace {

// A worker with nothing queued for this long ends; the next request starts another. It looks
// whether its job was cancelled (DEINITIALISE, unload) at least this often.
constexpr std::chrono::milliseconds kIdleEnd{1000}, kLook{100};

// Set by setRowWaitForTests: 0 not set (FX_WAIT_FOR_TEXT decides), 1 on, 2 off. Constant-initialised,
// so a test's static initialiser may set it before this file's own.
std::atomic<int> gRowWait{0};

}  // namespace

// The worker's thread is a file job of the library's own (brand/FileJobs.h): nobody joins it,
// DEINITIALISE waits for it within its bound, and it holds the library's code loaded until it ends.
class RowWorkerJob : public FileJob {
public:
    explicit RowWorkerJob(uint64_t generation) : generation_(generation) {}
    std::atomic<bool> failed{false};

protected:
    void work() override;
    void fail() override { failed.store(true); }  // no thread: called by startFileJob, under the worker's lock

private:
    const uint64_t generation_;
};

class RowWorker {
public:
    // Called with mutex_ held (post).
    void list(const std::shared_ptr<AtlasRowJobs>& jobs, FileJobsPin& pin) {
        if (!jobs->listed_) {
            work_.push_back(jobs);
            jobs->listed_ = true;
        }
        if (!running_) {
            // A worker that left its loop cleared `running_` under this lock; one told to end
            // (an older generation) ends by itself.
            auto job = std::make_shared<RowWorkerJob>(generation_);
            running_ = true;
            ++alive_;
            startFileJob(job, pin);
            if (job->failed.load()) {  // asked again with the next post
                running_ = false;
                --alive_;
            }
        }
        wake_.notify_one();
    }

    std::mutex mutex_;

    bool stop(int boundMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++generation_;
        for (auto& jobs : work_) jobs->listed_ = false;
        work_.clear();
        wake_.notify_all();
        const bool ended =
            ended_.wait_for(lock, std::chrono::milliseconds(std::max(0, boundMs)), [&] { return alive_ == 0; });
        running_ = false;  // a worker still drawing is of an older generation now
        return ended;
    }

    bool running() {
        std::lock_guard<std::mutex> lock(mutex_);
        return running_;
    }

    // The worker's loop, on its job's thread, until told to end, cancelled or a second idle.
    void run(uint64_t generation, const FileJob& job) {
        platform::lowerThreadPriority();  // the rows wait; the host's frames do not
        AtlasRows scratch;  // this worker's own: one row of the atlas it draws for
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const auto idleEnd = std::chrono::steady_clock::now() + kIdleEnd;
            while (generation == generation_ && work_.empty() && !job.cancelled() &&
                   std::chrono::steady_clock::now() < idleEnd)
                wake_.wait_for(lock, kLook, [&] { return generation != generation_ || !work_.empty(); });
            if (job.cancelled() && generation == generation_) {  // the file jobs stopped (DEINITIALISE, unload)
                ++generation_;
                running_ = false;
            }
            if (generation != generation_) break;  // told to end: `running_` belongs to a newer worker
            if (work_.empty()) {
                running_ = false;
                break;
            }
            std::shared_ptr<AtlasRowJobs> jobs = std::move(work_.front());
            work_.pop_front();
            if (jobs->cancelled_ || jobs->queue_.empty()) {
                jobs->listed_ = false;
                continue;
            }
            const int row = jobs->queue_.front();
            jobs->queue_.pop_front();
            AtlasRowJobs::Slot& slot = jobs->slots_[size_t(row)];
            slot.queued = false;
            // Atlases take turns, a row each.
            if (jobs->queue_.empty()) jobs->listed_ = false;
            else work_.push_back(jobs);
            std::unique_ptr<RowTexels> out;
            try {
                FontEntry font = slot.font;
                std::string text = slot.text;
                const uint64_t serial = slot.serial;
                const bool alphabet = slot.alphabet;
                if (!jobs->spare_.empty()) {
                    out = std::move(jobs->spare_.back());
                    jobs->spare_.pop_back();
                } else {
                    out = std::make_unique<RowTexels>();
                }
                lock.unlock();
                if (scratch.width() != jobs->width_ || scratch.rowHeight() != jobs->rowHeight_)
                    scratch.resize(jobs->width_, jobs->rowHeight_, 1);
                makeAtlasRow(scratch, font, text, *out, alphabet);
                out->row = row;
                out->serial = serial;
                lock.lock();
            } catch (const std::exception&) {  // no memory: the row keeps what it shows
                if (!lock.owns_lock()) lock.lock();
                continue;
            }
            if (generation != generation_) break;
            if (jobs->cancelled_) continue;
            // A finished row not taken yet that this one supersedes goes back to the spares.
            for (auto& done : jobs->done_)
                if (done->row == row) {
                    std::swap(done, out);
                    jobs->spare_.push_back(std::move(out));
                    break;
                }
            if (out) {
                jobs->done_.push_back(std::move(out));
                jobs->finished_.fetch_add(1, std::memory_order_release);
            }
        }
        --alive_;
        ended_.notify_all();
    }

private:

    std::condition_variable wake_, ended_;
    std::deque<std::shared_ptr<AtlasRowJobs>> work_;  // atlases with rows queued
    uint64_t generation_ = 0;
    int alive_ = 0;  // workers not past their loop, told to end or not
    bool running_ = false;
};

namespace {
RowWorker& worker() { return processWide<RowWorker>(); }
}  // namespace

void RowWorkerJob::work() { worker().run(generation_, *this); }

AtlasRowJobs::AtlasRowJobs(int width, int rowHeight, int rows)
    : width_(std::max(1, width)), rowHeight_(std::max(1, rowHeight)), slots_(size_t(std::max(1, rows))) {
    // Every buffer is in one of these or drawn or uploaded: taking and giving back allocates nothing.
    done_.reserve(2 * slots_.size() + 4);
    spare_.reserve(2 * slots_.size() + 4);
}

bool AtlasRowJobs::post(const Request* requests, size_t count, FileJobsPin& pin) {
    RowWorker& w = worker();
    std::unique_lock<std::mutex> lock(w.mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    if (cancelled_) return true;
    try {
        for (size_t k = 0; k < count; ++k) {
            const Request& r = requests[k];
            if (r.row < 0 || size_t(r.row) >= slots_.size()) continue;
            Slot& slot = slots_[size_t(r.row)];
            slot.font = *r.font;
            slot.text = *r.text;
            slot.serial = r.serial;
            slot.alphabet = r.alphabet;
            if (!slot.queued) {
                queue_.push_back(r.row);
                slot.queued = true;
            }
        }
        if (!queue_.empty()) w.list(shared_from_this(), pin);
    } catch (const std::exception&) {  // no memory or no thread: what was queued waits for the next post
    }
    return true;
}

bool AtlasRowJobs::take(std::vector<std::unique_ptr<RowTexels>>& into, size_t most,
                        std::vector<std::unique_ptr<RowTexels>>& spent) {
    std::unique_lock<std::mutex> lock(worker().mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    for (auto& s : spent) spare_.push_back(std::move(s));
    spent.clear();
    const size_t n = std::min(most, done_.size());
    for (size_t k = 0; k < n; ++k) into.push_back(std::move(done_[k]));
    done_.erase(done_.begin(), done_.begin() + std::ptrdiff_t(n));
    finished_.fetch_sub(int(n), std::memory_order_release);
    return true;
}

void AtlasRowJobs::cancel() {
    std::lock_guard<std::mutex> lock(worker().mutex_);
    cancelled_ = true;
    queue_.clear();
    for (auto& slot : slots_) slot.queued = false;
    done_.clear();
    spare_.clear();
    finished_.store(0, std::memory_order_release);
}

void setRowWaitForTests(bool wait) { gRowWait.store(wait ? 1 : 2); }
bool rowWaitForTests() {
    static const bool fromEnvironment = platform::envIsSet("FX_WAIT_FOR_TEXT");  // as at the first frame
    const int set = gRowWait.load();
    return set == 0 ? fromEnvironment : set == 1;
}
bool stopRowWorker(int boundMs) { return worker().stop(boundMs); }
bool rowWorkerRunning() { return worker().running(); }

}  // namespace brand
