#pragma once

#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::string_view NO_NETWORK_MESSAGE =
    "Нет доступа к сети. Проверьте интернет — подключение повторится автоматически.";
inline constexpr std::string_view SLOW_NETWORK_MESSAGE =
    "Сеть отвечает медленно. Кошелёк повторит подключение автоматически.";
inline constexpr std::string_view INSUFFICIENT_FUNDS_MESSAGE = "Недостаточно доступных средств с учётом комиссии.";
inline constexpr std::string_view FILE_NOT_FOUND_MESSAGE =
    "Файл не найден. Выберите существующий кошелёк или создайте новый.";

// What the error banner shows for a job's error text: the text is lower-cased
// (Unicode) and tested row by row for a few telling substrings (refused
// connection, time-out, insufficient funds, missing file: "no such file" or
// the operating system's code 2 as a whole number), the first row that
// matches giving its fixed message; any other text is shown as it came. The
// missing-file row leaves the hardware bridge's own texts alone: their
// "no such file" is a missing `hwi`, which they already name.
std::string classify_error_text(std::string_view text);

}  // namespace orvane
