#include "screens/screens.hpp"

// First form: the page header only.
namespace orvane {

void draw_overview_screen(WalletApp& app, gui::Ui& ui, const WalletView&) {
    draw_page_header(app, ui, "Обзор кошелька", "Все ваши адреса. Один общий баланс.");
}

}  // namespace orvane
