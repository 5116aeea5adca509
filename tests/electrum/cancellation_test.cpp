// A connection whose cancellation is raised ends whatever it waits for at
// once (the TCP connect, the TLS handshake, a reply), far inside its
// time-out, and fails everything after; one made after the raise never
// reaches the server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "electrum_server/test_pki.hpp"
#include "electrum_server/tls_server.hpp"
#include "orvane/cancellation.hpp"
#include "orvane/electrum/client.hpp"
#include "orvane/electrum/tls_stream.hpp"
#include "pki_test_base.hpp"

namespace orvane::electrum {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::CertificateKind;
using test::TlsServer;
using test::TransportFault;

// Long enough that nothing here ends by a time-out: only the cancellation
// can end the waits well inside it.
constexpr auto TIME_OUT = 120s;
constexpr auto FAR_INSIDE_THE_TIME_OUT = 30s;

class CancellationTest : public PkiTestBase {
protected:
    CancellationTest() {
        server_ = std::make_unique<TlsServer>(pki_->issue(CertificateKind::good), [this](const std::string& request) {
            ++requests_;
            return std::vector<std::string>{"echo:" + request};
        });
        options_ = options(TIME_OUT);
        options_.cancellation = cancellation_;
    }

    ServerAddress address() const { return parse_server_address(server_->url()).value(); }

    // Runs `work` on a thread, raises the cancellation once `reached` holds,
    // and answers how long the work went on after the raise.
    Clock::duration cancel_during(const std::function<void()>& work, const std::function<bool()>& reached) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        const auto limit = Clock::now() + 60s;
        while (!reached() && Clock::now() < limit) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(reached()) << "the work never reached the server";
        const auto raised = Clock::now();
        cancellation_->cancel();
        while (!done && Clock::now() - raised < 90s) std::this_thread::sleep_for(1ms);
        const auto went_on = Clock::now() - raised;
        if (!done) server_->stop();  // the test has failed: let the worker go
        worker.join();
        return went_on;
    }

    std::shared_ptr<Cancellation> cancellation_ = Cancellation::make();
    std::atomic<int> requests_{0};
    std::unique_ptr<TlsServer> server_;
    TransportOptions options_;
};

TEST_F(CancellationTest, AReplyWaitedForEndsAndTheStreamStaysBroken) {
    server_->set_reply_delay(TIME_OUT);  // the server's stop cuts this short
    auto stream = TlsStream::connect(address(), options_);
    ASSERT_TRUE(stream) << stream.error().text();
    ASSERT_TRUE(stream->write("hello\n"));
    Result<std::string> line = fail("not read");
    const auto went_on = cancel_during([&] { line = stream->read_line(); }, [&] { return requests_ > 0; });
    EXPECT_LT(went_on, FAR_INSIDE_THE_TIME_OUT);
    EXPECT_FALSE(line);
    EXPECT_FALSE(stream->write("again\n"));
    EXPECT_FALSE(stream->read_line());
}

TEST_F(CancellationTest, AStalledHandshakeEnds) {
    server_->set_fault(TransportFault::stall_handshake);
    Result<TlsStream> stream = fail("not connected");
    const auto went_on = cancel_during([&] { stream = TlsStream::connect(address(), options_); },
                                       [&] { return server_->connections() > 0; });
    EXPECT_LT(went_on, FAR_INSIDE_THE_TIME_OUT);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().text(), "the connection was cancelled");
}

TEST_F(CancellationTest, NoConnectionIsMadeOnceRaised) {
    cancellation_->cancel();
    auto client = Client::connect(server_->url(), options_);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().text(), "the connection was cancelled");
    EXPECT_EQ(server_->connections(), 0u);
}

// A request of the client itself, as the wallet core's operations make them.
TEST_F(CancellationTest, AClientRequestEnds) {
    auto client = Client::connect(server_->url(), options_);
    ASSERT_TRUE(client) << client.error().text();
    server_->set_reply_delay(TIME_OUT);
    Result<btc::Bytes> header = fail("not asked");
    const auto went_on = cancel_during([&] { header = client->block_header(0); }, [&] { return requests_ > 0; });
    EXPECT_LT(went_on, FAR_INSIDE_THE_TIME_OUT);
    ASSERT_FALSE(header);
    EXPECT_EQ(header.error().text(), ALL_ATTEMPTS_ERRORED);
    EXPECT_FALSE(client->block_header(0));
}

}  // namespace
}  // namespace orvane::electrum
