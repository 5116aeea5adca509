#include <cstdint>
#include <string>
#include <string_view>

#include "screens/amount_text.hpp"
#include "screens/send_parts.hpp"
#include "skin/kit.hpp"
#include "texts/tr.hpp"

namespace orvane {
namespace {

constexpr float SPACE_AFTER_CHIP = 16;
constexpr float AMOUNT_HEADING_SIZE = 37;
constexpr float RECIPIENT_TEXT_SIZE = 16;
constexpr float SPACE_BEFORE_TOTALS = 12;
constexpr std::string_view SIGN_BUTTON = "Подписать и отправить";
constexpr std::string_view SIGN_ON_DEVICE_BUTTON = "Подтвердить на устройстве и отправить";

// What the card shows, copied out first: its buttons may drop the payment
// in the middle of the card.
struct ReviewFigures {
    std::uint64_t amount = 0;
    std::uint64_t fee = 0;
    std::string recipient;
    std::size_t inputs = 0;
};

ReviewFigures review_figures(const PreparedPayment& payment) {
    return {payment.amount, payment.fee, payment.recipient, payment.psbt.unsigned_tx.input.size()};
}

// From the view, not the session: a job (a refresh, a new address) may hold
// the session while the review shows.
bool is_hardware_wallet(const WalletApp& app) { return app.view && app.view->hardware; }

}  // namespace

void draw_review_card(WalletApp& app, gui::Ui& ui) {
    if (!app.prepared) return;
    const Palette& palette = app.palette;
    ReviewFigures figures = review_figures(*app.prepared);

    chip(palette, ui, "ПРОВЕРКА ПЕРЕВОДА", false);
    ui.add_space(SPACE_AFTER_CHIP);
    heading(palette, ui, btc_amount_text(figures.amount) + " BTC", AMOUNT_HEADING_SIZE);
    muted_label(palette, ui, std::to_string(figures.inputs) + " входов · средства с адресов этого кошелька");
    muted_label(palette, ui, "Получатель");
    ui.label(figures.recipient, {.size = RECIPIENT_TEXT_SIZE, .wrap = gui::TextOptions::Wrap::Yes});
    ui.add_space(SPACE_BEFORE_TOTALS);
    ui.separator();

    ui.row([&](gui::Ui& row) {
        row.label(tr("Комиссия сети"));
        row.right_to_left([&](gui::Ui& group) { group.label(sat_amount_text(figures.fee) + " sat"); });
    });
    ui.row([&](gui::Ui& row) {
        row.label(tr("Итого спишется"));
        // The payment operations keep amount and fee within the total
        // supply, so the sum cannot wrap.
        row.right_to_left([&](gui::Ui& group) { group.label(btc_amount_text(figures.amount + figures.fee) + " BTC"); });
    });
    ui.separator();

    ui.checkbox(app.review_confirmed, tr("Адрес, сумма и комиссия проверены"), "Адрес, сумма и комиссия проверены");
    sign_and_send_button(app, ui);
    edit_payment_button(app, ui);
}

void sign_and_send_button(WalletApp& app, gui::Ui& ui) {
    std::string_view text = is_hardware_wallet(app) ? SIGN_ON_DEVICE_BUTTON : SIGN_BUTTON;
    with_enabled(ui, app.review_confirmed && !app.running_job, [&](gui::Ui& inner) {
        if (styled_button(app.palette, inner, text, true, inner.available_width()).clicked) {
            app.pending_action = JobKind::SignAndBroadcast;
        }
    });
}

void edit_payment_button(WalletApp& app, gui::Ui& ui) {
    with_enabled(ui, !app.running_job, [&](gui::Ui& inner) {
        if (styled_button(app.palette, inner, "Изменить перевод", false, inner.available_width()).clicked) {
            app.prepared.reset();
            app.review_confirmed = false;
        }
    });
}

}  // namespace orvane
