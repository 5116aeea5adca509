#include "texts/ui_language.hpp"

#include <atomic>

namespace orvane {

namespace {
// Written and read on the GUI thread only; atomic anyway so that a stray read from
// another thread is a defined (if stale) value rather than a data race.
std::atomic<std::uint8_t> language_flag{ui_language_russian};
}  // namespace

std::uint8_t ui_language() { return language_flag.load(std::memory_order_relaxed); }

void set_ui_language(std::uint8_t flag) { language_flag.store(flag, std::memory_order_relaxed); }

bool ui_language_is_english() { return ui_language() != ui_language_russian; }

}  // namespace orvane
