#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include <netdb.h>
#include <signal.h>

#include "orvane/cancellation.hpp"
#include "orvane/electrum/server_address.hpp"
#include "orvane/error.hpp"

namespace orvane::electrum::detail {

// Owns a socket descriptor.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(other.release()) {}
    Socket& operator=(Socket&& other) noexcept;
    ~Socket() { reset(); }

    int get() const { return fd_; }
    int release();
    void reset();

private:
    int fd_ = -1;
};

// Owns the list of addresses a name lookup found.
struct AddressListFree {
    void operator()(addrinfo* list) const;
};
using AddressList = std::unique_ptr<addrinfo, AddressListFree>;

// The lookup function's form (that of getaddrinfo), so that a test can stand
// in a resolver that hangs.
using NameLookup = int (*)(const char* host, const char* service, const addrinfo* hints, addrinfo** found);

// Looks the host up for TCP, within the timeout. A literal address is taken
// as it is; a name is looked up on a thread of its own, which is abandoned
// when the timeout passes (it frees what it finds whenever it finishes). At
// most a few abandoned lookups may be outstanding at once: a resolver that
// never answers cannot pile up threads. A raised `cancellation` abandons the
// lookup at once.
[[nodiscard]] Result<AddressList> resolve(const ServerAddress& address, std::chrono::milliseconds timeout,
                                          NameLookup lookup = ::getaddrinfo, Cancellation* cancellation = nullptr);

// Opens a non-blocking TCP connection to the first address of the host that
// accepts within the timeout (each address gets the whole timeout; the name
// lookup before them gets it too). A raised `cancellation` shuts the socket
// being connected down, which ends the wait at once.
[[nodiscard]] Result<Socket> tcp_connect(const ServerAddress& address, std::chrono::milliseconds timeout,
                                         Cancellation* cancellation = nullptr);

// The error of work given up because its cancellation was raised.
Error cancelled_error();

// Shuts the socket down for both directions while the watch lives, once the
// cancellation is raised: a thread blocked on it in poll(), read() or write()
// returns at once. The descriptor stays open (its owner closes it, after the
// watch is gone, so that the number is never reused under the action).
[[nodiscard]] Cancellation::Watch shut_down_on_cancel(Cancellation* cancellation, int fd);

// Waits until the socket is readable (POLLIN) or writable (POLLOUT), at most
// the given time. `what` names the wait in the time-out error.
[[nodiscard]] Result<void> wait_for_socket(int fd, short events, std::chrono::milliseconds timeout,
                                           std::string_view what);

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the
// peer has gone. A library must not change the process's signal handling, so
// SIGPIPE is blocked in this thread while the guard lives and one raised in
// the meantime is consumed before the old mask comes back.
class SigpipeGuard {
public:
    SigpipeGuard();
    ~SigpipeGuard();
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t old_mask_;
    bool was_pending_ = false;
};

}  // namespace orvane::electrum::detail
