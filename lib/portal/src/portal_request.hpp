#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "glib_ptr.hpp"
#include "orvane/error.hpp"

namespace orvane::portal::detail {

// The portal's well-known bus name and the object its interfaces live on.
inline constexpr const char* DESKTOP_BUS_NAME = "org.freedesktop.portal.Desktop";
inline constexpr const char* DESKTOP_OBJECT_PATH = "/org/freedesktop/portal/desktop";

// What the portal sent on the request's Response signal.
struct PortalResponse {
    std::uint32_t code = 0;
    GVariantPtr results;  // a{sv}
};

// A handle_token no earlier call of this process used.
std::string new_handle_token();

// The object path the portal gives the request that the connection with
// `unique_name` makes with `handle_token`: the unique name without its ':' and
// with every '.' as '_', then the token.
std::string request_path(std::string_view unique_name, std::string_view handle_token);

// One call of `method` of `interface` on the desktop portal, whose options
// carry `handle_token`, and the wait for the request's Response, however
// long the user keeps the dialog open. Nothing here waits: the constructor
// starts connecting and returns, and poll() runs whatever the bus has
// delivered since. Runs on a connection and a main context of its own, so it
// neither needs nor disturbs any main loop of the caller's thread.
class PortalRequest {
public:
    PortalRequest(const char* interface, const char* method, GVariantPtr arguments, std::string handle_token,
                  std::chrono::milliseconds call_timeout);
    ~PortalRequest();
    PortalRequest(const PortalRequest&) = delete;
    PortalRequest& operator=(const PortalRequest&) = delete;

    // The Response, or why none can come, once it is known; nothing while the
    // request is still open. Given once: later calls return nothing.
    std::optional<Result<PortalResponse>> poll();
    // Whether the portal took the call (the dialog is up or about to be).
    bool accepted() const;
    // Dismisses the dialog (Request.Close) and ends the request: no answer
    // counts any more, however late it comes.
    void close();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace orvane::portal::detail
