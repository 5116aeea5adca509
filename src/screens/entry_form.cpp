/*
 * Draws the onboarding form shown while no wallet is open, as a small state machine over app.mode
 * and app.step. The intro step offers the four modes, then either the open-file fields or a
 * summary of the creation steps. Continue leads to the seed step, where Create shows a generated
 * phrase and the other modes take a typed one. Confirming the phrase leads to Verify for Create,
 * or straight to Password otherwise. Verify checks three randomly placed words; Password submits
 * the new wallet. The back button steps backward and wipes the secrets it leaves behind, and every
 * step ends with the status banner.
 */
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "core/creation.hpp"
#include "core/vault.hpp"
#include "main/entry_actions.hpp"
#include "orvane/btc/bip39.hpp"
#include "screens/entry_screen.hpp"
#include "screens/screens.hpp"
#include "screens/seed_words.hpp"
#include "skin/kit.hpp"
#include "texts/tr.hpp"

namespace orvane {
namespace {

constexpr float INTRO_HEADING_SIZE = 27;
constexpr float SEED_HEADING_SIZE = 26;
constexpr float VERIFY_HEADING_SIZE = 25;
constexpr float PASSWORD_HEADING_SIZE = 27;
constexpr float DEPTH_HEADING_SIZE = 17;
constexpr float MODE_TEXT_SIZE = 14;
constexpr gui::Vec2 MODE_SELECTOR_SPACING{4, 4};
constexpr float STEP_LINE_SIZE = 16;
constexpr float SEED_CELL_SIZE = 14;
constexpr std::size_t SEED_GRID_COLUMNS = 3;
constexpr gui::Vec2 SEED_GRID_SPACING{18, 10};
constexpr float HIDDEN_NOTICE_SPACE = 38;
constexpr float SPACE_AFTER_MODE_SELECTOR = 22;
constexpr float SPACE_AFTER_BACK_ROW = 12;
constexpr float SPACE_AFTER_INTRO_SUBTITLE = 16;
constexpr float SPACE_AFTER_VPN_NOTE = 8;
constexpr float SPACE_AFTER_NETWORK_CHIP = 16;
constexpr float SPACE_AFTER_STEP_LINE = 8;
constexpr float SPACE_AFTER_SEED_NOTE = 12;
constexpr float SPACE_BEFORE_DEPTH = 12;
// Before the button that moves on to the next step, and before the one that
// starts the job of the form.
constexpr float SPACE_BEFORE_CONTINUE = 12;
constexpr float SPACE_BEFORE_SUBMIT = 8;
constexpr float SPACE_BEFORE_STATUS_BANNER = 12;
constexpr int SEED_FIELD_ROWS = 4;

constexpr std::string_view BAD_PHRASE_MESSAGE = "Проверьте слова и их порядок. Фраза BIP39 не распознана.";
constexpr std::string_view WORDS_DIFFER_MESSAGE = "Слова не совпадают. Сверьтесь с записью.";

struct ModeEntry {
    OnboardingMode mode;
    std::string_view text;
};
constexpr std::array<ModeEntry, 4> MODE_ENTRIES{{
    {OnboardingMode::Open, "Открыть"},
    {OnboardingMode::Create, "Создать"},
    {OnboardingMode::Restore, "Восстановить"},
    {OnboardingMode::Hardware, "Ledger / Trezor"},
}};

struct IntroTexts {
    std::string_view title;
    std::string_view subtitle;
};

// Open and Hardware share the welcome-back texts; Hardware gets no texts of its own here.
IntroTexts intro_texts(OnboardingMode mode) {
    switch (mode) {
        case OnboardingMode::Create: return {"Новый кошелёк", "Создайте личный кошелёк за три коротких шага."};
        case OnboardingMode::Restore: return {"Восстановление", "Восстановите доступ с помощью seed-фразы."};
        case OnboardingMode::Open:
        case OnboardingMode::Hardware: break;
    }
    return {"С возвращением", "Выберите файл и введите пароль."};
}

bool primary_button(WalletApp& app, gui::Ui& ui, std::string_view text) {
    // Stretches over the remaining width and reports only whether it was clicked in this frame.
    return styled_button(app.palette, ui, text, true, ui.available_width()).clicked;
}

// A plain toolkit button (the Russian text is its id).
bool plain_button(gui::Ui& ui, std::string_view text) {
    std::string shown = tr(text);
    return ui.button(shown, {.id = text}).clicked;
}

void wipe_verify_entries(WalletApp& app) {
    // Wipes each typed check word and also clears the context's edit state, so no field keeps the
    // text being edited.
    for (SecretBuffer& entry : app.verify_words) entry.wipe();
    app.context().wipe_edit_state();
}

void draw_open_fields(WalletApp& app, gui::Ui& ui) {
    text_field(app.palette, ui, "Файл кошелька", app.prefs.path, false, "Выберите файл .orvane или старый .murl");
    if (styled_button(app.palette, ui, "Выбрать файл…", false, ui.available_width()).clicked) {
        choose_wallet_file(app, false);
    }
    // Kept as a response so that Enter in this field can submit without a click.
    gui::Response password = text_field(app.palette, ui, "Пароль", app.password, true, "Пароль от файла кошелька");
    ui.add_space(SPACE_BEFORE_SUBMIT);
    bool open = primary_button(app, ui, "Открыть кошелёк");
    // Enter ends the edit, so the password field loses focus in the frame that sees it.
    if (password.lost_focus && enter_pressed(ui.ctx())) open = true;
    if (open) submit_open_wallet(app);
}

void start_create_flow(WalletApp& app) {
    // On failure the error is shown and the step stays at Intro, with the previous phrase
    // untouched.
    Result<SecretBuffer> phrase = generate_mnemonic();
    if (!phrase) {
        app.error_message = phrase.error().message();
        return;
    }
    // The old phrase is wiped before the new one is moved in, so its bytes are cleared rather than
    // merely replaced.
    app.seed_phrase.wipe();
    app.seed_phrase = std::move(*phrase);
    app.step = OnboardingStep::Seed;
    // A fresh phrase starts hidden; the user ticks the checkbox to reveal it.
    app.seed_visible = false;
}

void draw_new_wallet_overview(WalletApp& app, gui::Ui& ui) {
    chip(app.palette, ui, "Bitcoin · основная сеть", false);
    ui.add_space(SPACE_AFTER_NETWORK_CHIP);
    for (std::string_view line :
         {"01   Сохраните seed-фразу", "02   Подтвердите резервную копию", "03   Задайте пароль"}) {
        std::string scratch;
        ui.label(tr_view(line, scratch), {.size = STEP_LINE_SIZE});
        ui.add_space(SPACE_AFTER_STEP_LINE);
    }
    muted_label(app.palette, ui, "Сеть подключается автоматически после открытия кошелька.");
    ui.add_space(SPACE_BEFORE_CONTINUE);
    if (!primary_button(app, ui, "Продолжить")) return;
    // Restore and Hardware both take the else branch and enter the seed step with an empty, typed
    // phrase.
    if (app.mode == OnboardingMode::Create) {
        start_create_flow(app);
    } else {
        // Every way back to the intro wiped the phrase, so the field starts
        // empty, and masked: the phrase is typed in the clear only when asked.
        app.step = OnboardingStep::Seed;
        app.seed_visible = false;
    }
}

void draw_intro_step(WalletApp& app, gui::Ui& ui) {
    IntroTexts texts = intro_texts(app.mode);
    heading(app.palette, ui, texts.title, INTRO_HEADING_SIZE);
    muted_label(app.palette, ui, texts.subtitle);
    ui.add_space(SPACE_AFTER_INTRO_SUBTITLE);
    muted_label(app.palette, ui,
                "Перед использованием включите VPN: публичные серверы могут сохранять IP и запросы адресов.");
    ui.add_space(SPACE_AFTER_VPN_NOTE);
    // Only Open shows the file and password fields; every other mode shows the step overview with
    // Continue.
    if (app.mode == OnboardingMode::Open) {
        draw_open_fields(app, ui);
    } else {
        draw_new_wallet_overview(app, ui);
    }
}

void draw_restore_phrase_entry(WalletApp& app, gui::Ui& ui) {
    std::string field_label = tr("Seed-фраза");
    ui.label(field_label);
    ui.text_edit(app.seed_phrase, {.id = "Seed-фраза",
                                   .name = field_label,
                                   .password = !app.seed_visible,
                                   .multiline = true,
                                   .rows = SEED_FIELD_ROWS});
    ui.checkbox(app.seed_visible, tr("Показать слова"), "Показать слова");
    muted_label(app.palette, ui, "Поддерживается стандартная seed-фраза BIP39 на английском.");
    ui.add_space(SPACE_BEFORE_DEPTH);
    heading(app.palette, ui, "Глубина восстановления", DEPTH_HEADING_SIZE);
    muted_label(app.palette, ui,
                "Укажите число подряд пустых адресов. Если до этого вы выдали больше адресов без поступлений, "
                "увеличьте значение. После восстановления его можно изменить в настройках.");
    std::string suffix = tr(" пустых адресов");
    // The drag value is bounded by RECOVERY_DEPTH_MIN and RECOVERY_DEPTH_MAX, so dragging cannot
    // leave that range.
    ui.drag_value(
        app.restore_gap,
        {.id = "restore-gap", .min = RECOVERY_DEPTH_MIN, .max = RECOVERY_DEPTH_MAX, .speed = 1, .suffix = suffix});
}

void confirm_seed_phrase(WalletApp& app) {
    // A phrase that does not parse keeps the current step and shows an error, leaving the text in
    // place to be corrected.
    if (!btc::Mnemonic::parse(app.seed_phrase.view())) {
        app.error_message = std::string(BAD_PHRASE_MESSAGE);
        return;
    }
    // Every mode other than Create skips verification and goes straight to the password step.
    app.step = app.mode == OnboardingMode::Create ? OnboardingStep::Verify : OnboardingStep::Password;
    // Fresh positions are drawn on each confirmation, so returning through Seed asks for a new set
    // of words.
    app.verify_indices = pick_verify_word_indices();
    // The phrase is hidden again, so it is not shown when the user comes back to this step.
    app.seed_visible = false;
    app.error_message.clear();
}

void draw_seed_step(WalletApp& app, gui::Ui& ui) {
    bool create = app.mode == OnboardingMode::Create;
    heading(app.palette, ui, create ? "Сохраните seed-фразу" : "Введите seed-фразу", SEED_HEADING_SIZE);
    muted_label(app.palette, ui,
                create ? "Эти 24 слова восстанавливают доступ. Запишите их на бумаге и храните отдельно от устройства."
                       : "BIP39 · английские слова · BIP84 · без passphrase");
    ui.add_space(SPACE_AFTER_SEED_NOTE);
    if (create) {
        ui.checkbox(app.seed_visible, tr("Показать seed-фразу"), "Показать seed-фразу");
        if (app.seed_visible) {
            draw_seed_word_grid(app, ui);
        } else {
            card(app.palette, ui, [&](gui::Ui& inner) { draw_hidden_seed_notice(app, inner); });
        }
    } else {
        draw_restore_phrase_entry(app, ui);
    }
    ui.add_space(SPACE_BEFORE_CONTINUE);
    if (primary_button(app, ui, create ? "Я записал все слова" : "Проверить и продолжить")) confirm_seed_phrase(app);
}

void draw_verify_step(WalletApp& app, gui::Ui& ui) {
    heading(app.palette, ui, "Проверим резервную копию", VERIFY_HEADING_SIZE);
    muted_label(app.palette, ui, "Введите три случайных слова с вашей записи.");
    for (std::size_t k = 0; k < VERIFY_WORD_COUNT; ++k) {
        // Indices are zero-based and the label counts from one: index 0 is shown as word 1.
        std::string label = "Слово №" + std::to_string(app.verify_indices[k] + 1);
        text_field(app.palette, ui, label, app.verify_words[k], true, "");
    }
    if (!primary_button(app, ui, "Продолжить")) return;
    if (verify_entries_match(app.seed_phrase.view(), app.verify_indices, app.verify_words)) {
        app.step = OnboardingStep::Password;
        app.error_message.clear();
    } else {
        app.error_message = std::string(WORDS_DIFFER_MESSAGE);
        // A failed check stays on Verify but draws new positions, so a retry cannot simply repeat
        // the last guesses.
        app.verify_indices = pick_verify_word_indices();
    }
    // Runs after either outcome, so the typed words never survive a press of the button.
    wipe_verify_entries(app);
}

void draw_password_step(WalletApp& app, gui::Ui& ui) {
    heading(app.palette, ui, "Защитите файл", PASSWORD_HEADING_SIZE);
    muted_label(app.palette, ui, "Пароль шифрует этот файл. Он не заменяет seed-фразу.");
    text_field(app.palette, ui, "Пароль · от 12 символов", app.password, true, "");
    text_field(app.palette, ui, "Повторите пароль", app.password_repeat, true, "");
    text_field(app.palette, ui, "Сохранить кошелёк", app.prefs.path, false, "");
    // Opens a picker that writes into app.prefs.path, the same text the field above edits.
    if (plain_button(ui, "Изменить расположение…")) choose_wallet_file(app, true);
    ui.add_space(SPACE_BEFORE_SUBMIT);
    if (primary_button(app, ui, "Создать кошелёк")) submit_create_wallet(app);
}

}  // namespace

void draw_entry_form(WalletApp& app, gui::Ui& ui) {
    // Intro shows the mode selector; later steps show the back button and step counter in its
    // place.
    if (app.step == OnboardingStep::Intro) {
        draw_mode_selector(app, ui);
        ui.add_space(SPACE_AFTER_MODE_SELECTOR);
    } else {
        draw_back_button(app, ui);
        ui.add_space(SPACE_AFTER_BACK_ROW);
    }
    switch (app.step) {
        case OnboardingStep::Intro: draw_intro_step(app, ui); break;
        case OnboardingStep::Seed: draw_seed_step(app, ui); break;
        case OnboardingStep::Verify: draw_verify_step(app, ui); break;
        case OnboardingStep::Password: draw_password_step(app, ui); break;
    }
    ui.add_space(SPACE_BEFORE_STATUS_BANNER);
    draw_status_banner(app, ui);
}

void draw_mode_selector(WalletApp& app, gui::Ui& ui) {
    // Closer than the skin's spacing, so that the four entries fit the form's
    // width at its widest; a narrower form wraps them rather than growing
    // past its card.
    ui.wrapping_row([&](gui::Ui& row) {
        row.set_item_spacing(MODE_SELECTOR_SPACING);
        for (const ModeEntry& entry : MODE_ENTRIES) {
            std::string shown = tr(entry.text);
            // The selected entry resets the flow too.
            if (row.selectable(app.mode == entry.mode, shown, entry.text, MODE_TEXT_SIZE).clicked) {
                reset_entry_flow(app, entry.mode);
            }
        }
    });
}

void draw_back_button(WalletApp& app, gui::Ui& ui) {
    ui.row([&](gui::Ui& row) {
        if (plain_button(row, "← Назад")) {
            switch (app.step) {
                case OnboardingStep::Seed:
                    // Returning to the intro wipes the phrase and the edit state. This is what
                    // lets draw_new_wallet_overview rely on an empty field.
                    app.step = OnboardingStep::Intro;
                    app.seed_phrase.wipe();
                    app.context().wipe_edit_state();
                    break;
                case OnboardingStep::Verify:
                    // The next visit asks for other positions; typed words must not come back.
                    app.step = OnboardingStep::Seed;
                    wipe_verify_entries(app);
                    break;
                case OnboardingStep::Password:
                    // Restore has no Verify step, so its Password step goes back to Seed; every
                    // other mode returns to Verify.
                    app.step = app.mode == OnboardingMode::Restore ? OnboardingStep::Seed : OnboardingStep::Verify;
                    break;
                case OnboardingStep::Intro: break;
            }
            // Any step backward also clears the error that was shown.
            app.error_message.clear();
        }
        row.right_to_left([&](gui::Ui& group) { draw_step_indicator(app, group); });
    });
}

void draw_step_indicator(WalletApp& app, gui::Ui& ui) {
    bool restore = app.mode == OnboardingMode::Restore;
    unsigned total = restore ? 2 : 3;
    // The step's underlying value is the number shown. Restore's Password step reads as step 2 of
    // 2 because Verify is skipped.
    unsigned current = restore && app.step == OnboardingStep::Password ? 2 : static_cast<unsigned>(app.step);
    muted_label(app.palette, ui, "Шаг " + std::to_string(current) + " из " + std::to_string(total));
}

void draw_seed_word_grid(WalletApp& app, gui::Ui& ui) {
    // The words are views into app.seed_phrase, which must not change while the grid is drawn.
    std::vector<std::string_view> words = split_seed_words(app.seed_phrase.view());
    ui.scope("seed-words", [&](gui::Ui& area) {
        area.grid({.id = "seed-words", .spacing = SEED_GRID_SPACING}, [&](gui::Grid& grid) {
            for (std::size_t i = 0; i < words.size(); ++i) {
                // Each numbered cell text is built in a SecretBuffer rather than a plain
                // std::string.
                SecretBuffer cell = seed_cell_text(i + 1, words[i]);
                grid.cell([&](gui::Ui& c) {
                    c.label(cell.view(), {.size = SEED_CELL_SIZE, .wrap = gui::TextOptions::Wrap::No});
                });
                // Ends a row after every third cell: 24 words fill 8 rows.
                if ((i + 1) % SEED_GRID_COLUMNS == 0) grid.end_row();
            }
        });
    });
}

void draw_hidden_seed_notice(WalletApp& app, gui::Ui& ui) {
    // Equal space above and below centres the notice vertically inside its card.
    ui.add_space(HIDDEN_NOTICE_SPACE);
    muted_label(app.palette, ui, "Seed-фраза скрыта");
    ui.add_space(HIDDEN_NOTICE_SPACE);
}

}  // namespace orvane
