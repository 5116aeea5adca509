// A job the window abandons (on a lock, and when it closes) has its
// cancellation raised: every operation that waits on a server ends at once,
// tries no further server, and loses no payment it signed. The operations
// run here as a job's worker runs them: on a thread of their own, with the
// job's cancellation as the thread's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "core/current_job.hpp"
#include "payment_fixture.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the issue allows from the lock until the job's network work is over.
constexpr auto NETWORK_WORK_ENDS_WITHIN = 2s;
// Each reply of a slow server comes this long after its request: just inside
// the client's time-out (the fixture's 10 s), so no request ever times out.
constexpr auto JUST_INSIDE_THE_TIME_OUT = 9s;

class AbandonedJob : public testing::PaymentTest {
protected:
    WalletSession funded() {
        WalletSession session = seed_wallet();
        fund(session, {500'000});
        return session;
    }
    PreparedPayment payment(WalletSession& session) {
        auto prepared = prepare_payment(session, testing::FOREIGN_ADDRESS, 50'000, 4);
        if (!prepared) throw std::runtime_error(prepared.error().text());
        return std::move(*prepared);
    }

    // From now on every server answers requests of `method` (every request
    // when empty) just inside the time-out, from the `spare`-th of them on;
    // counts them.
    void slow_down(std::string method, int spare = 0) {
        for (std::size_t i = 0; i < testing::TestNetwork::SERVER_COUNT; ++i) {
            network_.set_request_hook(i, [this, i, method, spare](const std::string& line) {
                if (!method.empty() && line.find(method) == std::string::npos) return;
                const bool slow = seen_++ >= spare;
                network_.server(i).set_reply_delay(slow ? std::chrono::milliseconds(JUST_INSIDE_THE_TIME_OUT) : 0ms);
                if (slow) ++slowed_;
            });
        }
    }

    // Runs `operation` as the worker of a job that is abandoned once a slowed
    // request reached a server; answers how long the operation went on after
    // that. An operation that does not end is cut short by stopping the
    // servers, and fails the test.
    Clock::duration abandon_during(const std::function<void()>& operation) {
        auto job = Cancellation::make();
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        std::thread worker([&] {
            JobScope scope(job);
            operation();
            done.set_value();
        });
        const auto limit = Clock::now() + 120s;
        while (slowed_ == 0 && Clock::now() < limit) std::this_thread::sleep_for(1ms);
        EXPECT_GT(slowed_.load(), 0) << "no request reached a slowed server";
        connections_when_abandoned_ = connections();
        const auto abandoned = Clock::now();
        job->cancel();
        const bool ended = finished.wait_for(60s) == std::future_status::ready;
        const auto went_on = Clock::now() - abandoned;
        if (!ended) {
            for (std::size_t i = 0; i < testing::TestNetwork::SERVER_COUNT; ++i) network_.server(i).stop();
        }
        worker.join();
        EXPECT_TRUE(ended) << "the operation went on after its job was abandoned";
        return went_on;
    }

    std::atomic<int> seen_{0};
    std::atomic<int> slowed_{0};
    std::uint64_t connections_when_abandoned_ = 0;
};

// The scenario: a server that answers each request just inside the
// time-out, and the refresh abandoned in the middle of its scan. Without the
// cancellation it kept the wallet (and its lock) for all three attempts.
TEST_F(AbandonedJob, ASlowRefreshEndsAtOnceAndMakesNoFurtherAttempt) {
    WalletSession session = funded();
    const std::string before = testing::file_bytes(wallet_path());
    slow_down("", 3);  // the connection's own requests are quick: the scan is slow
    Result<void> synced = fail("not run");
    // The worker of an abandoned job tears its session down once the
    // operation returns (its reply has nowhere to go).
    const auto went_on = abandon_during([&] {
        synced = sync_wallet(session);
        drop_wallet_session(session);
    });
    EXPECT_LT(went_on, NETWORK_WORK_ENDS_WITHIN);
    ASSERT_FALSE(synced.has_value());
    EXPECT_EQ(connections(), connections_when_abandoned_) << "a later attempt reached a server";
    EXPECT_EQ(testing::file_bytes(wallet_path()), before);
    auto reopened = open_wallet_file(wallet_path(), testing::TEST_PASSWORD);
    EXPECT_TRUE(reopened.has_value()) << reopened.error().text();
}

TEST_F(AbandonedJob, ASlowFeeRequestEndsAtOnce) {
    WalletSession session = funded();
    slow_down("blockchain.estimatefee");
    Result<FeeSuggestions> fees = fail("not run");
    const auto went_on = abandon_during([&] { fees = fetch_fee_suggestions(session); });
    EXPECT_LT(went_on, NETWORK_WORK_ENDS_WITHIN);
    EXPECT_FALSE(fees.has_value());
    EXPECT_EQ(connections(), connections_when_abandoned_);
}

// The lock comes while a payment is being broadcast: it was queued and saved
// before it left, so it stays queued (in memory and on disk) for the next
// publication, and it is not reported as published.
TEST_F(AbandonedJob, APaymentBeingBroadcastStaysQueuedAndIsNotReportedPublished) {
    WalletSession session = funded();
    const PreparedPayment prepared = payment(session);
    broadcast_fault(test::BroadcastFault::silent);
    slow_down("blockchain.transaction.broadcast");
    Result<std::string> sent = fail("not run");
    const auto went_on = abandon_during([&] { sent = sign_and_publish(session, prepared); });
    EXPECT_LT(went_on, NETWORK_WORK_ENDS_WITHIN);
    ASSERT_FALSE(sent.has_value()) << "reported as published: " << *sent;
    ASSERT_EQ(session.vault.pending.size(), 1u);
    EXPECT_EQ(testing::saved_queue(session), testing::txids_of(session.vault.pending));
    EXPECT_EQ(connections(), connections_when_abandoned_);
}

TEST_F(AbandonedJob, AQueuedPaymentBeingPublishedAgainStaysQueued) {
    WalletSession session = funded();
    broadcast_fault(test::BroadcastFault::refuse);
    ASSERT_FALSE(sign_and_publish(session, payment(session)).has_value());
    ASSERT_EQ(session.vault.pending.size(), 1u);
    const std::vector<std::string> queued = testing::saved_queue(session);

    broadcast_fault(test::BroadcastFault::silent);
    slow_down("blockchain.transaction.broadcast");
    Result<std::string> published = fail("not run");
    const auto went_on = abandon_during([&] { published = publish_pending(session); });
    EXPECT_LT(went_on, NETWORK_WORK_ENDS_WITHIN);
    EXPECT_FALSE(published.has_value()) << *published;
    EXPECT_EQ(testing::txids_of(session.vault.pending), queued);
    EXPECT_EQ(testing::saved_queue(session), queued);
    EXPECT_EQ(connections(), connections_when_abandoned_);
}

// A job's operation that is not abandoned is not slowed by any of this.
TEST_F(AbandonedJob, AJobAtWorkSynchronisesAsAnyOther) {
    WalletSession session = funded();
    auto job = Cancellation::make();
    JobScope scope(job);
    auto synced = sync_wallet(session);
    EXPECT_TRUE(synced.has_value()) << synced.error().text();
}

}  // namespace
}  // namespace orvane
