#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hwi.hpp"
#include "main/wallet_app.hpp"
#include "orvane/gui/ui.hpp"
#include "skin/palette.hpp"

// The pieces of the hardware-wallet card (draw_hardware_column in screens.hpp).
namespace orvane {

inline constexpr std::string_view HARDWARE_FILE_EXISTS_MESSAGE = "Файл уже существует. Выберите другое расположение.";

// The model when the tool named one, else the type; then " · " and the
// fingerprint ("ledger · 1a2b3c4d").
std::string device_label(const HardwareDevice& device);

// The card's content, exactly column_width − 48 wide.
void draw_hardware_onboarding(float column_width, WalletApp& app, const Palette& palette, gui::Ui& ui);
void draw_hardware_header(WalletApp& app, const Palette& palette, gui::Ui& ui);
// The chooser's entries; the index of the one chosen this frame.
std::optional<std::size_t> draw_device_list(gui::ComboList& list, const std::vector<HardwareDevice>& devices,
                                            std::size_t selected);
void draw_requirements_card(const Palette& palette, gui::Ui& ui);

}  // namespace orvane
