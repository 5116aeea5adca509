#include "texts/job_label.hpp"

#include <array>
#include <cstddef>

namespace orvane {

namespace {

// Indexed by the JobKind code.
constexpr std::array<std::string_view, 13> labels{
    "Открытие кошелька",              // Open
    "Создание кошелька",              // Create
    "Создание аппаратного кошелька",  // CreateHardware
    "Запрос публичного ключа",        // RequestXpub
    "Обновление баланса",             // Refresh
    "Новый адрес",                    // NewAddress
    "Подготовка перевода",            // Prepare
    "Публикация перевода",            // SignAndBroadcast
    "Сохранение настроек",            // SaveSettings
    "Сохранение копии",               // Backup
    "Изменение пароля",               // ChangePassword
    "Получение комиссий",             // FetchFees
    "Повторная публикация",           // Rebroadcast
};

static_assert(static_cast<std::size_t>(JobKind::Rebroadcast) + 1 == labels.size());

}  // namespace

std::string_view job_label(JobKind kind) {
  const auto code = static_cast<std::size_t>(kind);
  if (code >= labels.size()) return {};
  return labels[code];
}

}  // namespace orvane
