#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "orvane/gui/native.hpp"

namespace orvane::testing {

// Runs the application and, after every frame whose widgets differ from the
// last ones written, replaces a file with what the frame drew, so that a
// test driving the window from outside can find what to click and read what
// is shown. The file is written beside and renamed over, so a reader never
// sees half a frame.
class ItemPublisher final : public gui::App {
public:
    ItemPublisher(std::unique_ptr<gui::App> app, std::string path) : app_(std::move(app)), path_(std::move(path)) {}
    void update(gui::Context& ctx) override;

private:
    std::unique_ptr<gui::App> app_;
    std::string path_;
    std::string last_items_;
    std::uint64_t frame_ = 0;
};

}  // namespace orvane::testing
