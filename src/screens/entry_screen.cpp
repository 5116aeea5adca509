#include <algorithm>

#include "main/entry_actions.hpp"
#include "screens/screens.hpp"
#include "skin/kit.hpp"

// First form: the open form only.
namespace orvane {

void draw_entry_screen(WalletApp& app, gui::Ui& ui) {
    if (app.mode == OnboardingMode::Hardware) {
        ui.add_space(36);
        float width = std::min(ui.available_width(), 600.0f);
        ui.column([&](gui::Ui& column) {
            column.set_width(width);
            column.set_min_height(620);
            draw_hardware_column(app.palette, width, app, column);
        });
        return;
    }
    ui.set_max_width(std::min(ui.available_width(), 480.0f));
    text_field(app.palette, ui, "Файл кошелька", app.prefs.path, false, "Выберите файл .orvane или старый .murl");
    if (styled_button(app.palette, ui, "Выбрать файл…", false, ui.available_width()).clicked) {
        choose_wallet_file(app, false);
    }
    gui::Response password = text_field(app.palette, ui, "Пароль", app.password, true, "Пароль от файла кошелька");
    bool open = styled_button(app.palette, ui, "Открыть кошелёк", true, ui.available_width()).clicked;
    if (password.lost_focus && enter_pressed(ui.ctx())) open = true;
    if (open && !app.running_job) submit_open_wallet(app);
    ui.add_space(16);
    draw_status_banner(app, ui);
}

}  // namespace orvane
