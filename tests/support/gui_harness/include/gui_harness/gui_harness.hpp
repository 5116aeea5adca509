#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/gui/context.hpp"

namespace orvane::test {

// A frame clock that moves only when told.
class FakeClock final : public gui::Clock {
public:
    gui::Instant now() const override { return now_; }
    void advance(std::chrono::nanoseconds d) { now_ = now_ + d; }

private:
    gui::Instant now_{std::chrono::seconds(1000)};
};

// A failed query or action: names what was looked for and lists what the
// last frame drew.
class HarnessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DrawVertex {
    gui::Vec2 pos;
    gui::Color color;
};

// Runs any per-frame callback in a toolkit context without a window, and
// plays the part of the user:
//
//     GuiHarness h([&](gui::Context& ctx) { draw_screen(app, ctx); });
//     h.type_into("Пароль", "abc");
//     h.click("Открыть кошелёк");
//     h.step(3);
//     EXPECT_EQ(h.text_of("error-box"), "...");
//
// Items are found in the last frame's item log by their shown text, their id
// source or their accessible name (the label of a text field, the tooltip of
// an icon button). Every action runs the frames it needs, so its effect is
// visible when it returns.
class GuiHarness {
public:
    using Frame = std::function<void(gui::Context&)>;

    struct Options {
        gui::Vec2 screen{1320, 900};
        std::chrono::milliseconds frame_interval{16};  // the clock moves this much before each frame
        std::vector<float> font_sizes;                 // the default set when empty
    };

    explicit GuiHarness(Frame frame);
    GuiHarness(Frame frame, Options options);
    ~GuiHarness();

    gui::Context& ctx() { return *ctx_; }
    FakeClock& clock() { return *clock_; }
    void set_frame(Frame frame) { frame_ = std::move(frame); }
    void set_screen(gui::Vec2 size) { options_.screen = size; }

    // ---- time and frames ----
    void step(int frames = 1);
    // Time passes without a frame.
    void advance(std::chrono::nanoseconds d) { clock_->advance(d); }
    // Frames at the frame interval until `d` has passed.
    void run_for(std::chrono::milliseconds d);
    // A frame at exactly the current clock reading (the clock does not move).
    void frame_now();
    const gui::FrameOutput& last_output() const { return output_; }
    int frames_run() const { return frames_; }

    // ---- what the last frame drew ----
    const gui::ItemLog& log() const { return ctx_->item_log(); }
    std::vector<const gui::ItemRecord*> items(std::string_view text) const;
    std::vector<const gui::ItemRecord*> items(gui::ItemKind kind) const;
    const gui::ItemRecord* find(std::string_view text) const;
    const gui::ItemRecord* find(gui::ItemKind kind, std::string_view text) const;
    // The first item with that text; throws when there is none.
    const gui::ItemRecord& item(std::string_view text) const;
    const gui::ItemRecord& item(gui::ItemKind kind, std::string_view text) const;
    bool has(std::string_view text) const { return find(text) != nullptr; }
    // Items inside a named scope (a panel id, a frame's scope, Ui::scope).
    std::vector<const gui::ItemRecord*> in_scope(std::string_view scope) const;
    // The texts of the labels inside a scope, joined by line breaks.
    std::string text_of(std::string_view scope) const;
    std::vector<const gui::ShapeRecord*> shapes_in(const gui::Rect& rect) const;
    std::vector<DrawVertex> draw_vertices() const;
    // One line per item, for failure messages.
    std::string describe() const;
    // Draws the last frame once more, without input and with the clock
    // standing still, and names every item the second drawing put elsewhere
    // (or drew, or left out, where the first did not): empty when the frame
    // shown was already laid out as the ones after it will be.
    std::string moved_when_drawn_again();

    // ---- the user ----
    void move_to(gui::Vec2 pos);
    void move_to(std::string_view text);
    // Moves onto the item and lets `rest` pass there.
    void hover(std::string_view text, std::chrono::milliseconds rest = std::chrono::milliseconds(0));
    void move_away();
    void click_at(gui::Vec2 pos);
    void click(std::string_view text);
    void click(gui::ItemKind kind, std::string_view text);
    void press(gui::Key key, gui::Modifiers modifiers = {});
    void type(std::string_view utf8);
    // Clicks into the text field named `field` (its label or id) and types.
    void type_into(std::string_view field, std::string_view utf8);
    void scroll_at(gui::Vec2 pos, float lines);
    // Queues the events all before one frame, as a busy window receives
    // them, then runs frames until every one is taken.
    void deliver(const std::vector<gui::InputEvent>& events);

    std::string clipboard() const;
    void set_clipboard(std::string text);

private:
    void settle();

    Frame frame_;
    Options options_;
    std::shared_ptr<FakeClock> clock_;
    std::shared_ptr<gui::Clipboard> clipboard_;
    std::unique_ptr<gui::Context> ctx_;
    gui::FrameOutput output_;
    int frames_ = 0;
};

}  // namespace orvane::test
