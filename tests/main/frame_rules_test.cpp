/*
 * Checks the shell's frame rules without a window: the screen fade curve, the debug name of each
 * tab, and the interval tests behind the idle lock, the auto refresh and the desktop re-check.
 * Each case gets an exact elapsed time through after().
 */
#include <gtest/gtest.h>

#include "main/wallet_app.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;

gui::Duration after(std::chrono::nanoseconds d) { return gui::Duration{d}; }

TEST(ScreenFade, CubicEaseOutFromAQuarter) {
    // At zero elapsed time the screen starts at a quarter opacity. After that it follows 0.25 +
    // 0.75 × (1 − (1 − x)³), where x is the elapsed share of 200 ms.
    EXPECT_FLOAT_EQ(screen_fade_opacity(after(0ns), true), 0.25f);
    // x = 0.5: 1 - 0.5^3 = 0.875 of the way.
    EXPECT_FLOAT_EQ(screen_fade_opacity(after(100ms), true), 0.25f + 0.75f * 0.875f);
    EXPECT_FLOAT_EQ(screen_fade_opacity(after(200ms), true), 1.0f);
    EXPECT_FLOAT_EQ(screen_fade_opacity(after(10s), true), 1.0f);
    // One millisecond before the end the opacity is still below one, so the curve does not reach
    // full opacity early.
    EXPECT_LT(screen_fade_opacity(after(199ms), true), 1.0f);
}

TEST(ScreenFade, OpaqueWithAnimationsOff) {
    // With animations off, exact equality holds from the first frame and no curve is applied.
    EXPECT_EQ(screen_fade_opacity(after(0ns), false), 1.0f);
    EXPECT_EQ(screen_fade_opacity(after(50ms), false), 1.0f);
}

TEST(TabDebugName, EveryTab) {
    EXPECT_EQ(tab_debug_name(Tab::Overview), "Overview");
    EXPECT_EQ(tab_debug_name(Tab::Activity), "Activity");
    EXPECT_EQ(tab_debug_name(Tab::Receive), "Receive");
    EXPECT_EQ(tab_debug_name(Tab::Send), "Send");
    EXPECT_EQ(tab_debug_name(Tab::Settings), "Settings");
}

TEST(Intervals, MoreThanAndAtLeastAtTheirBoundaries) {
    // The idle lock and the refresh: more than N seconds.
    EXPECT_FALSE(after(300s).more_than_secs(IDLE_LOCK_SECS));
    // more_than_secs is strict: exactly 300 s does not trip the idle lock, but one nanosecond more
    // does. The same holds for the 60 s refresh.
    EXPECT_TRUE(after(300s + 1ns).more_than_secs(IDLE_LOCK_SECS));
    EXPECT_FALSE(after(60s).more_than_secs(AUTO_SYNC_SECS));
    EXPECT_TRUE(after(60s + 1ns).more_than_secs(AUTO_SYNC_SECS));
    // The desktop re-check: at least N whole seconds.
    EXPECT_FALSE(after(2999ms).at_least_secs(SYSTEM_CHECK_SECS));
    EXPECT_TRUE(after(3s).at_least_secs(SYSTEM_CHECK_SECS));
}

}  // namespace
}  // namespace orvane
