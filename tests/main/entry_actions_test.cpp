/*
 * Checks the entry flow's actions on the fixture's app. submit_create_wallet checks that the
 * passwords match, then their length in characters, then the path. reset_entry_flow proposes a
 * timestamped file for every mode but Open and clears the form, but not the settings' fields.
 * pick_verify_word_indices draws three ascending positions below 24. lock_wallet wipes the forms
 * even with no wallet open, and a status message closes the error banner.
 */
#include "main/entry_actions.hpp"

#include <gtest/gtest.h>

#include <set>

#include "app_fixture.hpp"
#include "core/electrum_policy.hpp"
#include "main/data_dir.hpp"

namespace orvane {
namespace {

using testing::AppTest;

class EntryActionsTest : public AppTest {
protected:
    // Sets both fields before a submit; after a failed check the form keeps them, so later calls
    // in a test reuse them.
    void passwords(std::string_view password, std::string_view repeat) {
        app->password = SecretBuffer::from(password);
        app->password_repeat = SecretBuffer::from(repeat);
    }
};

TEST_F(EntryActionsTest, CreateChecksMatchBeforeLengthBeforeThePath) {
    app->prefs.path = wallet_path("new.orvane").string();
    // Both passwords are short and they differ. The mismatch message shows that the match is
    // checked before the length.
    passwords("short one", "short two");
    submit_create_wallet(*app);
    EXPECT_EQ(app->error_message, PASSWORDS_DIFFER_MESSAGE);
    EXPECT_EQ(app->password.view(), "short one") << "a failed check leaves the inputs as they are";
    EXPECT_EQ(app->password_repeat.view(), "short two");

    // 11 Cyrillic letters are 22 bytes, but 11 characters.
    const std::string eleven = "абвгдежзийк";
    // A byte count would pass these 22 bytes, so the length rule must count characters.
    passwords(eleven, eleven);
    submit_create_wallet(*app);
    EXPECT_EQ(app->error_message, PASSWORD_TOO_SHORT_MESSAGE);

    // 12 pass the length check and reach the next one: a directory at the
    // path counts as an existing file.
    const std::string twelve = "абвгдежзийкл";
    std::filesystem::create_directories(wallet_path("taken.orvane"));
    app->prefs.path = wallet_path("taken.orvane").string();
    passwords(twelve, twelve);
    submit_create_wallet(*app);
    EXPECT_EQ(app->error_message, FILE_EXISTS_MESSAGE);
    // A check that fails starts no job and keeps the password, so the user can just pick another
    // path.
    EXPECT_FALSE(app->running_job.has_value());
    EXPECT_EQ(app->password.view(), twelve);

    // So does a dangling link: the create would not replace it either.
    std::filesystem::create_symlink(wallet_path("nowhere"), wallet_path("link.orvane"));
    app->prefs.path = wallet_path("link.orvane").string();
    // The link's target does not exist, yet the path is still taken, so the check must look at the
    // link itself.
    submit_create_wallet(*app);
    EXPECT_EQ(app->error_message, FILE_EXISTS_MESSAGE);
}

TEST_F(EntryActionsTest, ResetProposesANewFileForEveryModeButOpen) {
    const std::string last_used = wallet_path("last.orvane").string();
    for (OnboardingMode mode : {OnboardingMode::Create, OnboardingMode::Restore, OnboardingMode::Hardware}) {
        app->prefs.path = last_used;
        // before and after bracket the moment of the proposal, so the timestamp in the name must
        // lie between them.
        std::uint64_t before = unix_now();
        reset_entry_flow(*app, mode);
        std::uint64_t after = unix_now();
        std::filesystem::path proposed(app->prefs.path);
        EXPECT_EQ(proposed.parent_path(), data_dir().value() / "wallets");
        std::string name = proposed.filename().string();
        ASSERT_TRUE(name.starts_with("wallet-") && name.ends_with(".orvane")) << name;
        // Drops "wallet-" (7 chars) and ".orvane" (7 chars). For "wallet-1700000000.orvane" (24
        // chars) this is substr(7, 10), which gives "1700000000".
        std::uint64_t seconds = std::stoull(name.substr(7, name.size() - 7 - 7));
        EXPECT_GE(seconds, before);
        EXPECT_LE(seconds, after);
        EXPECT_EQ(app->mode, mode);
    }
    // The proposal only changes prefs.path in memory; nothing reaches the prefs file.
    EXPECT_FALSE(std::filesystem::exists(prefs_file())) << "the proposal is not saved";
    app->prefs.path = last_used;
    reset_entry_flow(*app, OnboardingMode::Open);
    EXPECT_EQ(app->prefs.path, last_used);
}

TEST_F(EntryActionsTest, ResetStartsTheFormAfresh) {
    app->step = OnboardingStep::Verify;
    app->error_message = "an old error";
    app->restore_gap = 900;
    app->devices.push_back({"ledger", "usb:1", "73c5da0a", std::nullopt});
    app->selected_device = 3;
    app->device_account = DeviceAccount{"ledger", "73c5da0a", "xpub"};
    app->current_password = SecretBuffer::from("current password here");
    auto indices = app->verify_indices;
    bool changed = false;
    // One redraw may repeat the old positions by chance, so up to 20 resets are tried before
    // giving up.
    for (int i = 0; i < 20 && !changed; ++i) {
        reset_entry_flow(*app, OnboardingMode::Create);
        changed = app->verify_indices != indices;
    }
    EXPECT_TRUE(changed) << "new verify positions are drawn";
    EXPECT_EQ(app->step, OnboardingStep::Intro);
    EXPECT_TRUE(app->error_message.empty());
    EXPECT_EQ(app->restore_gap, DEFAULT_GAP);
    EXPECT_TRUE(app->devices.empty());
    EXPECT_EQ(app->selected_device, 0u);
    EXPECT_FALSE(app->device_account.has_value());
    // The settings' password field survives a reset because it is not part of the entry form.
    EXPECT_EQ(app->current_password.view(), "current password here") << "the settings' fields are not the form's";
}

TEST(VerifyWordIndices, DistinctAscendingAndEveryPositionDrawn) {
    std::set<std::size_t> seen;
    // Each draw picks 3 of 24 positions, so 2000 draws should reach every position. A set of 24
    // shows that no position is left out.
    for (int i = 0; i < 2000; ++i) {
        auto picked = pick_verify_word_indices();
        ASSERT_LT(picked[0], picked[1]);
        ASSERT_LT(picked[1], picked[2]);
        // With the order checked just above, a last index below 24 keeps all three below 24.
        ASSERT_LT(picked[2], 24u);
        seen.insert(picked.begin(), picked.end());
    }
    EXPECT_EQ(seen.size(), 24u);
}

TEST_F(EntryActionsTest, LockingWithNoWalletOpenStillWipesTheFormsAndSaysSo) {
    app->mode = OnboardingMode::Create;
    app->step = OnboardingStep::Verify;
    app->seed_phrase = SecretBuffer::from(testing::TEST_PHRASE);
    app->verify_words[1] = SecretBuffer::from("abandon");
    // No session exists here; the lock must still wipe the typed phrase and the verify word and
    // send the form back to Open and Intro.
    lock_wallet(*app);
    EXPECT_TRUE(test::wiped(app->seed_phrase));
    EXPECT_TRUE(test::wiped(app->verify_words[1]));
    EXPECT_EQ(app->mode, OnboardingMode::Open);
    EXPECT_EQ(app->step, OnboardingStep::Intro);
    EXPECT_EQ(app->info_message, WALLET_LOCKED_STATUS);
}

TEST_F(EntryActionsTest, AStatusClosesTheErrorBanner) {
    // Moves the clock past its start, so that info_shown_at cannot equal now() merely by holding
    // the starting instant.
    h.advance(std::chrono::seconds(5));
    h.frame_now();
    app->error_message = "something failed";
    app->set_info_message("Адрес скопирован");
    EXPECT_EQ(app->info_message, "Адрес скопирован");
    EXPECT_EQ(app->info_shown_at, h.clock().now());
    EXPECT_TRUE(app->error_message.empty());
}

}  // namespace
}  // namespace orvane
