#pragma once

// The Send tab of the real application in the headless window. The form
// needs no session: a wallet view is enough for it to draw, and the tests
// that pay open a real wallet file.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "../main/app_fixture.hpp"
#include "orvane/btc/address.hpp"
#include "texts/cyrillic.hpp"

namespace orvane::testing {

inline constexpr std::string_view RECIPIENT_FIELD = "Адрес получателя или bitcoin: ссылка";
inline constexpr std::string_view LINK_BUTTON = "Применить платёжную ссылку";
inline constexpr std::string_view SEND_ALL = "Отправить всё · за вычетом комиссии";
inline constexpr std::string_view SEND_ALL_NOTE =
    "Кошелёк объединит доступные средства со всех адресов. Точная сумма появится на проверке перевода.";
inline constexpr std::string_view FETCH_FEES = "Обновить оценки";
inline constexpr std::string_view CONTINUE = "Продолжить к проверке";
inline constexpr std::string_view REFRESH_FIRST = "Обновить баланс перед отправкой";
inline constexpr std::string_view CONFIRMED_BOX = "Адрес, сумма и комиссия проверены";
inline constexpr std::string_view SIGN = "Подписать и отправить";
inline constexpr std::string_view SIGN_ON_DEVICE = "Подтвердить на устройстве и отправить";
inline constexpr std::string_view EDIT = "Изменить перевод";
inline constexpr std::string_view SERVER_ESTIMATE = "Оценка сервера · ";

class SendTest : public AppTest {
protected:
    // The form over a view of `total` satoshi, with nothing prepared.
    void show_form(std::uint64_t total = 150'000) {
        WalletView view;
        view.total = total;
        view.address = std::string(FOREIGN_ADDRESS);
        app->view = view;
        app->tab = Tab::Send;
        h.step(2);
    }

    const gui::ItemRecord& amount_edit() { return h.item(gui::ItemKind::TextEdit, "amount"); }
    const gui::ItemRecord& unit(std::string_view text) { return h.item(gui::ItemKind::Selectable, text); }
    // Clicks a unit and lets the form redraw with it.
    void click_unit(std::string_view text) {
        h.click(gui::ItemKind::Selectable, text);
        h.step();
    }
    // Clicks somewhere empty, so that no text field keeps its own copy of the text.
    void click_off_fields() {
        h.click_at({1300, 880});
        h.step();
    }
    void type_recipient(std::string_view text) {
        h.type_into(RECIPIENT_FIELD, text);
        click_off_fields();
    }

    // Every text the last frame drew that holds a Cyrillic letter, except
    // those equal to an allowed one (user data).
    std::vector<std::string> cyrillic_on_screen(const std::vector<std::string>& allowed = {}) {
        std::vector<std::string> found;
        auto check = [&](std::string_view text) {
            if (!has_cyrillic(text)) return;
            for (const auto& a : allowed)
                if (text == a) return;
            found.emplace_back(text);
        };
        for (const auto& item : h.log().items()) {
            check(item.text);
            check(item.name);
        }
        for (const auto& shape : h.log().shapes()) check(shape.text);
        return found;
    }

    void fee_estimates(double blocks_12, double blocks_6, double blocks_2) {
        network.chain().set_fee_estimate(12, blocks_12);
        network.chain().set_fee_estimate(6, blocks_6);
        network.chain().set_fee_estimate(2, blocks_2);
    }
};

inline btc::Script script_of(std::string_view address) { return btc::Address::parse(address)->script_pubkey(); }

}  // namespace orvane::testing
