// What a careless user or a broken job can hand the shell: the frame goes on.
#include <gtest/gtest.h>

#include "app_fixture.hpp"

namespace orvane {
namespace {

using testing::AppTest;

// Runs on the full application fixture, so each test drives real jobs and frames through app and
// h.
class HostileInputTest : public AppTest {};

TEST_F(HostileInputTest, AnAbsurdPathIsAnErrorNotACrash) {
    // 300,000 bytes, ill-formed UTF-8, a NUL in the middle.
    std::string path = "/" + std::string(300'000, 'a') + "\xff\xfe/w.orvane";
    // The NUL goes in after the string is built, so the path's length stays 300,000-plus bytes and
    // does not end early.
    path[100] = '\0';
    app->prefs.path = path;
    app->password = SecretBuffer::from("a password long enough");
    app->password_repeat = SecretBuffer::from("a password long enough");
    app->seed_phrase = SecretBuffer::from(testing::TEST_PHRASE);
    // Both create and open must end with an error message instead of an exception or a crash, and
    // no wallet view may appear.
    submit_create_wallet(*app);
    finish_all_jobs();
    EXPECT_FALSE(app->error_message.empty());
    EXPECT_FALSE(app->view.has_value());
    app->prefs.path = path;
    app->password = SecretBuffer::from("x");
    submit_open_wallet(*app);
    finish_all_jobs();
    EXPECT_FALSE(app->error_message.empty());
    // Frames still render after both failures.
    h.step(3);
}

TEST_F(HostileInputTest, RepliesWithJunkTextsAreShown) {
    std::string junk(64 * 1024, '\0');
    // Each byte is (i × 131) mod 256, so the 64 KiB text holds NULs and invalid UTF-8 throughout.
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 131) & 0xff);
    ASSERT_TRUE(start_free_job(*app, JobKind::Rebroadcast, [junk] {
        // An error in the reply's outcome reaches error_message unchanged.
        JobReply reply{std::nullopt, std::unexpected(junk)};
        return reply;
    }));
    finish(JobKind::Rebroadcast);
    EXPECT_EQ(app->error_message, junk) << "an unknown error text is shown as it came";
    h.step(2);
    app->error_message.clear();
    ASSERT_TRUE(start_free_job(*app, JobKind::NewAddress, [junk] {
        // A status payload goes to info_message instead, again byte for byte.
        return JobReply{std::nullopt, JobOutcome{JobOutcome::Status{junk}}};
    }));
    finish(JobKind::NewAddress);
    EXPECT_EQ(app->info_message, junk);
    h.step(2);
}

TEST_F(HostileInputTest, AMissingDataDirectoryMakesTheSaveOfUiJsonSilent) {
    auto path = make_wallet_file();
    // The app's data directory is removed before the open, so the ui.json save has nowhere to go.
    std::filesystem::remove_all(desktop.app_data());
    open_in_app(path);
    EXPECT_TRUE(app->view.has_value());
    // The save does not recreate the directory, and the open still succeeds.
    EXPECT_FALSE(std::filesystem::exists(desktop.app_data()));
    EXPECT_EQ(app->prefs.path, path.string()) << "the preferences live on in memory";
}

}  // namespace
}  // namespace orvane
