// The receive screen in a real window under Xvfb: the QR code read off a
// screenshot, and the copy button reaching the X clipboard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/creation.hpp"
#include "core/electrum_policy.hpp"
#include "temp_dir.hpp"
#include "test_network.hpp"
#include "test_process/child_process.hpp"
#include "test_process/xvfb.hpp"
#include "test_seed.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::Xvfb;

constexpr std::string_view PASSWORD = "receive window password";

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string first_line(std::string text) { return text.substr(0, text.find('\n')); }

int run(const std::string& command) { return std::system(command.c_str()); }

struct Item {
    std::string kind;
    std::string text;
    float left = 0, top = 0, right = 0, bottom = 0;
    int center_x() const { return static_cast<int>((left + right) / 2); }
    int center_y() const { return static_cast<int>((top + bottom) / 2); }
};

std::vector<Item> read_items(const std::filesystem::path& path) {
    std::vector<Item> items;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream s(line);
        Item item;
        std::string field;
        std::getline(s, item.kind, '\t');
        std::getline(s, item.text, '\t');
        s >> item.left >> item.top >> item.right >> item.bottom;
        items.push_back(item);
    }
    return items;
}

const Item* find(const std::vector<Item>& items, std::string_view kind, std::string_view text) {
    for (const Item& item : items) {
        if (item.kind == kind && item.text == text) return &item;
    }
    return nullptr;
}

struct Language {
    const char* lang;
    const char* copy_address;
};

class ReceiveWindow : public ::testing::TestWithParam<Language> {};

TEST_P(ReceiveWindow, TheScreenshotsQrCodeIsTheAddressAndCopyReachesTheXClipboard) {
    const Language language = GetParam();
    for (const char* tool : {"Xvfb", "xdotool", "import", "zbarimg", "xclip"}) {
        if (!ChildProcess::find_program(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh)";
    }
    testing::TempDir home;
    testing::TestNetwork network;
    const auto wallet = home.path() / "w.orvane";
    ASSERT_TRUE(create_seed_wallet(wallet, PASSWORD, testing::TEST_PHRASE, 20).has_value());
    std::ofstream(home.path() / "ca.pem", std::ios::binary) << electrum_endpoints().trust_anchors.pem;
    {
        std::ofstream servers(home.path() / "servers");
        for (const auto& server : electrum_endpoints().servers) servers << "server " << server << "\n";
        servers << "ca " << (home.path() / "ca.pem").string() << "\n";
    }

    std::filesystem::create_directories(ORVANE_SCREENSHOT_DIR);
    const std::string base = std::string(ORVANE_SCREENSHOT_DIR) + "/receive-" + std::string(language.lang, 2);
    auto x = Xvfb::start(base + "-xvfb.log");
    ASSERT_TRUE(x) << x.error().text();
    const std::filesystem::path items_file = base + ".items";
    std::filesystem::remove(items_file);
    std::vector<std::string> environment = {"DISPLAY=" + x->display(),
                                            "HOME=" + home.path().string(),
                                            "XDG_DATA_HOME=" + (home.path() / "data").string(),
                                            "LANG=" + std::string(language.lang),
                                            "LIBGL_ALWAYS_SOFTWARE=1",
                                            "COLORFGBG=15;0",
                                            "PATH=/nonexistent",
                                            "LC_ALL",
                                            "LC_MESSAGES",
                                            "WAYLAND_DISPLAY",
                                            "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
    auto started =
        ChildProcess::start({ORVANE_RECEIVE_WINDOW, (home.path() / "servers").string(), wallet.string(),
                             std::string(PASSWORD), items_file.string()},
                            {.environment_changes = environment, .stderr_path = (home.path() / "stderr").string()});
    ASSERT_TRUE(started) << started.error().text();
    ChildProcess& program = *started;
    auto deadline = std::chrono::steady_clock::now() + 180s;
    while (!std::filesystem::exists(items_file) && program.running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(std::filesystem::exists(items_file))
        << "no receive screen; standard error: " << read_all(home.path() / "stderr");
    auto items = read_items(items_file);
    const Item* qr = nullptr;
    for (const Item& item : items) {
        if (item.kind == "qr") qr = &item;
    }
    ASSERT_NE(qr, nullptr) << "no QR square drawn";
    const std::string address = qr->text;
    ASSERT_EQ(address.size(), 42u) << address;
    const Item* copy = find(items, "button", language.copy_address);
    ASSERT_NE(copy, nullptr);

    const std::string display = "DISPLAY=" + x->display() + " ";
    ASSERT_EQ(run(display + "xdotool search --sync --pid " + std::to_string(program.pid()) + " > " + base + ".window"),
              0);
    const std::string window = first_line(read_all(base + ".window"));
    ASSERT_FALSE(window.empty());

    const std::string png = base + ".png";
    ASSERT_EQ(run(display + "import -window " + window + " " + png), 0);
    ASSERT_EQ(run("zbarimg --raw -q " + png + " > " + base + ".qr"), 0) << "zbar found no code in " << png;
    EXPECT_EQ(first_line(read_all(base + ".qr")), address);

    ASSERT_EQ(run(display + "xdotool mousemove --window " + window + " " + std::to_string(copy->center_x()) + " " +
                  std::to_string(copy->center_y()) + " click 1"),
              0);
    std::string clipboard;
    for (auto until = std::chrono::steady_clock::now() + 20s;
         clipboard != address && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(200ms);
        run(display + "timeout 10 xclip -selection clipboard -o > " + base + ".clipboard 2>/dev/null");
        clipboard = read_all(base + ".clipboard");
    }
    EXPECT_EQ(clipboard, address);

    // The saved addresses opened, for a look at the list in the real window.
    const Item* saved = nullptr;
    for (const Item& item : items) {
        if (item.kind == "collapsing-header") saved = &item;
    }
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(run(display + "xdotool mousemove --window " + window + " " + std::to_string(saved->center_x()) + " " +
                  std::to_string(saved->center_y()) + " click 1"),
              0);
    std::this_thread::sleep_for(700ms);
    ASSERT_EQ(run(display + "import -window " + window + " " + base + "-saved.png"), 0);
    program.stop();
}

INSTANTIATE_TEST_SUITE_P(Languages, ReceiveWindow,
                         ::testing::Values(Language{"ru_RU.UTF-8", "Копировать адрес"},
                                           Language{"en_US.UTF-8", "Copy address"}),
                         [](const auto& info) { return std::string(info.param.lang, 2); });

}  // namespace
}  // namespace orvane
