// The window keeps presenting frames while what it waits for is slow: the
// desktop's settings program, the hardware tool, a large wallet's replies.
//
// While something asks for frames all the time (wheel clicks 30 ms apart,
// the spinner of a search or a job, which asks for the next frame at once),
// no frame's application update may take over 100 ms. That is the part of
// the gap between two presented frames the program decides: an update takes
// a few milliseconds, and it is what grows when the window's thread waits
// for something outside it (a settings run of 60 ms waits twice per check, a
// hung one 2 s, a device search 5 s, the rebuild of a 10,000-transaction
// view about 0.4 s). The gaps between presented frames themselves are
// printed: on a machine loaded many times over (other builds and window
// tests, software OpenGL) they also hold the scheduler's and the X server's
// delays, which no program controls, so they are not what is asserted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop_test.hpp"
#include "main/prefs.hpp"
#include "step_asserts.hpp"
#include "texts/tr.hpp"
#include "texts/ui_language.hpp"
#include "wallet_history.hpp"

namespace orvane {
namespace {

constexpr std::string_view PASSWORD = "steady frames password";
constexpr std::int64_t MAX_UPDATE_MICROS = 100'000;
constexpr auto OPEN_LIMIT = 300s;

bool shows(const ShownFrame& frame, std::string_view text) {
    for (const ShownItem& item : frame.items) {
        if (testing::shows(item, text)) return true;
    }
    return false;
}

bool shows_kind(const ShownFrame& frame, std::string_view kind) {
    for (const ShownItem& item : frame.items) {
        if (item.kind == kind) return true;
    }
    return false;
}

struct Gaps {
    std::int64_t longest = 0;         // between two presented frames
    std::int64_t longest_update = 0;  // of one frame's application update
    std::size_t frames = 0;
    std::string over_bound;  // each update over the bound: when it ended (ms after `from`) and how long it took
};

// The frames presented between two readings of the monotonic clock.
Gaps frames_between(const UserDesktop& d, std::int64_t from, std::int64_t to) {
    std::vector<UserDesktop::FrameMark> presented;
    for (const auto& mark : d.frame_log()) {
        if (mark.presented) presented.push_back(mark);
    }
    Gaps gaps;
    gaps.longest = testing::longest_frame_gap(presented, from, to);
    for (const auto& mark : presented) gaps.frames += mark.micros >= from && mark.micros <= to;
    // Every frame the loop ran counts here, presented or not.
    for (const auto& mark : d.frame_log()) {
        if (mark.micros < from || mark.micros > to) continue;
        gaps.longest_update = std::max(gaps.longest_update, mark.update_micros);
        if (mark.update_micros > MAX_UPDATE_MICROS) {
            gaps.over_bound += " +" + std::to_string((mark.micros - from) / 1000) +
                               " ms: " + std::to_string(mark.update_micros / 1000) + " ms;";
        }
    }
    return gaps;
}

class SteadyFrames : public ::testing::Test {
protected:
    void SetUp() override {
        set_ui_language(ui_language_russian);
        auto made = UserDesktop::start({.lang = "ru_RU.UTF-8",
                                        .name = ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                                        .screenshot_dir = ORVANE_SCREENSHOT_DIR});
        ASSERT_TRUE(made) << made.error().text();
        desktop_ = std::move(*made);
    }

    UserDesktop& d() { return *desktop_; }

    // A synchronised wallet of this shape at the open form's default path;
    // theme and language follow the desktop (nothing picked).
    void make_wallet(const testing::HistoryShape& shape) {
        const auto wallet = d().data_dir() / "wallets" / "personal.orvane";
        std::filesystem::create_directories(wallet.parent_path());
        auto session = testing::create_synced_wallet(d().network(), wallet, PASSWORD, shape);
        ASSERT_TRUE(session) << session.error().text();
        std::ofstream(d().data_dir() / "ui.json", std::ios::binary)
            << prefs_bytes(Prefs{true, wallet.string(), false, false, false, false});
    }

    void submit_password() {
        ASSERT_OK(d().fill_field(tr("Пароль"), PASSWORD));
        ASSERT_OK(d().key("Return"));
    }

    // Clicks until the click shows its effect: what is measured here comes
    // after it, and a click the window got while it settled is not the point.
    void click_until(std::string_view kind, const std::string& text,
                     const std::function<bool(const ShownFrame&)>& done) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            ASSERT_OK(d().click(kind, text));
            if (d().wait_until(done, "the effect of a click on " + text, 5s)) return;
        }
        FAIL() << "five clicks on " << text << " changed nothing";
    }

    std::unique_ptr<UserDesktop> desktop_;
};

TEST_F(SteadyFrames, ASettingsProgramThatHangsOrCrawlsNeverHoldsTheFrames) {
    make_wallet({.transactions = 160, .addresses_per_keychain = 40, .unconfirmed = 2});
    // Never answers: each run is killed at its time limit.
    d().install_program("gsettings", "#!/bin/sh\nexec /bin/sleep 100000\n");
    ASSERT_OK(d().start_program());
    submit_password();
    auto synced = d().wait_for("label", tr("Обзор кошелька"), OPEN_LIMIT);
    ASSERT_TRUE(synced) << synced.error().text();
    ASSERT_OK(d().click("button", tr("История")));
    ASSERT_OK(d().wait_until([](const ShownFrame& f) { return shows(f, tr("История операций")); }, "the history"));
    auto [width, height] = d().window_size();

    struct Phase {
        const char* what;
        std::string script;
    };
    const Phase phases[] = {
        {"hangs", "#!/bin/sh\nexec /bin/sleep 100000\n"},
        // A desktop's real one takes 40 to 70 ms.
        {"takes 60 ms", "#!/bin/sh\n/bin/sleep 0.06\necho \"'prefer-dark'\"\n"},
    };
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.what);
        d().install_program("gsettings", phase.script);
        const std::int64_t from = UserDesktop::monotonic_micros();
        // 30 s of wheel clicks over the history, down and back up, each one
        // moving the list (the window presents only a changed picture).
        ASSERT_OK(d().scroll_back_and_forth(width / 2, height / 2, 20, 25));
        const std::int64_t to = UserDesktop::monotonic_micros();
        Gaps gaps = frames_between(d(), from, to);
        std::printf("settings program that %s: %zu frames in %.1f s, longest gap %.1f ms, longest update %.1f ms\n",
                    phase.what, gaps.frames, static_cast<double>(to - from) / 1e6,
                    static_cast<double>(gaps.longest) / 1e3, static_cast<double>(gaps.longest_update) / 1e3);
        EXPECT_GT(gaps.frames, 100u);
        EXPECT_LE(gaps.longest_update, MAX_UPDATE_MICROS) << gaps.over_bound;
    }
    ASSERT_OK(d().screenshot("scrolled"));
    EXPECT_TRUE(d().program_running());
}

TEST_F(SteadyFrames, ADeviceSearchThatTakesFiveSecondsKeepsTheWindowDrawing) {
    d().connect_devices("ledger\tusb:1-1\t1a2b3c4d\n");
    d().install_program("hwi", "#!/bin/sh\n/bin/sleep 5\nexec '" ORVANE_FAKE_HWI_DIR "/hwi' \"$@\"\n");
    ASSERT_OK(d().start_program());
    click_until("selectable", tr("Ledger / Trezor"),
                [](const ShownFrame& f) { return shows(f, tr("Найти подключённое устройство")); });
    const std::int64_t from = UserDesktop::monotonic_micros();
    ASSERT_OK(d().click("button", tr("Найти подключённое устройство")));
    auto busy = d().wait_until(
        [](const ShownFrame& f) {
            if (!shows_kind(f, "spinner")) return false;
            for (const ShownItem& item : f.items) {
                if (testing::shows(item, tr("Найти подключённое устройство"))) return !item.enabled;
            }
            return false;
        },
        "the search's spinner and its disabled button", 10s);
    ASSERT_TRUE(busy) << busy.error().text();
    // From the frame that showed the search: the click's own way through
    // xdotool and the X server is not the window's to answer for.
    const std::int64_t searching = UserDesktop::monotonic_micros();
    ASSERT_OK(d().screenshot("searching"));
    auto chooser = d().wait_for("combo-box", tr("Устройство"), 60s);
    ASSERT_TRUE(chooser) << chooser.error().text();
    const std::int64_t to = UserDesktop::monotonic_micros();
    EXPECT_EQ(chooser->text, "ledger · 1a2b3c4d") << "the same result as ever";
    EXPECT_GE(to - from, 4'000'000) << "the tool took its time";
    Gaps gaps = frames_between(d(), searching, to);
    std::printf("device search: %zu frames in %.1f s, longest gap %.1f ms, longest update %.1f ms\n", gaps.frames,
                static_cast<double>(to - searching) / 1e6, static_cast<double>(gaps.longest) / 1e3,
                static_cast<double>(gaps.longest_update) / 1e3);
    EXPECT_GT(gaps.frames, 40u);
    EXPECT_LE(gaps.longest_update, MAX_UPDATE_MICROS) << gaps.over_bound;
    ASSERT_OK(d().screenshot("found"));
}

TEST_F(SteadyFrames, ALargeWalletsRepliesAreSwappedInWithoutAPause) {
    make_wallet({.transactions = 10'000, .addresses_per_keychain = 200, .unconfirmed = 100});
    ASSERT_OK(d().start_program());
    submit_password();
    // From here jobs run back to back (open, the first refresh, the fee
    // suggestions) and their spinner asks for frames all along; each reply
    // carries the whole wallet, so each swaps in a 10,000-row view.
    const std::int64_t from = UserDesktop::monotonic_micros();
    auto fees = d().wait_until([](const ShownFrame& f) { return shows(f, tr("Комиссии обновлены")); },
                               "the refresh and the fees", OPEN_LIMIT);
    ASSERT_TRUE(fees) << fees.error().text();
    const std::int64_t to = UserDesktop::monotonic_micros();
    Gaps gaps = frames_between(d(), from, to);
    std::printf("10,000-transaction wallet: %zu frames in %.1f s, longest gap %.1f ms, longest update %.1f ms\n",
                gaps.frames, static_cast<double>(to - from) / 1e6, static_cast<double>(gaps.longest) / 1e3,
                static_cast<double>(gaps.longest_update) / 1e3);
    EXPECT_LE(gaps.longest_update, MAX_UPDATE_MICROS) << gaps.over_bound;
    ASSERT_OK(d().screenshot("refreshed"));
}

}  // namespace
}  // namespace orvane
