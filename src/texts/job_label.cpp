#include "texts/job_label.hpp"

namespace orvane {

// A kind without a label stops the build.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"

std::string_view job_label(JobKind kind) {
    switch (kind) {
        case JobKind::Open: return "Открытие кошелька";
        case JobKind::Create: return "Создание кошелька";
        case JobKind::CreateHardware: return "Создание аппаратного кошелька";
        case JobKind::RequestXpub: return "Запрос публичного ключа";
        case JobKind::Refresh: return "Обновление баланса";
        case JobKind::NewAddress: return "Новый адрес";
        case JobKind::Prepare: return "Подготовка перевода";
        case JobKind::SignAndBroadcast: return "Публикация перевода";
        case JobKind::SaveSettings: return "Сохранение настроек";
        case JobKind::Backup: return "Сохранение копии";
        case JobKind::ChangePassword: return "Изменение пароля";
        case JobKind::FetchFees: return "Получение комиссий";
        case JobKind::Rebroadcast: return "Повторная публикация";
    }
    // A pending action is a byte; one that names no kind has no label.
    return {};
}

#pragma GCC diagnostic pop

}  // namespace orvane
