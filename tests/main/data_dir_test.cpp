#include "main/data_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "desktop_env.hpp"

namespace orvane {
namespace {

using testing::EnvironmentScope;

constexpr const char* VARIABLES[] = {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME", "TMPDIR"};
using Values = std::array<std::optional<std::string>, 4>;  // in the order of VARIABLES; none = unset

void set_all(const Values& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i]) {
            EnvironmentScope::set(VARIABLES[i], *values[i]);
        } else {
            EnvironmentScope::unset(VARIABLES[i]);
        }
    }
}

std::string describe(const Values& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += std::string(VARIABLES[i]) + "=" + (values[i] ? "'" + *values[i] + "' " : "(unset) ");
    return text;
}

TEST(DataDir, ListedCases) {
    const std::optional<std::string> unset;
    const struct {
        Values values;
        std::string expected;
    } cases[] = {
        {{"/lad", "/xdg", "/home/u", "/tmpdir"}, "/lad/Orvane"},
        {{unset, "/xdg", "/home/u", "/tmpdir"}, "/xdg/Orvane"},
        {{unset, unset, "/home/u", "/tmpdir"}, "/home/u/.local/share/Orvane"},
        {{unset, unset, unset, "/tmpdir"}, "/tmpdir/.local/share/Orvane"},
        {{unset, unset, unset, unset}, "/tmp/.local/share/Orvane"},
        {{"", "/xdg", "/home/u", "/tmpdir"}, "Orvane"},
        {{unset, "", "/home/u", "/tmpdir"}, "Orvane"},
        {{unset, unset, "", "/tmpdir"}, ".local/share/Orvane"},
        {{unset, unset, unset, ""}, ".local/share/Orvane"},
        {{"/lad/", unset, unset, unset}, "/lad/Orvane"},
        {{"relative", unset, unset, unset}, "relative/Orvane"},
    };
    EnvironmentScope saved;
    for (const auto& c : cases) {
        set_all(c.values);
        EXPECT_EQ(data_dir().string(), c.expected) << describe(c.values);
        EXPECT_EQ(prefs_path().string(), (std::filesystem::path(c.expected) / "ui.json").string());
        EXPECT_EQ(wallets_dir().string(), (std::filesystem::path(c.expected) / "wallets").string());
    }
}

TEST(DataDir, EveryCombinationOfSetUnsetAndEmpty) {
    // Each variable unset, empty or set: the first of LOCALAPPDATA and
    // XDG_DATA_HOME that exists wins, else HOME, else TMPDIR, else /tmp,
    // whatever the others hold.
    const std::array<const char*, 4> set_values = {"/lad", "/xdg", "/home/u", "/tmpdir"};
    EnvironmentScope saved;
    for (int combination = 0; combination < 81; ++combination) {
        Values values;
        int rest = combination;
        for (std::size_t i = 0; i < values.size(); ++i, rest /= 3) {
            if (rest % 3 == 1) values[i] = "";
            if (rest % 3 == 2) values[i] = set_values[i];
        }
        std::string expected;
        if (values[0]) {
            expected = values[0]->empty() ? "Orvane" : *values[0] + "/Orvane";
        } else if (values[1]) {
            expected = values[1]->empty() ? "Orvane" : *values[1] + "/Orvane";
        } else {
            std::string base = values[2] ? *values[2] : values[3] ? *values[3] : "/tmp";
            expected = base.empty() ? ".local/share/Orvane" : base + "/.local/share/Orvane";
        }
        set_all(values);
        EXPECT_EQ(data_dir().string(), expected) << describe(values);
    }
}

TEST(DataDir, ValuesAreRawBytesAndTextReplacesWhatIsNotUtf8) {
    EnvironmentScope saved;
    set_all({std::nullopt, std::nullopt, "/home/\xff\xfeu", std::nullopt});
    EXPECT_EQ(data_dir().native(), "/home/\xff\xfeu/.local/share/Orvane");
    EXPECT_EQ(path_as_text(wallets_dir() / "personal.orvane"),
              "/home/\uFFFD\uFFFDu/.local/share/Orvane/wallets/personal.orvane");
    EXPECT_EQ(path_as_text("/plain/Кошелёк.orvane"), "/plain/Кошелёк.orvane");
}

TEST(DataDir, NothingIsCreated) {
    testing::TempDir dir;
    EnvironmentScope saved;
    set_all({std::nullopt, (dir / "missing").string(), std::nullopt, std::nullopt});
    (void)data_dir();
    (void)prefs_path();
    (void)wallets_dir();
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace orvane
