/*
 * Checks tr, which in English mode maps Russian interface texts to English and in Russian mode
 * returns its input unchanged. Fixed texts come from the pair table. Texts with run-time parts go
 * through translate_composite's rules in a set order, and messages with causes are split at each
 * ': ' and translated piece by piece from the left. The tests also pin that a second pass changes
 * nothing, that tr_view returns the table's text or the input itself without a copy, and that very
 * long chains do not exhaust the stack.
 */
#include "texts/tr.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language_scope.hpp"
#include "texts/composite.hpp"
#include "texts/cyrillic.hpp"
#include "texts/pair_table.hpp"

namespace orvane {
namespace {

// A Russian input and the exact text tr must return for it in English mode.
struct Case {
    std::string_view russian;
    std::string_view english;
};

// A transaction id that is appended to the broadcast message; it holds no Cyrillic and must come
// through unchanged.
const std::string_view txid = "4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b";

// Texts with run-time parts and what English mode shows for them.
const Case composite_cases[] = {
    {"Подтверждено: 0.00150000 BTC", "Confirmed: 0.00150000 BTC"},
    {"В ожидании: 0.00000000 BTC", "Pending: 0.00000000 BTC"},
    {"Последнее обновление: 01.05.2024 · 12:30 UTC", "Last wallet sync: 01.05.2024 · 12:30 UTC"},
    {"Последняя синхронизация: 2024-05-01 · 12:30 UTC", "Last wallet sync: 2024-05-01 · 12:30 UTC"},
    {"Последняя синхронизация: получаем данные…", "Last wallet sync: syncing…"},
    {"Последняя синхронизация: Неизвестно", "Last wallet sync: Unknown"},
    {"Комиссия транзакции: 141 sat", "Transaction fee: 141 sat"},
    {"Подтверждений: 6", "Confirmations: 6"},
    {"Подтверждений: Неизвестно", "Confirmations: Unknown"},
    {"Сохранённые адреса · 3", "Saved addresses · 3"},
    {"Высота блока: 840000", "Block height: 840000"},
    {"Комиссия сети · 141 sat", "Network fee · 141 sat"},
    {"Публикация подтверждена: 2", "Broadcast confirmed: 2"},
    {"Неподдерживаемое обязательное поле: req-pop", "Unsupported required field: req-pop"},
    {"Шаг 2 из 3", "Step 2 of 3"},
    {"Шаг 1 из 3 из 4", "Step 1 of 3 of 4"},
    {"Слово №17", "Word #17"},
    {"Оценка сервера · 2024-05-01 · 12:30 UTC", "Server estimate · 2024-05-01 · 12:30 UTC"},
    {"2 входов · средства с адресов этого кошелька", "2 inputs · funds from this wallet's addresses"},
    {"12 неизрасходованных выходов", "12 unspent outputs"},
    {"3 подтверждений", "3 confirmations"},
    {"Ожидает · подтверждено 5", "Ожидает · confirmed 5"},
    {"получаем данные…", "syncing…"},
    {"Экономно · 3 sat/vB", "Economy · 3 sat/vB"},
    {"Обычно · 5 sat/vB", "Normal · 5 sat/vB"},
    {"Быстро · 9 sat/vB", "Fast · 9 sat/vB"},
    {"Внимание: Перед использованием включите VPN: публичные серверы могут сохранять IP и запросы "
     "адресов.",
     "Warning: Before connecting, consider using a VPN. Public servers may log your IP address and "
     "queried wallet addresses."},
    // Error messages followed by their causes, translated piece by piece from the left.
    {"Неверный пароль или повреждённый файл: Permission denied (os error 13)",
     "Incorrect password or damaged file: Permission denied (os error 13)"},
    {"Этот кошелёк уже открыт другим процессом: Resource temporarily unavailable (os error 11)",
     "This wallet is already open in another process: Resource temporarily unavailable (os error 11)"},
    {"Не удалось обновить Bitcoin: Нет доступа к сети Bitcoin. Проверьте интернет; кошелёк повторит "
     "подключение автоматически.",
     "Could not refresh Bitcoin: Could not reach the Bitcoin network. Check your connection; the "
     "wallet will retry automatically."},
    {"Кошелёк: Закрыть: Открыть", "Wallet: Close: Open"},
    {"Неверная BIP39 seed-фраза: invalid checksum", "Invalid BIP39 seed phrase: invalid checksum"},
    {"Ошибка: Закрыть", "Ошибка: Close"},
};

// Texts that English mode leaves as they are.
const std::string_view unchanged_in_english[] = {
    "",
    "Закрыть ",
    " Закрыть",
    "Сейчас получаем данные…",
    "Какой-то текст: другой текст",
    "Первое: второе: третье",
    "Русский текст без правила",
    "Confirmed: 0.00150000 BTC",
    "connection refused (os error 111)",
    "Use a VPN: Быстро",  // the VPN rule applies but finds none of its sentences
};

TEST(Tr, EnglishModeTranslatesTextsWithRunTimeParts) {
    test::LanguageScope english(ui_language_english);
    for (const auto& [russian, expected] : composite_cases) EXPECT_EQ(tr(russian), expected) << russian;
    EXPECT_EQ(tr(std::string("Перевод опубликован: ").append(txid)),
              std::string("Transaction broadcast: ").append(txid));
}

TEST(Tr, EnglishModeLeavesUnknownTextsAlone) {
    test::LanguageScope english(ui_language_english);
    // The list marks the edges of the rules: a near miss of a key, Russian with no rule, English
    // input and an English OS message all come back byte for byte.
    for (const auto text : unchanged_in_english) EXPECT_EQ(tr(text), text) << text;
}

TEST(Tr, CompositeRulesApplyInTheirOrder) {
    test::LanguageScope english(ui_language_english);
    // Only the first infix piece found is replaced.
    EXPECT_EQ(tr("1 неизрасходованных выходов, 2 подтверждений"), "1 unspent outputs, 2 подтверждений");
    // A step text is not split at its colon.
    EXPECT_EQ(tr("Шаг 1 из 3: Закрыть"), "Step 1 of 3: Закрыть");
    // A VPN text is rewritten sentence by sentence, not split.
    EXPECT_EQ(tr("Без VPN сервер может видеть ваш IP-адрес: Закрыть"),
              "Without a VPN сервер may see your IP address: Закрыть");
    // A key wins over the prefix it begins with.
    EXPECT_EQ(tr("Комиссия сети"), "Network fee");
    // The whole text is a key in the table, so it is translated as one piece rather than split
    // after the 'Баланс: ' prefix, and the {} is left for the caller to fill.
    EXPECT_EQ(tr("Баланс: {} BTC · комиссия будет рассчитана перед подтверждением"),
              "Balance: {} BTC · fee is calculated before confirmation");
    // Preset words are only replaced in a fee-rate text.
    EXPECT_EQ(tr("Обычно"), "Normal");
    // 'Обычно' alone is a key, but with a word after it no key and no rule matches, so the whole
    // text stays Russian.
    EXPECT_EQ(tr("Обычно быстро"), "Обычно быстро");
}

TEST(Tr, TranslateCompositeSkipsTheLookupOfTheWholeText) {
    // translate_composite does not look up the whole text, so the plain key on the next line stays
    // Russian; the pieces it splits off are still translated, as the third line shows.
    EXPECT_EQ(translate_composite("Шаг 3 из 3"), "Step 3 of 3");
    EXPECT_EQ(translate_composite("Закрыть"), "Закрыть");
    EXPECT_EQ(translate_composite("Подтверждений: Закрыть"), "Confirmations: Close");
}

TEST(Tr, TemplateKeyIsTranslatedBeforeTheValueGoesIn) {
    test::LanguageScope english(ui_language_english);
    std::string hint = tr("Баланс: {} BTC · комиссия будет рассчитана перед подтверждением");
    // The value goes in after translation, because a filled-in text would no longer match the key.
    hint.replace(hint.find("{}"), 2, "0.50000000");
    EXPECT_EQ(hint, "Balance: 0.50000000 BTC · fee is calculated before confirmation");
}

TEST(Tr, SecondPassChangesNothing) {
    test::LanguageScope english(ui_language_english);
    std::vector<std::string> translated;
    for (const auto& pair : pair_table()) translated.push_back(tr(pair.russian));
    for (const auto& [russian, expected] : composite_cases) {
        // Cases whose expected English still holds some Russian are left out of this check.
        if (!has_cyrillic(expected)) translated.push_back(tr(russian));
    }
    // A second tr over English output must return that output unchanged.
    for (const auto& text : translated) EXPECT_EQ(tr(text), text) << text;
}

TEST(Tr, RussianModeReturnsEveryInputUnchanged) {
    test::LanguageScope russian(ui_language_russian);
    std::vector<std::string> inputs;
    for (const auto& pair : pair_table()) {
        inputs.emplace_back(pair.russian);
        inputs.emplace_back(pair.english);
    }
    for (const auto& [russian, english] : composite_cases) {
        inputs.emplace_back(russian);
        inputs.emplace_back(english);
    }
    for (const auto text : unchanged_in_english) inputs.emplace_back(text);
    // An ill-formed byte string must pass through Russian mode untouched as well.
    inputs.emplace_back("\xD0\xD0\xFF broken \xD1");
    for (const auto& text : inputs) {
        EXPECT_EQ(tr(text), text);
        std::string scratch;
        // The view form must give the same text as tr for every input, including the ill-formed
        // bytes.
        EXPECT_EQ(tr_view(text, scratch), text);
    }
}

TEST(Tr, AnyNonZeroFlagMeansEnglish) {
    // The language flag is a byte: 0 means Russian and every other value means English.
    for (const std::uint8_t flag : {1, 2, 255}) {
        test::LanguageScope scope(flag);
        EXPECT_TRUE(ui_language_is_english());
        EXPECT_EQ(tr("Закрыть"), "Close");
    }
    test::LanguageScope russian(0);
    EXPECT_FALSE(ui_language_is_english());
    EXPECT_EQ(tr("Закрыть"), "Закрыть");
}

TEST(Tr, ViewAgreesWithOwnedResultWithoutCopyingFixedTexts) {
    test::LanguageScope english(ui_language_english);
    std::string scratch;
    for (const auto& [russian, expected] : composite_cases) EXPECT_EQ(tr_view(russian, scratch), expected);
    for (const auto text : unchanged_in_english) EXPECT_EQ(tr_view(text, scratch), text);

    const std::string_view key = "Закрыть";
    // Comparing data() pointers proves the view points at the table's own English text and not at
    // a copy in scratch.
    EXPECT_EQ(tr_view(key, scratch).data(), find_pair(key)->data());
    const std::string_view plain = "Close";
    // A text that needs no change comes back as a view of the input itself.
    EXPECT_EQ(tr_view(plain, scratch).data(), plain.data());
}

TEST(Tr, LongChainsOfCausesAndPrefixesDoNotExhaustTheStack) {
    test::LanguageScope english(ui_language_english);
    // Each 'Закрыть: ' piece is 16 bytes, so the cause chain is about 3.2 MB with 200000 split
    // points, and each piece must be handled in turn.
    constexpr int count = 200000;
    std::string causes, causes_english, prefixes, prefixes_english;
    for (int i = 0; i < count; ++i) {
        causes += "Закрыть: ";
        causes_english += "Close: ";
        prefixes += "Баланс: ";
        prefixes_english += "Balance: ";
    }
    // The cause chain ends in a piece that matches no rule and is kept as it is; the prefix chain
    // ends in a number.
    causes += "x";
    causes_english += "x";
    prefixes += "1";
    prefixes_english += "1";
    EXPECT_EQ(tr(causes), causes_english);
    EXPECT_EQ(tr(prefixes), prefixes_english);
}

TEST(SplitAtColon, SplitsAtTheFirstColonAndSpace) {
    // The split is at the first ': '; the right half keeps any later separators so it can be split
    // again.
    const auto halves = split_at_colon("a: b: c");
    ASSERT_TRUE(halves);
    EXPECT_EQ(halves->left, "a");
    EXPECT_EQ(halves->right, "b: c");

    const auto edges = split_at_colon(": ");
    ASSERT_TRUE(edges);
    EXPECT_EQ(edges->left, "");
    EXPECT_EQ(edges->right, "");

    // A colon with no space after it is not a split point.
    EXPECT_FALSE(split_at_colon("a:b"));
    EXPECT_FALSE(split_at_colon(""));
}

}  // namespace
}  // namespace orvane
