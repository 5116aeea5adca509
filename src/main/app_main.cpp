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

Result<void> app_main() {
    // Before the first text is translated; a stored choice is applied by the creator.
    set_ui_language(detect_english() ? ui_language_english : ui_language_russian);
    const std::string title = tr(WINDOW_TITLE);
    return gui::run_native(title, window_options(),
                           [](gui::Context& ctx) -> std::unique_ptr<gui::App> { return new_wallet_app(ctx); });
}

int process_main(int, char**) {
    Result<void> ran = app_main();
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
