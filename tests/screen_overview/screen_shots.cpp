// The real application in a window, showing an open wallet's Overview or
// one Settings section from a made-up view (no session, no network), for the
// screenshots of the window tests:
//   orvane_screen_shots dark|light ru|en overview|wallet|storage|appearance READY_FILE
// After a few frames it writes READY_FILE and keeps running until killed.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "main/app_main.hpp"
#include "main/wallet_app.hpp"
#include "orvane/gui/native.hpp"
#include "texts/ui_language.hpp"

namespace {

using namespace orvane;

// Frames drawn before the ready file is written, so the screenshot is taken only after the layout
// has had time to settle.
constexpr int FRAMES_BEFORE_READY = 20;

// Five rows, newest first by time, whose ids are each a single repeated digit. The totals agree:
// 171'000 confirmed plus 5'000 pending make 176'000, and the only unconfirmed row is the 5'000
// receipt.
WalletView sample_view() {
    WalletView view;
    view.total = 176'000;
    view.confirmed = 171'000;
    view.pending = 5'000;
    view.tip_height = 812'345;
    view.utxo_count = 3;
    view.last_sync = 1'700'000'000;
    auto row = [](char digit, std::int64_t net, std::uint32_t confirmations, std::uint64_t time) {
        HistoryRow r;
        r.txid = std::string(64, digit);
        r.net = net;
        r.confirmations = confirmations;
        r.time = time;
        return r;
    };
    view.history = {row('e', 5'000, 0, 1'700'000'600), row('d', -21'000, 2, 1'700'000'300),
                    row('c', 21'000, 5, 1'700'000'000), row('b', 150'000, 9, 1'699'990'000),
                    row('a', 1'000, 12, 1'699'980'000)};
    return view;
}

class Shots final : public gui::App {
public:
    Shots(gui::Context& ctx, bool dark, bool english, std::string_view page, std::string ready)
        : app_(new_wallet_app(ctx)), ready_(std::move(ready)) {
        set_theme(*app_, dark);
        set_language(*app_, english);
        app_->view = sample_view();
        app_->prefs.path = "/home/user/wallets/personal.orvane";
        app_->synced = true;
        // Any page name other than overview opens Settings, and any name other than wallet or
        // storage falls through to Appearance.
        if (page == "overview") {
            app_->tab = Tab::Overview;
        } else {
            app_->tab = Tab::Settings;
            app_->settings_section = page == "wallet"    ? SettingsSection::Wallet
                                     : page == "storage" ? SettingsSection::Storage
                                                         : SettingsSection::Appearance;
        }
    }

    void update(gui::Context& ctx) override {
        app_->update(ctx);
        // The counter only grows, so the ready file is written exactly once, after the twentieth
        // frame's update. Drawing carries on afterwards until the process is killed.
        if (++frames_ == FRAMES_BEFORE_READY) std::ofstream(ready_) << "ready\n";
    }

private:
    std::unique_ptr<WalletApp> app_;
    std::string ready_;
    int frames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // Anything but exactly four arguments exits with 2 before a window opens. A failing run_native
    // exits with 1.
    if (argc != 5) {
        std::fprintf(stderr, "usage: orvane_screen_shots dark|light ru|en PAGE READY_FILE\n");
        return 2;
    }
    // Anything other than "dark" means light, and anything other than "en" means Russian.
    bool dark = std::string_view(argv[1]) == "dark";
    bool english = std::string_view(argv[2]) == "en";
    // The global language is set before run_native, so the application built in the callback and
    // its first frame already use it.
    set_ui_language(english ? ui_language_english : ui_language_russian);
    std::string page = argv[3];
    std::string ready = argv[4];
    auto ran = gui::run_native("Orvane shots", window_options(), [&](gui::Context& ctx) -> std::unique_ptr<gui::App> {
        return std::make_unique<Shots>(ctx, dark, english, page, ready);
    });
    if (!ran) {
        std::fprintf(stderr, "Error: %s\n", ran.error().text().c_str());
        return 1;
    }
    return 0;
}
