#pragma once

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <string_view>

#include "../main/app_fixture.hpp"
#include "texts/cyrillic.hpp"

namespace orvane::testing {

// The application with helpers to find drawn items by panel.
class ChromeTest : public AppTest {
protected:
    const gui::ItemRecord& item_in(std::string_view scope, gui::ItemKind kind, std::string_view text) {
        for (const gui::ItemRecord* r : h.in_scope(scope)) {
            if (r->kind == kind && (r->text == text || r->id_source == text || r->name == text)) return *r;
        }
        ADD_FAILURE() << "no " << gui::item_kind_name(kind) << " '" << text << "' in " << scope << "\n" << h.describe();
        static gui::ItemRecord none;
        return none;
    }
    bool has_in(std::string_view scope, std::string_view text) {
        for (const gui::ItemRecord* r : h.in_scope(scope)) {
            if (r->text == text || r->id_source == text || r->name == text) return true;
        }
        return false;
    }
    const gui::ItemRecord& panel(std::string_view id) { return h.item(gui::ItemKind::Panel, id); }

    // Every text the last frame showed that holds a Cyrillic letter.
    std::string cyrillic_texts() {
        std::string out;
        for (const gui::ItemRecord& r : h.log().items()) {
            if (has_cyrillic(r.text)) out += std::string(r.text) + "\n";
        }
        for (const gui::ShapeRecord& s : h.log().shapes()) {
            if (has_cyrillic(s.text)) out += std::string(s.text) + "\n";
        }
        return out;
    }

    void english() {
        set_language(*app, true);
        h.frame_now();
    }

    // A job of `kind` that waits until the latch is released and then fails.
    void start_held_job(JobKind kind, std::latch& release) {
        ASSERT_TRUE(start_free_job(*app, kind, [&release] {
            release.wait();
            return JobReply{std::nullopt, std::unexpected(std::string("stopped"))};
        }));
    }
};

}  // namespace orvane::testing
