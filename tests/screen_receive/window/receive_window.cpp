// The application in a real window, showing the receive screen of a wallet:
//   orvane_receive_window ELECTRUM_FILE WALLET PASSWORD ITEMS_FILE
// ELECTRUM_FILE names the local servers ("server URL" lines, "ca PATH").
// It opens the wallet through the open form's action, goes to the receive
// tab once the wallet is open and idle, and a few frames later writes what
// it drew (kind, text or name, left, top, right, bottom, tab-separated; the
// QR code's white square as the kind "qr") to ITEMS_FILE. It keeps running
// until its window is closed or it is killed.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/electrum_policy.hpp"
#include "main/app_main.hpp"
#include "main/desktop_language.hpp"
#include "main/entry_actions.hpp"
#include "main/wallet_app.hpp"
#include "orvane/gui/native.hpp"
#include "texts/ui_language.hpp"
#include "window_shots/drawn_items.hpp"

namespace {

using namespace orvane;

constexpr int FRAMES_BEFORE_REPORT = 20;

bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool use_servers(const std::string& file) {
    std::string text;
    if (!read_file(file, text)) return false;
    ElectrumEndpoints endpoints;
    std::istringstream lines(text);
    std::string key, value;
    while (lines >> key >> value) {
        if (key == "server") endpoints.servers.push_back(value);
        if (key == "ca" && !read_file(value, endpoints.trust_anchors.pem)) return false;
    }
    if (endpoints.servers.empty() || endpoints.trust_anchors.pem.empty()) return false;
    set_electrum_endpoints(std::move(endpoints));
    return true;
}

class ReceiveWindow final : public gui::App {
public:
    ReceiveWindow(gui::Context& ctx, std::string wallet, std::string password, std::string items_file)
        : app_(new_wallet_app(ctx)), items_file_(std::move(items_file)) {
        app_->prefs.path = std::move(wallet);
        app_->password = SecretBuffer::from(password);
        submit_open_wallet(*app_);
    }

    void update(gui::Context& ctx) override {
        if (app_->view && !app_->running_job) app_->tab = Tab::Receive;
        app_->update(ctx);
        if (app_->tab == Tab::Receive && ++frames_on_receive_ == FRAMES_BEFORE_REPORT) report(ctx);
        ctx.request_repaint_after(std::chrono::milliseconds(50));
    }

private:
    void report(gui::Context& ctx) {
        std::vector<testing::DrawnItem> items = testing::drawn_items(ctx.item_log());
        for (const auto& s : ctx.item_log().shapes()) {
            if (s.kind == gui::ShapeKind::Rect && s.fill == gui::Color::hex(0xFFFFFF) && s.rect.width() == 232) {
                items.push_back({"qr", app_->view->address, s.rect});
            }
        }
        testing::write_drawn_items(items_file_, items);
    }

    std::unique_ptr<WalletApp> app_;
    std::string items_file_;
    int frames_on_receive_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: orvane_receive_window ELECTRUM_FILE WALLET PASSWORD ITEMS_FILE\n", stderr);
        return 2;
    }
    if (!use_servers(argv[1])) {
        std::fputs("orvane_receive_window: cannot use the servers file\n", stderr);
        return 2;
    }
    set_ui_language(detect_english() ? ui_language_english : ui_language_russian);
    std::string wallet = argv[2], password = argv[3], items = argv[4];
    auto ran = gui::run_native("Orvane receive", window_options(), [&](gui::Context& ctx) {
        return std::make_unique<ReceiveWindow>(ctx, wallet, password, items);
    });
    if (!ran) {
        std::fprintf(stderr, "Error: %s\n", ran.error().text().c_str());
        return 1;
    }
    return 0;
}
