// One frame of a screen of 200 kit widgets, drawn headless: layout, text
// measurement, painting into the draw lists and the item log.
#include <benchmark/benchmark.h>

#include <iterator>
#include <string>
#include <vector>

#include "gui_harness/gui_harness.hpp"
#include "skin/kit.hpp"
#include "skin/style.hpp"

namespace {

using namespace orvane;

// 25 cards give the 200 widgets; CARDS also sizes the fields vector in BM_KitScreenFrame, and
// draw_screen indexes fields by card number below CARDS, so both must stay in step.
constexpr int CARDS = 25;  // 8 widgets each

// The style is applied at the start of every frame, so each timed frame includes it. fields holds
// one text per card and is passed by reference so that it outlives the frame.
void draw_screen(gui::Context& ctx, const Palette& palette, std::vector<std::string>& fields) {
    apply_style(palette, ctx);
    ctx.central_panel({.id = "central", .fill = palette.background, .inner_margin = gui::Margin::symmetric(32, 16)},
                      [&](gui::Ui& ui) {
                          ui.scroll_area({.id = "page"}, [&](gui::Ui& page) {
                              for (int i = 0; i < CARDS; ++i) {
                                  // Every card repeats the same labels, so each card's widgets are
                                  // scoped by its card number.
                                  page.with_id(static_cast<std::uint64_t>(i), [&](gui::Ui& scoped) {
                                      card(palette, scoped, [&](gui::Ui& c) {
                                          heading(palette, c, "Обзор кошелька", 21);
                                          muted_label(palette, c, "Все ваши адреса. Один общий баланс.");
                                          // Even cards pass true and odd cards pass false, so both
                                          // chip states are drawn, 13 and 12 of them.
                                          chip(palette, c, "Bitcoin · основная сеть", i % 2 == 0);
                                          c.row([&](gui::Ui& row) {
                                              styled_button(palette, row, "Получить Bitcoin", true, 200);
                                              styled_button(palette, row, "Отправить", false, 164);
                                              icon_button(row, palette, Icon::Refresh, "Обновить баланс");
                                          });
                                          text_field(palette, c, "Сумма запроса, BTC · необязательно",
                                                     fields[static_cast<std::size_t>(i)], false, "0.00000000");
                                      });
                                  });
                              }
                          });
                      });
}

void BM_KitScreenFrame(benchmark::State& state) {
    Palette palette = Palette::for_theme(true);
    // One text per card, each starting as "0.0015", so every field shows a value rather than its
    // "0.00000000" hint.
    std::vector<std::string> fields(CARDS, "0.0015");
    test::GuiHarness::Options options;
    // The harness gets the skin's text sizes, so text measurement works at the sizes the kit draws
    // at.
    options.font_sizes.assign(std::begin(SKIN_TEXT_SIZES), std::end(SKIN_TEXT_SIZES));
    test::GuiHarness h([&](gui::Context& ctx) { draw_screen(ctx, palette, fields); }, options);
    // Three frames run before timing, so the measured frames follow a settled screen.
    h.step(3);
    for (auto _ : state) h.step();
    // The counters come from the item log of the last frame drawn.
    state.counters["items"] = static_cast<double>(h.log().items().size());
    state.counters["shapes"] = static_cast<double>(h.log().shapes().size());
}
BENCHMARK(BM_KitScreenFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
