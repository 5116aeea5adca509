/*
 * Draws the Receive tab: a card with a QR code of the payment link beside the address, the copy
 * buttons and the optional request amount, then a network note, a note on multiple addresses and a
 * collapsible, scrolling list of saved addresses. draw_receive_screen parses app.request_amount
 * and builds the link once per draw, and both the QR and the copy-link button take that same text,
 * so they agree. Clicks write only to WalletApp and the clipboard: the info message, and
 * pending_action for a new address. The QR modules are rebuilt from the link text on each draw.
 */
#include "screens/amount_text.hpp"
#include "screens/screens.hpp"

#include <cstdio>
#include <optional>
#include <string>

#include "screens/payment_link.hpp"
#include "screens/payment_qr.hpp"
#include "skin/kit.hpp"
#include "texts/tr.hpp"

namespace orvane {
namespace {

using RequestResult = Result<std::optional<std::uint64_t>>;

// Fixed black on white, independent of the palette.
constexpr gui::Color QR_LIGHT = gui::Color::hex(0xFFFFFF);
constexpr gui::Color QR_DARK = gui::Color::hex(0x000000);
constexpr float QR_COLUMN_GAP = 20;
constexpr float RECEIVE_COLUMN_MIN_WIDTH = 260;
constexpr float SPACE_AFTER_CHIP = 12;
constexpr float SPACE_AFTER_ADDRESS = 12;
constexpr float SPACE_BEFORE_REQUEST_AMOUNT = 14;
constexpr float SPACE_AROUND_NETWORK_NOTE = 16;
constexpr float SPACE_BEFORE_SAVED_ADDRESSES = 18;
constexpr float ADDRESS_TEXT_SIZE = 17;
constexpr float COPY_ADDRESS_MIN_WIDTH = 190;
constexpr float NOTE_HEADING_SIZE = 19;
constexpr float SAVED_LIST_MAX_HEIGHT = 340;
constexpr float SAVED_ROW_HEIGHT = 72;
constexpr float SAVED_ADDRESS_TEXT_SIZE = 12;
constexpr std::string_view ADDRESS_COPIED = "Адрес скопирован";
constexpr std::string_view HIDDEN_ROW_AMOUNT = "•••• BTC";

// Puts the text on the clipboard through the GUI context and reports it with the given info
// message.
void copy_to_clipboard(WalletApp& app, gui::Ui& ui, std::string_view text, std::string_view status) {
    ui.ctx().copy_text(text);
    app.set_info_message(status);
}

void new_address_button(WalletApp& app, gui::Ui& ui) {
    // The nested group confines the disabled state to this button; the copy button beside it stays
    // usable during a job.
    ui.nested(gui::Layout::left_to_right(), [&](gui::Ui& group) {
        group.set_enabled(!app.running_job);
        if (icon_button(group, app.palette, Icon::Refresh, "Создать новый адрес").clicked) {
            app.pending_action = JobKind::NewAddress;
        }
    });
}

void draw_address_actions(WalletApp& app, gui::Ui& ui, const WalletView& view) {
    ui.row([&](gui::Ui& row) {
        if (styled_button(app.palette, row, "Копировать адрес", true, COPY_ADDRESS_MIN_WIDTH).clicked) {
            copy_to_clipboard(app, row, view.address, ADDRESS_COPIED);
        }
        new_address_button(app, row);
    });
}

// On a refused amount the parser's message is shown in the danger colour and the copy-link button
// is left out, so no link is copied; the QR above then carries the bare address.
void draw_receive_card(WalletApp& app, gui::Ui& ui, const WalletView& view, const RequestResult& request,
                       std::string_view link) {
    // Keeps the text column from collapsing next to the fixed-size QR square.
    ui.set_min_width(RECEIVE_COLUMN_MIN_WIDTH);
    chip(app.palette, ui, "Bitcoin · Native SegWit", false);
    ui.add_space(SPACE_AFTER_CHIP);
    muted_label(app.palette, ui, "Адрес получения");
    ui.label(view.address, {.size = ADDRESS_TEXT_SIZE, .wrap = gui::TextOptions::Wrap::Yes});
    ui.add_space(SPACE_AFTER_ADDRESS);
    draw_address_actions(app, ui, view);
    ui.add_space(SPACE_BEFORE_REQUEST_AMOUNT);
    // Edits app.request_amount in place; the request and link were computed before this field was
    // drawn, so new text takes effect on the next draw.
    text_field(app.palette, ui, "Сумма запроса, BTC · необязательно", app.request_amount, false, "0.00000000");
    if (!request) {
        ui.label(tr(request.error().message()), {.color = app.palette.danger});
        return;
    }
    if (styled_button(app.palette, ui, "Копировать платёжную ссылку", false, ui.available_width()).clicked) {
        // The link is the bare address when no amount is requested; the clipboard still gets it
        // with the scheme.
        copy_to_clipboard(app, ui, link_with_scheme(link), "Платёжная ссылка скопирована");
    }
}

// When build_payment_qr returns none (a NUL byte, or text too long for any version), only the
// white square remains.
void paint_qr_modules(gui::Ui& ui, const gui::Rect& square, std::string_view link) {
    std::optional<QrModules> code = build_payment_qr(link);
    if (!code) return;
    // Example: 29 modules plus 2 × 4 quiet modules is 37; 232 / 37 floors to 6 px per module; 37 ×
    // 6 = 222, leaving 5 px of white on each side.
    QrPlacement placement = place_qr(square, code->size);
    gui::Painter painter = ui.painter();
    for (int y = 0; y < code->size; ++y) {
        for (int x = 0; x < code->size; ++x) {
            if (code->is_dark(x, y)) painter.rect_filled(placement.module_rect(x, y), 0, QR_DARK);
        }
    }
}

void draw_payment_qr(WalletApp& app, gui::Ui& row, const WalletView& view, const RequestResult& request,
                     std::string_view link) {
    // Reserving the square in the row places the card column to its right, after QR_COLUMN_GAP.
    gui::Rect square = row.allocate_space({QR_SQUARE_SIZE, QR_SQUARE_SIZE});
    row.painter().rect_filled(square, QR_SQUARE_ROUNDING, QR_LIGHT);
    paint_qr_modules(row, square, link);
    row.add_space(QR_COLUMN_GAP);
    row.column([&](gui::Ui& column) { draw_receive_card(app, column, view, request, link); });
}

void draw_one_wallet_note(WalletApp& app, gui::Ui& ui) {
    heading(app.palette, ui, "Один кошелёк — все ваши адреса", NOTE_HEADING_SIZE);
    muted_label(app.palette, ui,
                "Новый адрес не отключает старые. Поступления на любой из них входят в общий баланс и могут "
                "участвовать в одном переводе.");
}

// Shows the 0-based index as 1-based with at least two digits: 0 gives "01", 11 gives "12".
// Widening before adding 1 keeps the largest uint32 index from wrapping to 0.
std::string row_number(std::uint32_t index) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02llu", static_cast<unsigned long long>(index) + 1);
    return digits;
}

void draw_address_badges(WalletApp& app, gui::Ui& ui, const WalletView& view, const AddressRow& row) {
    ui.column([&](gui::Ui& column) {
        column.label(row.address, {.size = SAVED_ADDRESS_TEXT_SIZE});
        // The current address is picked out by comparing text with view.address, not by index.
        if (row.address == view.address) {
            muted_label(app.palette, column, "Текущий адрес");
        } else {
            muted_label(app.palette, column, row.used ? "Были поступления" : "Без поступлений");
        }
    });
}

void copy_saved_address_button(WalletApp& app, gui::Ui& ui, const AddressRow& row) {
    // Right-to-left order puts the copy icon at the far right and the amount to its left.
    ui.right_to_left([&](gui::Ui& group) {
        if (icon_button(group, app.palette, Icon::Copy, "Копировать сохранённый адрес").clicked) {
            copy_to_clipboard(app, group, row.address, ADDRESS_COPIED);
        }
        if (app.amounts_visible) {
            muted_label(app.palette, group, btc_amount_text(row.amount) + " BTC");
        } else {
            muted_label(app.palette, group, HIDDEN_ROW_AMOUNT);
        }
    });
}

void draw_saved_address_row(WalletApp& app, gui::Ui& ui, const WalletView& view, const AddressRow& row) {
    chip(app.palette, ui, row_number(row.index), false);
    draw_address_badges(app, ui, view, row);
    copy_saved_address_button(app, ui, row);
}

void draw_saved_addresses(WalletApp& app, gui::Ui& ui, const WalletView& view) {
    muted_label(app.palette, ui,
                "Все выданные адреса сохранены в зашифрованном файле. Seed восстанавливает ключи; при длинных "
                "пропусках пустых адресов увеличьте глубину поиска в настройках.");
    ui.scope("saved-addresses", [&](gui::Ui& scoped) {
        gui::ScrollAreaOptions options{.id = "saved-addresses", .max_height = SAVED_LIST_MAX_HEIGHT};
        // Rows have a fixed height of 72; with_id keys each row's widgets by the address index
        // instead of its position in the list.
        scoped.scroll_rows(options, SAVED_ROW_HEIGHT, view.addresses.size(), [&](gui::Ui& slot, std::size_t i) {
            const AddressRow& row = view.addresses[i];
            slot.with_id(row.index, [&](gui::Ui& keyed) {
                keyed.row([&](gui::Ui& line) { draw_saved_address_row(app, line, view, row); });
                keyed.separator();
            });
        });
    });
}

}  // namespace

void draw_receive_screen(WalletApp& app, gui::Ui& ui, const WalletView& view) {
    draw_page_header(app, ui, "Получить Bitcoin", "Используйте новый адрес для каждого перевода");
    // Parsed before any widget is drawn, so the QR and the copy button both use the text as it
    // stood at the start of this draw.
    RequestResult request = read_request_amount(app.request_amount);
    std::string link = payment_link_text(view.address, request);

    card(app.palette, ui, [&](gui::Ui& content) {
        content.set_width(content.available_width());
        content.row_top([&](gui::Ui& row) { draw_payment_qr(app, row, view, request, link); });
    });
    ui.add_space(SPACE_AROUND_NETWORK_NOTE);
    muted_label(app.palette, ui,
                "Отправляйте только Bitcoin в основной сети. Lightning и другие сети не поддерживаются.");
    ui.add_space(SPACE_AROUND_NETWORK_NOTE);
    card(app.palette, ui, [&](gui::Ui& content) { draw_one_wallet_note(app, content); });
    ui.add_space(SPACE_BEFORE_SAVED_ADDRESSES);

    std::string header = tr("Сохранённые адреса · " + std::to_string(view.addresses.size()));
    ui.collapsing(header, false, [&](gui::Ui& body) { draw_saved_addresses(app, body, view); });
}

}  // namespace orvane
