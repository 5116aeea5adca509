/*
 * Pins job_label's Russian label for each job kind, the English that tr makes of it, the numeric
 * codes of three kinds, and the empty label for codes past the last kind.
 */
#include "texts/job_label.hpp"

#include <gtest/gtest.h>

#include "language_scope.hpp"
#include "texts/tr.hpp"

namespace orvane {
namespace {

// One job kind, the label job_label must return for it, and what English mode must show.
struct Label {
    JobKind kind;
    std::string_view russian;
    std::string_view english;
};

const Label labels[] = {
    {JobKind::Open, "Открытие кошелька", "Opening wallet"},
    {JobKind::Create, "Создание кошелька", "Creating wallet"},
    {JobKind::CreateHardware, "Создание аппаратного кошелька", "Creating hardware wallet"},
    {JobKind::RequestXpub, "Запрос публичного ключа", "Requesting public key"},
    {JobKind::Refresh, "Обновление баланса", "Refreshing balance"},
    {JobKind::NewAddress, "Новый адрес", "New address"},
    {JobKind::Prepare, "Подготовка перевода", "Preparing transaction"},
    {JobKind::SignAndBroadcast, "Публикация перевода", "Broadcasting transaction"},
    {JobKind::SaveSettings, "Сохранение настроек", "Saving settings"},
    {JobKind::Backup, "Сохранение копии", "Saving backup"},
    {JobKind::ChangePassword, "Изменение пароля", "Changing password"},
    {JobKind::FetchFees, "Получение комиссий", "Fetching fees"},
    {JobKind::Rebroadcast, "Повторная публикация", "Retrying broadcast"},
};

TEST(JobLabel, EveryKindHasItsRussianLabelAndEnglishTranslation) {
    test::LanguageScope english(ui_language_english);
    for (const auto& [kind, russian, english_label] : labels) {
        EXPECT_EQ(job_label(kind), russian);
        // job_label itself returns Russian even in English mode; only tr turns it into English.
        EXPECT_EQ(tr(job_label(kind)), english_label);
    }
}

TEST(JobLabel, CodesAreFixed) {
    // Fixes the codes of the first, the last and one middle kind, so a number cast back to JobKind
    // keeps naming the same job.
    EXPECT_EQ(static_cast<int>(JobKind::Open), 0);
    EXPECT_EQ(static_cast<int>(JobKind::SignAndBroadcast), 7);
    EXPECT_EQ(static_cast<int>(JobKind::Rebroadcast), 12);
    EXPECT_EQ(job_label(static_cast<JobKind>(0)), "Открытие кошелька");
    EXPECT_EQ(job_label(static_cast<JobKind>(12)), "Повторная публикация");
}

TEST(JobLabel, UnknownCodeGivesEmptyText) {
    // 13 is one past Rebroadcast, the highest code checked above, so it is the first unknown code;
    // 255 lies far beyond the range.
    EXPECT_EQ(job_label(static_cast<JobKind>(13)), "");
    EXPECT_EQ(job_label(static_cast<JobKind>(255)), "");
}

}  // namespace
}  // namespace orvane
