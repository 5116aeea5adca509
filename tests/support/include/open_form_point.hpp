#pragma once

namespace orvane::testing {

// Where a user clicks into the open form's password field in the window as it
// first opens (1320 × 900, Russian): the window tests and the idle benchmark
// type the password there, and the entry screen's tests check that the field
// covers it.
inline constexpr int OPEN_FORM_PASSWORD_X = 867;
inline constexpr int OPEN_FORM_PASSWORD_Y = 554;

}  // namespace orvane::testing
