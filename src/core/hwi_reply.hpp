#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/process.hpp"
#include "orvane/error.hpp"

namespace orvane {

// Standard output of a successful hwi run that holds exactly one JSON value
// (white space around it allowed) and is not a refusal. Commands read their
// own fields from it.
struct HwiReply {
    std::string json;
};

// Checks a finished hwi process, in this order: a failing exit status (the
// output is then not looked at), output beyond the capture bound, not one JSON
// value, or an object naming one key twice ("HWI вернул некорректный ответ",
// with the JSON reader's error as its cause), an object with a string under
// "error" ("HWI: " and that string).
[[nodiscard]] Result<HwiReply> run_hwi(const FinishedProcess& process);

// One key of a reply object, as the reply gave it.
struct ReplyEntry {
    std::optional<std::string> string;  // set when the value is a string
    std::optional<bool> boolean;        // set when the value is true or false
};

// The entry under `key` when the reply is an object; none when it is any
// other value. Errors for text that is not one JSON value and for an object
// that names one key twice: a reply that says "signed" both ways has no
// meaning to pick, so none is picked.
[[nodiscard]] Result<std::optional<ReplyEntry>> reply_entry(std::string_view json, std::string_view key);

}  // namespace orvane
