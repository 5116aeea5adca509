#include "portal_request.hpp"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace orvane::portal::detail {
namespace {

constexpr const char* REQUEST_INTERFACE = "org.freedesktop.portal.Request";
// Answers that reach the request's path before the call's reply names the
// portal are kept for that moment; a flood beyond this is not.
constexpr std::size_t MAX_EARLY_ANSWERS = 8;

std::string error_text(const GError* error) { return error != nullptr ? error->message : "unknown error"; }

// Makes `context` the thread's default while the scope lives, so that GDBus
// delivers the signals and callbacks we subscribe to (and the replies of the
// calls we start) into it.
class ThreadDefault {
public:
    explicit ThreadDefault(GMainContext* context) : context_(context) { g_main_context_push_thread_default(context_); }
    ~ThreadDefault() { g_main_context_pop_thread_default(context_); }
    ThreadDefault(const ThreadDefault&) = delete;
    ThreadDefault& operator=(const ThreadDefault&) = delete;

private:
    GMainContext* context_;
};

// Runs whatever is already due in `context`, without waiting.
void run_due(GMainContext* context) {
    ThreadDefault scope(context);
    while (g_main_context_iteration(context, FALSE)) {}
}

}  // namespace

struct PortalRequest::State {
    enum class Phase : std::uint8_t { connecting, calling, waiting, ended };

    struct EarlyAnswer {
        std::string sender;
        GVariantPtr parameters;
    };

    GMainContext* context = g_main_context_new();
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    GObjectPtr<GDBusConnection> connection;
    const char* interface = nullptr;
    const char* method = nullptr;
    GVariantPtr arguments;
    std::string handle_token;
    std::chrono::milliseconds call_timeout{};

    Phase phase = Phase::connecting;
    GSource* connect_timer = nullptr;
    bool connect_timed_out = false;
    std::string portal_name;   // the unique name that answered the call
    std::string request_path;  // where its Response is to come from
    guint subscription = 0;
    guint watch = 0;
    gulong closed_handler = 0;
    std::vector<EarlyAnswer> early;
    std::optional<Result<PortalResponse>> outcome;

    ~State() {
        end_subscriptions();
        if (connection) g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
        connection.reset();
        // Callbacks already due see the request ended and only let go of
        // what they were handed.
        run_due(context);
        g_main_context_unref(context);
    }

    void finish(Result<PortalResponse> result) {
        if (phase == Phase::ended) return;
        phase = Phase::ended;
        outcome = std::move(result);
        end_subscriptions();
    }
    void finish_with_error(std::string text) { finish(fail(std::move(text))); }

    void end_subscriptions() {
        if (connect_timer != nullptr) {
            g_source_destroy(connect_timer);
            g_source_unref(connect_timer);
            connect_timer = nullptr;
        }
        if (watch != 0) g_bus_unwatch_name(watch);
        watch = 0;
        if (connection && subscription != 0) g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
        subscription = 0;
        if (connection && closed_handler != 0) g_signal_handler_disconnect(connection.get(), closed_handler);
        closed_handler = 0;
        early.clear();
    }

    void start_connecting();
    void start_call();
    void subscribe_response();
    void take_call_reply(GDBusMessage* reply);
    void take_response(const gchar* sender, GVariant* parameters);
};

namespace {

using State = PortalRequest::State;

void on_response(GDBusConnection*, const gchar* sender, const gchar* object_path, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
    auto* s = static_cast<State*>(data);
    if (s->request_path != object_path) return;
    s->take_response(sender, parameters);
}

void on_portal_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<State*>(data)->finish_with_error("The file dialog service left the session bus before answering");
}

void on_connection_closed(GDBusConnection*, gboolean, GError* error, gpointer data) {
    static_cast<State*>(data)->finish_with_error(error != nullptr ? error->message
                                                                  : "The session bus connection was closed");
}

void on_connected(GObject*, GAsyncResult* result, gpointer data) {
    auto* s = static_cast<State*>(data);
    GError* raw_error = nullptr;
    GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_finish(result, &raw_error));
    GErrorPtr error(raw_error);
    if (s->phase != State::Phase::connecting) {
        if (connection) g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
        return;
    }
    if (s->connect_timer != nullptr) {
        g_source_destroy(s->connect_timer);
        g_source_unref(s->connect_timer);
        s->connect_timer = nullptr;
    }
    if (!connection) {
        if (s->connect_timed_out) {
            s->finish_with_error("Timeout was reached while connecting to the D-Bus session bus");
        } else {
            s->finish_with_error(error_text(error.get()));
        }
        return;
    }
    s->connection = std::move(connection);
    s->start_call();
}

gboolean on_connect_timeout(gpointer data) {
    auto* s = static_cast<State*>(data);
    s->connect_timed_out = true;
    g_cancellable_cancel(s->cancellable.get());
    return G_SOURCE_CONTINUE;  // removed by whoever ends the wait
}

void on_call_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* s = static_cast<State*>(data);
    GError* raw_error = nullptr;
    GObjectPtr<GDBusMessage> reply(
        g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, &raw_error));
    GErrorPtr error(raw_error);
    if (s->phase != State::Phase::calling) return;
    if (!reply) {
        s->finish_with_error(error_text(error.get()));
        return;
    }
    s->take_call_reply(reply.get());
}

}  // namespace

// A connection of our own to the session bus rather than GIO's shared one:
// the shared one ends the process when the bus goes away, and it would keep
// the bus address of the first call for the life of the process.
void State::start_connecting() {
    GError* raw_error = nullptr;
    GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!address) {
        finish_with_error(error_text(error.get()));
        return;
    }
    ThreadDefault scope(context);
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    g_dbus_connection_new_for_address(address.get(), flags, nullptr, cancellable.get(), on_connected, this);
    connect_timer = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(call_timeout.count(), 0)));
    g_source_set_callback(connect_timer, on_connect_timeout, this, nullptr);
    g_source_attach(connect_timer, context);
}

void State::subscribe_response() {
    // No sender in the match rule: the portal may be started by this very
    // call, and its unique name is only known from the reply. take_response
    // checks it.
    subscription = g_dbus_connection_signal_subscribe(connection.get(), nullptr, REQUEST_INTERFACE, "Response",
                                                      request_path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                      on_response, this, nullptr);
}

void State::start_call() {
    ThreadDefault scope(context);
    phase = Phase::calling;
    request_path = detail::request_path(g_dbus_connection_get_unique_name(connection.get()), handle_token);
    // Subscribed before the call, so that an answer sent at once is not missed.
    subscribe_response();
    closed_handler = g_signal_connect(connection.get(), "closed", G_CALLBACK(on_connection_closed), this);

    GObjectPtr<GDBusMessage> call(
        g_dbus_message_new_method_call(DESKTOP_BUS_NAME, DESKTOP_OBJECT_PATH, interface, method));
    g_dbus_message_set_body(call.get(), arguments.get());
    auto timeout_ms = static_cast<gint>(std::clamp<std::int64_t>(call_timeout.count(), 1, G_MAXINT));
    g_dbus_connection_send_message_with_reply(connection.get(), call.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, timeout_ms,
                                              nullptr, cancellable.get(), on_call_reply, this);
}

void State::take_call_reply(GDBusMessage* reply) {
    GError* raw_error = nullptr;
    if (g_dbus_message_to_gerror(reply, &raw_error)) {
        GErrorPtr error(raw_error);
        finish_with_error(error_text(error.get()));
        return;
    }
    GVariant* body = g_dbus_message_get_body(reply);
    if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(o)"))) {
        finish_with_error(std::string("The file dialog service answered ") + method + " with type " +
                          (body != nullptr ? g_variant_get_type_string(body) : "()") + " instead of (o)");
        return;
    }
    const gchar* sender = g_dbus_message_get_sender(reply);
    if (sender == nullptr) {
        finish_with_error("The file dialog service's answer carries no sender");
        return;
    }
    const gchar* handle = nullptr;
    g_variant_get(body, "(&o)", &handle);

    ThreadDefault scope(context);
    portal_name = sender;
    std::vector<EarlyAnswer> waiting_answers = std::move(early);
    early.clear();
    if (request_path != handle) {
        // Portals older than the handle_token scheme choose the path
        // themselves; answers at the predicted path are someone else's.
        g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
        request_path = handle;
        subscribe_response();
        waiting_answers.clear();
    }
    phase = Phase::waiting;
    // A portal that crashes or is stopped while the dialog is open never
    // answers: end the wait then, rather than waiting for ever.
    watch = g_bus_watch_name_on_connection(connection.get(), portal_name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           nullptr, on_portal_vanished, this, nullptr);
    for (EarlyAnswer& answer : waiting_answers) take_response(answer.sender.c_str(), answer.parameters.get());
}

void State::take_response(const gchar* sender, GVariant* parameters) {
    if (phase == Phase::calling) {
        // The answer can come before the call's reply, which is what names
        // the portal: it is judged once the reply is in.
        if (early.size() < MAX_EARLY_ANSWERS) {
            early.push_back({sender != nullptr ? sender : "", GVariantPtr(g_variant_ref(parameters))});
        }
        return;
    }
    // Anyone on the bus can address a signal to us: only the portal that took
    // the call, on the request it named, answers it, and only once.
    if (phase != Phase::waiting || g_strcmp0(sender, portal_name.c_str()) != 0) return;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
        finish_with_error(std::string("The file dialog service sent an answer of type ") +
                          g_variant_get_type_string(parameters) + " instead of (ua{sv})");
        return;
    }
    PortalResponse response;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response.code, &results);
    response.results.reset(results);
    finish(std::move(response));
}

std::string new_handle_token() {
    static std::atomic<std::uint64_t> counter{0};
    return "orvane" + std::to_string(++counter);
}

std::string request_path(std::string_view unique_name, std::string_view handle_token) {
    std::string sender(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
    std::replace(sender.begin(), sender.end(), '.', '_');
    return std::string(DESKTOP_OBJECT_PATH) + "/request/" + sender + "/" + std::string(handle_token);
}

PortalRequest::PortalRequest(const char* interface, const char* method, GVariantPtr arguments, std::string handle_token,
                             std::chrono::milliseconds call_timeout)
    : state_(std::make_unique<State>()) {
    state_->interface = interface;
    state_->method = method;
    state_->arguments = std::move(arguments);
    state_->handle_token = std::move(handle_token);
    state_->call_timeout = call_timeout;
    state_->start_connecting();
}

PortalRequest::~PortalRequest() { close(); }

std::optional<Result<PortalResponse>> PortalRequest::poll() {
    if (state_->phase != State::Phase::ended) run_due(state_->context);
    if (!state_->outcome) return std::nullopt;
    auto outcome = std::move(state_->outcome);
    state_->outcome.reset();
    return outcome;
}

bool PortalRequest::accepted() const { return !state_->portal_name.empty(); }

void PortalRequest::close() {
    State& s = *state_;
    if (s.phase == State::Phase::ended) return;
    if (s.phase == State::Phase::waiting || s.phase == State::Phase::calling) {
        // Before the call's reply the request is at the path predicted from
        // the token; the bus delivers this after the call, so the portal has
        // made the request by then. Fire and forget: once our connection is
        // gone the portal closes what we left open anyway, so no reply is
        // awaited.
        const char* portal = s.phase == State::Phase::waiting ? s.portal_name.c_str() : DESKTOP_BUS_NAME;
        GObjectPtr<GDBusMessage> message(
            g_dbus_message_new_method_call(portal, s.request_path.c_str(), REQUEST_INTERFACE, "Close"));
        g_dbus_message_set_flags(message.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
        g_dbus_connection_send_message(s.connection.get(), message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                       nullptr);
        // Closing the connection below would drop the message still queued.
        g_dbus_connection_flush_sync(s.connection.get(), nullptr, nullptr);
    }
    g_cancellable_cancel(s.cancellable.get());
    s.finish_with_error("The file dialog was closed");
    s.outcome.reset();
    // Leaving the bus also tells a portal that took the call only now that
    // nobody waits for its dialog any more.
    if (s.connection) g_dbus_connection_close_sync(s.connection.get(), nullptr, nullptr);
    s.connection.reset();
}

}  // namespace orvane::portal::detail
