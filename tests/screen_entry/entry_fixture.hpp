#pragma once

// The real application on its entry screen, with helpers that read the form
// the way a user reads it.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "../main/app_fixture.hpp"
#include "screens/seed_words.hpp"
#include "skin/kit.hpp"
#include "texts/cyrillic.hpp"

namespace orvane::testing {

class EntryTest : public AppTest {
protected:
    using ItemKind = gui::ItemKind;

    EntryTest() { h.step(3); }

    // A form that has just come back (after a job) settles its layout in the
    // frames after its first; a user's click comes later still.
    void choose_mode(std::string_view source_text) {
        h.step(2);
        h.click(ItemKind::Selectable, source_text);
    }

    // The seed word grid's cells in drawing order.
    std::vector<std::string> seed_cells() const {
        std::vector<std::string> cells;
        for (const auto* item : h.in_scope("seed-words")) {
            if (item->kind == ItemKind::Label) cells.emplace_back(item->text);
        }
        return cells;
    }

    // The words as the grid shows them ("01  word" -> "word").
    std::vector<std::string> shown_words() const {
        std::vector<std::string> words;
        for (const auto& cell : seed_cells()) {
            std::size_t gap = cell.find("  ");
            words.push_back(gap == std::string::npos ? std::string() : cell.substr(gap + 2));
        }
        return words;
    }

    // The password step's "Создать кошелёк", and the Create job it starts run
    // to its end: the job waits at the gate until the test has seen it
    // running, and leaves the new wallet open.
    void create_the_wallet() {
        testing::Gate& workers = hold_workers();
        h.click("Создать кошелёк");
        ASSERT_EQ(app->running_job, JobKind::Create) << app->error_message;
        workers.open();
        finish(JobKind::Create);
        ASSERT_TRUE(app->view.has_value()) << app->error_message;
    }

    // The labels of the verify fields, which name the asked positions.
    std::vector<std::string> verify_labels(std::string_view prefix = "Слово №") const {
        std::vector<std::string> labels;
        for (const auto* item : h.items(ItemKind::TextEdit)) {
            if (std::string_view(item->name).starts_with(prefix)) labels.emplace_back(item->name);
        }
        return labels;
    }

    // The item drawing the form card: the one frame with the card's rounding
    // around the form's first item.
    const gui::ItemRecord& form_card() const {
        for (const auto& item : h.log().items()) {
            if (item.kind == ItemKind::Frame && item.rounding == CARD_ROUNDING && item.rect.width() >= 200) return item;
        }
        throw test::HarnessError("no form card; the frame drew:\n" + h.describe());
    }

    const gui::ItemRecord& page() const { return h.item(ItemKind::ScrollArea, "central-scroll"); }

    // Scrolls the page, as a user would, until the item is in view.
    void reveal(std::string_view text) {
        for (int attempt = 0; attempt < 60; ++attempt) {
            gui::Rect item = h.item(text).rect;
            gui::Rect view = page().rect;
            if (item.min.y >= view.min.y && item.max.y <= view.max.y) return;
            h.scroll_at(view.center(), item.max.y > view.max.y ? -2.0f : 2.0f);
        }
        FAIL() << "'" << text << "' cannot be scrolled into view";
    }
    void click_shown(std::string_view text) {
        reveal(text);
        h.click(text);
    }

    // Resizes the window until the page offers exactly `width` (a scroll bar
    // takes its share).
    void make_page_width(float width) {
        float screen = width + 64;
        for (int attempt = 0; attempt < 6; ++attempt) {
            h.set_screen({screen, 900});
            h.step(4);
            float offered = page().inner.width();
            if (offered == width) return;
            screen += width - offered;
        }
        FAIL() << "the page does not offer " << width << " px";
    }

    // Every text the last frame drew with Cyrillic in it, but for those the
    // user typed.
    std::vector<std::string> cyrillic_on_screen(const std::vector<std::string>& typed = {}) const {
        std::vector<std::string> found;
        for (const auto& item : h.log().items()) {
            for (std::string_view text : {item.text, item.name}) {
                if (!has_cyrillic(text)) continue;
                bool user = false;
                for (const auto& t : typed) user = user || text == t;
                if (!user) found.emplace_back(text);
            }
        }
        for (const auto& shape : h.log().shapes()) {
            if (has_cyrillic(shape.text)) found.emplace_back(shape.text);
        }
        return found;
    }
};

}  // namespace orvane::testing
