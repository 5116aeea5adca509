#pragma once

#include "main/wallet_app.hpp"
#include "model/wallet_view.hpp"
#include "orvane/gui/ui.hpp"

// The pieces of the Send tab: the form while no payment is prepared, the
// review card while one is. They start no job: they set the pending action
// and edit the application's form fields.
namespace orvane {

// The body in a group of the same layout that is enabled only when `enabled`
// (and the surrounding one is).
template <class F>
void with_enabled(gui::Ui& ui, bool enabled, F&& body) {
    ui.nested(ui.layout(), [&](gui::Ui& inner) {
        inner.set_enabled(enabled);
        body(inner);
    });
}

void draw_send_form(WalletApp& app, gui::Ui& ui, const WalletView& view);
// "BTC" and "sat" at the right end of the amount caption; a change rewrites
// the amount in the new unit when it reads in the old one.
void draw_unit_selector(WalletApp& app, gui::Ui& ui);
// One selectable label per server suggestion; shown only once suggestions arrived.
void draw_fee_presets(WalletApp& app, gui::Ui& ui);
// The rate itself, whole sat/vB from 1 to 1000.
void draw_custom_fee(WalletApp& app, gui::Ui& ui);
void fetch_fees_button(WalletApp& app, gui::Ui& ui);
void refresh_before_send_button(WalletApp& app, gui::Ui& ui);
void continue_to_review_button(WalletApp& app, gui::Ui& ui);

// Drawn while `prepared` holds a payment; the sign and edit buttons may take it away.
void draw_review_card(WalletApp& app, gui::Ui& ui);
void sign_and_send_button(WalletApp& app, gui::Ui& ui);
void edit_payment_button(WalletApp& app, gui::Ui& ui);

}  // namespace orvane
