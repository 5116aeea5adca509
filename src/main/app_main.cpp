#include "main/app_main.hpp"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include "main/appearance.hpp"
#include "main/desktop_language.hpp"
#include "main/jobs.hpp"
#include "main/wallet_app.hpp"
#include "main/window_icon.hpp"
#include "skin/style.hpp"
#include "texts/tr.hpp"
#include "texts/ui_language.hpp"

namespace orvane {

gui::NativeOptions window_options() {
    gui::NativeOptions options;
    options.inner_size = WINDOW_INNER_SIZE;
    options.min_inner_size = WINDOW_MIN_INNER_SIZE;
    options.icon = std::make_shared<const gui::IconData>(draw_window_icon());
    options.fonts.sizes.assign(std::begin(SKIN_TEXT_SIZES), std::end(SKIN_TEXT_SIZES));
    return options;
}

Result<void> app_main(const ProcessHooks& hooks) {
    // Before the first text is translated; a stored choice is applied by the creator.
    set_ui_language(detect_english() ? ui_language_english : ui_language_russian);
    const std::string title = tr(WINDOW_TITLE);
    gui::NativeOptions options = window_options();
    options.clock = hooks.clock;
    options.on_frame = hooks.on_frame;
    return gui::run_native(title, options, [&hooks](gui::Context& ctx) -> std::unique_ptr<gui::App> {
        std::unique_ptr<gui::App> app = new_wallet_app(ctx);
        return hooks.wrap ? hooks.wrap(ctx, std::move(app)) : std::move(app);
    });
}

int process_main(int, char**, const ProcessHooks& hooks) {
    Result<void> ran = app_main(hooks);
    if (!ran) {
        std::fprintf(stderr, "Error: %s\n", ran.error().text().c_str());
        return 1;
    }
    // A job abandoned at close (its reply was discarded) may still be
    // running: the process must not tear down the libraries and globals it
    // uses under it. Its wallet writes are atomic, so ending here loses
    // nothing that was saved.
    if (running_workers() > 0) {
        std::fflush(nullptr);
        std::quick_exit(0);
    }
    return 0;
}

}  // namespace orvane
