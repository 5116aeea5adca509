#include "screens/payment_qr.hpp"

#include <qrencode.h>

#include <cmath>
#include <memory>
#include <string>

namespace orvane {

std::optional<QrModules> build_payment_qr(std::string_view text) {
    // The encoder reads a C string: a text with a NUL byte inside would be
    // cut short there and the code would carry something else.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    std::string data(text);
    // Version 0 asks for the smallest version that fits; case-sensitive, so
    // that lower-case text is not folded into alphanumeric mode.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(data.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;
    QrModules modules;
    modules.size = code->width;
    std::size_t count = static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
    modules.dark.resize(count);
    // Bit 0 of every byte is the module's colour; the others describe its role.
    for (std::size_t i = 0; i < count; ++i) modules.dark[i] = code->data[i] & 1u;
    return modules;
}

QrPlacement place_qr(const gui::Rect& square, int modules) {
    float total_modules = static_cast<float>(modules + 2 * QR_QUIET_MODULES);
    QrPlacement placement;
    placement.module = std::floor(square.width() / total_modules);
    float half = total_modules * placement.module / 2;
    gui::Vec2 centre = square.center();
    placement.origin = {centre.x - half, centre.y - half};
    return placement;
}

}  // namespace orvane
