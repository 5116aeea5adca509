#pragma once

// The real application showing the History tab, and what the tests read off
// the screen: which transaction cards were drawn and the details window.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "../main/app_fixture.hpp"
#include "screens/history_rows.hpp"

namespace orvane::testing {

inline constexpr std::string_view DETAILS_WINDOW = "Детали транзакции";

class HistoryTest : public AppTest {
protected:
    // The ids of the rows whose card the last frame drew, top to bottom.
    std::vector<std::string> drawn_txids() const {
        std::vector<std::pair<float, std::string>> found;
        if (!app->view) return {};
        for (const HistoryRow& row : app->view->history) {
            for (const gui::ItemRecord* item : h.in_scope(row.txid)) {
                if (item->kind != gui::ItemKind::Frame) continue;
                found.emplace_back(item->rect.min.y, row.txid);
                break;
            }
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> out;
        for (auto& [y, txid] : found) out.push_back(std::move(txid));
        return out;
    }

    // The labels of the card of one row, in drawing order.
    std::string row_text(std::string_view txid) const { return h.text_of(txid); }

    const gui::ItemRecord& item_in(std::string_view scope, std::string_view text) const {
        for (const gui::ItemRecord* item : h.in_scope(scope)) {
            if (item->text == text || item->id_source == text) return *item;
        }
        throw test::HarnessError("no '" + std::string(text) + "' in '" + std::string(scope) + "':\n" + h.describe());
    }

    void open_details(std::string_view txid) {
        h.click_at(item_in(txid, "Подробнее").rect.center());
        h.step(2);
    }

    bool details_shown() const { return h.find(gui::ItemKind::Window, DETAILS_WINDOW) != nullptr; }
    std::string details_text() const { return h.text_of(DETAILS_WINDOW); }

    void show_history() {
        app->tab = Tab::Activity;
        h.step(3);  // card sizes settle
    }
};

// A row of a made-up history.
inline HistoryRow history_row(std::string txid, std::int64_t net, std::uint64_t time = 1'700'000'000,
                              std::uint32_t confirmations = 3, std::optional<std::uint64_t> fee = 141) {
    HistoryRow row;
    row.txid = std::move(txid);
    row.net = net;
    row.time = time;
    row.confirmations = confirmations;
    row.fee = fee;
    row.raw_tx = {0x02, 0x00, 0x00, 0x00};
    return row;
}

// 64 decimal digits ending in `n`, with `marker` (hex letters) put in at
// position 10 when given: only marked ids contain it.
inline std::string made_up_txid(unsigned n, std::string_view marker = {}) {
    std::string digits = std::to_string(n);
    std::string txid = std::string(64 - digits.size(), '0') + digits;
    txid.replace(10, marker.size(), marker);
    return txid;
}

}  // namespace orvane::testing
