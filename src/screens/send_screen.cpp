#include "screens/screens.hpp"

// First form: the page header only.
namespace orvane {

void draw_send_screen(WalletApp& app, gui::Ui& ui, const WalletView&) {
    draw_page_header(app, ui, "Отправить Bitcoin", "Укажите получателя, сумму и комиссию");
}

}  // namespace orvane
