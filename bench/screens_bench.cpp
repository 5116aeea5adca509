// One frame of the Overview and of each Settings section, drawn headless for
// an open wallet of 10,000 transactions and 2,000 addresses: layout, text
// measurement, painting and the item log. The view copy the central panel
// takes every frame is measured on its own.
#include <benchmark/benchmark.h>

#include <iterator>
#include <string>

#include "gui_harness/gui_harness.hpp"
#include "main/wallet_app.hpp"
#include "screens/screens.hpp"
#include "skin/style.hpp"

namespace {

using namespace orvane;

constexpr std::size_t TRANSACTIONS = 10'000;
constexpr std::size_t ADDRESSES = 2'000;
constexpr std::size_t RAW_TX_BYTES = 220;  // a typical one-input, two-output payment

std::string hex_id(std::size_t n) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string id(64, '0');
    for (std::size_t i = 0; i < 16; ++i) id[63 - i] = HEX[(n >> (4 * i)) & 0xf];
    return id;
}

WalletView large_view() {
    WalletView view;
    view.total = 123'456'789;
    view.confirmed = 123'000'000;
    view.pending = 456'789;
    view.tip_height = 812'345;
    view.utxo_count = 2'345;
    view.last_sync = 1'700'000'000;
    view.history.reserve(TRANSACTIONS);
    for (std::size_t i = 0; i < TRANSACTIONS; ++i) {
        HistoryRow row;
        row.txid = hex_id(i * 7919 + 1);
        row.net = (i % 3 == 0 ? -1 : 1) * static_cast<std::int64_t>(1000 + i);
        row.time = 1'700'000'000 - i * 600;
        row.confirmations = static_cast<std::uint32_t>(i);
        row.fee = 141;
        row.raw_tx.assign(RAW_TX_BYTES, static_cast<std::uint8_t>(i));
        view.history.push_back(std::move(row));
    }
    view.addresses.reserve(ADDRESSES);
    for (std::size_t i = 0; i < ADDRESSES; ++i) {
        view.addresses.push_back({"bc1q" + hex_id(i).substr(0, 38), i * 10, static_cast<std::uint32_t>(i), i % 2 == 0});
    }
    view.address = view.addresses.back().address;
    return view;
}

struct Screen {
    test::GuiHarness h{nullptr, options()};
    WalletApp app{h.ctx()};
    WalletView view = large_view();

    static test::GuiHarness::Options options() {
        test::GuiHarness::Options o;
        o.font_sizes.assign(std::begin(SKIN_TEXT_SIZES), std::end(SKIN_TEXT_SIZES));
        return o;
    }

    Screen() { app.palette = Palette::for_theme(true); }

    template <class F>
    void run(benchmark::State& state, F&& draw) {
        h.set_frame([&](gui::Context& ctx) {
            apply_style(app.palette, ctx);
            ctx.central_panel({.id = "central", .fill = app.palette.background, .inner_margin = {32, 32, 16, 16}},
                              [&](gui::Ui& ui) { ui.scroll_area({.id = "page"}, [&](gui::Ui& page) { draw(page); }); });
        });
        h.step(3);
        for (auto _ : state) h.step();
        state.counters["items"] = static_cast<double>(h.log().items().size());
    }
};

void BM_OverviewFrame(benchmark::State& state) {
    Screen s;
    s.run(state, [&](gui::Ui& page) { draw_overview_screen(s.app, page, s.view); });
}
BENCHMARK(BM_OverviewFrame)->Unit(benchmark::kMicrosecond);

// A History search that matches nothing: the four recent rows are looked for
// through the whole history every frame.
void BM_OverviewFrameSearchMatchingNothing(benchmark::State& state) {
    Screen s;
    s.app.history_search = "ffffffffffffffffffff";
    s.run(state, [&](gui::Ui& page) { draw_overview_screen(s.app, page, s.view); });
}
BENCHMARK(BM_OverviewFrameSearchMatchingNothing)->Unit(benchmark::kMicrosecond);

void BM_SettingsFrame(benchmark::State& state) {
    Screen s;
    s.app.settings_section = static_cast<SettingsSection>(state.range(0));
    s.app.prefs.path = "/home/user/wallets/personal.orvane";
    s.run(state, [&](gui::Ui& page) { draw_settings_screen(s.app, page, s.view); });
}
BENCHMARK(BM_SettingsFrame)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The copy of the view the central panel takes before it draws a screen.
void BM_ViewCopy(benchmark::State& state) {
    WalletView view = large_view();
    for (auto _ : state) {
        WalletView copy = view;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_ViewCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
