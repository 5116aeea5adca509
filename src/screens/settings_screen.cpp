#include "screens/screens.hpp"

// First form: the page header only.
namespace orvane {

void draw_settings_screen(WalletApp& app, gui::Ui& ui, const WalletView&) {
    draw_page_header(app, ui, "Настройки", "Ваше пространство и защита кошелька");
}

}  // namespace orvane
