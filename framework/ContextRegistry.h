// Entries shared by the instances of the process, keyed by GL context (and whatever else the
// caller matches on) and counted by their holders: the shared targets, the logo images and the
// section timer's queries.
// `Entry` has an `int refCount` that starts at 1 for the holder that made it. `Lock` guards the
// list (NoLock where only the render thread uses it).
#pragma once

#include <mutex>
#include <new>
#include <vector>

namespace fx {

struct NoLock {
    void lock() {}
    void unlock() {}
};

template <class Entry, class Lock = NoLock>
class ContextRegistry {
public:
    // The first entry `matches` accepts, counted for one more holder; nullptr when none does.
    template <class Match>
    Entry* acquire(Match&& matches) {
        std::lock_guard<Lock> guard(lock_);
        for (Entry* e : entries_) {
            if (!matches(*e)) continue;
            ++e->refCount;
            return e;
        }
        return nullptr;
    }
    // Lists a new entry (held by its maker); false when the list cannot grow.
    bool add(Entry* e) {
        std::lock_guard<Lock> guard(lock_);
        try {
            entries_.push_back(e);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    // One holder less; true when that was the last one: the entry is off the list and the caller
    // releases its GL objects and deletes it.
    bool release(Entry* e) {
        std::lock_guard<Lock> guard(lock_);
        if (--e->refCount > 0) return false;
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i] != e) continue;
            entries_.erase(entries_.begin() + std::ptrdiff_t(i));
            break;
        }
        return true;
    }
    int size() const {
        std::lock_guard<Lock> guard(lock_);
        return int(entries_.size());
    }

private:
    mutable Lock lock_;
    std::vector<Entry*> entries_;
};

}  // namespace fx
