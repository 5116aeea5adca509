/*
 * Checks the appearance functions that turn theme and language picks into saved preferences and
 * window calls. The fake desktop gives its dark/light and English/Russian answers through
 * COLORFGBG and LANG. Each test starts from a FakeDesktop whose program data folder the fixture
 * makes, a UI language set to Russian, and a RecordingHook that logs every restyle and title in
 * order. Picking a side or following the system saves ui.json, compared byte for byte with
 * prefs_bytes. Settling at start and rechecking later only apply and report, and leave the file
 * absent.
 */
#include "main/appearance.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_env.hpp"
#include "language_scope.hpp"
#include "texts/ui_language.hpp"

namespace orvane {
namespace {

using testing::EnvironmentScope;
using testing::FakeDesktop;

// What the window was asked to do, in order.
class RecordingHook : public AppearanceHook {
public:
    // Each call is logged as text, so a whole sequence, order included, is compared with one Calls
    // vector.
    void restyle(bool dark) override { calls.push_back(dark ? "restyle dark" : "restyle light"); }
    void send_title(const std::string& title) override { calls.push_back("title " + title); }
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

class AppearanceTest : public ::testing::Test {
protected:
    // Makes the data folder so a save can write ui.json there; the file itself is not made, so a
    // test can check that nothing was saved.
    AppearanceTest() { std::filesystem::create_directories(desktop.app_data()); }

    // The desktop the detections see.
    static void desktop_is(bool dark, bool english) {
        // "15;0" is a light foreground on a dark background and reads as dark; "0;15" reads as
        // light.
        EnvironmentScope::set("COLORFGBG", dark ? "15;0" : "0;15");
        EnvironmentScope::set("LANG", english ? "en_US.UTF-8" : "ru_RU.UTF-8");
    }

    std::filesystem::path file() const { return desktop.app_data() / "ui.json"; }
    // Reads the whole file as bytes; a missing file yields an empty string.
    std::string saved() const {
        std::ifstream in(file(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Declared first, so HOME, XDG_DATA_HOME and the other variables are set before the later
    // members and the constructor body rely on them.
    FakeDesktop desktop;
    // Every test starts with Russian as the UI language, so a switch to English, or the lack of
    // one, shows.
    test::LanguageScope language{ui_language_russian};
    RecordingHook hook;
};

TEST_F(AppearanceTest, PickingAThemeRestylesAndSavesEvenWhenUnchanged) {
    desktop_is(true, true);
    // As these tests use the fields: theme (true is dark), path, a flag none of these functions
    // changes, english, theme_override, language_override.
    Prefs prefs{true, "/w.orvane", true, false, false, false};
    // Picking dark while already dark still restyles, sets theme_override and saves.
    set_theme(prefs, hook, true);
    EXPECT_EQ(prefs, (Prefs{true, "/w.orvane", true, false, true, false}));
    EXPECT_EQ(hook.calls, Calls{"restyle dark"});
    EXPECT_EQ(saved(), prefs_bytes(prefs));

    set_theme(prefs, hook, false);
    EXPECT_EQ(prefs, (Prefs{false, "/w.orvane", true, false, true, false}));
    EXPECT_EQ(hook.calls, (Calls{"restyle dark", "restyle light"}));
    EXPECT_EQ(saved(), prefs_bytes(prefs));
    EXPECT_EQ(ui_language(), ui_language_russian);  // the theme never touches the language
}

// Giving a side back to the desktop only drops the pick and saves; the
// window has the desktop asked on a worker and applies what it says then.
TEST_F(AppearanceTest, FollowingTheSystemThemeDropsThePickAndSavesIt) {
    desktop_is(false, true);
    Prefs prefs{true, "/w.orvane", true, true, true, true};
    follow_system_theme(prefs);
    EXPECT_EQ(prefs, (Prefs{true, "/w.orvane", true, true, false, true}));
    EXPECT_EQ(saved(), prefs_bytes(prefs));
    EXPECT_EQ(ui_language(), ui_language_russian);
}

TEST_F(AppearanceTest, PickingALanguageSetsTheFlagAndTitleAndSaves) {
    desktop_is(true, false);
    Prefs prefs{true, "/w.orvane", true, false, false, false};
    // Picking English on a Russian desktop sets english and language_override, switches the UI
    // language and sends the English title.
    set_language(prefs, hook, true);
    EXPECT_EQ(prefs, (Prefs{true, "/w.orvane", true, true, false, true}));
    EXPECT_EQ(ui_language(), ui_language_english);
    EXPECT_EQ(hook.calls, Calls{"title Orvane · Bitcoin Wallet"});
    EXPECT_EQ(saved(), prefs_bytes(prefs));

    // Removing the file shows that the second pick writes it anew rather than leaving the first
    // save in place.
    std::filesystem::remove(file());
    set_language(prefs, hook, false);
    EXPECT_FALSE(prefs.english);
    EXPECT_EQ(ui_language(), ui_language_russian);
    EXPECT_EQ(hook.calls, (Calls{"title Orvane · Bitcoin Wallet", "title Orvane · Bitcoin-кошелёк"}));
    EXPECT_EQ(saved(), prefs_bytes(prefs));
}

TEST_F(AppearanceTest, FollowingTheSystemLanguageDropsThePickAndSavesIt) {
    desktop_is(true, true);
    Prefs prefs{false, "/w.orvane", true, false, true, true};
    follow_system_language(prefs);
    EXPECT_EQ(prefs, (Prefs{false, "/w.orvane", true, false, true, false}));
    EXPECT_EQ(ui_language(), ui_language_russian);
    EXPECT_EQ(saved(), prefs_bytes(prefs));
}

TEST_F(AppearanceTest, SettlingKeepsOnlyWhatTheUserPicked) {
    // The desktop switched to dark and English since the last run.
    desktop_is(true, true);
    // The desktop is dark and English. A side whose override is stored keeps its stored value, and
    // a side without one takes the desktop's. Settling always sends one restyle and one title,
    // even when nothing changed.
    const struct {
        Prefs stored;
        Prefs settled;
        Calls calls;
    } cases[] = {
        {{false, "/w", true, false, true, true},
         {false, "/w", true, false, true, true},
         {"restyle light", "title Orvane · Bitcoin-кошелёк"}},
        {{false, "/w", true, false, false, false},
         {true, "/w", true, true, false, false},
         {"restyle dark", "title Orvane · Bitcoin Wallet"}},
        {{false, "/w", false, false, true, false},
         {false, "/w", false, true, true, false},
         {"restyle light", "title Orvane · Bitcoin Wallet"}},
    };
    for (const auto& c : cases) {
        RecordingHook recording;
        Prefs prefs = c.stored;
        settle_appearance(prefs, recording);
        EXPECT_EQ(prefs, c.settled);
        EXPECT_EQ(recording.calls, c.calls);
        EXPECT_EQ(ui_language(), c.settled.english ? ui_language_english : ui_language_russian);
    }
    EXPECT_FALSE(std::filesystem::exists(file()));  // settling saves nothing
}

TEST_F(AppearanceTest, RecheckFollowsTheDesktopOnlyWhereNotPickedAndSavesNothing) {
    desktop_is(true, false);
    Prefs prefs{true, "/w", true, false, false, false};
    // detect_appearance is told which sides to ask, the negations of the overrides. Here the
    // desktop matches prefs, so recheck returns false and calls nothing.
    EXPECT_FALSE(recheck_appearance(prefs, hook, detect_appearance(!prefs.theme_override, !prefs.language_override)));
    EXPECT_TRUE(hook.calls.empty());

    desktop_is(false, false);
    // Only the theme changed, yet once anything changes both a restyle and a title are sent.
    EXPECT_TRUE(recheck_appearance(prefs, hook, detect_appearance(!prefs.theme_override, !prefs.language_override)));
    EXPECT_EQ(prefs, (Prefs{false, "/w", true, false, false, false}));
    EXPECT_EQ(hook.calls, (Calls{"restyle light", "title Orvane · Bitcoin-кошелёк"}));

    desktop_is(false, true);
    hook.calls.clear();
    EXPECT_TRUE(recheck_appearance(prefs, hook, detect_appearance(!prefs.theme_override, !prefs.language_override)));
    EXPECT_TRUE(prefs.english);
    EXPECT_EQ(ui_language(), ui_language_english);
    EXPECT_EQ(hook.calls, (Calls{"restyle light", "title Orvane · Bitcoin Wallet"}));

    // Both sides picked: the desktop is not asked.
    prefs.theme_override = true;
    prefs.language_override = true;
    desktop_is(true, false);
    hook.calls.clear();
    // With both overrides set nothing is asked, so the dark, Russian desktop changes nothing and
    // recheck returns false.
    EXPECT_FALSE(recheck_appearance(prefs, hook, detect_appearance(!prefs.theme_override, !prefs.language_override)));
    EXPECT_EQ(prefs, (Prefs{false, "/w", true, true, true, true}));
    EXPECT_EQ(ui_language(), ui_language_english);
    EXPECT_TRUE(hook.calls.empty());
    // No recheck saved, so the file the fixture never made is still absent.
    EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
}  // namespace orvane
