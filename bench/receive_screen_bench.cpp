// One frame of the receive screen, drawn headless with the saved-address
// list open, for wallets with few and with many issued addresses: the list
// lays out only the rows in view, so the cost should not grow with them.
// Also the QR code alone, encoded anew every frame.
#include <benchmark/benchmark.h>

#include <iterator>
#include <string>

#include "gui_harness/gui_harness.hpp"
#include "main/wallet_app.hpp"
#include "screens/payment_qr.hpp"
#include "screens/screens.hpp"
#include "skin/style.hpp"

namespace {

using namespace orvane;

constexpr std::string_view ADDRESS = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";

WalletView view_with_addresses(std::size_t count) {
    WalletView view;
    view.address = std::string(ADDRESS);
    for (std::size_t i = 0; i < count; ++i) {
        view.addresses.push_back({std::string(ADDRESS), i * 1000, static_cast<std::uint32_t>(i), i % 3 == 0});
    }
    return view;
}

void BM_ReceiveScreenFrame(benchmark::State& state) {
    WalletView view = view_with_addresses(static_cast<std::size_t>(state.range(0)));
    test::GuiHarness::Options options;
    options.font_sizes.assign(std::begin(SKIN_TEXT_SIZES), std::end(SKIN_TEXT_SIZES));
    test::GuiHarness h(nullptr, options);
    // Dropped before the harness: it wipes the context's edit state.
    auto app = std::make_unique<WalletApp>(h.ctx());
    h.set_frame([&](gui::Context& ctx) {
        apply_style(app->palette, ctx);
        ctx.central_panel({.id = "central", .fill = app->palette.background},
                          [&](gui::Ui& ui) { draw_receive_screen(*app, ui, view); });
    });
    app->palette = Palette::for_theme(true);
    app->request_amount = "0.0015";
    h.step(2);
    h.click(gui::ItemKind::CollapsingHeader, "Сохранённые адреса · " + std::to_string(view.addresses.size()));
    h.step(2);
    for (auto _ : state) h.step();
    state.counters["items"] = static_cast<double>(h.log().items().size());
    state.counters["shapes"] = static_cast<double>(h.log().shapes().size());
}
BENCHMARK(BM_ReceiveScreenFrame)->Arg(1)->Arg(5)->Arg(250)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_PaymentQr(benchmark::State& state) {
    std::string link = "bitcoin:" + std::string(ADDRESS) + "?amount=0.00150000";
    for (auto _ : state) benchmark::DoNotOptimize(build_payment_qr(link));
}
BENCHMARK(BM_PaymentQr)->Unit(benchmark::kMicrosecond);

}  // namespace
