#pragma once

#include <functional>
#include <memory>

#include "orvane/error.hpp"
#include "orvane/gui/native.hpp"

namespace orvane {

inline constexpr gui::Vec2 WINDOW_INNER_SIZE{1320, 900};
inline constexpr gui::Vec2 WINDOW_MIN_INNER_SIZE{900, 650};

// The one window: inner and minimum size, the drawn icon, the skin's fonts.
gui::NativeOptions window_options();

// What the test build of the program changes: the frame clock, a wrapper
// around the application that sees every frame it draws, and a call after
// every frame the loop ran. The product uses none of them.
struct ProcessHooks {
    std::shared_ptr<const gui::Clock> clock{};
    std::function<std::unique_ptr<gui::App>(gui::Context&, std::unique_ptr<gui::App>)> wrap{};
    std::function<void(bool presented)> on_frame{};
};

// Settles the UI language from the locale, then runs the window titled in it
// until it is closed; fails with the toolkit's error when no window opens.
[[nodiscard]] Result<void> app_main(const ProcessHooks& hooks = {});

// The process entry: app_main's result as the exit status. The arguments are
// never read. A window that cannot be opened prints "Error: " and the
// toolkit's error to standard error and gives 1.
int process_main(int argc, char** argv, const ProcessHooks& hooks = {});

}  // namespace orvane
