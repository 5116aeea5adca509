#include "screens/screens.hpp"
#include "skin/kit.hpp"

// First form: the card's title only.
namespace orvane {

void draw_hardware_column(const Palette& palette, float, WalletApp&, gui::Ui& ui) {
    heading(palette, ui, "Аппаратный кошелёк", 24);
}

}  // namespace orvane
