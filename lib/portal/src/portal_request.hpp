#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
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

// Calls `method` of `interface` on the desktop portal with `arguments`, whose
// options must carry `handle_token`, then waits for the request's Response,
// however long the user keeps the dialog open. Runs on a connection and a
// main context of its own, so it neither needs nor disturbs any main loop of
// the caller's thread.
Result<PortalResponse> call_portal(const char* interface, const char* method, GVariant* arguments,
                                   const std::string& handle_token, std::chrono::milliseconds call_timeout);

}  // namespace orvane::portal::detail
