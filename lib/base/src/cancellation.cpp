/*
 * Lets one side cancel an operation once and others register actions to run at that moment.
 * watch() stores each action under a new id in the owner's list and returns a Watch that keeps the
 * owner alive through a shared pointer; release() removes that entry again. cancel() sets the flag
 * and runs the stored actions while holding the same mutex, so a release waits for a running
 * cancel to finish.
 */
#include "orvane/cancellation.hpp"

#include <algorithm>
#include <utility>

namespace orvane {

Cancellation::Watch::Watch(Watch&& other) noexcept
    : owner_(std::move(other.owner_)), id_(std::exchange(other.id_, 0)) {}

Cancellation::Watch& Cancellation::Watch::operator=(Watch&& other) noexcept {
    if (this != &other) {
        // Drops this Watch's own entry before it takes over the other's.
        release();
        owner_ = std::move(other.owner_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void Cancellation::Watch::release() {
    if (!owner_) return;
    {
        // Taking the lock waits for an action that cancel() is running.
        std::lock_guard lock(owner_->mutex_);
        std::erase_if(owner_->watchers_, [&](const Watcher& w) { return w.id == id_; });
    }
    owner_.reset();
    id_ = 0;
}

void Cancellation::cancel() {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    for (auto& watcher : watchers_) {
        if (watcher.action) watcher.action();
    }
}

bool Cancellation::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

Cancellation::Watch Cancellation::watch(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    // Too late to register: the action runs at once and the returned Watch has no owner, so
    // releasing it does nothing.
    if (cancelled_) {
        if (action) action();
        return Watch();
    }
    const std::uint64_t id = next_id_++;
    watchers_.push_back(Watcher{id, std::move(action)});
    return Watch(shared_from_this(), id);
}

}  // namespace orvane
