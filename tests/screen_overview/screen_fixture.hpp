#pragma once

// The real application in the headless harness (app_fixture.hpp), with the
// helpers the Overview and Settings tests share: a made-up view to draw
// without a session, one piece drawn at an exact width, and readers of the
// last frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "../main/app_fixture.hpp"
#include "model/wallet_view.hpp"
#include "skin/style.hpp"
#include "texts/cyrillic.hpp"

namespace orvane::testing {

// A 64-digit id whose digits are all `digit` except the last two, which carry `n`.
inline std::string fake_txid(char digit, unsigned n) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string id(64, digit);
    id[62] = HEX[(n >> 4) & 0xf];
    id[63] = HEX[n & 0xf];
    return id;
}

inline HistoryRow history_row(std::string txid, std::int64_t net, std::uint32_t confirmations = 3,
                              std::uint64_t time = 1700000000) {
    HistoryRow row;
    row.txid = std::move(txid);
    row.net = net;
    row.confirmations = confirmations;
    row.time = time;
    return row;
}

class ScreenTest : public AppTest {
protected:
    ScreenTest() { h.set_screen({1320, 2400}); }

    // An open wallet without a session: the screens draw it; jobs are refused.
    void show(const WalletView& view, Tab tab) {
        app->view = view;
        app->tab = tab;
        h.step(3);
    }

    // `body` drawn in a column exactly `width` wide, styled as the frame loop
    // styles the window, instead of the application's frame.
    void show_at_width(float width, std::function<void(gui::Ui&)> body) {
        h.set_frame([this, width, body = std::move(body)](gui::Context& ctx) {
            apply_style(app->palette, ctx);
            ctx.central_panel({.id = "central", .fill = app->palette.background, .inner_margin = gui::Margin::same(0)},
                              [&](gui::Ui& ui) {
                                  ui.column([&](gui::Ui& column) {
                                      column.set_width(width);
                                      body(column);
                                  });
                              });
        });
        h.step(3);
    }

    std::vector<const gui::ItemRecord*> items_in(std::string_view scope, gui::ItemKind kind) const {
        std::vector<const gui::ItemRecord*> out;
        for (const auto* item : h.in_scope(scope)) {
            if (item->kind == kind) out.push_back(item);
        }
        return out;
    }

    const gui::ItemRecord* find_in(std::string_view scope, gui::ItemKind kind, std::string_view text) const {
        for (const auto* item : items_in(scope, kind)) {
            if (item->text == text) return item;
        }
        return nullptr;
    }

    // The texts of the buttons drawn in the accent look inside a scope.
    std::vector<std::string> primary_buttons(std::string_view scope) const {
        std::vector<std::string> out;
        for (const auto* item : items_in(scope, gui::ItemKind::Button)) {
            if (item->fill == app->palette.accent) out.emplace_back(item->text);
        }
        return out;
    }

    // Every text the last frame showed that has a Cyrillic letter in it.
    std::vector<std::string> cyrillic_on_screen() const {
        std::vector<std::string> out;
        for (const auto& item : h.log().items()) {
            if (has_cyrillic(item.text) || has_cyrillic(item.name)) out.emplace_back(item.text);
        }
        for (const auto& shape : h.log().shapes()) {
            if (has_cyrillic(shape.text)) out.emplace_back(shape.text);
        }
        return out;
    }
};

}  // namespace orvane::testing
