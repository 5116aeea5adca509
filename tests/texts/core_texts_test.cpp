/*
 * Checks that every fixed message the wallet core and shell produce is shown with no Cyrillic in
 * English mode. The messages are stored in Russian, and some carry a run-time value or a chain of
 * causes. Each check translates once, rejects any Cyrillic left over, and translates the result
 * again to confirm that English passes through unchanged. Further tests pin the exact result for
 * one cause chain, for one counted value, and for the seconds unit of the busy banner.
 */
#include <gtest/gtest.h>

#include <string>

#include "language_scope.hpp"
#include "texts/cyrillic.hpp"
#include "texts/tr.hpp"

namespace orvane {
namespace {

// Every fixed status and error text that the wallet core and the shell produce.
// They are stored in Russian and must all read as English when drawn in English.
const std::string_view produced_texts[] = {
    // Error box
    "Закрыть",
    // Wallet file and session
    "Этот кошелёк уже открыт другим процессом",
    "Слишком большой файл кошелька",
    "Неподдерживаемый формат файла",
    "Неверный пароль или повреждённый файл",
    "Этот файл относится к другой сети. Создайте новый кошелёк Bitcoin.",
    "Неверная BIP39 seed-фраза",
    "Файл содержит неполное описание кошелька",
    "Нет данных кошелька",
    "Файл кошелька превысил допустимый размер. Предыдущая сохранённая версия не изменена.",
    "Не удалось создать временный файл; проверьте остаток .murl.tmp",
    "Расширение .lock зарезервировано для файла блокировки. Выберите другое имя.",
    "Файл кошелька должен быть обычным файлом",
    "Файл кошелька перемещён или заменён. Откройте кошелёк заново; последние изменения не сохранены.",
    "Этот кошелёк ещё закрывается после блокировки. Повторите через несколько секунд.",
    "Файл аппаратного кошелька содержит закрытые ключи",
    // Wallet creation
    "Глубина восстановления: от 20 до 10000 адресов",
    "Пароль должен содержать минимум 12 символов",
    "Файл уже существует. Выберите новое имя.",
    "Некорректный отпечаток устройства",
    "Некорректный account xpub",
    // Electrum connection and fees
    "Нет доступа к сети Bitcoin. Проверьте интернет; кошелёк повторит подключение автоматически.",
    "Сервер работает в другой сети Bitcoin. Проверьте сервер и выбранную сеть.",
    "Сервер не вернул оценку комиссии",
    // Payment preparation
    "Минимум 546 sat",
    "Комиссия: от 1 до 1000 sat/vB",
    "Недостаточно средств после комиссии",
    // Signing and publishing
    "Не удалось завершить подпись",
    "Устройство вернуло неполную подпись. Средства не отправлены.",
    "Отправка не подтверждена сервером. Транзакция сохранена; синхронизируйте кошелёк перед повторной отправкой.",
    "Сервер вернул другой идентификатор. Транзакция сохранена для повторной публикации.",
    "Сервер вернул другой идентификатор. Транзакция остаётся в очереди.",
    // Hardware-wallet bridge
    "HWI завершился с ошибкой. Проверьте подключение и состояние устройства.",
    "HWI вернул некорректный ответ",
    "Не найден HWI. Положите официальный HWI рядом с приложением.",
    "HWI вернул список устройств неожиданного формата",
    "Поддерживаются Ledger и Trezor",
    "Устройство вернуло некорректные данные",
    "HWI не удалось запустить",
    "HWI не ответил за 20 с. Проверьте подключение и состояние устройства.",
    "HWI не вернул account xpub",
    "Устройство вернуло некорректный account xpub",
    "Не найдено подключённое устройство с сохранённым отпечатком",
    "Устройство не подписало перевод. Проверьте его экран и подтвердите операцию.",
    "HWI не вернул подписанный PSBT",
    "HWI вернул некорректный PSBT",
    "Не удалось разобрать подписанный PSBT",
    "HWI изменил неподписанную транзакцию. Отправка остановлена.",
    // Password change and backup
    "Пароль изменён. Старые резервные копии остаются со старым паролем.",
    "Зашифрованная копия сохранена",
    "Новый пароль: минимум 12 символов",
    "Файл кошелька повреждён",
    "Неверный текущий пароль",
    // Amount and payment-link parsing
    "Введите сумму",
    "Некорректная сумма BTC",
    "В Bitcoin не более 8 знаков после запятой",
    "Сумма слишком велика",
    "Сумма превышает общий объём Bitcoin",
    "В satoshi допускается только целое число",
    "Ожидается bitcoin: URI",
    "Сумма указана дважды",
    // Start-up
    "Orvane · Bitcoin-кошелёк",
    // Frame loop
    "Детали транзакции",
    // Job replies and error classification
    "Кошелёк открыт",
    "Кошелёк создан. Можно получить адрес или подключиться к сети.",
    "Аппаратный кошелёк создан. Адреса генерируются локально.",
    "Баланс и история обновлены",
    "Новый адрес сохранён",
    "Настройки сети сохранены",
    "Комиссии обновлены",
    "Устройство подтверждено. Задайте пароль для файла кошелька.",
    "Операция прервана. Откройте кошелёк повторно; файл сохранён на диске.",
    "Нет доступа к сети. Проверьте интернет — подключение повторится автоматически.",
    "Сеть отвечает медленно. Кошелёк повторит подключение автоматически.",
    "Недостаточно доступных средств с учётом комиссии.",
    "Файл не найден. Выберите существующий кошелёк или создайте новый.",
    // Entry flow and lock
    "Кошелёк заблокирован",
    "Пароли не совпадают",
    "Этот файл уже существует. Выберите новое имя.",
    "Кошелёк Orvane или MURL (старый формат)",
};

// Texts they build with run-time parts: the fixed part, then a value or the chain
// of causes (operating-system and library messages, already in English).
const std::string_view produced_with_values[] = {
    "Перевод опубликован: 4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b",
    "Публикация подтверждена: 0",
    "Публикация подтверждена: 3",
    "Неподдерживаемое обязательное поле: req-pop",
    "Этот кошелёк уже открыт другим процессом: Resource temporarily unavailable (os error 11)",
    "Неверная BIP39 seed-фраза: invalid checksum",
    "Не удалось создать временный файл; проверьте остаток .murl.tmp: File exists (os error 17)",
    "Отправка не подтверждена сервером. Транзакция сохранена; синхронизируйте кошелёк перед "
    "повторной отправкой.: server rejected transaction",
    "Отправка не подтверждена сервером. Транзакция сохранена; синхронизируйте кошелёк перед "
    "повторной отправкой.: Нет доступа к сети Bitcoin. Проверьте интернет; кошелёк повторит "
    "подключение автоматически.",
    "HWI завершился с ошибкой. Проверьте подключение и состояние устройства.: exit status 1",
};

// The second check makes an English result a fixed point of tr, so translating text that is
// already translated changes nothing.
void expect_english(std::string_view russian) {
    const std::string shown = tr(russian);
    EXPECT_FALSE(has_cyrillic(shown)) << russian << " -> " << shown;
    EXPECT_EQ(tr(shown), shown);
}

TEST(ProducedTexts, FixedTextsReadAsEnglish) {
    // Every tr call in these tests runs in English mode, which this scope object sets; in Russian
    // mode tr returns its input unchanged, so the checks would fail.
    test::LanguageScope english(ui_language_english);
    for (const auto text : produced_texts) expect_english(text);
}

TEST(ProducedTexts, TextsWithValuesReadAsEnglish) {
    test::LanguageScope english(ui_language_english);
    // Each input is a fixed message, then ': ', then a value or a cause. Passing them shows that
    // tr translates the fixed part and leaves an English cause alone. In two entries the cause is
    // another Russian message, and that must be translated too, or the Cyrillic check fails.
    for (const auto text : produced_with_values) expect_english(text);
}

TEST(ProducedTexts, CausesKeepTheirOwnWords) {
    test::LanguageScope english(ui_language_english);
    // The message has no ': ' inside it and ends in a full stop, so the first split point is the
    // '.: ' right before the cause, and the English cause after it is kept word for word.
    EXPECT_EQ(tr("Отправка не подтверждена сервером. Транзакция сохранена; синхронизируйте кошелёк "
                 "перед повторной отправкой.: server rejected transaction"),
              "The server did not confirm the broadcast. The transaction is saved; sync the wallet "
              "before retrying.: server rejected transaction");
    // The table key for this message holds a placeholder, but the text here carries the real
    // count; only the part before the number changes.
    EXPECT_EQ(tr("Публикация подтверждена: 3"), "Broadcast confirmed: 3");
}

TEST(ProducedTexts, BusyBannerUnitHasEnglish) {
    test::LanguageScope english(ui_language_english);
    // The unit keeps its leading space, and keys match byte for byte, so ' с' needs its own pair
    // and its English must keep the space too.
    EXPECT_EQ(tr(" с"), " s");
}

}  // namespace
}  // namespace orvane
