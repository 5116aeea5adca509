#include "screens/screens.hpp"

// First form: the page header only.
namespace orvane {

void draw_receive_screen(WalletApp& app, gui::Ui& ui, const WalletView&) {
    draw_page_header(app, ui, "Получить Bitcoin", "Используйте новый адрес для каждого перевода");
}

}  // namespace orvane
