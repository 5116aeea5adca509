/*
 * Tests a file dialog client that asks the desktop's FileChooser portal over D-Bus for a path,
 * running it against a fake portal on a private bus. Each fixture test starts the fake portal with
 * a script of answers, such as "pick:", "cancel", "never" or "late:", then drives FileDialog
 * through start and poll as a frame loop would. It checks both the outcome and what the portal
 * recorded: method, title, parent window, and the names, D-Bus types and values of the options.
 * Some tests open their own GDBus connection, either to forge signals or to learn the exact error
 * text GDBus gives, which the client must pass on unchanged. The portal must be started before a
 * dialog is opened.
 */
#include "orvane/portal/file_chooser.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fake_portal/private_bus.hpp"
#include "fake_portal/test_portal.hpp"
#include "temp_dir.hpp"

namespace orvane::portal {
namespace {

using orvane::testing::PortalCall;
using orvane::testing::PrivateBus;
using orvane::testing::ScopedVariable;
using orvane::testing::TempDir;
using orvane::testing::TestPortal;
using namespace std::chrono_literals;

// A non-ASCII filter name checks that UTF-8 text reaches the portal byte for byte, as the recorded
// filters are compared with this same string.
const std::string WALLET_FILTER = "Кошелёк Orvane или MURL (старый формат)";

// A dialog polled as a frame loop would, until it ends.
DialogOutcome wait_for_outcome(FileDialog& dialog) {
    // There is no deadline here, so a dialog that never ends hangs the test. Tests that expect no
    // answer run this on another thread instead.
    for (;;) {
        // poll() gives nothing while the dialog is open and the outcome once it ends, which
        // ASecondAnswerToTheSameRequestIsIgnored relies on.
        if (auto outcome = dialog.poll()) return std::move(*outcome);
        std::this_thread::sleep_for(2ms);
    }
}
DialogOutcome open_file(const DialogOptions& options) {
    // start's result is dereferenced unchecked: every failure, even an unreachable bus, is
    // expected to come back as an error outcome instead.
    return wait_for_outcome(*FileDialog::start(DialogKind::open, options));
}
DialogOutcome save_file(const DialogOptions& options) {
    return wait_for_outcome(*FileDialog::start(DialogKind::save, options));
}

// Every option is set so that each test can see which of them the client forwards and which it
// leaves out for the dialog kind.
DialogOptions wallet_dialog() {
    DialogOptions options;
    // Same form that x11_parent_window produces, checked at the end of the file.
    options.parent_window = "x11:3a0000c";
    options.title = "Файл кошелька";
    // Extensions are given bare. wallet_filters_value expects "*.orvane" and "*.murl", so the
    // client must turn each one into a glob pattern.
    options.filters = {{WALLET_FILTER, {"orvane", "murl"}}};
    options.current_folder = "/home/someone/wallets";
    options.current_name = "wallet.orvane";
    return options;
}

// Folders travel as byte arrays (type "ay") rather than strings, so paths are compared through the
// encoding the fake portal records.
json::Value bytes_value(const std::string& text) { return testing::recorded_bytes(text); }

json::Value wallet_filters_value() { return testing::recorded_filters(WALLET_FILTER, {"*.orvane", "*.murl"}); }

std::vector<std::string> option_names(const PortalCall& call) {
    std::vector<std::string> names;
    for (const auto& [name, option] : call.options) names.push_back(name);
    return names;
}

// The fake portal on a private bus, which the code under test finds through
// DBUS_SESSION_BUS_ADDRESS.
class FakePortalTest : public ::testing::Test {
protected:
    // EXPECT_EQ only records a failure, so on zero calls an empty PortalCall is returned; this
    // avoids calling front() on an empty list.
    PortalCall only_call() {
        auto all = portal.calls();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? PortalCall{} : all.front();
    }

    // Waits until the portal has received `count` calls (the dialog is open).
    void wait_for_calls(std::size_t count) {
        // The 30s deadline bounds the wait. The ASSERT afterwards fails with the real count if the
        // dialog never reached the portal, returning only from this helper.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (portal.calls().size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(portal.calls().size(), count);
    }

    TestPortal portal;
};

TEST_F(FakePortalTest, OpenDialogSendsTheWalletOptionsAndReturnsThePick) {
    portal.start({"pick:/home/someone/wallets/old.murl"});
    auto picked = open_file(wallet_dialog());
    ASSERT_TRUE(picked) << picked.error().text();
    EXPECT_EQ(*picked, std::filesystem::path("/home/someone/wallets/old.murl"));

    PortalCall call = only_call();
    EXPECT_EQ(call.method, "OpenFile");
    EXPECT_EQ(call.parent_window, "x11:3a0000c");
    EXPECT_EQ(call.title, "Файл кошелька");
    // An open dialog proposes no name.
    EXPECT_EQ(option_names(call), (std::vector<std::string>{"handle_token", "filters", "current_folder"}));
    // wallet_dialog also sets current_name, so its absence above shows that the open kind drops
    // it.
    EXPECT_EQ(call.option("handle_token")->type, "s");
    // Each filter is a name plus a list of (number, pattern) pairs, as the FileChooser interface
    // defines them.
    EXPECT_EQ(call.option("filters")->type, "a(sa(us))");
    EXPECT_EQ(call.option("filters")->value, wallet_filters_value());
    EXPECT_EQ(call.option("current_folder")->type, "ay");
    EXPECT_EQ(call.option("current_folder")->value, bytes_value("/home/someone/wallets"));
}

TEST_F(FakePortalTest, SaveDialogAlsoProposesTheFileName) {
    portal.start({"pick:/home/someone/wallets/new.orvane"});
    auto picked = save_file(wallet_dialog());
    ASSERT_TRUE(picked) << picked.error().text();
    EXPECT_EQ(*picked, std::filesystem::path("/home/someone/wallets/new.orvane"));

    PortalCall call = only_call();
    EXPECT_EQ(call.method, "SaveFile");
    EXPECT_EQ(call.parent_window, "x11:3a0000c");
    EXPECT_EQ(option_names(call),
              (std::vector<std::string>{"handle_token", "filters", "current_folder", "current_name"}));
    EXPECT_EQ(call.option("filters")->value, wallet_filters_value());
    EXPECT_EQ(call.option("current_folder")->value, bytes_value("/home/someone/wallets"));
    EXPECT_EQ(call.option("current_name")->type, "s");
    EXPECT_EQ(call.option("current_name")->value, json::Value(std::string("wallet.orvane")));
}

// The backup and raw-export dialogs: no title, folder or filter of their own.
TEST_F(FakePortalTest, OptionsLeftOutAreNotSentAndTheTitleHasADefault) {
    // A single scripted answer serves both calls here, and both must end without error.
    portal.start({"cancel"});
    DialogOptions options;
    options.current_name = "ab12.txn";
    // A cancel is a success holding no path, so ASSERT_TRUE passes while nothing is picked.
    ASSERT_TRUE(save_file(options));
    ASSERT_TRUE(open_file(DialogOptions{}));

    auto all = portal.calls();
    ASSERT_EQ(all.size(), 2u);
    // With an empty title the client substitutes a default that depends on the kind. An unset
    // parent window is still sent, as an empty string.
    EXPECT_EQ(all[0].title, "Save File");
    EXPECT_EQ(all[0].parent_window, "");
    EXPECT_EQ(option_names(all[0]), (std::vector<std::string>{"handle_token", "current_name"}));
    EXPECT_EQ(all[1].title, "Open File");
    EXPECT_EQ(option_names(all[1]), (std::vector<std::string>{"handle_token"}));
    // Every call has a token of its own, so no answer can be taken for another's.
    EXPECT_NE(all[0].option("handle_token")->value, all[1].option("handle_token")->value);
}

// The dialog service has a working directory of its own: "." would be that.
TEST_F(FakePortalTest, RelativeStartFolderIsSentAsAbsolute) {
    portal.start({"cancel"});
    std::filesystem::path cwd = std::filesystem::current_path();
    // Each form must arrive absolute and normalised: "." becomes the working directory, while
    // "sub/../sub" and "sub/" both become cwd/sub with no trailing slash.
    for (const char* folder : {".", "sub/../sub", "sub/"}) {
        DialogOptions options;
        options.current_folder = folder;
        ASSERT_TRUE(save_file(options));
    }
    auto all = portal.calls();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].option("current_folder")->value, bytes_value(cwd.string()));
    EXPECT_EQ(all[1].option("current_folder")->value, bytes_value((cwd / "sub").string()));
    EXPECT_EQ(all[2].option("current_folder")->value, bytes_value((cwd / "sub").string()));
}

TEST_F(FakePortalTest, PickedPathsAreDecodedFromTheirUri) {
    // Each path holds characters a URI cannot carry raw (space, non-ASCII letters, '%', '#', '?',
    // control bytes). The picked path must come back byte-identical after the client decodes the
    // URI the portal sends.
    const std::vector<std::string> paths = {
        "/tmp/with space/кошелёк.orvane",
        "/tmp/100%/a#b?c.orvane",
        "/tmp/ünï/\x01\x7f.murl",
    };
    std::vector<std::string> answers;
    for (const auto& path : paths) answers.push_back("pick:" + path);
    // The host "localhost" counts as local, unlike "elsewhere" in
    // AnswersThatNameNoLocalFileAreErrors; the %20 must decode to a space.
    answers.push_back("uri:file://localhost/tmp/local%20host.orvane");
    portal.start(answers);
    for (const auto& path : paths) {
        auto picked = open_file({});
        ASSERT_TRUE(picked) << picked.error().text();
        EXPECT_EQ(*picked, std::filesystem::path(path));
    }
    auto picked = open_file({});
    ASSERT_TRUE(picked) << picked.error().text();
    EXPECT_EQ(*picked, std::filesystem::path("/tmp/local host.orvane"));
}

TEST_F(FakePortalTest, CancelAndCloseBothGiveNothing) {
    portal.start({"cancel", "close", "cancel", "close"});
    // The functions are run in the same order as the scripted answers, so each kind sees both a
    // cancel and a close.
    for (auto dialog : {open_file, open_file, save_file, save_file}) {
        auto result = dialog(wallet_dialog());
        ASSERT_TRUE(result) << result.error().text();
        EXPECT_FALSE(result->has_value());
    }
    EXPECT_EQ(portal.calls().size(), 4u);
}

TEST_F(FakePortalTest, AnswersThatNameNoLocalFileAreErrors) {
    struct Case {
        const char* answer;
        const char* error;
    };
    // Error texts are compared exactly. Only a file URI with no host or "localhost" names a local
    // file, and an answer whose D-Bus signature differs from (ua{sv}) is reported with both
    // signatures.
    const std::vector<Case> cases = {
        {"uri:https://example.com/wallet.orvane",
         "The file dialog chose a location that is not a local file: https://example.com/wallet.orvane"},
        {"uri:file://elsewhere/home/wallet.orvane",
         "The file dialog chose a location that is not a local file: file://elsewhere/home/wallet.orvane"},
        {"uri:relative/wallet.orvane",
         "The file dialog chose a location that is not a local file: relative/wallet.orvane"},
        {"empty", "The file dialog closed without naming a file"},
        {"code:3", "The file dialog failed (response 3)"},
        {"malformed", "The file dialog service sent an answer of type (s) instead of (ua{sv})"},
    };
    std::vector<std::string> answers;
    for (const auto& c : cases) answers.push_back(c.answer);
    portal.start(answers);
    for (const auto& c : cases) {
        auto picked = save_file(wallet_dialog());
        ASSERT_FALSE(picked) << c.answer;
        EXPECT_EQ(picked.error().text(), c.error) << c.answer;
    }
}

TEST_F(FakePortalTest, AnswerSentBeforeTheCallReturnsIsNotMissed) {
    // The portal emits Response before its reply to OpenFile. The client must already be listening
    // on the request path, which handle_token lets it know in advance, or the answer is lost and
    // the wait never ends.
    portal.start({"early:/tmp/early.orvane"});
    auto picked = open_file(wallet_dialog());
    ASSERT_TRUE(picked) << picked.error().text();
    EXPECT_EQ(*picked, std::filesystem::path("/tmp/early.orvane"));
}

// Older portals ignore handle_token and name the request themselves; the
// answer then comes only from the path the call returned.
TEST_F(FakePortalTest, RequestAtAnotherPathIsFollowed) {
    // The portal returns a request path other than the one handle_token predicts. Three rounds
    // check that following it works each time, not only once.
    portal.start({"moved:/tmp/moved.orvane"});
    for (int i = 0; i < 3; ++i) {
        auto picked = save_file(wallet_dialog());
        ASSERT_TRUE(picked) << picked.error().text();
        EXPECT_EQ(*picked, std::filesystem::path("/tmp/moved.orvane"));
    }
}

// The dialog may stay open for hours: the wait has no time limit, but it
// ends when the portal goes away.
TEST_F(FakePortalTest, OpenDialogWaitsUntilThePortalGoesAway) {
    portal.start({"never"});
    // open_file blocks until an outcome, so it runs on another thread. The 300ms timeout shows it
    // is still waiting once the portal holds the call.
    auto waiting = std::async(std::launch::async, [] { return open_file(wallet_dialog()); });
    wait_for_calls(1);
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
    // The bus stays up, and only the portal leaves it; the client must notice the name going away.
    portal.stop_portal();
    auto result = waiting.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "The file dialog service left the session bus before answering");
}

// Anyone on the session bus can send a Response to the request's path; only
// the portal's counts.
TEST_F(FakePortalTest, ResponseFromAnotherSenderIsIgnored) {
    portal.start({"never"});
    auto waiting = std::async(std::launch::async, [] { return open_file(wallet_dialog()); });
    wait_for_calls(1);
    PortalCall call = only_call();
    // The request path is built as the portal builds it: the caller's unique name without its
    // leading ':' and with '.' turned to '_', then the token. For example ":1.42" gives "1_42".
    std::string sender = call.sender.substr(1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    std::string path =
        "/org/freedesktop/portal/desktop/request/" + sender + "/" + *call.option("handle_token")->value.as_string();

    GError* error = nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    // A second connection on the same bus gets a unique name of its own, so its signals carry a
    // sender other than the portal.
    GDBusConnection* intruder =
        g_dbus_connection_new_for_address_sync(portal.bus().address().c_str(), flags, nullptr, nullptr, &error);
    ASSERT_NE(intruder, nullptr) << error->message;
    const gchar* forged_uris[] = {"file:///tmp/forged.orvane", nullptr};
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(forged_uris, -1));
    // The body matches a real Response: code 0 and a "uris" list. ref_sink takes ownership of the
    // floating value so that it survives both emits until the unref below.
    GVariant* forged = g_variant_ref_sink(g_variant_new("(u@a{sv})", 0u, g_variant_builder_end(&results)));
    // Both to the caller directly and to everyone listening.
    for (const char* destination : {call.sender.c_str(), static_cast<const char*>(nullptr)}) {
        // A destination of nullptr broadcasts, so the forgery is tried both as a unicast and as a
        // broadcast signal.
        EXPECT_TRUE(g_dbus_connection_emit_signal(intruder, destination, path.c_str(), "org.freedesktop.portal.Request",
                                                  "Response", forged, nullptr));
    }
    g_variant_unref(forged);
    // The flush ensures both signals are on the bus before the 500ms window in which the dialog
    // must stay open.
    ASSERT_TRUE(g_dbus_connection_flush_sync(intruder, nullptr, nullptr));
    EXPECT_EQ(waiting.wait_for(500ms), std::future_status::timeout);

    portal.stop_portal();
    auto result = waiting.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "The file dialog service left the session bus before answering");
    g_dbus_connection_close_sync(intruder, nullptr, nullptr);
    g_object_unref(intruder);
}

TEST_F(FakePortalTest, BusGoingAwayWhileTheDialogIsOpenEndsTheWait) {
    portal.start({"never"});
    auto waiting = std::async(std::launch::async, [] { return save_file(wallet_dialog()); });
    wait_for_calls(1);
    // The whole bus is stopped. Only a non-empty error is required, since its wording comes from
    // the D-Bus library.
    portal.stop_bus();
    auto result = waiting.get();
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().text().empty());
}

TEST_F(FakePortalTest, PortalThatNeverRepliesToTheCallTimesOut) {
    portal.start({"no-reply"});
    DialogOptions options = wallet_dialog();
    // call_timeout bounds only the method call. The wait for the user's answer has no limit, as
    // OpenDialogWaitsUntilThePortalGoesAway shows.
    options.call_timeout = 300ms;
    auto result = open_file(options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "Timeout was reached");
}

TEST_F(FakePortalTest, TextThatIsNotUtf8IsRefusedBeforeAnythingIsSent) {
    portal.start({"pick:/tmp/x.orvane"});
    auto with = [](auto change) {
        DialogOptions options = wallet_dialog();
        change(options);
        return options;
    };
    // Each case breaks UTF-8 in a different field; an embedded NUL byte in the parent window is
    // refused too. Each error names the field concerned.
    const std::vector<std::pair<DialogOptions, std::string>> cases = {
        {with([](DialogOptions& o) { o.title = "bad \xff title"; }), "The file dialog's title is not valid UTF-8 text"},
        {with([](DialogOptions& o) { o.parent_window = std::string("x11:1\0", 6); }),
         "The file dialog's parent window is not valid UTF-8 text"},
        {with([](DialogOptions& o) { o.filters[0].name = "\xc3"; }),
         "The file dialog's filter name is not valid UTF-8 text"},
        {with([](DialogOptions& o) { o.filters[0].extensions.push_back("\xc0\xaf"); }),
         "The file dialog's file extension is not valid UTF-8 text"},
        {with([](DialogOptions& o) { o.current_name = "\xed\xa0\x80.orvane"; }),
         "The file dialog's proposed file name is not valid UTF-8 text"},
    };
    for (const auto& [options, error] : cases) {
        auto result = save_file(options);
        ASSERT_FALSE(result) << error;
        EXPECT_EQ(result.error().text(), error);
    }
    // Validation happens before anything is sent: the portal recorded no call for any case.
    EXPECT_TRUE(portal.calls().empty());
}

// What GDBus itself says about `address` when asked to call the portal there,
// to check the client passes its text on unchanged.
std::string gdbus_says_on_call(const std::string& address) {
    GError* error = nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
    if (connection != nullptr) {
        // A minimal OpenFile with an empty parent, title "t" and no options. A nullptr for the
        // a{sv} argument gives an empty dictionary.
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
            "org.freedesktop.portal.FileChooser", "OpenFile", g_variant_new("(ssa{sv})", "", "t", nullptr), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
        if (reply != nullptr) g_variant_unref(reply);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    // An empty result means GDBus reported no error, which the callers assert against.
    std::string text = error != nullptr ? error->message : "";
    if (error != nullptr) g_error_free(error);
    return text;
}

TEST(PortalUnreachable, BusWithoutAPortalGivesGDBusText) {
    TempDir dir;
    auto bus = PrivateBus::start(dir.path());
    ASSERT_TRUE(bus) << bus.error().text();
    ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", (*bus)->address());
    // Computed against the same bus: because no portal owns its name there, GDBus's own text must
    // name ServiceUnknown.
    std::string expected = gdbus_says_on_call((*bus)->address());
    ASSERT_NE(expected.find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos) << expected;
    for (auto dialog : {open_file, save_file}) {
        auto result = dialog(wallet_dialog());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), expected);
    }
}

TEST(PortalUnreachable, BusThatIsGoneGivesGDBusText) {
    TempDir dir;
    // The socket path is inside a fresh empty directory, so nothing listens there.
    std::string address = "unix:path=" + (dir.path() / "no-bus-here").string();
    ScopedVariable scope("DBUS_SESSION_BUS_ADDRESS", address);
    std::string expected = gdbus_says_on_call(address);
    ASSERT_FALSE(expected.empty());
    auto result = open_file(wallet_dialog());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), expected);
}

TEST(PortalUnreachable, NoSessionBusAtAllGivesGDBusText) {
    TempDir runtime;
    // With no address, no DISPLAY and an empty runtime directory, GLib finds no session bus by any
    // of these routes. The assert below checks that before comparing texts.
    ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedVariable display("DISPLAY", std::nullopt);
    ScopedVariable runtime_dir("XDG_RUNTIME_DIR", runtime.path().string());
    GError* error = nullptr;
    gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_EQ(found, nullptr) << found;
    std::string expected = error->message;
    g_error_free(error);
    auto result = save_file(wallet_dialog());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), expected);
}

// The caller's loop polls; nothing waits for the user. Closing the dialog
// tells the portal, and the answer it sends afterwards changes nothing.
TEST_F(FakePortalTest, PollingNeverWaitsAndAClosedDialogDropsItsLateAnswer) {
    // The fake portal answers 700ms after the call, leaving time to poll while the dialog is shown
    // and then close it first.
    portal.start({"late:700:/tmp/late.orvane"});
    auto dialog = FileDialog::start(DialogKind::save, wallet_dialog());
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!dialog->shown() && std::chrono::steady_clock::now() < deadline) {
        // While the dialog is shown, every poll must return at once with nothing.
        ASSERT_FALSE(dialog->poll()) << "no answer before the user gives one";
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(dialog->shown());
    EXPECT_FALSE(only_call().closed);
    // close() must reach the portal as Request.Close, which the fake records on the call.
    dialog->close();
    while (!only_call().closed && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(only_call().closed) << "Request.Close reached the portal";
    // One second exceeds the 700ms delay. Any outcome now would come from the late answer, which
    // the closed dialog must drop.
    std::this_thread::sleep_for(1s);  // the late answer has been sent by now
    EXPECT_FALSE(dialog->poll());
}

TEST_F(FakePortalTest, ASecondAnswerToTheSameRequestIsIgnored) {
    portal.start({"twice:/tmp/first.orvane"});
    auto dialog = FileDialog::start(DialogKind::save, wallet_dialog());
    auto outcome = wait_for_outcome(*dialog);
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(*outcome, std::filesystem::path("/tmp/first.orvane"));
    // The script sends a second Response for the same request. 200ms gives it time to arrive
    // before polling again.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(dialog->poll()) << "the outcome is given once";
}

TEST(PortalParentWindow, X11WindowIdInHex) {
    // Lowercase hex with no "0x". Zero gives one digit, and the largest 64-bit value keeps all
    // sixteen, so ids are not cut to 32 bits.
    EXPECT_EQ(x11_parent_window(0x3a0000c), "x11:3a0000c");
    EXPECT_EQ(x11_parent_window(0), "x11:0");
    EXPECT_EQ(x11_parent_window(0xffffffffffffffffull), "x11:ffffffffffffffff");
}

}  // namespace
}  // namespace orvane::portal
