/*
 * Draws the Send page: a page header, then a card capped in width that holds either the review
 * card, when app.prepared holds a payment, or the entry form. The form edits WalletApp fields in
 * place: recipient, amount text, unit, send-all flag and fee rate. Its buttons run no work
 * themselves. Each one only sets app.pending_action to FetchFees, Refresh or Prepare, and each is
 * disabled while app.running_job is set. The main button depends on app.synced: Refresh until the
 * wallet is synced, Prepare after.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/payment_uri.hpp"
#include "model/display_text.hpp"
#include "screens/amount_text.hpp"
#include "screens/screens.hpp"
#include "screens/send_parts.hpp"
#include "skin/kit.hpp"
#include "texts/tr.hpp"

namespace orvane {
namespace {

constexpr float CONTENT_MAX_WIDTH = 700;
constexpr float CAPTION_SIZE = 13;
constexpr float UNIT_NOTE_SIZE = 12;
constexpr float AMOUNT_TEXT_SIZE = 27;
constexpr float AMOUNT_MARGIN = 14;
constexpr float SPACE_BEFORE_FEES = 8;
constexpr float SPACE_BEFORE_MAIN_BUTTON = 12;
constexpr std::string_view BALANCE_HINT = "Баланс: {} BTC · комиссия будет рассчитана перед подтверждением";
constexpr std::string_view LINK_BUTTON = "Применить платёжную ссылку";
constexpr std::string_view FETCH_FEES_BUTTON = "Обновить оценки";
constexpr std::string_view RATE_UNIT = " sat/vB";

// Pairs a word with a pointer to one rate field of FeeSuggestions, so a single loop can draw all
// three presets. The word is both the text-table key and the widget id.
struct FeePreset {
    std::string_view word;
    std::uint64_t FeeSuggestions::*rate;
};

// The presets appear left to right in the order of this array.
constexpr FeePreset FEE_PRESETS[] = {
    {"Экономно", &FeeSuggestions::blocks_12},
    {"Обычно", &FeeSuggestions::blocks_6},
    {"Быстро", &FeeSuggestions::blocks_2},
};

// A click on the link button. A link the parser refuses only reports why;
// an accepted one replaces the recipient, and its amount, if it has one, the
// amount, so a link without an amount keeps what was typed.
void apply_payment_link(WalletApp& app) {
    // The link is parsed from app.recipient, the same field the user types an address into.
    auto link = parse_payment_uri(app.recipient);
    if (!link) {
        app.error_message = link.error().message();
        return;
    }
    // Turning send-all off enables the amount field again, because draw_amount_edit disables it
    // while send_all is on.
    app.send_all = false;
    app.recipient = std::move(link->address);
    // The link's amount is written in the unit the selector shows, so it appears in BTC or in sat
    // to match.
    if (link->amount) app.amount_text = amount_text_in_unit(*link->amount, app.amount_in_btc);
}

void draw_amount_edit(WalletApp& app, gui::Ui& ui) {
    // The hint depends on both the send-all flag and the unit.
    std::string shown_hint = tr(amount_hint(app.send_all, app.amount_in_btc));
    std::string name = tr("Сумма");
    ui.column([&](gui::Ui& column) {
        // The disabled state is set on this column alone, so the rest of the form stays enabled.
        column.set_enabled(!app.send_all);
        column.text_edit(app.amount_text, {.id = "amount",
                                           .name = name,
                                           .hint = shown_hint,
                                           .text_size = AMOUNT_TEXT_SIZE,
                                           .margin = gui::Margin::same(AMOUNT_MARGIN),
                                           .text_color = app.palette.text,
                                           .background = app.palette.background});
    });
}

// The balance sentence is a key of the text table only with its
// placeholder, so the template is translated before the amount goes in.
std::string balance_hint(const WalletView& view) {
    std::string text = tr(BALANCE_HINT);
    // Only the first "{}" is replaced. A translation without one comes back without the amount.
    if (std::size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, btc_amount_text(view.total));
    return text;
}

}  // namespace

void draw_send_screen(WalletApp& app, gui::Ui& ui, const WalletView& view) {
    draw_page_header(app, ui, "Отправить Bitcoin", "Укажите получателя, сумму и комиссию");
    ui.column([&](gui::Ui& content) {
        // A wide window keeps the card at 700; a narrower one uses what is available, so 500
        // available gives 500.
        content.set_max_width(std::min(content.available_width(), CONTENT_MAX_WIDTH));
        card(app.palette, content, [&](gui::Ui& inner) {
            // The review takes the form's place as soon as a payment is prepared. Its edit button
            // resets app.prepared, which brings the form back.
            if (app.prepared) {
                draw_review_card(app, inner);
            } else {
                draw_send_form(app, inner, view);
            }
        });
    });
}

void draw_send_form(WalletApp& app, gui::Ui& ui, const WalletView& view) {
    const Palette& palette = app.palette;
    text_field(palette, ui, "Адрес получателя или bitcoin: ссылка", app.recipient, false, "bc1q…");
    // Because of the short-circuit, the link button is drawn only when the recipient text looks
    // like a payment link. The untranslated text serves as its id.
    if (looks_like_payment_link(app.recipient) && ui.small_button(tr(LINK_BUTTON), LINK_BUTTON).clicked) {
        apply_payment_link(app);
    }

    ui.row([&](gui::Ui& row) {
        row.label(tr("Сумма"), {.size = CAPTION_SIZE, .color = palette.muted});
        row.right_to_left([&](gui::Ui& group) { draw_unit_selector(app, group); });
    });
    ui.label(tr(app.amount_in_btc ? "Сумма в BTC" : "Сумма в satoshi"),
             {.size = UNIT_NOTE_SIZE, .color = palette.muted});
    draw_amount_edit(app, ui);
    // The label is translated, but the untranslated sentence is the id, so the id is the same in
    // either language.
    ui.checkbox(app.send_all, tr("Отправить всё · за вычетом комиссии"), "Отправить всё · за вычетом комиссии");
    if (app.send_all) {
        muted_label(palette, ui,
                    "Кошелёк объединит доступные средства со всех адресов. Точная сумма появится на проверке "
                    "перевода.");
    }
    muted_label(palette, ui, balance_hint(view));
    ui.add_space(SPACE_BEFORE_FEES);

    ui.row([&](gui::Ui& row) {
        muted_label(palette, row, "Комиссия сети");
        fetch_fees_button(app, row);
    });
    // The presets and the time of the estimate show only once suggestions exist. The custom rate
    // below shows in every case.
    if (app.fee_suggestions) {
        draw_fee_presets(app, ui);
        muted_label(palette, ui, "Оценка сервера · " + format_time(app.fees_fetched_at));
    }
    draw_custom_fee(app, ui);
    ui.add_space(SPACE_BEFORE_MAIN_BUTTON);

    if (app.synced) {
        continue_to_review_button(app, ui);
    } else {
        refresh_before_send_button(app, ui);
    }
    muted_label(palette, ui,
                "Подпись и публикация будут на следующем шаге. Объединение средств связывает участвующие адреса в "
                "публичной истории Bitcoin.");
}

void draw_unit_selector(WalletApp& app, gui::Ui& ui) {
    bool was_btc = app.amount_in_btc;
    // Laid out from the right edge: "sat" first, so "BTC" stands left of it.
    if (ui.selectable(!app.amount_in_btc, "sat", "unit-sat").clicked) app.amount_in_btc = false;
    if (ui.selectable(app.amount_in_btc, "BTC", "unit-btc").clicked) app.amount_in_btc = true;
    // Nothing is rewritten when the unit did not change or the field is empty.
    if (app.amount_in_btc == was_btc || app.amount_text.empty()) return;
    // A text that cannot be rewritten is left exactly as typed.
    if (auto rewritten = amount_text_for_unit(app.amount_text, was_btc, app.amount_in_btc)) {
        app.amount_text = std::move(*rewritten);
    }
}

void draw_fee_presets(WalletApp& app, gui::Ui& ui) {
    if (!app.fee_suggestions) return;
    FeeSuggestions suggestions = *app.fee_suggestions;
    ui.row([&](gui::Ui& row) {
        for (const FeePreset& preset : FEE_PRESETS) {
            // The member pointer picks this preset's rate out of the copied suggestions.
            std::uint64_t rate = suggestions.*preset.rate;
            std::string text = tr(preset.word) + " · " + std::to_string(rate) + std::string(RATE_UNIT);
            // A preset looks selected when its rate equals app.fee_rate, so presets with equal
            // rates light up together. A click writes the rate that the custom drag value below
            // also edits.
            if (row.selectable(rate == app.fee_rate, text, preset.word).clicked) app.fee_rate = rate;
        }
    });
}

void draw_custom_fee(WalletApp& app, gui::Ui& ui) {
    ui.row([&](gui::Ui& row) {
        row.label(tr("Ставка комиссии"));
        // This is the same app.fee_rate the presets write, bounded by MIN_FEE_RATE and
        // MAX_FEE_RATE.
        row.drag_value(app.fee_rate, {.id = "fee-rate", .min = MIN_FEE_RATE, .max = MAX_FEE_RATE, .speed = 1});
        row.label("sat/vB");
    });
}

void fetch_fees_button(WalletApp& app, gui::Ui& ui) {
    with_enabled(ui, !app.running_job, [&](gui::Ui& inner) {
        if (inner.small_button(tr(FETCH_FEES_BUTTON), FETCH_FEES_BUTTON).clicked) {
            app.pending_action = JobKind::FetchFees;
        }
    });
}

void refresh_before_send_button(WalletApp& app, gui::Ui& ui) {
    with_enabled(ui, !app.running_job, [&](gui::Ui& inner) {
        if (styled_button(app.palette, inner, "Обновить баланс перед отправкой", true, inner.available_width())
                .clicked) {
            app.pending_action = JobKind::Refresh;
        }
    });
}

void continue_to_review_button(WalletApp& app, gui::Ui& ui) {
    with_enabled(ui, !app.running_job, [&](gui::Ui& inner) {
        if (styled_button(app.palette, inner, "Продолжить к проверке", true, inner.available_width()).clicked) {
            app.pending_action = JobKind::Prepare;
        }
    });
}

}  // namespace orvane
