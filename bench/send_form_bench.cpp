// One frame of the Send tab drawn headless: the form with a typed link, the
// form holding the longest recipient its field keeps (64 KiB), and the
// review card.
#include <benchmark/benchmark.h>

#include <iterator>
#include <string>

#include "gui_harness/gui_harness.hpp"
#include "main/wallet_app.hpp"
#include "screens/screens.hpp"
#include "skin/style.hpp"

namespace {

using namespace orvane;

constexpr std::string_view ADDRESS = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";

// Picks which of the three states run_frames sets up before drawing.
enum class Shown { Form, LongRecipient, Review };

void run_frames(benchmark::State& state, Shown shown) {
    test::GuiHarness::Options options;
    options.font_sizes.assign(std::begin(SKIN_TEXT_SIZES), std::end(SKIN_TEXT_SIZES));
    test::GuiHarness h(nullptr, options);
    WalletApp app(h.ctx());
    app.palette = Palette::for_theme(true);
    WalletView view;
    view.total = 1'234'500;
    // Fee suggestions and the synced flag are filled in, so the form is drawn with fee choices
    // from a synced wallet.
    app.fee_suggestions = FeeSuggestions{3, 5, 9};
    app.synced = true;
    app.recipient = "bitcoin:" + std::string(ADDRESS) + "?amount=0.001";
    // The recipient grows from 63 to 70,070 bytes, more than the 65,536 of 64 KiB.
    if (shown == Shown::LongRecipient) app.recipient += "&label=" + std::string(70'000, 'x');
    // A prepared payment is set only for Review; the other cases leave app.prepared untouched.
    if (shown == Shown::Review) {
        PreparedPayment p;
        p.recipient = std::string(ADDRESS);
        p.amount = 100'000;
        p.fee = 1'551;
        // The unsigned transaction gets two empty inputs and no other content.
        p.psbt.unsigned_tx.input.resize(2);
        app.prepared = std::move(p);
    }
    h.set_frame([&](gui::Context& ctx) {
        apply_style(app.palette, ctx);
        ctx.central_panel({.id = "central", .fill = app.palette.background},
                          [&](gui::Ui& ui) { draw_send_screen(app, ui, view); });
    });
    // Three untimed frames come first, so the timed loop measures steady frames only.
    h.step(3);
    for (auto _ : state) h.step();
    state.counters["items"] = static_cast<double>(h.log().items().size());
}

// Each case is a one-line wrapper, so all three share one setup and differ only in Shown.
void BM_SendFormFrame(benchmark::State& state) { run_frames(state, Shown::Form); }
void BM_SendFormLongRecipientFrame(benchmark::State& state) { run_frames(state, Shown::LongRecipient); }
void BM_SendReviewFrame(benchmark::State& state) { run_frames(state, Shown::Review); }
BENCHMARK(BM_SendFormFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendFormLongRecipientFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendReviewFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
