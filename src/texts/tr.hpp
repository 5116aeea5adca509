#pragma once

#include <string>
#include <string_view>

namespace orvane {

// A text as shown in the current UI language. Every text is produced in Russian and
// translated only when drawn. In Russian mode the text comes back unchanged. In
// English mode a fixed text becomes its English from the pair table, a text with
// run-time parts is translated by the composite rules, and anything else comes back
// unchanged; a text without Cyrillic letters always does, so translating an already
// translated text again changes nothing. Never fails.
//
// `tr` returns an owned string. `tr_view` is the copy-free form for drawing: the
// result is `text` itself when it stays unchanged, static data for a fixed text, and
// the contents of `scratch` (overwritten) for a composite. It stays valid while both
// `text` and `scratch` are alive and `scratch` is not modified.
std::string tr(std::string_view text);
std::string_view tr_view(std::string_view text, std::string& scratch);

}  // namespace orvane
