// The application on the History tab of a made-up wallet, for the window
// tests: orvane_history_showcase dark|light ITEMS_FILE
// Three transactions, one of them waiting in the unpublished queue, and the
// details window of the payment open. After a few frames it writes what it
// drew (one item a line, tab-separated: kind, text, left, top, right,
// bottom) to ITEMS_FILE and keeps running until it is closed or killed.
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>

#include "main/frame.hpp"
#include "main/wallet_app.hpp"
#include "orvane/gui/native.hpp"
#include "skin/style.hpp"
#include "window_shots/drawn_items.hpp"

namespace {

using namespace orvane;

constexpr int FRAMES_BEFORE_REPORT = 12;
constexpr std::string_view PAYMENT = "5f0c2a9e7b1d43c8a6e2f09b7d14c3a8e5b6f1029d3c4a7e8b9f0a1c2d3e4f5a";

HistoryRow row(std::string_view txid, std::int64_t net, std::uint64_t time, std::uint32_t confirmations) {
    HistoryRow r;
    r.txid = std::string(txid);
    r.net = net;
    r.time = time;
    r.confirmations = confirmations;
    r.fee = 423;
    r.raw_tx = {0x02, 0x00, 0x00, 0x00};
    return r;
}

class Showcase final : public gui::App {
public:
    Showcase(gui::Context& ctx, bool dark) : app_(std::make_unique<WalletApp>(ctx)) {
        // Picked, so that the desktop's theme and language are never asked.
        app_->prefs.dark = dark;
        app_->prefs.theme_override = true;
        app_->prefs.english = false;
        app_->prefs.language_override = true;
        app_->prefs.animations = false;
        app_->palette = Palette::for_theme(dark);
        app_->tab = Tab::Activity;
        WalletView view;
        view.history = {
            row(PAYMENT, -50'423, 1'765'000'000, 0),
            row("a1b2c3d4e5f60718293a4b5c6d7e8f9001122334455667788990aabbccddeeff", 200'000, 1'764'900'000, 12),
            row("00ff11ee22dd33cc44bb55aa66998877665544332211000fedcba9876543210f", 0, 0, 3),
        };
        view.queued_txids = {std::string(PAYMENT)};
        app_->view = std::move(view);
        app_->selected_txid = std::string(PAYMENT);
    }

    void update(gui::Context& ctx) override { update_frame(*app_, ctx); }

private:
    std::unique_ptr<WalletApp> app_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: orvane_history_showcase dark|light ITEMS_FILE\n");
        return 2;
    }
    const bool dark = std::string(argv[1]) == "dark";
    const std::string items_file = argv[2];
    gui::NativeOptions options;
    options.inner_size = {1320, 900};
    options.fonts.sizes.assign(std::begin(SKIN_TEXT_SIZES), std::end(SKIN_TEXT_SIZES));
    auto ran = gui::run_native("Orvane history", options, [&](gui::Context& ctx) -> std::unique_ptr<gui::App> {
        return std::make_unique<testing::DrawnItemsReporter>(std::make_unique<Showcase>(ctx, dark), items_file,
                                                             FRAMES_BEFORE_REPORT);
    });
    if (!ran) {
        std::fprintf(stderr, "Error: %s\n", ran.error().text().c_str());
        return 1;
    }
    return 0;
}
