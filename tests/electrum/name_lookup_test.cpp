// Name lookups are bounded by the connection's time-out: a resolver that does
// not answer is abandoned, and never holds more than a few threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "socket_io.hpp"

namespace orvane::electrum::detail {
namespace {

using namespace std::chrono_literals;

// A resolver that answers only when the test lets it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
    int finished = 0;
};
Gate gate;

int held_lookup(const char* host, const char* service, const addrinfo* hints, addrinfo** found) {
    std::unique_lock lock(gate.mutex);
    ++gate.waiting;
    gate.changed.notify_all();
    gate.changed.wait(lock, [] { return gate.open; });
    --gate.waiting;
    lock.unlock();
    const int status = ::getaddrinfo(host, service, hints, found);
    lock.lock();
    ++gate.finished;
    gate.changed.notify_all();
    return status;
}

std::atomic<int> quick_calls{0};
int quick_lookup(const char* host, const char* service, const addrinfo* hints, addrinfo** found) {
    ++quick_calls;
    return ::getaddrinfo(host, service, hints, found);
}

void release_held_lookups(int expected_finished) {
    std::unique_lock lock(gate.mutex);
    gate.open = true;
    gate.changed.notify_all();
    gate.changed.wait_for(lock, 60s, [&] { return gate.finished >= expected_finished; });
    EXPECT_EQ(gate.finished, expected_finished);
}

TEST(NameLookup, AnAddressNeedsNoResolverAndANameGetsItsAnswer) {
    quick_calls = 0;
    for (const char* literal : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(literal);
        auto found = resolve({literal, 50002}, 1000ms, quick_lookup);
        if (!found) {
            // A machine without IPv6 refuses "::1" the same way the resolver would.
            EXPECT_STREQ(literal, "::1") << found.error().text();
            continue;
        }
        EXPECT_NE(found->get(), nullptr);
    }
    EXPECT_EQ(quick_calls, 0);

    auto found = resolve({"localhost", 50002}, 10s, quick_lookup);
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_NE(found->get(), nullptr);
    EXPECT_EQ(quick_calls, 1);
}

TEST(NameLookup, AResolverThatDoesNotAnswerIsAbandonedAtTheTimeOutAndFewAreKept) {
    // Eight lookups that hang time out one by one; a ninth is refused at
    // once rather than given a thread of its own.
    for (int i = 0; i < 8; ++i) {
        auto found = resolve({"localhost", 50002}, 50ms, held_lookup);
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().text(), "cannot resolve localhost: no answer within 50 ms");
    }
    {
        std::unique_lock lock(gate.mutex);
        gate.changed.wait_for(lock, 60s, [] { return gate.waiting == 8; });
        EXPECT_EQ(gate.waiting, 8);
    }
    quick_calls = 0;
    auto refused = resolve({"localhost", 50002}, 10s, quick_lookup);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "cannot resolve localhost: earlier name lookups are still unanswered");
    EXPECT_EQ(quick_calls, 0);

    // Once the resolver answers, the abandoned lookups end and free what
    // they found, and lookups work again.
    release_held_lookups(8);
    std::optional<Result<AddressList>> again;
    for (int attempt = 0; attempt < 600; ++attempt) {
        again = resolve({"localhost", 50002}, 10s, quick_lookup);
        if (*again) break;
        std::this_thread::sleep_for(10ms);  // the last lookup thread is still letting go
    }
    ASSERT_TRUE(*again) << again->error().text();
}

// A lookup given up by its caller's cancellation returns at once, whatever
// time-out it had, and is counted among the abandoned ones until the
// resolver answers.
TEST(NameLookup, ARaisedCancellationAbandonsTheLookupAtOnce) {
    int finished_before = 0;
    {
        std::lock_guard lock(gate.mutex);
        gate.open = false;
        finished_before = gate.finished;
    }
    auto cancellation = Cancellation::make();
    std::optional<Result<AddressList>> found;
    std::thread caller([&] { found = resolve({"localhost", 50002}, 600s, held_lookup, cancellation.get()); });
    {
        std::unique_lock lock(gate.mutex);
        gate.changed.wait_for(lock, 60s, [] { return gate.waiting > 0; });
        EXPECT_GT(gate.waiting, 0);
    }
    const auto raised = std::chrono::steady_clock::now();
    cancellation->cancel();
    caller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - raised, 30s);
    ASSERT_TRUE(found.has_value());
    ASSERT_FALSE(*found);
    EXPECT_EQ(found->error().text(), "the connection was cancelled");
    // Raised before the call, the lookup is not even started.
    quick_calls = 0;
    auto refused = resolve({"localhost", 50002}, 10s, quick_lookup, cancellation.get());
    ASSERT_FALSE(refused);
    EXPECT_EQ(quick_calls, 0);
    release_held_lookups(finished_before + 1);
}

}  // namespace
}  // namespace orvane::electrum::detail
