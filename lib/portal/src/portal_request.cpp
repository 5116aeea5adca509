#include "portal_request.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

namespace orvane::portal::detail {
namespace {

constexpr const char* REQUEST_INTERFACE = "org.freedesktop.portal.Request";

// Makes `context` the thread's default for as long as the scope lives, so
// that GDBus delivers the signals and callbacks we subscribe to into it.
class ThreadDefaultContext {
public:
    ThreadDefaultContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    ~ThreadDefaultContext() {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    ThreadDefaultContext(const ThreadDefaultContext&) = delete;
    ThreadDefaultContext& operator=(const ThreadDefaultContext&) = delete;

    GMainContext* get() const { return context_; }
    // Runs whatever is already due (callbacks of subscriptions just ended
    // see that they are no longer wanted and return).
    void drain() const {
        while (g_main_context_iteration(context_, FALSE)) {}
    }

private:
    GMainContext* context_;
};

std::string error_text(const GError* error) { return error != nullptr ? error->message : "unknown error"; }

// ---- connecting, bounded in time ----

struct Connecting {
    GCancellable* cancellable = nullptr;
    GDBusConnection* connection = nullptr;
    GError* error = nullptr;
    bool done = false;
    bool timed_out = false;
};

void on_connected(GObject*, GAsyncResult* result, gpointer data) {
    auto* c = static_cast<Connecting*>(data);
    c->connection = g_dbus_connection_new_for_address_finish(result, &c->error);
    c->done = true;
}

gboolean on_connect_timeout(gpointer data) {
    auto* c = static_cast<Connecting*>(data);
    c->timed_out = true;
    g_cancellable_cancel(c->cancellable);
    return G_SOURCE_REMOVE;
}

// A connection of our own to the session bus rather than GIO's shared one:
// the shared one ends the process when the bus goes away, and it would keep
// the bus address of the first call for the life of the process.
Result<GObjectPtr<GDBusConnection>> connect_session_bus(const ThreadDefaultContext& context,
                                                        std::chrono::milliseconds timeout) {
    GError* raw_error = nullptr;
    GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!address) return fail(error_text(error.get()));

    GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    Connecting c;
    c.cancellable = cancellable.get();
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    g_dbus_connection_new_for_address(address.get(), flags, nullptr, cancellable.get(), on_connected, &c);
    GSource* timer = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(timeout.count(), 0)));
    g_source_set_callback(timer, on_connect_timeout, &c, nullptr);
    g_source_attach(timer, context.get());
    while (!c.done) g_main_context_iteration(context.get(), TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);

    error.reset(c.error);
    if (c.connection == nullptr) {
        if (c.timed_out) return fail("Timeout was reached while connecting to the D-Bus session bus");
        return fail(error_text(error.get()));
    }
    return GObjectPtr<GDBusConnection>(c.connection);
}

// ---- waiting for the Response ----

struct Waiting {
    std::string portal_name;   // the unique name that answered the call
    std::string request_path;  // where its Response is to come from
    bool finished = false;
    std::optional<PortalResponse> response;
    std::optional<Error> error;

    void finish_with_error(std::string text) {
        if (finished) return;
        finished = true;
        error = Error(std::move(text));
    }
};

void on_response(GDBusConnection*, const gchar* sender, const gchar* object_path, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
    auto* w = static_cast<Waiting*>(data);
    // Anyone on the bus can address a signal to us: only the portal that took
    // the call, on the request it named, answers it.
    if (w->finished || w->request_path != object_path || g_strcmp0(sender, w->portal_name.c_str()) != 0) return;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
        w->finish_with_error(std::string("The file dialog service sent an answer of type ") +
                             g_variant_get_type_string(parameters) + " instead of (ua{sv})");
        return;
    }
    PortalResponse response;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response.code, &results);
    response.results.reset(results);
    w->finished = true;
    w->response = std::move(response);
}

void on_portal_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<Waiting*>(data)->finish_with_error("The file dialog service left the session bus before answering");
}

void on_connection_closed(GDBusConnection*, gboolean, GError* error, gpointer data) {
    static_cast<Waiting*>(data)->finish_with_error(error != nullptr ? error->message
                                                                    : "The session bus connection was closed");
}

guint subscribe_response(GDBusConnection* connection, const std::string& path, Waiting& waiting) {
    // No sender in the match rule: the portal may be started by this very
    // call, and its unique name is only known from the reply. on_response
    // checks it.
    return g_dbus_connection_signal_subscribe(connection, nullptr, REQUEST_INTERFACE, "Response", path.c_str(), nullptr,
                                              G_DBUS_SIGNAL_FLAGS_NONE, on_response, &waiting, nullptr);
}

// Sends the call and returns the reply's sender and the request handle.
Result<std::pair<std::string, std::string>> send_call(GDBusConnection* connection, const char* interface,
                                                      const char* method, GVariant* arguments,
                                                      std::chrono::milliseconds timeout) {
    GObjectPtr<GDBusMessage> call(
        g_dbus_message_new_method_call(DESKTOP_BUS_NAME, DESKTOP_OBJECT_PATH, interface, method));
    g_dbus_message_set_body(call.get(), arguments);
    GError* raw_error = nullptr;
    auto timeout_ms = static_cast<gint>(std::clamp<std::int64_t>(timeout.count(), 1, G_MAXINT));
    GObjectPtr<GDBusMessage> reply(g_dbus_connection_send_message_with_reply_sync(
        connection, call.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, timeout_ms, nullptr, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!reply) return fail(error_text(error.get()));
    if (g_dbus_message_to_gerror(reply.get(), &raw_error)) {
        error.reset(raw_error);
        return fail(error_text(error.get()));
    }
    GVariant* body = g_dbus_message_get_body(reply.get());
    if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(o)"))) {
        return fail(std::string("The file dialog service answered ") + method + " with type " +
                    (body != nullptr ? g_variant_get_type_string(body) : "()") + " instead of (o)");
    }
    const gchar* sender = g_dbus_message_get_sender(reply.get());
    if (sender == nullptr) return fail("The file dialog service's answer carries no sender");
    const gchar* handle = nullptr;
    g_variant_get(body, "(&o)", &handle);
    return std::pair<std::string, std::string>(sender, handle);
}

}  // namespace

std::string new_handle_token() {
    static std::atomic<std::uint64_t> counter{0};
    return "orvane" + std::to_string(++counter);
}

std::string request_path(std::string_view unique_name, std::string_view handle_token) {
    std::string sender(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
    std::replace(sender.begin(), sender.end(), '.', '_');
    return std::string(DESKTOP_OBJECT_PATH) + "/request/" + sender + "/" + std::string(handle_token);
}

Result<PortalResponse> call_portal(const char* interface, const char* method, GVariant* arguments,
                                   const std::string& handle_token, std::chrono::milliseconds call_timeout) {
    ThreadDefaultContext context;
    auto connected = connect_session_bus(context, call_timeout);
    if (!connected) return fail(connected.error());
    GDBusConnection* connection = connected->get();

    Waiting waiting;
    waiting.request_path = request_path(g_dbus_connection_get_unique_name(connection), handle_token);
    // Subscribed before the call, so that an answer sent at once is not missed.
    guint subscription = subscribe_response(connection, waiting.request_path, waiting);
    gulong closed_handler = g_signal_connect(connection, "closed", G_CALLBACK(on_connection_closed), &waiting);
    guint watch = 0;

    auto called = send_call(connection, interface, method, arguments, call_timeout);
    if (called) {
        auto& [portal_name, handle] = *called;
        waiting.portal_name = portal_name;
        if (handle != waiting.request_path) {
            // Portals older than the handle_token scheme choose the path
            // themselves.
            g_dbus_connection_signal_unsubscribe(connection, subscription);
            waiting.request_path = handle;
            subscription = subscribe_response(connection, waiting.request_path, waiting);
        }
        // A portal that crashes or is stopped while the dialog is open never
        // answers: end the wait then, rather than blocking for ever.
        watch = g_bus_watch_name_on_connection(connection, waiting.portal_name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               nullptr, on_portal_vanished, &waiting, nullptr);
        while (!waiting.finished) g_main_context_iteration(context.get(), TRUE);
    }

    if (watch != 0) g_bus_unwatch_name(watch);
    g_dbus_connection_signal_unsubscribe(connection, subscription);
    g_signal_handler_disconnect(connection, closed_handler);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    context.drain();

    if (!called) return fail(called.error());
    if (waiting.error) return fail(*waiting.error);
    return std::move(*waiting.response);
}

}  // namespace orvane::portal::detail
