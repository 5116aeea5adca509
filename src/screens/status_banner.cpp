#include <algorithm>
#include <string>

#include "orvane/gui/context.hpp"
#include "screens/chrome_parts.hpp"
#include "screens/screens.hpp"
#include "skin/kit.hpp"
#include "texts/tr.hpp"

// The error box, the status toast and the page header the screens share.
namespace orvane {
namespace {

constexpr float BANNER_MARGIN = 14;
constexpr float BANNER_TEXT_SIZE = 14;
constexpr float ERROR_ROUNDING = 10;
constexpr float TOAST_ROUNDING = 12;
constexpr float TOAST_ICON_SIZE = 22;
constexpr float PAGE_TITLE_SIZE = 32;
constexpr float SPACE_AFTER_PAGE_HEADER = 18;

bool toast_is_due(const WalletApp& app) {
    return !app.info_message.empty() && app.now().since(app.info_shown_at).whole_secs() <= TOAST_LAST_WHOLE_SECOND;
}

// Which banner shows: an error by its text, a toast by when it was set.
std::uint64_t banner_identity(const WalletApp& app) {
    if (!app.error_message.empty()) return 1 | std::uint64_t(gui::make_id(std::string_view(app.error_message))) << 1;
    return static_cast<std::uint64_t>(app.info_shown_at.since_start.count()) << 1;
}

}  // namespace

bool status_banner_due(const WalletApp& app) { return !app.error_message.empty() || toast_is_due(app); }

void draw_status_banner(WalletApp& app, gui::Ui& ui) {
    if (!status_banner_due(app)) {
        app.banner_in_view = 0;
        return;
    }
    gui::Rect shown;
    if (!app.error_message.empty()) {
        gui::FrameStyle style;
        style.fill = app.palette.field;
        style.stroke = {1, app.palette.danger};
        style.rounding = ERROR_ROUNDING;
        style.inner_margin = gui::Margin::same(BANNER_MARGIN);
        style.scope = "error-box";
        shown = ui.frame(style, [&](gui::Ui& box) { draw_error_row(app, box); });
    } else {
        // A nested area of its own, so that the toast's fade stays with it.
        ui.scope("toast", [&](gui::Ui& area) {
            float top = area.min_rect().max.y;
            area.column([&](gui::Ui& toast) { draw_toast(app, toast); });
            shown = {{area.min_rect().min.x, top}, area.min_rect().max};
        });
    }
    // A banner that has just appeared is brought into view once (at the end
    // of an entry form in a low window it would lie below the fold, and a
    // failed action would look like a button that did nothing); after that
    // the user scrolls as they like.
    std::uint64_t identity = banner_identity(app);
    if (app.banner_in_view != identity) {
        app.banner_in_view = identity;
        ui.scroll_into_view(shown);
    }
}

void draw_error_row(WalletApp& app, gui::Ui& ui) {
    ui.wrapping_row([&](gui::Ui& row) {
        row.label(tr(app.error_message), {.size = BANNER_TEXT_SIZE, .color = app.palette.danger});
        if (row.button(tr("Закрыть"), {.id = "Закрыть"}).clicked) app.error_message.clear();
    });
}

void draw_toast(WalletApp& app, gui::Ui& ui) {
    if (app.prefs.animations) {
        float x = app.now().since(app.info_shown_at).as_secs_f32() / TOAST_FADE_SECS;
        ui.multiply_opacity(std::min(x, 1.0f));
        if (x < 1) ui.ctx().request_animation_frame();
    }
    gui::FrameStyle style;
    style.fill = app.palette.field;
    style.stroke = {1, app.palette.border};
    style.rounding = TOAST_ROUNDING;
    style.inner_margin = gui::Margin::same(BANNER_MARGIN);
    ui.frame(style, [&](gui::Ui& frame) { draw_toast_row(app, frame); });
}

void draw_toast_row(WalletApp& app, gui::Ui& ui) {
    ui.row([&](gui::Ui& row) {
        gui::Rect icon = row.allocate_space({TOAST_ICON_SIZE, TOAST_ICON_SIZE});
        paint_icon(row, icon, Icon::Check, app.palette.success);
        row.label(tr(app.info_message), {.size = BANNER_TEXT_SIZE, .color = app.palette.success});
    });
}

void draw_page_header(WalletApp& app, gui::Ui& ui, std::string_view title, std::string_view subtitle) {
    heading(app.palette, ui, title, PAGE_TITLE_SIZE);
    muted_label(app.palette, ui, subtitle);
    ui.add_space(SPACE_AFTER_PAGE_HEADER);
}

}  // namespace orvane
