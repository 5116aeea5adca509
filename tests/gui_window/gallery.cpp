// A window showing one of each widget of the kit, for the window tests:
//   orvane_gui_gallery dark|light ITEMS_FILE [REPAINT_MS]
// After a few frames it writes what it drew (one item a line, tab-separated:
// kind, text, left, top, right, bottom) to ITEMS_FILE and keeps running until
// it is closed or killed. REPAINT_MS (default 50) is how often it asks
// for a frame without input; above 50 it also leaves out the spinner.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "orvane/gui/native.hpp"
#include "skin/kit.hpp"
#include "skin/style.hpp"
#include "texts/tr.hpp"
#include "window_shots/drawn_items.hpp"

namespace {

using namespace orvane;

constexpr int FRAMES_BEFORE_REPORT = 12;

class Gallery final : public gui::App {
public:
    Gallery(bool dark, int repaint_ms) : palette_(Palette::for_theme(dark)), repaint_ms_(repaint_ms) {}

    void update(gui::Context& ctx) override {
        apply_style(palette_, ctx);
        ctx.set_animation_time(0.15f);
        ctx.side_panel({.id = "navigation", .width = 220, .fill = palette_.surface, .inner_margin = {18, 18, 24, 24}},
                       [&](gui::Ui& ui) { sidebar(ui); });
        ctx.top_panel({.id = "topbar", .fill = palette_.background, .inner_margin = {32, 32, 18, 18}},
                      [&](gui::Ui& ui) { topbar(ui); });
        ctx.central_panel({.id = "central", .fill = palette_.background, .inner_margin = {32, 32, 16, 16}},
                          [&](gui::Ui& ui) { central(ui); });
        ctx.request_repaint_after(std::chrono::milliseconds(repaint_ms_));
    }

private:
    void sidebar(gui::Ui& ui) {
        ui.row([&](gui::Ui& row) {
            paint_logo(palette_, row);
            heading(palette_, row, "Orvane", 23);
        });
        ui.add_space(30);
        muted_label(palette_, ui, "КОШЕЛЁК");
        const Icon icons[] = {Icon::Overview, Icon::History, Icon::Receive, Icon::Send};
        const char* texts[] = {"Обзор", "История", "Получить", "Отправить"};
        for (int i = 0; i < 4; ++i) {
            bool selected = i == 0;
            gui::ButtonOptions o;
            o.id = texts[i];
            o.fill = selected ? palette_.accent : gui::Color::transparent();
            o.stroke = gui::Stroke{0, {}};
            o.rounding = 10;
            o.text_color = selected ? palette_.on_accent : palette_.muted;
            o.min_size = {184, 48};
            gui::Response r = ui.button("       " + tr(texts[i]), o);
            gui::Rect square = gui::Rect::from_center_size({r.rect.min.x + 23, r.rect.center().y}, {22, 22});
            paint_icon(ui, square, icons[i], o.text_color);
        }
    }

    void topbar(gui::Ui& ui) {
        ui.row([&](gui::Ui& row) {
            muted_label(palette_, row, "Личное пространство");
            row.right_to_left([&](gui::Ui& group) {
                icon_button(group, palette_, palette_.dark ? Icon::Sun : Icon::Moon, "Переключить тему");
                styled_button(palette_, group, "EN", false, 48);
                styled_button(palette_, group, "RU", true, 48);
                icon_button(group, palette_, Icon::Lock, "Заблокировать кошелёк");
                // The spinner repaints every frame; an idle gallery leaves it out.
                if (repaint_ms_ <= 50) group.spinner();
                muted_label(palette_, group, "Обновление баланса · 3 с");
            });
        });
    }

    void central(gui::Ui& ui) {
        ui.scroll_area({.id = "central-scroll"}, [&](gui::Ui& page) {
            heading(palette_, page, "Обзор кошелька", 32);
            muted_label(palette_, page, "Все ваши адреса. Один общий баланс.");
            page.add_space(18);
            card(palette_, page, [&](gui::Ui& c) {
                c.set_width(c.available_width());
                c.row([&](gui::Ui& row) {
                    muted_label(palette_, row, "ВАШ BITCOIN");
                    chip(palette_, row, "BITCOIN", false);
                    chip(palette_, row, "ПУБЛИЧНЫЙ КЛЮЧ ПОЛУЧЕН", true);
                });
                heading(palette_, c, "0.00150000", 50);
                c.row([&](gui::Ui& row) {
                    styled_button(palette_, row, "Получить Bitcoin", true, 200);
                    styled_button(palette_, row, "Отправить", false, 164);
                    icon_button(row, palette_, Icon::Refresh, "Обновить баланс");
                    icon_button(row, palette_, Icon::Copy, "Копировать сохранённый адрес");
                });
            });
            page.add_space(16);
            page.row_top([&](gui::Ui& row) {
                row.column([&](gui::Ui& col) {
                    col.set_width(520);
                    text_field(palette_, col, "Файл кошелька", path_, false, "Выберите файл .orvane или старый .murl");
                    text_field(palette_, col, "Пароль", password_, true, "Пароль от файла кошелька");
                    col.checkbox(show_seed_, tr("Показать seed-фразу"), "Показать seed-фразу");
                    col.drag_value(gap_,
                                   {.id = "gap", .min = 20, .max = 10000, .speed = 1, .suffix = tr(" пустых адресов")});
                });
                row.column([&](gui::Ui& col) {
                    col.row([&](gui::Ui& r) {
                        r.selectable(true, tr("Кошелёк"), "Кошелёк", 14);
                        r.selectable(false, tr("Хранилище"), "Хранилище", 14);
                        r.small_button(tr("Вся история"), "Вся история");
                    });
                    col.collapsing(tr("Расширенное восстановление"), true, [&](gui::Ui& body) {
                        muted_label(
                            palette_, body,
                            "Если восстановленная история неполная, увеличьте число проверяемых пустых адресов.");
                    });
                    col.separator();
                    col.row([&](gui::Ui& r) {
                        for (int id = 0; id <= 10; ++id) {
                            gui::Rect cell = r.allocate_space({28, 28});
                            paint_icon(r, cell, static_cast<Icon>(id), palette_.text);
                        }
                    });
                    gui::FrameStyle error;
                    error.fill = palette_.field;
                    error.stroke = {1, palette_.danger};
                    error.rounding = 10;
                    error.inner_margin = gui::Margin::same(14);
                    error.scope = "error-box";
                    col.frame(error, [&](gui::Ui& box) {
                        box.wrapping_row([&](gui::Ui& r) {
                            r.label(tr("Пароли не совпадают"), {.size = 14, .color = palette_.danger});
                            r.button(tr("Закрыть"), {.id = "Закрыть"});
                        });
                    });
                });
            });
        });
    }

    Palette palette_;
    int repaint_ms_;
    std::string path_ = "/home/user/.local/share/Orvane/wallets/personal.orvane";
    SecretBuffer password_ = SecretBuffer::from("hunter2hunter2");
    bool show_seed_ = true;
    std::uint64_t gap_ = 50;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: orvane_gui_gallery dark|light ITEMS_FILE [REPAINT_MS]\n", stderr);
        return 2;
    }
    bool dark = std::string(argv[1]) == "dark";
    std::string items = argv[2];
    int repaint_ms = argc == 4 ? std::max(1, std::atoi(argv[3])) : 50;
    gui::NativeOptions options;
    options.inner_size = {1320, 900};
    options.min_inner_size = {900, 650};
    options.fonts.sizes.assign(std::begin(SKIN_TEXT_SIZES), std::end(SKIN_TEXT_SIZES));
    auto result = gui::run_native("Orvane gallery", options, [&](gui::Context&) {
        return std::make_unique<testing::DrawnItemsReporter>(std::make_unique<Gallery>(dark, repaint_ms), items,
                                                             FRAMES_BEFORE_REPORT);
    });
    if (!result) {
        std::fprintf(stderr, "Error: %s\n", result.error().text().c_str());
        return 1;
    }
    return 0;
}
