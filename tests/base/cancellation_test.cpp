#include "orvane/cancellation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(Cancellation, RunsTheActionsOfLiveWatchesOnceAndNoOthers) {
    auto cancellation = Cancellation::make();
    int kept = 0;
    int released = 0;
    Cancellation::Watch watch = cancellation->watch([&] { ++kept; });
    {
        Cancellation::Watch gone = cancellation->watch([&] { ++released; });
    }
    Cancellation::Watch moved_from = cancellation->watch([&] { ++kept; });
    Cancellation::Watch moved = std::move(moved_from);
    EXPECT_FALSE(cancellation->cancelled());
    EXPECT_EQ(kept, 0);

    cancellation->cancel();
    cancellation->cancel();
    EXPECT_TRUE(cancellation->cancelled());
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(released, 0);

    // Watching a raised signal runs the action at once.
    int late = 0;
    Cancellation::Watch after = cancellation->watch([&] { ++late; });
    EXPECT_EQ(late, 1);
}

// What the signal is for: a thread waiting on something that only the
// watch's action ends is let go by a cancel from another thread.
TEST(Cancellation, WakesAThreadWaitingOnAnotherThread) {
    auto cancellation = Cancellation::make();
    std::mutex mutex;
    std::condition_variable woken;
    bool stop = false;
    std::atomic<bool> waiting{false};
    std::thread waiter([&] {
        Cancellation::Watch watch = cancellation->watch([&] {
            std::lock_guard lock(mutex);
            stop = true;
            woken.notify_all();
        });
        std::unique_lock lock(mutex);
        waiting = true;
        woken.wait(lock, [&] { return stop; });
    });
    while (!waiting) std::this_thread::sleep_for(1ms);
    cancellation->cancel();
    waiter.join();
    EXPECT_TRUE(stop);
}

}  // namespace
}  // namespace orvane
