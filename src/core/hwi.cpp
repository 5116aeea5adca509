/*
 * Runs the external HWI tool as a child process to list hardware devices, read an account key and
 * sign PSBTs. Each operation builds an argument list, runs it directly or through --stdin when an
 * argument is too long, checks the finished process with run_hwi and then reads named entries from
 * the JSON reply. Enumeration keeps only Ledger and Trezor types. Signing enumerates afresh to
 * find the device by type and fingerprint, and refuses any returned PSBT whose unsigned
 * transaction differs from the one sent.
 */
#include "core/hwi.hpp"

#include <algorithm>

#include "core/process.hpp"
#include "orvane/btc/base64.hpp"
#include "orvane/btc/bip32.hpp"
#include "orvane/btc/transaction.hpp"
#include "orvane/hex.hpp"
#include "orvane/json/reader.hpp"
#include "orvane/json/record.hpp"

namespace orvane {
namespace {

constexpr const char* HWI_NOT_FOUND = "Не найден HWI. Положите официальный HWI рядом с приложением.";
constexpr const char* HWI_NOT_STARTED = "HWI не удалось запустить";
constexpr const char* HWI_ENUMERATE_TIMED_OUT = "HWI не ответил за 20 с. Проверьте подключение и состояние устройства.";
// The time-out message states the limit, so this assert stops the build if the constant changes
// without the text.
static_assert(HWI_ENUMERATE_TIME_LIMIT == std::chrono::seconds(20), "the time-out text names the limit");

constexpr std::string_view BRIDGE_TEXT_PREFIX = "HWI";

// Only ASCII A to Z are changed, independent of locale; every other byte stays as it is.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

bool is_fingerprint_text(std::string_view text) {
    if (text.size() != 8) return false;
    for (char c : text) {
        if (!is_hex_digit(c)) return false;
    }
    return true;
}

std::vector<std::string> device_command(const HardwareDevice& device, std::string_view command,
                                        std::string_view argument) {
    // Every device command targets the main chain; the command and its one argument come last, as
    // in getxpub followed by the account path.
    return {"--chain", "main", "-t", device.type, "-d", device.path, std::string(command), std::string(argument)};
}

// The `--stdin` form of a command: the tool reads its arguments from standard
// input, a line at a time, splitting each line as a POSIX shell would, up to
// an empty line. Each argument goes on a line of its own in single quotes,
// which keep every byte but the quote itself (written '\''); a line break
// or a NUL byte cannot be carried at all.
[[nodiscard]] Result<std::string> stdin_arguments(const std::vector<std::string>& arguments) {
    std::string lines;
    for (const std::string& argument : arguments) {
        // The view is built with length 3 so that the NUL byte is part of the searched set; a
        // plain literal would end before it.
        if (argument.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return fail("an argument holds a line break or a NUL byte");
        lines += '\'';
        for (char c : argument) {
            // For example, the argument it's is written as 'it'\''s': close the quote, an escaped
            // quote, then reopen.
            if (c == '\'') {
                lines += "'\\''";
            } else {
                lines += c;
            }
        }
        lines += "'\n";
    }
    // The empty line ends the argument list for the tool.
    lines += '\n';
    return lines;
}

// Runs a device command, on the command line when it fits there and through
// standard input when an argument is too long for the kernel to pass.
[[nodiscard]] Result<FinishedProcess> run_device_command(const std::vector<std::string>& arguments) {
    // All arguments must be under the limit; otherwise the whole command goes through standard
    // input, leaving only --stdin on the command line.
    bool fits = std::ranges::all_of(arguments, [](const std::string& a) { return a.size() < HWI_MAX_ARGUMENT_BYTES; });
    if (fits) return run_process(locate_hwi(), arguments);
    auto lines = stdin_arguments(arguments);
    if (!lines) return fail(std::move(lines.error()));
    ProcessOptions options;
    options.standard_input = *lines;
    return run_process(locate_hwi(), {"--stdin"}, options);
}

// type, path and fingerprint are required and model is optional; one device missing a required
// field fails the whole list.
[[nodiscard]] Result<HardwareDevice> read_device(json::Reader& r) {
    HardwareDevice device;
    auto ok =
        json::read_struct(r, "HardwareDevice", json::required("type", device.type), json::required("path", device.path),
                          json::required("fingerprint", device.fingerprint), json::optional("model", device.model));
    if (!ok) return fail(std::move(ok.error()));
    return device;
}

}  // namespace

bool is_hardware_bridge_text(std::string_view text) {
    // True for text starting with the module's prefix or with its not-found message, both of which
    // its errors use.
    return text.starts_with(BRIDGE_TEXT_PREFIX) || text.starts_with(HWI_NOT_FOUND);
}

// Any type starting with trezor is accepted.
bool is_supported_device_type(std::string_view type) { return type == "ledger" || type.starts_with("trezor"); }

Result<std::vector<HardwareDevice>> read_device_list(std::string_view json) {
    return json::parse_document(json, [](json::Reader& r) -> Result<std::vector<HardwareDevice>> {
        std::vector<HardwareDevice> devices;
        auto ok = json::read_seq(r, "a sequence", [&devices](json::Reader& element) -> Result<void> {
            auto device = read_device(element);
            if (!device) return fail(std::move(device.error()));
            devices.push_back(std::move(*device));
            return {};
        });
        if (!ok) return fail(std::move(ok.error()));
        return devices;
    });
}

Result<std::vector<HardwareDevice>> hwi_enumerate(std::chrono::milliseconds time_limit) {
    ProcessOptions options;
    options.time_limit = time_limit;
    auto finished = run_process(locate_hwi(), {"enumerate"}, options);
    // Any failure to start the tool is reported in the context of the not-found message.
    if (!finished) return fail(std::move(finished.error()).context(HWI_NOT_FOUND));
    // The time-out is checked before run_hwi reads the reply, so a killed process gets its own
    // message.
    if (finished->timed_out) return fail(HWI_ENUMERATE_TIMED_OUT);
    auto reply = run_hwi(*finished);
    if (!reply) return fail(std::move(reply.error()));
    auto devices = read_device_list(reply->json);
    if (!devices) return fail(std::move(devices.error()).context("HWI вернул список устройств неожиданного формата"));
    // Unsupported types are dropped only after parsing, so they still must have well-formed
    // fields.
    std::erase_if(*devices, [](const HardwareDevice& device) { return !is_supported_device_type(device.type); });
    return devices;
}

Result<DeviceAccount> hwi_get_account_xpub(const HardwareDevice& device) {
    if (!is_supported_device_type(device.type)) return fail("Поддерживаются Ledger и Trezor");
    // The device fields are checked before the tool is started.
    if (device.path.empty() || device.path.size() > HWI_MAX_DEVICE_PATH || !is_fingerprint_text(device.fingerprint)) {
        return fail("Устройство вернуло некорректные данные");
    }
    auto finished = run_device_command(device_command(device, "getxpub", HWI_ACCOUNT_PATH));
    if (!finished) return fail(std::move(finished.error()).context(HWI_NOT_STARTED));
    auto reply = run_hwi(*finished);
    if (!reply) return fail(std::move(reply.error()));

    auto xpub = reply_entry(reply->json, "xpub");
    if (!xpub) return fail(std::move(xpub.error()));
    if (!*xpub || !(*xpub)->string) return fail("HWI не вернул account xpub");
    // A reference into the reply, which lives to the end of the function; the text is moved into
    // the account below.
    std::string& text = *(*xpub)->string;
    if (auto parsed = btc::ExtendedPubKey::parse(text); !parsed) {
        return fail(std::move(parsed.error()).context("Устройство вернуло некорректный account xpub"));
    }

    DeviceAccount account{device.type, device.fingerprint, std::move(text)};
    // The fingerprint is lower-cased here, as DeviceAccount records it.
    for (char& c : account.fingerprint) c = ascii_lower(c);
    return account;
}

std::optional<HardwareDevice> find_signing_device(const std::vector<HardwareDevice>& devices, std::string_view type,
                                                  std::string_view fingerprint) {
    for (const HardwareDevice& device : devices) {
        // The type must match exactly; the fingerprint in any case, since the stored one is
        // lower-cased while the tool's may not be.
        if (device.type == type && equal_ignoring_ascii_case(device.fingerprint, fingerprint)) return device;
    }
    return std::nullopt;
}

Result<btc::Psbt> hwi_sign_psbt(std::string_view type, std::string_view fingerprint, const btc::Psbt& psbt,
                                std::chrono::milliseconds enumerate_time_limit) {
    // A fresh enumeration gives the device's current path.
    auto devices = hwi_enumerate(enumerate_time_limit);
    if (!devices) return fail(std::move(devices.error()));
    std::optional<HardwareDevice> device = find_signing_device(*devices, type, fingerprint);
    if (!device) return fail("Не найдено подключённое устройство с сохранённым отпечатком");

    std::string encoded = btc::psbt_to_base64(psbt);
    auto finished = run_device_command(device_command(*device, "signtx", encoded));
    if (!finished) return fail(std::move(finished.error()).context(HWI_NOT_STARTED));
    auto reply = run_hwi(*finished);
    if (!reply) return fail(std::move(reply.error()));

    auto signed_flag = reply_entry(reply->json, "signed");
    if (!signed_flag) return fail(std::move(signed_flag.error()));
    // A missing entry and any value other than true both count as not signed.
    if (!*signed_flag || (*signed_flag)->boolean != true) {
        return fail("Устройство не подписало перевод. Проверьте его экран и подтвердите операцию.");
    }
    auto text = reply_entry(reply->json, "psbt");
    if (!text) return fail(std::move(text.error()));
    if (!*text || !(*text)->string) return fail("HWI не вернул подписанный PSBT");

    auto bytes = btc::base64_decode(*(*text)->string);
    if (!bytes) return fail(std::move(bytes.error()).context("HWI вернул некорректный PSBT"));
    auto returned = btc::decode_psbt(*bytes);
    if (!returned) return fail(std::move(returned.error()).context("Не удалось разобрать подписанный PSBT"));
    // Only the unsigned transaction is compared; the rest of the PSBT, such as the added
    // signatures, may differ from what was sent.
    if (!btc::transactions_equal(returned->unsigned_tx, psbt.unsigned_tx)) {
        return fail("HWI изменил неподписанную транзакцию. Отправка остановлена.");
    }
    return std::move(*returned);
}

}  // namespace orvane
