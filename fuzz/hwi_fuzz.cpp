// What hwi prints: the reply check, the lookup of one key of the reply and
// the device list. The key lookup streams over the text; it must agree with
// a full read of the same text as a generic JSON value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/hwi.hpp"
#include "core/hwi_reply.hpp"
#include "core/process.hpp"
#include "fuzz_check.hpp"
#include "orvane/json/value.hpp"

using namespace orvane;

namespace {

void check_entry(const std::string& output, const Result<json::Value>& value, std::string_view key) {
    auto entry = reply_entry(output, key);
    // The generic reader refuses repeated keys at every depth, the lookup
    // only where it looks, so only one direction holds.
    if (value) FUZZ_CHECK(entry.has_value());
    if (!entry || !value) return;
    const json::Value::Object* object = value->as_object();
    FUZZ_CHECK(entry->has_value() == (object != nullptr));
    if (object == nullptr) return;
    const json::Value* member = value->find(key);
    const std::string* text = member != nullptr ? member->as_string() : nullptr;
    const bool* flag = member != nullptr ? member->as_bool() : nullptr;
    FUZZ_CHECK((*entry)->string.has_value() == (text != nullptr));
    if (text != nullptr) FUZZ_CHECK(*(*entry)->string == *text);
    FUZZ_CHECK((*entry)->boolean.has_value() == (flag != nullptr));
    if (flag != nullptr) FUZZ_CHECK(*(*entry)->boolean == *flag);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FinishedProcess process;
    process.standard_output.bytes.assign(reinterpret_cast<const char*>(data), size);
    const std::string& output = process.standard_output.bytes;
    const Result<json::Value> value = json::parse_value(output);

    auto reply = run_hwi(process);
    if (value) {
        const json::Value* error = value->find("error");
        const std::string* error_text = error != nullptr ? error->as_string() : nullptr;
        FUZZ_CHECK(reply.has_value() == (error_text == nullptr));
        if (error_text != nullptr) FUZZ_CHECK(reply.error().text() == "HWI: " + *error_text);
    }
    if (reply) FUZZ_CHECK(reply->json == output);

    for (std::string_view key : {"error", "xpub", "signed", "psbt"}) check_entry(output, value, key);

    if (auto devices = read_device_list(output)) {
        if (value) FUZZ_CHECK(value->as_array() != nullptr && devices->size() == value->as_array()->size());
        for (const HardwareDevice& device : *devices) {
            auto found = find_signing_device(*devices, device.type, fuzz::lower_ascii(device.fingerprint));
            FUZZ_CHECK(found && found->type == device.type);
        }
    }
    return 0;
}
