#pragma once

// Reads a QR code back the way a phone would, from pixels: the dark squares a
// frame painted are rendered onto a white bitmap, and zbar decodes it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gui_harness/gui_harness.hpp"
#include "test_process/child_process.hpp"

namespace orvane::testing {

inline constexpr gui::Color QR_WHITE = gui::Color::hex(0xFFFFFF);
inline constexpr gui::Color QR_BLACK = gui::Color::hex(0x000000);

// Looked up before any test narrows PATH to its fake tools.
inline const std::optional<std::string> ZBARIMG = ChildProcess::find_program("zbarimg");

// The text zbarimg decodes from an image file; none when it finds no code.
inline std::optional<std::string> zbar_decode(const std::filesystem::path& image) {
    if (!ZBARIMG) {
        ADD_FAILURE() << "zbarimg is not installed (scripts/setup.sh installs zbar-tools)";
        return std::nullopt;
    }
    auto process = ChildProcess::start({*ZBARIMG, "--raw", "-q", image.string()},
                                       {.environment_changes = {}, .capture_stdout = true, .stderr_path = "/dev/null"});
    if (!process) {
        ADD_FAILURE() << "zbarimg did not start: " << process.error().text();
        return std::nullopt;
    }
    auto line = process->read_line(std::chrono::seconds(60));
    process->wait_for_exit(std::chrono::seconds(60));
    if (!line) return std::nullopt;
    return *line;
}

// The white square the code is drawn on: a 232 px filled rectangle, radius 12.
inline const gui::ShapeRecord* qr_square(const test::GuiHarness& h) {
    for (const auto& shape : h.log().shapes()) {
        if (shape.kind == gui::ShapeKind::Rect && shape.fill == QR_WHITE && shape.rounding == 12 &&
            shape.rect.width() == 232 && shape.rect.height() == 232) {
            return &shape;
        }
    }
    return nullptr;
}

// The black squares painted on the square.
inline std::vector<gui::Rect> qr_dark_squares(const test::GuiHarness& h, const gui::Rect& square) {
    std::vector<gui::Rect> out;
    for (const auto& shape : h.log().shapes()) {
        if (shape.kind == gui::ShapeKind::Rect && shape.fill == QR_BLACK && shape.rounding == 0 &&
            shape.rect.intersects(square)) {
            out.push_back(shape.rect);
        }
    }
    return out;
}

// The square and its dark modules as a binary PGM, `scale` pixels per
// logical pixel, with a white margin around it.
inline void write_qr_bitmap(const gui::Rect& square, const std::vector<gui::Rect>& dark,
                            const std::filesystem::path& file, int scale = 2) {
    constexpr int MARGIN = 16;
    int side = static_cast<int>(std::lround(square.width())) * scale + 2 * MARGIN;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side, 255);
    for (const gui::Rect& r : dark) {
        int x0 = static_cast<int>(std::lround((r.min.x - square.min.x) * scale)) + MARGIN;
        int y0 = static_cast<int>(std::lround((r.min.y - square.min.y) * scale)) + MARGIN;
        int x1 = static_cast<int>(std::lround((r.max.x - square.min.x) * scale)) + MARGIN;
        int y1 = static_cast<int>(std::lround((r.max.y - square.min.y) * scale)) + MARGIN;
        for (int y = std::max(y0, 0); y < std::min(y1, side); ++y) {
            for (int x = std::max(x0, 0); x < std::min(x1, side); ++x)
                pixels[static_cast<std::size_t>(y) * side + x] = 0;
        }
    }
    std::ofstream out(file, std::ios::binary);
    out << "P5\n" << side << " " << side << "\n255\n";
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
}

// What the QR code of the last frame says; none when no square or no code.
inline std::optional<std::string> read_painted_qr(const test::GuiHarness& h, const std::filesystem::path& file) {
    const gui::ShapeRecord* square = qr_square(h);
    if (square == nullptr) return std::nullopt;
    write_qr_bitmap(square->rect, qr_dark_squares(h, square->rect), file);
    return zbar_decode(file);
}

}  // namespace orvane::testing
