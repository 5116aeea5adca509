/*
 * Runs dbus-daemon as a child process to give a test its own session bus, checks names on it
 * through GIO, and swaps environment variables for a scope. start either writes a bare
 * configuration or uses the standard session one. In both cases the bus listens on a socket named
 * "bus" in dir. The address comes from the first line the daemon prints. wait_for_name polls the
 * bus daemon's NameHasOwner until the name is owned or time runs out. ScopedVariable saves the
 * earlier value in its constructor and puts it back in its destructor.
 */
#include "fake_portal/private_bus.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace orvane::testing {
namespace {

constexpr auto DAEMON_START_TIMEOUT = std::chrono::seconds(30);

// A session bus that only listens on its own socket and starts nothing.
std::string bare_configuration(const std::filesystem::path& socket) {
    // The policy lets any connection own any name and send to any destination, so a fake service
    // can claim a portal name. With no servicedir element, the bus has nothing to activate on
    // demand.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" +
           socket.string() +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

}  // namespace

Result<std::unique_ptr<PrivateBus>> PrivateBus::start(const std::filesystem::path& dir, Services services,
                                                      const std::vector<std::string>& environment_changes) {
    auto program = ChildProcess::find_program("dbus-daemon");
    if (!program) return fail("dbus-daemon is not installed");
    // --nofork keeps the daemon as the started child itself, and --print-address=1 writes the bus
    // address to standard output, where read_line below takes it.
    std::vector<std::string> argv = {*program, "--nofork", "--print-address=1"};
    if (services == Services::none) {
        std::filesystem::path config = dir / "bus.conf";
        std::ofstream(config) << bare_configuration(dir / "bus");
        argv.push_back("--config-file=" + config.string());
    } else {
        // --session loads the standard session configuration, with its installed services, and
        // --address replaces its listen address with the socket in dir.
        argv.push_back("--session");
        argv.push_back("--address=unix:path=" + (dir / "bus").string());
    }
    // Its complaints (a root daemon cannot raise its descriptor limit) go to
    // a log beside the socket rather than into every test's output.
    auto daemon = ChildProcess::start(argv, {environment_changes, true, (dir / "bus.log").string()});
    if (!daemon) return fail(daemon.error());
    // No address line within DAEMON_START_TIMEOUT fails start.
    auto address = daemon->read_line(DAEMON_START_TIMEOUT);
    if (!address) return fail(address.error().context("dbus-daemon did not start"));
    return std::unique_ptr<PrivateBus>(new PrivateBus(std::move(*daemon), std::move(*address)));
}

Result<void> PrivateBus::wait_for_name(const std::string& name, std::chrono::milliseconds timeout) const {
    GError* error = nullptr;
    // Authenticating as a client and registering as a message-bus connection lets this connection
    // call the bus daemon's own interface.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address_.c_str(), flags, nullptr, nullptr, &error);
    if (connection == nullptr) {
        std::string text = error->message;
        g_error_free(error);
        return fail(text);
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    bool owned = false;
    // A failed call counts as not owned and is retried, 20 ms apart, until the deadline. Each call
    // has its own 5000 ms limit, so one slow call can run past the deadline. With a 100 ms timeout
    // and quick replies, some five checks run.
    while (!owned && std::chrono::steady_clock::now() < deadline) {
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply != nullptr) {
            gboolean has_owner = FALSE;
            g_variant_get(reply, "(b)", &has_owner);
            g_variant_unref(reply);
            owned = has_owner != FALSE;
        }
        if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The connection is closed and released on both outcomes before the result is decided.
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    if (!owned) return fail(name + " did not appear on the bus");
    return {};
}

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // getenv's string is copied into saved_ before setenv can change it; an unset variable leaves
    // saved_ empty, and the destructor then unsets it.
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedVariable::~ScopedVariable() {
    // A variable that was set to an empty string is restored as empty, not removed, because saved_
    // holds a value.
    if (saved_) {
        ::setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

}  // namespace orvane::testing
