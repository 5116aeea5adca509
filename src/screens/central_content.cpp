#include <string>

#include "screens/chrome.hpp"
#include "screens/chrome_parts.hpp"
#include "screens/screens.hpp"
#include "skin/kit.hpp"
#include "texts/job_label.hpp"
#include "texts/tr.hpp"
#include "texts/ui_language.hpp"

// What the central panel shows: the busy screen, the screens of the open
// wallet with the busy banner, or the entry forms.
namespace orvane {
namespace {

constexpr float SPACE_AFTER_BUSY_BANNER = 6;
constexpr float SPACE_BEFORE_STATUS_BANNER = 16;
constexpr float BUSY_SCREEN_TOP_SPACE = 150;
constexpr float BUSY_HEADING_SIZE = 28;

}  // namespace

std::string job_progress_text(JobKind kind, gui::Duration elapsed, bool russian_unit) {
    bool english = ui_language_is_english();
    std::string_view unit = russian_unit && !english ? " с" : " s";
    return tr(job_label(kind)) + " · " + std::to_string(elapsed.whole_secs()) + std::string(unit);
}

void central_panel_body(float fade, WalletApp& app, gui::Ui& ui) {
    // Below a wallet screen the status banner follows the page, but it never
    // leaves the panel: when the page is taller than the panel, the page
    // scrolls above the banner, so that a new error or status is always seen.
    ui.column_with_footer(
        {.id = "pinned-status-banner", .gap = SPACE_BEFORE_STATUS_BANNER},
        [&](gui::Ui& body) {
            body.scroll_area({.id = "central-scroll"}, [&](gui::Ui& page) { draw_central_content(fade, app, page); });
        },
        [&](gui::Ui& footer) {
            if (!status_banner_due(app)) app.banner_in_view = 0;
            // Without a wallet the entry forms draw their own banner.
            if (!app.view || !status_banner_due(app)) return;
            footer.scope("status-banner", [&](gui::Ui& area) {
                area.multiply_opacity(fade);
                draw_status_banner(app, area);
            });
        });
}

void draw_central_content(float fade, WalletApp& app, gui::Ui& ui) {
    ui.multiply_opacity(fade);
    if (app.view) {
        // Drawn from the view in place: a copy would cost milliseconds a frame
        // for a large wallet. Nothing the screens call drops or replaces it
        // (locks come from the side and top bars, drawn before this panel;
        // job replies are applied before any panel draws).
        const WalletView& view = *app.view;
        if (app.running_job) {
            draw_busy_banner(app.palette, *app.running_job, app.job_started, ui);
            ui.add_space(SPACE_AFTER_BUSY_BANNER);
        }
        switch (app.tab) {
            case Tab::Overview: draw_overview_screen(app, ui, view); break;
            case Tab::Activity: draw_history_screen(app, ui, view); break;
            case Tab::Receive: draw_receive_screen(app, ui, view); break;
            case Tab::Send: draw_send_screen(app, ui, view); break;
            case Tab::Settings: draw_settings_screen(app, ui, view); break;
        }
    } else if (app.running_job) {
        JobKind kind = *app.running_job;
        ui.centered_column([&](gui::Ui& column) { draw_busy_screen(app.palette, kind, column); });
    } else {
        draw_entry_screen(app, ui);
    }
}

void draw_busy_banner(const Palette& palette, JobKind kind, gui::Instant job_started, gui::Ui& ui) {
    gui::Duration elapsed = ui.ctx().now().since(job_started);
    ui.row([&](gui::Ui& row) {
        row.spinner();
        muted_label(palette, row, job_progress_text(kind, elapsed, true));
    });
}

void draw_busy_screen(const Palette& palette, JobKind kind, gui::Ui& ui) {
    ui.add_space(BUSY_SCREEN_TOP_SPACE);
    ui.spinner();
    heading(palette, ui, job_label(kind), BUSY_HEADING_SIZE);
    muted_label(palette, ui, "Это займёт несколько секунд");
}

}  // namespace orvane
