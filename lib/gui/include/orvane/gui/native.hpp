#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "orvane/error.hpp"
#include "orvane/gui/clock.hpp"
#include "orvane/gui/context.hpp"
#include "orvane/gui/geometry.hpp"

namespace orvane::gui {

// A window icon: rows top to bottom, pixels left to right, straight RGBA.
struct IconData {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct NativeOptions {
    Vec2 inner_size{800, 600};  // logical pixels
    Vec2 min_inner_size{};      // none when zero
    std::shared_ptr<const IconData> icon{};
    FontOptions fonts;
    std::shared_ptr<const Clock> clock{};  // the steady clock when absent
    // Called after every frame the loop ran: `presented` when it was drawn
    // and swapped to the screen, false when it matched what the screen shows.
    std::function<void(bool presented)> on_frame{};
};

// The application a window drives: update() draws one frame.
class App {
public:
    virtual ~App() = default;
    virtual void update(Context& ctx) = 0;
};

using AppCreator = std::function<std::unique_ptr<App>(Context& ctx)>;

// Opens the window titled `app_name`, builds the application with `creator`
// and runs frames until the window is closed. Between frames the loop sleeps
// until input arrives or the earliest repaint the frame asked for is due.
// Fails with the window system's own text when no window can be opened
// (no display, no OpenGL 3 context) or the fonts cannot be loaded.
[[nodiscard]] Result<void> run_native(std::string_view app_name, const NativeOptions& options,
                                      const AppCreator& creator);

}  // namespace orvane::gui
