/*
 * Hands sections from the scan to one writer thread through a bounded queue. SectionStored queues
 * a section under mutex_ and wakes the writer, which takes the oldest and releases the lock while
 * stream_ writes it. The first error from either side stays in error_, and nothing is queued after
 * it. The stream has no lock of its own, so Drain must come before other code uses it.
 */
#include "core/ZarrStreamObserver.h"

#include <algorithm>

ZarrStreamObserver::~ZarrStreamObserver()
{
    {
        // Sections still waiting are dropped at this point, while one being written is finished;
        // call Drain first to keep them all.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

std::string ZarrStreamObserver::Error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

void ZarrStreamObserver::Drain()
{
    std::unique_lock lock(mutex_);
    // After a failure the queue need not empty, but a write in progress is still waited for.
    idle_.wait(lock, [this] { return (waiting_.empty() || !error_.empty()) && !writing_; });
    waiting_.clear();
}

void ZarrStreamObserver::SectionStored(int section, int sectionsAvailable)
{
    face_.SectionStored(section, sectionsAvailable);
    // A section the raw file could not keep is not in the store either; after
    // the first failure the store keeps what it had.
    if (!streaming_ || section >= sectionsAvailable || !Error().empty()) return;
    // Read here, between the engine's writes: the raw file never changes under the writer's read.
    WaitingSection next{section, {}};
    std::string error;
    const bool loaded = LoadRawImage(stream_.RawFileName(), section, next.Section, error);
    {
        std::lock_guard lock(mutex_);
        if (!error_.empty()) return;
        if (!loaded) {
            error_ = error;
            return;
        }
        // A section the writer has already taken is not found here, so its newer version is queued
        // and written again.
        const auto same = std::find_if(waiting_.begin(), waiting_.end(),
                                       [section](const WaitingSection& w) { return w.Number == section; });
        if (same != waiting_.end()) {
            same->Section = std::move(next.Section);
            return;
        }
        if (waiting_.size() >= maxWaiting_) {
            error_ = "the OME-Zarr store's writer fell " + std::to_string(waiting_.size()) +
                     " sections behind the scan (the disk is too slow for it)";
            return;
        }
        waiting_.push_back(std::move(next));
        if (!writer_.joinable()) writer_ = std::thread([this] { WriteWaitingSections(); });
    }
    wake_.notify_one();
}

void ZarrStreamObserver::WriteWaitingSections()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || (!waiting_.empty() && error_.empty()); });
        if (stopping_) return;
        WaitingSection next = std::move(waiting_.front());
        waiting_.pop_front();
        // Set before the lock is released, or Drain could see an empty queue and return during the
        // write.
        writing_ = true;
        lock.unlock();
        std::string error;
        const bool written = stream_.Write(next.Number, next.Section, error);
        lock.lock();
        writing_ = false;
        if (!written && error_.empty()) error_ = error.empty() ? "The store could not be written" : error;
        idle_.notify_all();
    }
}
