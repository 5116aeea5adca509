/*
 * Drives TlsStream::connect, write and read_line against an in-process TLS server whose
 * certificate is issued by the suite's test CA. The tests cover good round trips, certificate and
 * trust-anchor refusals, refused, reset and unresolvable connections, time-outs in connect,
 * handshake and read, line caps, servers that close mid-reply, and line splitting. Each test
 * starts its own server with start(), builds the address with address_of, and takes client options
 * from PkiTestBase::options, which trust only the test CA. Faults and delays are set on the server
 * before the client acts, and the server's counters confirm what actually reached it.
 */
#include "orvane/electrum/tls_stream.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "electrum_server/test_pki.hpp"
#include "electrum_server/tls_server.hpp"
#include "pki_test_base.hpp"

namespace orvane::electrum {
namespace {

using namespace std::chrono_literals;
using test::CertificateKind;
using test::TestPki;
using test::TlsServer;
using test::TransportFault;

// Error messages are checked by substring wherever surrounding detail, such as the ephemeral port,
// varies.
bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Default line handler: one reply line per request, prefixed with "echo:" so a reply cannot be
// mistaken for the request itself.
std::vector<std::string> echo(const std::string& request) { return {"echo:" + request}; }

class TlsStreamTest : public PkiTestBase {
protected:
    // Each call issues a fresh certificate of the given kind from the suite's CA and starts a
    // server that answers each request line with the handler's lines.
    static std::unique_ptr<TlsServer> start(CertificateKind kind = CertificateKind::good,
                                            test::LineHandler handler = echo) {
        return std::make_unique<TlsServer>(pki_->issue(kind), std::move(handler));
    }

    // Parses the URL the server reports for host, so each test also goes through
    // parse_server_address. The default host is the IPv4 loopback literal, which needs no name
    // lookup.
    static ServerAddress address_of(const TlsServer& server, std::string_view host = "127.0.0.1") {
        auto parsed = parse_server_address(server.url(host));
        EXPECT_TRUE(parsed);
        return *parsed;
    }
};

TEST_F(TlsStreamTest, GoodCertificateConnectsByNameAndByAddress) {
    auto server = start();
    // The good certificate must pass verification both for an address literal and for a name; the
    // misnamed cases below show the two are checked differently.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        auto stream = TlsStream::connect(address_of(*server, host), options());
        ASSERT_TRUE(stream) << host << ": " << stream.error().text();
        ASSERT_TRUE(stream->write("hello\n"));
        auto line = stream->read_line();
        ASSERT_TRUE(line) << line.error().text();
        EXPECT_EQ(*line, "echo:hello");
        stream->close();
        EXPECT_FALSE(stream->is_open());
    }
    // Two connections with one request each give two round trips and twice the 11 bytes of
    // "echo:hello\n".
    EXPECT_EQ(server->round_trips(), 2u);
    EXPECT_EQ(server->bytes_served(), 2 * std::string("echo:hello\n").size());
}

TEST_F(TlsStreamTest, UntrustedOrMisnamedCertificatesAreRefused) {
    struct Case {
        CertificateKind kind;
        const char* host;
        const char* reason;  // OpenSSL's verification message
    };
    // other_host is tried by name and by address because verification reports a hostname mismatch
    // for a name and an IP address mismatch for a literal.
    const Case cases[] = {
        {CertificateKind::self_signed, "127.0.0.1", "self-signed certificate"},
        {CertificateKind::expired, "localhost", "certificate has expired"},
        {CertificateKind::other_host, "localhost", "hostname mismatch"},
        {CertificateKind::other_host, "127.0.0.1", "IP address mismatch"},
    };
    for (const Case& c : cases) {
        auto server = start(c.kind);
        auto stream = TlsStream::connect(address_of(*server, c.host), options());
        ASSERT_FALSE(stream) << c.reason;
        const std::string text = stream.error().text();
        // The message names the host as dialled, then the server's port, then the verification
        // reason.
        EXPECT_TRUE(contains(text, "certificate of " + std::string(c.host) + ":" + std::to_string(server->port()) +
                                       " refused: " + c.reason))
            << text;
        // The refusal happens in the handshake, so no request line ever reaches the server.
        EXPECT_EQ(server->round_trips(), 0u);
    }
}

TEST_F(TlsStreamTest, BuiltInRootStoreDoesNotTrustTheTestCa) {
    auto server = start();
    // Default TransportOptions use the built-in root store, which lacks the test CA, so the
    // server's chain cannot be completed.
    TransportOptions defaults;
    defaults.timeout = 3000ms;
    auto stream = TlsStream::connect(address_of(*server), defaults);
    ASSERT_FALSE(stream);
    EXPECT_TRUE(contains(stream.error().text(), "refused: unable to get local issuer certificate"))
        << stream.error().text();
}

TEST_F(TlsStreamTest, BuiltInRootStoreHoldsTheMozillaRoots) {
    const std::string_view pem = builtin_root_store_pem();
    std::size_t count = 0;
    // Counts PEM blocks by their BEGIN marker; searching again from at + 1 moves past the current
    // match, so each block is counted once.
    for (std::size_t at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
         at = pem.find("-----BEGIN CERTIFICATE-----", at + 1)) {
        ++count;
    }
    // More than 100 roots is a loose bound; no exact count is fixed.
    EXPECT_GT(count, 100u);
    // TrustAnchors::builtin() must carry exactly the same PEM text.
    EXPECT_EQ(TrustAnchors::builtin().pem, pem);
}

TEST_F(TlsStreamTest, UnusableTrustAnchorsAreAnError) {
    auto server = start();
    struct Case {
        std::string pem;
        const char* reason;
    };
    // An empty string and text without PEM blocks both mean no anchors, while a block that is
    // present but cannot be decoded is a separate error.
    const Case cases[] = {
        {"", "no trust anchors"},
        {"not a certificate\n", "no trust anchors"},
        {"-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", "invalid trust anchor"},
    };
    for (const Case& c : cases) {
        TransportOptions bad = options();
        bad.trust_anchors = TrustAnchors{c.pem};
        auto stream = TlsStream::connect(address_of(*server), bad);
        ASSERT_FALSE(stream) << c.reason;
        EXPECT_TRUE(contains(stream.error().text(), c.reason)) << stream.error().text();
    }
    // The anchors are rejected before dialling, so none of the three cases reaches the server.
    EXPECT_EQ(server->connections(), 0u);
}

TEST_F(TlsStreamTest, ClosedPortIsRefused) {
    // Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back.
    // The socket never listens, so a connect to that port is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);  // bound, never listening: nothing accepts on this port
    const std::uint16_t port = ntohs(address.sin_port);

    auto stream = TlsStream::connect({"127.0.0.1", port}, options());
    ASSERT_FALSE(stream);
    // The OS error text and its errno (111, ECONNREFUSED on Linux) are part of the exact message.
    EXPECT_EQ(stream.error().text(),
              "cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused (os error 111)");
}

TEST_F(TlsStreamTest, ConnectionResetBeforeTlsIsAnError) {
    auto server = start();
    // refuse makes the server reset the connection it accepted, so it still counts exactly one
    // connection.
    server->set_fault(TransportFault::refuse);
    auto stream = TlsStream::connect(address_of(*server), options());
    ASSERT_FALSE(stream);
    // The reset may reach us while connecting or during the handshake.
    const std::string text = stream.error().text();
    EXPECT_TRUE(contains(text, "127.0.0.1:" + std::to_string(server->port()))) << text;
    EXPECT_TRUE(contains(text, "Connection reset by peer (os error 104)")) << text;
    EXPECT_EQ(server->connections(), 1u);
}

TEST_F(TlsStreamTest, UnknownHostIsAnError) {
    // The .invalid top-level domain is reserved and never resolves, so the lookup fails whatever
    // the network setup.
    auto stream = TlsStream::connect({"no-such-host.invalid", 50002}, options());
    ASSERT_FALSE(stream);
    EXPECT_TRUE(contains(stream.error().text(), "cannot resolve no-such-host.invalid")) << stream.error().text();
}

// Generous upper bounds: only a wait that never ends, or one far past the
// time-out, is a fault; a loaded machine may be slow to wake us.
constexpr auto SLACK = 2500ms;

TEST_F(TlsStreamTest, StalledHandshakeTimesOut) {
    auto server = start();
    // The server accepts but never completes the TLS handshake, so the client's handshake wait is
    // what runs out.
    server->set_fault(TransportFault::stall_handshake);
    const auto started = std::chrono::steady_clock::now();
    auto stream = TlsStream::connect(address_of(*server), options(300ms));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(stream);
    EXPECT_TRUE(contains(stream.error().text(), "timed out after 300 ms in the TLS handshake with 127.0.0.1:"))
        << stream.error().text();
    // The lower bound shows the time-out is not cut short; the upper bound allows SLACK for a slow
    // scheduler.
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 300ms + SLACK);
}

TEST_F(TlsStreamTest, StalledReplyTimesOutAndBreaksTheStream) {
    auto server = start();
    server->set_reply_delay(60s);  // the server's stop cuts this short
    auto stream = TlsStream::connect(address_of(*server), options(300ms));
    ASSERT_TRUE(stream) << stream.error().text();
    ASSERT_TRUE(stream->write("ping\n"));
    const auto started = std::chrono::steady_clock::now();
    // The read waits the full 300 ms for a reply that the server holds back for 60 s.
    auto line = stream->read_line();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().text(), "timed out after 300 ms waiting for the server's reply");
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 300ms + SLACK);

    // A reply that arrives late must not be taken for the answer to a later request.
    auto again = stream->read_line();
    // After the time-out the stream is closed, so both a further read and a write fail instead of
    // picking up the delayed echo.
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "the connection is closed");
    EXPECT_FALSE(stream->write("ping\n"));
}

TEST_F(TlsStreamTest, ConnectToAFullBacklogTimesOut) {
    // A listener that never accepts, with its queue filled: the kernel drops
    // further SYNs, so a new connect waits until our time-out.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A backlog of 0 asks for the smallest accept queue the kernel gives, so a few unaccepted
    // connections fill it.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<int> fillers;
    // Four non-blocking connects are started and their results ignored; the 50 ms pause lets their
    // handshakes land in the queue before the timed connect.
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(50ms);

    const auto started = std::chrono::steady_clock::now();
    // Only this connect is timed; the filler sockets and the listener are closed after the
    // measurement.
    auto stream = TlsStream::connect({"127.0.0.1", ntohs(address.sin_port)}, options(300ms));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    for (int fd : fillers) ::close(fd);
    ::close(listener);
    ASSERT_FALSE(stream);
    EXPECT_TRUE(contains(stream.error().text(), "timed out after 300 ms")) << stream.error().text();
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 300ms + SLACK);
}

TEST_F(TlsStreamTest, LineLongerThanTheCapIsRefused) {
    const std::size_t cap = 1000;
    // The reply is a line of as many 'a's as the number sent, so the test picks the exact line
    // length.
    auto server = start(CertificateKind::good, [](const std::string& request) {
        return std::vector<std::string>{std::string(std::stoul(request), 'a')};
    });
    TransportOptions capped = options();
    capped.max_line_bytes = cap;
    auto stream = TlsStream::connect(address_of(*server), capped);
    ASSERT_TRUE(stream) << stream.error().text();
    ASSERT_TRUE(stream->write(std::to_string(cap) + "\n"));
    auto fits = stream->read_line();
    ASSERT_TRUE(fits) << fits.error().text();
    // A line of exactly cap bytes, not counting its newline, is accepted; cap + 1 is not.
    EXPECT_EQ(fits->size(), cap);

    ASSERT_TRUE(stream->write(std::to_string(cap + 1) + "\n"));
    auto too_long = stream->read_line();
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().text(), "reply too large: a line of more than 1000 bytes");
    // After an oversized line the stream stays unusable, and the next read fails too.
    EXPECT_FALSE(stream->read_line());
}

TEST_F(TlsStreamTest, OversizedReplyIsRefusedAtTheDefaultCap) {
    auto server = start();
    server->set_fault(TransportFault::oversized_reply);
    // One byte past MAX_LINE_BYTES; the expected message shows that default is 8388608 bytes, 8
    // MiB.
    server->set_oversized_reply_bytes(MAX_LINE_BYTES + 1);
    auto stream = TlsStream::connect(address_of(*server), options());
    ASSERT_TRUE(stream) << stream.error().text();
    ASSERT_TRUE(stream->write("ping\n"));
    auto line = stream->read_line();
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().text(), "reply too large: a line of more than 8388608 bytes");
}

TEST_F(TlsStreamTest, CloseInTheMiddleOfALineIsAnError) {
    auto server = start();
    // close_mid_reply makes the server close partway through the echo, leaving the client with an
    // unterminated partial line.
    server->set_fault(TransportFault::close_mid_reply);
    auto stream = TlsStream::connect(address_of(*server), options());
    ASSERT_TRUE(stream) << stream.error().text();
    ASSERT_TRUE(stream->write("a request whose echo is cut in half\n"));
    auto line = stream->read_line();
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().text(), "the server's reply was cut off: connection closed by the server");
}

TEST_F(TlsStreamTest, CloseBetweenLinesIsAnError) {
    // With a handler that returns no lines, the close comes before any reply byte, so the error
    // lacks the "cut off" prefix.
    auto server = start(CertificateKind::good, [](const std::string&) { return std::vector<std::string>{}; });
    server->set_fault(TransportFault::close_mid_reply);
    auto stream = TlsStream::connect(address_of(*server), options());
    ASSERT_TRUE(stream) << stream.error().text();
    ASSERT_TRUE(stream->write("ping\n"));
    auto line = stream->read_line();
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().text(), "connection closed by the server");
}

TEST_F(TlsStreamTest, WritingToAServerThatHasGoneIsAnErrorNotASignal) {
    auto server = start(CertificateKind::good, [](const std::string&) { return std::vector<std::string>{}; });
    server->set_fault(TransportFault::close_mid_reply);
    auto stream = TlsStream::connect(address_of(*server), options());
    ASSERT_TRUE(stream) << stream.error().text();
    ASSERT_TRUE(stream->write("ping\n"));
    std::this_thread::sleep_for(100ms);  // the server has closed; its reset comes back to us
    Result<void> written;
    // Writes of 64 KiB repeat, up to 50 times, until one fails, since the first ones may still fit
    // in local buffers before the reset is seen. The test reaching its assertions shows the failed
    // write did not end the process with a signal.
    for (int i = 0; i < 50 && written; ++i) written = stream->write(std::string(64 * 1024, 'x'));
    ASSERT_FALSE(written);
    EXPECT_TRUE(contains(written.error().text(), "cannot send to the server")) << written.error().text();
}

TEST_F(TlsStreamTest, LinesArrivingInPiecesAndTogetherAreSplitCorrectly) {
    auto server = start(CertificateKind::good, [](const std::string& request) {
        // Each request gets three lines, the middle one 100000 bytes, far longer than one write
        // piece.
        return std::vector<std::string>{"first:" + request, std::string(100 * 1000, 'z'), "last:" + request};
    });
    // The server writes in 777-byte pieces, so line ends fall at arbitrary points inside pieces
    // and lines span many reads.
    server->set_write_piece(777);
    auto stream = TlsStream::connect(address_of(*server), options());
    ASSERT_TRUE(stream) << stream.error().text();
    // Two requests in one write, as a client sends a batch.
    ASSERT_TRUE(stream->write("one\ntwo\n"));
    for (const char* request : {"one", "two"}) {
        auto first = stream->read_line();
        auto middle = stream->read_line();
        auto last = stream->read_line();
        ASSERT_TRUE(first && middle && last);
        EXPECT_EQ(*first, std::string("first:") + request);
        EXPECT_EQ(*middle, std::string(100 * 1000, 'z'));
        EXPECT_EQ(*last, std::string("last:") + request);
    }
    // Two requests sent in one write still count as two round trips.
    EXPECT_EQ(server->round_trips(), 2u);
}

TEST_F(TlsStreamTest, ServerStopsWhileClientsAreConnected) {
    auto server = start();
    // The delay keeps the first request unanswered, so stop() has to interrupt a handler that is
    // waiting.
    server->set_reply_delay(60s);
    auto first = TlsStream::connect(address_of(*server), options());
    auto second = TlsStream::connect(address_of(*server), options());
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->write("ping\n"));
    const auto started = std::chrono::steady_clock::now();
    server->stop();
    // stop() must return within SLACK despite the 60 s reply delay and two open clients.
    EXPECT_LT(std::chrono::steady_clock::now() - started, SLACK);
    auto line = first->read_line();
    EXPECT_FALSE(line);
    // Both clients had been accepted before the stop.
    EXPECT_EQ(server->connections(), 2u);
}

}  // namespace
}  // namespace orvane::electrum
