#pragma once

namespace orvane::testing {

// Points of the entry screen in the window as it first opens (1320 × 900,
// Russian), where the window tests and the idle benchmark click as a user
// would. The entry screen's headless tests check that each lies on its item.
struct WindowPoint {
    int x;
    int y;
};

// The open form's password field.
inline constexpr WindowPoint OPEN_FORM_PASSWORD{867, 554};
// The mode selector's "Создать", then the create intro's "Продолжить", then
// the seed step's "Показать seed-фразу".
inline constexpr WindowPoint CREATE_MODE_ENTRY{783, 184};
inline constexpr WindowPoint CREATE_CONTINUE{867, 584};
inline constexpr WindowPoint SHOW_SEED_CHECKBOX{700, 310};

}  // namespace orvane::testing
