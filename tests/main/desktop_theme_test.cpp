#include "main/desktop_theme.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "desktop_env.hpp"

namespace orvane {
namespace {

using testing::EnvironmentScope;
using testing::FakeDesktop;

constexpr bool DARK = true;
constexpr bool LIGHT = false;

// Shell commands for the fake gsettings.
const std::string PRINT_PREFER_DARK = "echo \"'prefer-dark'\"";
const std::string PRINT_PREFER_LIGHT = "echo \"'prefer-light'\"";
const std::string PRINT_DEFAULT = "echo \"'default'\"";
const std::string PRINT_ADWAITA = "echo \"'Adwaita'\"";
const std::string PRINT_ADWAITA_DARK = "echo \"'Adwaita-dark'\"";
const std::string PRINT_OTHER_THEME = "echo \"'Yaru'\"";
const std::string FAIL_AFTER_DARK = "echo \"'prefer-dark'\"; exit 1";
const std::string SLEEP_FOREVER = "sleep 1000";
// More than the output bound, all of it saying dark, and a clean exit.
const std::string PRINT_MEGABYTES = "yes dark | head -c 8000000";
const std::string PRINT_FOREVER = "yes dark";

TEST(DarkTheme, GnomeColorSchemeThenThemeName) {
    const struct {
        std::string color_scheme;
        std::string gtk_theme;
        bool dark;
    } cases[] = {
        {PRINT_PREFER_DARK, PRINT_ADWAITA, DARK},
        {PRINT_PREFER_LIGHT, PRINT_ADWAITA_DARK, LIGHT},
        {PRINT_DEFAULT, PRINT_ADWAITA, LIGHT},
        {PRINT_DEFAULT, PRINT_ADWAITA_DARK, DARK},
        {"echo \"'PREFER-DARK'\"", PRINT_ADWAITA, DARK},
        {FAIL_AFTER_DARK, PRINT_ADWAITA, LIGHT},
        {"exit 1", "echo \"'Adwaita-dark'\"; exit 2", LIGHT},  // both failed: on to the later sources
        // Full Unicode lower-casing: the Kelvin sign becomes a "k".
        {"echo \"'prefer-dar\u212a'\"", PRINT_ADWAITA, DARK},
    };
    for (const auto& c : cases) {
        FakeDesktop desktop;
        EnvironmentScope::set("COLORFGBG", "0;15");  // light, if it were asked
        desktop.gsettings(c.color_scheme, c.gtk_theme);
        EXPECT_EQ(detect_dark_theme(), c.dark) << c.color_scheme << " / " << c.gtk_theme;
    }
}

TEST(DarkTheme, GsettingsThatDecidesNothingFallsThroughToTheNextSource) {
    const std::string undecided[] = {PRINT_DEFAULT, FAIL_AFTER_DARK, SLEEP_FOREVER, PRINT_MEGABYTES, PRINT_FOREVER};
    for (const auto& answer : undecided) {
        FakeDesktop desktop;
        desktop.gsettings(answer, answer == PRINT_DEFAULT ? PRINT_OTHER_THEME : answer);
        desktop.kdeglobals("[General]\nColorScheme=BreezeLight\n");
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(detect_dark_theme(), LIGHT) << answer;
        // Two runs of at most the time limit each, not the sleeper's 1000 s.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << answer;
    }
}

TEST(DarkTheme, AHungGsettingsIsNotAskedTheSecondKey) {
    FakeDesktop desktop;
    const std::string calls = (desktop.home() / "calls").string();
    desktop.gsettings("echo color-scheme >> " + calls + "; " + SLEEP_FOREVER,
                      "echo gtk-theme >> " + calls + "; " + PRINT_ADWAITA_DARK);
    desktop.kdeglobals("[General]\nColorScheme=BreezeLight\n");
    EXPECT_EQ(detect_dark_theme(), LIGHT);
    std::ifstream in(calls);
    std::string asked((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(asked, "color-scheme\n");

    // A gsettings that merely fails is still asked the theme name.
    desktop.gsettings("echo color-scheme >> " + calls + "; exit 1",
                      "echo gtk-theme >> " + calls + "; " + PRINT_ADWAITA_DARK);
    std::filesystem::remove(calls);
    EXPECT_EQ(detect_dark_theme(), DARK);
    std::ifstream again(calls);
    asked.assign((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ(asked, "color-scheme\ngtk-theme\n");
}

TEST(DarkTheme, NoSourceAtAllIsDark) {
    FakeDesktop desktop;
    EXPECT_EQ(detect_dark_theme(), DARK);
    EnvironmentScope::unset("HOME");
    EXPECT_EQ(detect_dark_theme(), DARK);
}

TEST(DarkTheme, KdeGlobals) {
    const struct {
        std::string text;
        std::optional<bool> decision;  // none: the next sources decide
    } cases[] = {
        {"[General]\nColorScheme=BreezeDark\n", DARK},
        {"[General]\nColorScheme=BreezeLight\n", LIGHT},
        {"[General]\nColorScheme=Breeze\n[Colors:Window]\nBackgroundNormal=239,240,241\n", LIGHT},
        {"[General]\nColorScheme=Breeze\n[Colors:Window]\nBackgroundNormal=35,38,41\n", DARK},
        {"[Colors:Window]\nBackgroundNormal=126,127,126\n", DARK},   // 379
        {"[Colors:Window]\nBackgroundNormal=126,127,127\n", LIGHT},  // 380
        {"[Colors:Window]\nBackgroundNormal=0,0,0\n", std::nullopt},
        {"[Colors:Window]\nBackgroundNormal=35,38,41\nBackgroundNormal=239,240,241\n", LIGHT},  // the last one counts
        {"[Colors:Window]\nBackgroundNormal=35,38,41,255\n", DARK},                             // alpha ignored
        // A scheme outside the general section is not read.
        {"[Other]\nColorScheme=BreezeDark\n", std::nullopt},
        {"[General]\n[Other]\nColorScheme=BreezeDark\n", std::nullopt},
        {"[Generally]\nColorScheme=BreezeDark\n", std::nullopt},
        // The header in any ASCII case; the key in exactly this one.
        {"[general]\nColorScheme=BreezeDark\n", DARK},
        {"[GENERAL]\nColorScheme=BreezeDark\n", DARK},
        {"[General]\ncolorscheme=BreezeDark\n", std::nullopt},
        // Carriage returns and surrounding white space.
        {"[General]\r\nColorScheme=BreezeDark\r\n", DARK},
        {"  [General]  \r\n\t ColorScheme=BREEZEDARK \r\n", DARK},
        // A scheme naming neither word lets the background decide.
        {"[General]\nColorScheme=Oxygen\nBackgroundNormal=10,10,10\n", DARK},
        // The scheme decides at once, before a later background.
        {"[General]\nColorScheme=BreezeLight\n[Colors:Window]\nBackgroundNormal=1,1,1\n", LIGHT},
        {"", std::nullopt},
        {"no line breaks at all, ColorScheme=BreezeDark", std::nullopt},
        {"[General]\nColorScheme=Breeze\xff"
         "Dark\n",
         std::nullopt},  // not UTF-8
    };
    for (const auto& c : cases) {
        for (bool fallback : {DARK, LIGHT}) {
            FakeDesktop desktop;
            desktop.kdeglobals(c.text);
            EnvironmentScope::set("GTK_THEME", fallback ? "Adwaita:dark" : "Adwaita");
            EXPECT_EQ(detect_dark_theme(), c.decision.value_or(fallback)) << c.text;
        }
    }
}

TEST(DarkTheme, HostileKdeGlobalsIsBounded) {
    FakeDesktop desktop;
    EnvironmentScope::set("GTK_THEME", "Adwaita");
    // 100 MB without a line break, ending in a scheme that would decide.
    {
        std::ofstream out(desktop.home() / ".config" / "kdeglobals", std::ios::binary);
        out << "[General]\n";
        std::string block(1 << 20, 'x');
        for (int i = 0; i < 100; ++i) out << block;
        out << "\nColorScheme=BreezeDark\n";
    }
    EXPECT_EQ(detect_dark_theme(), LIGHT);

    // Exactly at the bound it is still read.
    {
        std::string text = "[General]\nColorScheme=BreezeDark\n";
        text.resize(KDEGLOBALS_MAX_BYTES, ' ');
        desktop.kdeglobals(text);
    }
    EXPECT_EQ(detect_dark_theme(), DARK);

    // A FIFO with no writer, a folder: nothing to wait for, nothing read.
    std::filesystem::remove(desktop.home() / ".config" / "kdeglobals");
    ASSERT_EQ(::mkfifo((desktop.home() / ".config" / "kdeglobals").c_str(), 0600), 0);
    EXPECT_EQ(detect_dark_theme(), LIGHT);
    std::filesystem::remove(desktop.home() / ".config" / "kdeglobals");
    std::filesystem::create_directory(desktop.home() / ".config" / "kdeglobals");
    EXPECT_EQ(detect_dark_theme(), LIGHT);
}

TEST(DarkTheme, GtkThemeThenColorFgBg) {
    const struct {
        std::optional<std::string> gtk_theme;
        std::optional<std::string> colorfgbg;
        bool dark;
    } cases[] = {
        {"Adwaita:dark", "0;15", DARK},
        {"Adwaita", "15;0", LIGHT},  // GTK_THEME always decides
        {"", "15;0", LIGHT},
        {"ADWAITA-DARK", std::nullopt, DARK},
        {"Adwaita-DAR\u212a", "0;15", DARK},
        {std::nullopt, "15;0", DARK},
        {std::nullopt, "0;15", LIGHT},
        {std::nullopt, "15;default;0", DARK},
        {std::nullopt, "7;8", DARK},
        {std::nullopt, "0", LIGHT},
        {std::nullopt, "", LIGHT},
        {std::nullopt, "15;10", LIGHT},
        {std::nullopt, std::nullopt, DARK},
        // Not UTF-8: as if unset.
        {"Adwaita\xff", "15;0", DARK},
        {std::nullopt, "15;0\xff", DARK},
    };
    for (const auto& c : cases) {
        FakeDesktop desktop;
        if (c.gtk_theme) EnvironmentScope::set("GTK_THEME", *c.gtk_theme);
        if (c.colorfgbg) EnvironmentScope::set("COLORFGBG", *c.colorfgbg);
        EXPECT_EQ(detect_dark_theme(), c.dark)
            << c.gtk_theme.value_or("(unset)") << " / " << c.colorfgbg.value_or("(unset)");
    }
}

TEST(DarkTheme, SourcesAreAskedInOrder) {
    FakeDesktop desktop;
    desktop.gsettings(PRINT_DEFAULT, PRINT_OTHER_THEME);
    desktop.kdeglobals("[General]\nColorScheme=BreezeLight\n");
    EnvironmentScope::set("GTK_THEME", "Adwaita:dark");
    EXPECT_EQ(detect_dark_theme(), LIGHT);  // KDE before GTK_THEME
    desktop.gsettings(PRINT_DEFAULT, PRINT_ADWAITA_DARK);
    EXPECT_EQ(detect_dark_theme(), DARK);  // the GNOME theme before KDE
    desktop.gsettings(PRINT_PREFER_LIGHT, PRINT_ADWAITA_DARK);
    EXPECT_EQ(detect_dark_theme(), LIGHT);  // the colour scheme first
}

TEST(RgbComponents, SumsTheFirstThreeNumbers) {
    const struct {
        std::string text;
        std::uint32_t sum;
    } cases[] = {
        {"239,240,241", 720},
        {"35,38,41", 114},
        {" 1 , 2 ,\t3 ", 6},
        {"1,2,3,4", 6},
        {"1,2", 3},
        {"7", 7},
        {"", 0},
        {"a,b,c", 0},
        {"+1,2,3", 6},
        {"+,1,2,3", 6},
        {"-1,2,3,4", 9},
        {"1,x,2,,3", 6},
        {"++1,2", 2},
        {"1 2,3", 3},
        {"4294967295,1", 0},  // added on 32 bits
        {"4294967296,1,2,3", 6},
        {"0x10,1", 1},
        {"\u00a05\u00a0,1", 6},  // Unicode white space is trimmed too
    };
    for (const auto& c : cases) EXPECT_EQ(sum_rgb_components(c.text), c.sum) << c.text;
}

}  // namespace
}  // namespace orvane
