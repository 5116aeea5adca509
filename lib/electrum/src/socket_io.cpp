/*
 * Opens TCP connections for the client. Socket owns one file descriptor. resolve finds addresses,
 * either at once for a literal or on a detached thread with a timeout. tcp_connect tries each
 * resolved address in turn with a non-blocking connect that is polled by wait_for_socket.
 * Cancellation watches either shut the socket down or wake the waiting caller. SigpipeGuard blocks
 * SIGPIPE for the current thread while it lives.
 */
#include "socket_io.hpp"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::electrum::detail {

// The descriptor this Socket holds is closed before it takes the other's; self-assignment changes
// nothing.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

// The caller becomes the owner of the returned descriptor and must close it; this Socket is left
// empty.
int Socket::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void Socket::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

std::string millis(std::chrono::milliseconds timeout) { return std::to_string(timeout.count()) + " ms"; }

// The socket is non-blocking, so connect normally returns EINPROGRESS. Once poll reports it
// writable within the timeout, SO_ERROR tells whether the connection was made.
[[nodiscard]] Result<Socket> connect_one(const addrinfo& candidate, std::chrono::milliseconds timeout,
                                         Cancellation* cancellation) {
    Socket socket(
        ::socket(candidate.ai_family, candidate.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, candidate.ai_protocol));
    if (socket.get() < 0) return fail(Error::last_os());
    // Declared after the socket, so that it goes first.
    const Cancellation::Watch watch = shut_down_on_cancel(cancellation, socket.get());
    // Requests go out whole, at once: a batch larger than one TLS record
    // would otherwise wait for the server's acknowledgement of the first.
    const int no_delay = 1;
    if (::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay) != 0)
        return fail(Error::last_os());
    if (::connect(socket.get(), candidate.ai_addr, candidate.ai_addrlen) == 0) return socket;
    if (errno != EINPROGRESS) return fail(Error::last_os());
    if (auto waited = wait_for_socket(socket.get(), POLLOUT, timeout, "connecting"); !waited) {
        return fail(waited.error());
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return fail(Error::last_os());
    if (error != 0) return fail(Error::os(error));
    // A connection shut down while it was being made may still report none.
    if (cancellation != nullptr && cancellation->cancelled()) return fail(cancelled_error());
    return socket;
}

}  // namespace

void AddressListFree::operator()(addrinfo* list) const {
    if (list != nullptr) ::freeaddrinfo(list);
}

namespace {

// Lookups given up on but still running. Each holds a thread until the
// resolver answers; past this many, new lookups fail at once instead.
constexpr int MAX_ABANDONED_LOOKUPS = 8;
// Raised by the caller when it gives up on a lookup, and lowered by that lookup's thread when it
// finishes. Both changes happen under that lookup's mutex together with its `abandoned` flag.
std::atomic<int> abandoned_lookups{0};

// What the lookup thread and the caller share; whichever lets go last frees it.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    bool abandoned = false;
    bool cancelled = false;  // the caller's cancellation was raised
    int status = 0;
    AddressList found;
};

// Any address family, stream sockets only, and numeric service, since the port is always passed as
// decimal digits.
addrinfo tcp_hints(int extra_flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV | extra_flags;
    return hints;
}

Error lookup_error(const ServerAddress& address, int status) {
    return Error("cannot resolve " + address.host + ": " + ::gai_strerror(status));
}

}  // namespace

Error cancelled_error() { return Error("the connection was cancelled"); }

Cancellation::Watch shut_down_on_cancel(Cancellation* cancellation, int fd) {
    if (cancellation == nullptr) return {};
    return cancellation->watch([fd] { ::shutdown(fd, SHUT_RDWR); });
}

Result<AddressList> resolve(const ServerAddress& address, std::chrono::milliseconds timeout, NameLookup lookup,
                            Cancellation* cancellation) {
    if (cancellation != nullptr && cancellation->cancelled()) return fail(cancelled_error());
    const std::string port = std::to_string(address.port);
    // A literal address needs no resolver and cannot block.
    const addrinfo numeric = tcp_hints(AI_NUMERICHOST);
    addrinfo* found = nullptr;
    // With AI_NUMERICHOST, EAI_NONAME means the host is a name rather than a literal, so only that
    // error falls through to the threaded lookup.
    const int literal = ::getaddrinfo(address.host.c_str(), port.c_str(), &numeric, &found);
    if (literal == 0) return AddressList(found);
    if (literal != EAI_NONAME) return fail(lookup_error(address, literal));

    // With eight lookups still pending after being given up, a new lookup fails at once and starts
    // no thread.
    if (abandoned_lookups.load() >= MAX_ABANDONED_LOOKUPS)
        return fail("cannot resolve " + address.host + ": earlier name lookups are still unanswered");
    auto shared = std::make_shared<Lookup>();
    try {
        // The thread holds its own copies of host and port and a share of the state, because the
        // caller may return before the resolver answers.
        std::thread([shared, lookup, host = address.host, port] {
            const addrinfo hints = tcp_hints(0);
            addrinfo* list = nullptr;
            const int status = lookup(host.c_str(), port.c_str(), &hints, &list);
            std::lock_guard lock(shared->mutex);
            shared->status = status;
            shared->found.reset(status == 0 ? list : nullptr);
            shared->done = true;
            // Only a lookup the caller already counted as abandoned lowers the count.
            if (shared->abandoned) --abandoned_lookups;
            shared->done_cv.notify_all();
        }).detach();
    } catch (const std::system_error& error) {
        return fail("cannot resolve " + address.host + ": no thread for the lookup (" + error.what() + ")");
    }

    // Before the lock below, which its action takes: the watch goes after it.
    const Cancellation::Watch watch = cancellation == nullptr ? Cancellation::Watch() : cancellation->watch([shared] {
        std::lock_guard lock(shared->mutex);
        shared->cancelled = true;
        shared->done_cv.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    // The wait ends on an answer, a cancellation or the timeout. If no answer has come, the lookup
    // is marked abandoned so that its thread will lower the count later. If the answer is already
    // in, it wins over a cancellation.
    if (!shared->done_cv.wait_for(lock, timeout, [&] { return shared->done || shared->cancelled; }) || !shared->done) {
        shared->abandoned = true;
        ++abandoned_lookups;
        if (shared->cancelled) return fail(cancelled_error());
        return fail("cannot resolve " + address.host + ": no answer within " + millis(timeout));
    }
    if (shared->status != 0) return fail(lookup_error(address, shared->status));
    if (!shared->found) return fail("cannot resolve " + address.host + ": no address found");
    return std::move(shared->found);
}

// Each address is tried in resolver order with the full timeout, after a lookup that had its own
// timeout. Only the last failure is reported, with the address as context.
Result<Socket> tcp_connect(const ServerAddress& address, std::chrono::milliseconds timeout,
                           Cancellation* cancellation) {
    auto list = resolve(address, timeout, ::getaddrinfo, cancellation);
    if (!list) return fail(list.error());

    std::optional<Error> last;
    for (const addrinfo* candidate = list->get(); candidate != nullptr; candidate = candidate->ai_next) {
        if (cancellation != nullptr && cancellation->cancelled()) return fail(cancelled_error());
        auto socket = connect_one(*candidate, timeout, cancellation);
        if (socket) return socket;
        last = socket.error();
    }
    Error error = last ? *last : Error("no address found");
    return fail(std::move(error).context("cannot connect to " + describe(address)));
}

Result<void> wait_for_socket(int fd, short events, std::chrono::milliseconds timeout, std::string_view what) {
    using clock = std::chrono::steady_clock;
    // The time left is worked out again on each pass, so retries after EINTR do not stretch the
    // total wait.
    const auto deadline = clock::now() + timeout;
    for (;;) {
        // Rounding up means a remainder under 1 ms still waits 1 ms, instead of polling with 0 and
        // spinning.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) break;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0) return {};  // readable, writable, or an error the next call will report
        if (ready < 0 && errno != EINTR) return fail(Error::last_os());
    }
    return fail("timed out after " + millis(timeout) + " " + std::string(what));
}

// Blocks SIGPIPE for this thread only, and records whether one was already pending so that the
// destructor can leave that one alone.
SigpipeGuard::SigpipeGuard() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, &old_mask_);
}

// A SIGPIPE that became pending while the guard lived is taken off with a zero-timeout
// sigtimedwait, retried on EINTR. Restoring the old mask then cannot deliver it.
SigpipeGuard::~SigpipeGuard() {
    if (!was_pending_) {
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, SIGPIPE);
            const timespec zero{0, 0};
            while (sigtimedwait(&only, nullptr, &zero) < 0 && errno == EINTR) {}
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

}  // namespace orvane::electrum::detail
