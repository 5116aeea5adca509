// One frame of the real application on the History tab of a wallet with
// 10,000 transactions, drawn headless: the whole frame loop (panels, the
// page, the list with its search, the item log), with the page at its top,
// scrolled to the middle, and with a search that scans every row.
#include <benchmark/benchmark.h>

#include <iterator>
#include <random>
#include <string>

#include "gui_harness/gui_harness.hpp"
#include "main/frame.hpp"
#include "main/wallet_app.hpp"
#include "model/wallet_view.hpp"
#include "skin/style.hpp"

namespace {

using namespace orvane;

constexpr std::size_t TRANSACTIONS = 10'000;
constexpr std::size_t RAW_TX_BYTES = 222;  // one P2WPKH input, two outputs

WalletView large_view() {
    std::mt19937_64 random(7);
    const char* hex = "0123456789abcdef";
    WalletView view;
    view.history.reserve(TRANSACTIONS);
    for (std::size_t i = 0; i < TRANSACTIONS; ++i) {
        HistoryRow row;
        row.txid.resize(64);
        for (char& c : row.txid) c = hex[random() % 16];
        row.net = i % 4 == 3 ? -static_cast<std::int64_t>(random() % 1'000'000)
                             : static_cast<std::int64_t>(random() % 1'000'000);
        row.time = 1'700'000'000 - i * 600;
        row.confirmations = static_cast<std::uint32_t>(i / 100);
        row.fee = 141 + random() % 1000;
        row.raw_tx.resize(RAW_TX_BYTES);
        for (auto& byte : row.raw_tx) byte = static_cast<std::uint8_t>(random());
        view.history.push_back(std::move(row));
    }
    return view;
}

// range(0): 0 = the page at its top, 1 = scrolled to the middle, 2 = a search
// that matches no row (every id is scanned, no card drawn).
void BM_HistoryFrame(benchmark::State& state) {
    test::GuiHarness::Options options;
    options.font_sizes.assign(std::begin(SKIN_TEXT_SIZES), std::end(SKIN_TEXT_SIZES));
    std::unique_ptr<WalletApp> app;
    test::GuiHarness h(nullptr, options);
    app = std::make_unique<WalletApp>(h.ctx());
    h.set_frame([&](gui::Context& ctx) { update_frame(*app, ctx); });
    app->palette = Palette::for_theme(true);
    app->prefs.animations = false;
    app->view = large_view();
    app->tab = Tab::Activity;
    if (state.range(0) == 2) app->history_search = "zzzz";
    h.step(3);
    if (state.range(0) == 1) {
        const gui::ItemRecord& page = h.item(gui::ItemKind::ScrollArea, "central-scroll");
        h.scroll_at(page.rect.center(), -10'000);  // about 700,000 px down, half of the list
        h.step(2);
    }
    for (auto _ : state) {
        h.frame_now();
        benchmark::DoNotOptimize(h.log().items().size());
    }
    state.counters["items"] = static_cast<double>(h.log().items().size());
    app.reset();
}
BENCHMARK(BM_HistoryFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The copy of the view the central panel takes every frame, part of the above.
void BM_HistoryViewCopy(benchmark::State& state) {
    const WalletView view = large_view();
    for (auto _ : state) {
        WalletView copy = view;
        benchmark::DoNotOptimize(copy.history.data());
    }
}
BENCHMARK(BM_HistoryViewCopy)->Unit(benchmark::kMillisecond);

}  // namespace
