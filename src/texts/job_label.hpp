#pragma once

#include <string_view>

#include "core/job_kind.hpp"

namespace orvane {

// The Russian label of a running job (pass it through `tr` to show it).
// A code outside the 13 kinds gives an empty text.
std::string_view job_label(JobKind kind);

}  // namespace orvane
