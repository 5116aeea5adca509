/*
 * Checks the Russian-to-English pair table. Each key must translate to its English through both
 * find_pair and tr, and keys must be unique and Cyrillic. Values must be non-empty and hold no
 * Cyrillic, while several keys may share one English text. Lookup matches only the whole key byte
 * for byte, with spaces, line breaks, symbols and placeholders included.
 */
#include "texts/pair_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "language_scope.hpp"
#include "texts/cyrillic.hpp"
#include "texts/tr.hpp"

namespace orvane {
namespace {

TEST(PairTable, EveryKeyTranslatesToItsEnglish) {
    test::LanguageScope english(ui_language_english);
    // An empty table would let the loop below pass without checking anything.
    ASSERT_FALSE(pair_table().empty());
    for (const auto& pair : pair_table()) {
        SCOPED_TRACE(std::string(pair.russian));
        EXPECT_EQ(find_pair(pair.russian), pair.english);
        // tr must agree with the plain lookup for every key, including keys that contain a colon
        // or a placeholder.
        EXPECT_EQ(tr(pair.russian), pair.english);
    }
}

TEST(PairTable, KeysAreDistinctRussianAndValuesHoldNoCyrillic) {
    std::set<std::string_view> keys;
    for (const auto& pair : pair_table()) {
        SCOPED_TRACE(std::string(pair.russian));
        // insert returns false as its second member when the key is already in the set, which
        // marks the duplicate.
        EXPECT_TRUE(keys.insert(pair.russian).second) << "duplicate key";
        EXPECT_TRUE(has_cyrillic(pair.russian));
        EXPECT_FALSE(has_cyrillic(pair.english));
        EXPECT_FALSE(pair.english.empty());
    }
}

TEST(PairTable, KeysSharingOneEnglishText) {
    const std::pair<std::string_view, std::string_view> shared[] = {
        {"Внешний вид", "Appearance"},
        {"Тема оформления", "Appearance"},
        {"Последнее обновление", "Last wallet sync"},
        {"Последняя синхронизация", "Last wallet sync"},
        {"Система", "System"},
        {"Системная", "System"},
    };
    // Two keys may map to the same English; only a repeated key is rejected.
    for (const auto& [russian, english] : shared) EXPECT_EQ(find_pair(russian), english) << russian;
}

TEST(PairTable, MatchesOnlyTheWholeTextByteForByte) {
    EXPECT_EQ(find_pair("Закрыть"), "Close");
    EXPECT_EQ(find_pair("Закрыть "), std::nullopt);
    EXPECT_EQ(find_pair(" Закрыть"), std::nullopt);
    EXPECT_EQ(find_pair("закрыть"), std::nullopt);
    EXPECT_EQ(find_pair("Закрыт"), std::nullopt);
    EXPECT_EQ(find_pair(""), std::nullopt);
    EXPECT_EQ(find_pair("Close"), std::nullopt);
    // Placeholders match only themselves.
    EXPECT_EQ(find_pair("Высота блока: {}"), "Block height: {}");
    EXPECT_EQ(find_pair("Публикация подтверждена: {sent}"), "Broadcast confirmed: {sent}");
    EXPECT_EQ(find_pair("Неподдерживаемое обязательное поле: {k}"), "Unsupported required field: {k}");
}

TEST(PairTable, KeepsSpacingAndLineBreaksOfTheTexts) {
    EXPECT_EQ(find_pair("Ваш Bitcoin.\nПод вашим\nконтролем."), "Your Bitcoin.\nUnder your\ncontrol.");
    EXPECT_EQ(find_pair("01   Сохраните seed-фразу"), "01   Save your seed phrase");
    EXPECT_EQ(find_pair(" пустых адресов"), " unused addresses");
    EXPECT_EQ(find_pair("Выбрать файл…"), "Choose file…");
    EXPECT_EQ(find_pair("← Назад"), "← Back");
}

}  // namespace
}  // namespace orvane
