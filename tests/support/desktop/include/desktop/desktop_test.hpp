#pragma once

// What every test that drives the program on a desktop of its own names: the
// desktop and what its frames show, the chrono literals its waits are
// written in, a step that must succeed, and items looked up by their words.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

#include "desktop/user_desktop.hpp"
#include "orvane/error.hpp"

namespace orvane {

using namespace std::chrono_literals;
using testing::ShownFrame;
using testing::ShownItem;
using testing::UserDesktop;

namespace testing {

// A step that must succeed: its failure ends the test with the error's text
// (gtest reports the exception), which lists what was on screen.
template <class T>
T need(Result<T> result) {
    if (!result) throw std::runtime_error(result.error().text());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// The first item of `kind` ("" for any) whose text or name is `text` ("" for any).
inline std::optional<ShownItem> find_item(const ShownFrame& frame, std::string_view kind, std::string_view text) {
    for (const ShownItem& item : frame.items) {
        if ((kind.empty() || item.kind == kind) && (text.empty() || item.text == text || item.name == text))
            return item;
    }
    return std::nullopt;
}

// Whether some item's text or name ends with `tail`.
inline bool shows_ending(const ShownFrame& frame, std::string_view tail) {
    for (const ShownItem& item : frame.items) {
        if (item.text.ends_with(tail) || item.name.ends_with(tail)) return true;
    }
    return false;
}

}  // namespace testing

using testing::find_item;
using testing::need;
using testing::shows_ending;

}  // namespace orvane
