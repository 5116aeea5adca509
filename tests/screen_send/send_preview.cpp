// The Send tab of the real application in a window, for the window tests:
//   send_screen_preview dark|light ru|en form|review ITEMS_FILE
// The wallet is a view without a session (nothing reaches a server). After a
// few frames it writes what it drew (one item a line, tab-separated: kind,
// text, left, top, right, bottom) to ITEMS_FILE and runs until it is closed.
#include <cstdio>
#include <memory>
#include <string>

#include "main/frame.hpp"
#include "main/wallet_app.hpp"
#include "orvane/gui/native.hpp"
#include "skin/style.hpp"
#include "texts/ui_language.hpp"
#include "window_shots/drawn_items.hpp"

namespace {

using namespace orvane;

constexpr int FRAMES_BEFORE_REPORT = 12;
constexpr std::string_view ADDRESS = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";

PreparedPayment sample_payment() {
    PreparedPayment p;
    p.recipient = std::string(ADDRESS);
    p.amount = 100'000;
    p.fee = 1'551;
    p.psbt.unsigned_tx.input.resize(2);
    p.psbt.inputs.resize(2);
    return p;
}

class Preview final : public gui::App {
public:
    Preview(gui::Context& ctx, bool dark, bool english, bool review) : app_(std::make_unique<WalletApp>(ctx)) {
        app_->prefs = {.dark = dark,
                       .path = "",
                       .animations = false,
                       .english = english,
                       .theme_override = true,
                       .language_override = true};
        set_ui_language(english ? 1 : 0);
        app_->palette = Palette::for_theme(dark);
        WalletView view;
        view.total = 1'234'500;
        view.address = std::string(ADDRESS);
        app_->view = view;
        app_->tab = Tab::Send;
        app_->synced = true;
        app_->fee_suggestions = FeeSuggestions{3, 5, 9};
        app_->fee_rate = 5;
        app_->fees_fetched_at = 1'765'000'000;
        app_->recipient = "bitcoin:" + std::string(ADDRESS) + "?amount=0.001";
        app_->amount_text = "0.00100000";
        if (review) {
            app_->recipient = std::string(ADDRESS);
            app_->prepared = sample_payment();
            app_->review_confirmed = true;
        }
    }

    void update(gui::Context& ctx) override { update_frame(*app_, ctx); }

private:
    std::unique_ptr<WalletApp> app_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: send_screen_preview dark|light ru|en form|review ITEMS_FILE\n", stderr);
        return 2;
    }
    bool dark = std::string(argv[1]) == "dark";
    bool english = std::string(argv[2]) == "en";
    bool review = std::string(argv[3]) == "review";
    std::string items = argv[4];
    gui::NativeOptions options;
    options.inner_size = {1320, 900};
    options.min_inner_size = {900, 650};
    options.fonts.sizes.assign(std::begin(SKIN_TEXT_SIZES), std::end(SKIN_TEXT_SIZES));
    auto result = gui::run_native("Orvane send preview", options, [&](gui::Context& ctx) {
        return std::make_unique<testing::DrawnItemsReporter>(std::make_unique<Preview>(ctx, dark, english, review),
                                                             items, FRAMES_BEFORE_REPORT);
    });
    if (!result) {
        std::fprintf(stderr, "Error: %s\n", result.error().text().c_str());
        return 1;
    }
    return 0;
}
