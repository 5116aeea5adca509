// Every screen is laid out right in the first frame that shows it: drawing
// that frame again moves nothing, and nothing in it reaches past the
// window's right edge. A frame shown before its sizes were measured drew the
// card cut at the right edge and the top bar without its labels.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "chrome_fixture.hpp"

namespace orvane::testing {
namespace {

class FirstFrameTest : public ChromeTest {
protected:
    // The frame just drawn, as the window showed it.
    void expect_laid_out(std::string_view what) {
        SCOPED_TRACE(what);
        const float right = h.ctx().screen_rect().max.x;
        for (const gui::ItemRecord& r : h.log().items()) {
            EXPECT_LE(r.rect.max.x, right) << gui::item_kind_name(r.kind) << " '" << r.text << "'\n" << h.describe();
        }
        EXPECT_EQ(h.moved_when_drawn_again(), "");
    }

    void show_entry(OnboardingMode mode, OnboardingStep step, std::string_view what) {
        reset_entry_flow(*app, mode);
        app->step = step;
        if (step == OnboardingStep::Seed && mode == OnboardingMode::Create) {
            app->seed_phrase = SecretBuffer::from(TEST_PHRASE);
            app->seed_visible = true;
        }
        h.frame_now();
        expect_laid_out(what);
    }
};

TEST_F(FirstFrameTest, TheFirstFrameAfterAStartIsLaidOut) {
    // The fixture's application has drawn one frame: its first.
    expect_laid_out("the open form, first frame");
}

TEST_F(FirstFrameTest, EveryScreenIsLaidOutInTheFrameThatFirstShowsIt) {
    const std::filesystem::path file = make_wallet_file({150'000});
    for (gui::Vec2 screen : {gui::Vec2{1320, 900}, gui::Vec2{900, 650}}) {
        SCOPED_TRACE(std::to_string(screen.x) + "×" + std::to_string(screen.y));
        h.set_screen(screen);
        show_entry(OnboardingMode::Open, OnboardingStep::Intro, "open");
        show_entry(OnboardingMode::Create, OnboardingStep::Intro, "create");
        show_entry(OnboardingMode::Create, OnboardingStep::Seed, "the words shown");
        show_entry(OnboardingMode::Restore, OnboardingStep::Seed, "the phrase typed");
        show_entry(OnboardingMode::Hardware, OnboardingStep::Intro, "the hardware card");
        app->devices = {HardwareDevice{"ledger", "usb:1", "1a2b3c4d", std::nullopt}};
        h.frame_now();
        expect_laid_out("the hardware card with a device");
        reset_entry_flow(*app, OnboardingMode::Open);
        h.frame_now();

        // The frame that applies the open reply is the wallet's first.
        app->prefs.path = file.string();
        app->password = SecretBuffer::from(APP_PASSWORD);
        submit_open_wallet(*app);
        finish(JobKind::Open);
        ASSERT_TRUE(app->view.has_value()) << app->error_message;
        expect_laid_out("the overview, first frame");
        finish_all_jobs();
        h.frame_now();
        expect_laid_out("the overview after its refresh");

        struct Shown {
            Tab tab;
            SettingsSection section;
            const char* what;
        };
        const Shown shown[] = {{Tab::Activity, SettingsSection::Wallet, "activity"},
                               {Tab::Receive, SettingsSection::Wallet, "receive"},
                               {Tab::Send, SettingsSection::Wallet, "send"},
                               {Tab::Settings, SettingsSection::Wallet, "settings: wallet"},
                               {Tab::Settings, SettingsSection::Storage, "settings: storage"},
                               {Tab::Settings, SettingsSection::Appearance, "settings: appearance"},
                               {Tab::Overview, SettingsSection::Wallet, "overview"}};
        for (const Shown& s : shown) {
            app->tab = s.tab;
            app->settings_section = s.section;
            h.frame_now();
            expect_laid_out(s.what);
        }

        // The saved addresses opened, and the screen shown again.
        app->tab = Tab::Receive;
        h.step(2);
        h.click(gui::ItemKind::CollapsingHeader, "Сохранённые адреса · " + std::to_string(app->view->addresses.size()));
        app->tab = Tab::Overview;
        h.step(2);
        app->tab = Tab::Receive;
        h.frame_now();
        ASSERT_NE(h.find(gui::ItemKind::ScrollArea, "saved-addresses"), nullptr) << h.describe();
        expect_laid_out("receive with its saved addresses");

        // A new error below the page.
        app->error_message = "Нет доступа к сети. Проверьте интернет — подключение повторится автоматически.";
        h.frame_now();
        expect_laid_out("an error below the page");
        app->error_message.clear();
        lock_wallet(*app);
        h.frame_now();
        expect_laid_out("locked");
    }
}

}  // namespace
}  // namespace orvane::testing
