#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane {

// A signal that one thread raises to end work that another thread is blocked
// in. Whoever blocks on something outside the process (a socket, a name
// lookup) keeps a Watch for as long as it blocks: raising the signal runs the
// watch's action (shut the socket down, wake the waiter), which is what makes
// the blocked call return; the worker then sees cancelled() and gives up.
// Always held through a shared_ptr (a Watch keeps its signal alive).
class Cancellation : public std::enable_shared_from_this<Cancellation> {
public:
    // While a Watch lives, raising the signal runs its action once; after
    // the Watch is gone its action never runs (its destructor waits for an
    // action already running).
    class Watch {
    public:
        Watch() = default;
        Watch(Watch&& other) noexcept;
        Watch& operator=(Watch&& other) noexcept;
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        ~Watch() { release(); }
        void release();

    private:
        friend class Cancellation;
        Watch(std::shared_ptr<Cancellation> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
        std::shared_ptr<Cancellation> owner_;
        std::uint64_t id_ = 0;
    };

    static std::shared_ptr<Cancellation> make() { return std::shared_ptr<Cancellation>(new Cancellation()); }

    // Raises the signal and runs every watch's action; later calls do nothing.
    // Actions run on the calling thread, under the signal's lock: they must
    // be short and must not use this signal.
    void cancel();
    bool cancelled() const;

    // Runs `action` when the signal is raised while the returned Watch lives;
    // runs it at once, before returning, when the signal is already raised.
    [[nodiscard]] Watch watch(std::function<void()> action);

private:
    Cancellation() = default;
    struct Watcher {
        std::uint64_t id;
        std::function<void()> action;
    };
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::uint64_t next_id_ = 1;
    std::vector<Watcher> watchers_;
};

}  // namespace orvane
