// Every occasion on which the shell wipes secret inputs: the buffers hold
// zeros over their whole capacity afterwards, and the toolkit's edit state
// holds no copy of what was typed.
#include <gtest/gtest.h>

#include <latch>

#include "app_fixture.hpp"
#include "skin/kit.hpp"

namespace orvane {
namespace {

using testing::APP_PASSWORD;
using testing::AppTest;

// One secret input of the window. The label is what `type_into` and `by_label` look it up by. A
// null `buffer` selects `verify_words[verify_index]`; otherwise the index is ignored. `text` is
// what `type_all` types into it.
struct SecretField {
    const char* label;
    SecretBuffer WalletApp::*buffer;
    std::size_t verify_index;  // for the verify words
    std::string text;
};

class SecretsTest : public AppTest {
protected:
    SecretsTest() {
        // A window with one field per secret input, drawn after the frame.
        extra_frame = [this](gui::Context& ctx) {
            // `open` starts out true on every frame, so the window is asked for each frame
            // whatever the toolkit wrote to it on the frame before.
            bool open = true;
            ctx.window({.title = "secrets", .id = "secrets", .default_width = 400}, open, [&](gui::Ui& ui) {
                // The field writes straight into the app's own buffer, so the typed bytes pass
                // through the toolkit's edit state on their way in.
                for (auto& field : fields_) text_field(app->palette, ui, field.label, buffer(field), true, "");
            });
        };
        // A new window is sized in its first frames before it takes clicks.
        h.step(3);
    }

    // For example, "verify 2" has a null member pointer and index 1, so it resolves to
    // `app->verify_words[1]`.
    SecretBuffer& buffer(const SecretField& field) {
        if (field.buffer != nullptr) return (*app).*(field.buffer);
        return app->verify_words[field.verify_index];
    }

    // Types a different secret into every field, so that each buffer grew
    // through the toolkit and its edit state held it.
    void type_all() {
        for (auto& field : fields_) h.type_into(field.label, field.text);
        // These ASSERTs only return from `type_all`. The calling test still goes on, but with a
        // fatal failure recorded.
        for (auto& field : fields_) ASSERT_EQ(buffer(field).view(), field.text) << field.label;
        // "new repeat" is typed last, so it is still under edit. If the probe cannot find it
        // there, every later `EXPECT_FALSE` on the edit state would pass without proving anything.
        ASSERT_TRUE(test::edit_state_holds(h.ctx(), fields_.back().text)) << "the probe must see the field under edit";
    }

    // Each label is checked twice: the whole buffer must be zero, and the edit state must not hold
    // that field's own distinct text.
    void expect_wiped(std::initializer_list<const char*> labels) {
        for (const char* label : labels) {
            const SecretField& field = by_label(label);
            EXPECT_TRUE(test::wiped(buffer(field))) << label << " still holds " << buffer(field).size() << " bytes";
            EXPECT_FALSE(test::edit_state_holds(h.ctx(), field.text)) << label << " left a copy in the edit state";
        }
    }
    // Fields outside the wiped set must still hold exactly what `type_all` typed into them.
    void expect_kept(std::initializer_list<const char*> labels) {
        for (const char* label : labels) {
            const SecretField& field = by_label(label);
            EXPECT_EQ(buffer(field).view(), field.text) << label;
        }
    }
    // An unknown label throws instead of falling back to some other field, so a mistyped label
    // cannot check the wrong buffer.
    const SecretField& by_label(std::string_view label) {
        for (auto& field : fields_)
            if (label == field.label) return field;
        throw std::runtime_error("no field " + std::string(label));
    }

    // `ENTRY` is `ALL` minus the three password-change fields ("current", "new", "new repeat").
    // Reset, create and open must leave those three untouched.
    static constexpr std::initializer_list<const char*> ALL = {
        "seed", "password", "repeat", "verify 1", "verify 2", "verify 3", "current", "new", "new repeat"};
    static constexpr std::initializer_list<const char*> ENTRY = {"seed",     "password", "repeat",
                                                                 "verify 1", "verify 2", "verify 3"};

    // All nine texts differ, so the edit-state probe can tell the fields apart. The order is the
    // typing order.
    std::vector<SecretField> fields_ = {
        {"seed", &WalletApp::seed_phrase, 0, std::string(testing::TEST_PHRASE)},
        {"password", &WalletApp::password, 0, std::string(APP_PASSWORD)},
        {"repeat", &WalletApp::password_repeat, 0, std::string(APP_PASSWORD) + " again"},
        {"verify 1", nullptr, 0, "zebrafish"},
        {"verify 2", nullptr, 1, "wombatcave"},
        {"verify 3", nullptr, 2, "quokkaland"},
        {"current", &WalletApp::current_password, 0, "current secret pass"},
        {"new", &WalletApp::new_password, 0, "fresh secret words"},
        {"new repeat", &WalletApp::new_password_repeat, 0, "fresh secret twice"},
    };
};

TEST_F(SecretsTest, LockWipesAllNine) {
    type_all();
    h.press(gui::Key::L, {.ctrl = true});
    expect_wiped(ALL);
}

TEST_F(SecretsTest, ResetWipesTheEntryFormsOnly) {
    type_all();
    reset_entry_flow(*app, OnboardingMode::Restore);
    expect_wiped(ENTRY);
    expect_kept({"current", "new", "new repeat"});
}

TEST_F(SecretsTest, CreateTakesThePasswordWipesTheRepeatAndItsSuccessWipesTheForm) {
    // `fields_[2]` is "repeat". Its default text ends in " again" and would fail the match check.
    fields_[2].text = APP_PASSWORD;  // the repeat matches, so the checks pass
    type_all();
    app->prefs.path = wallet_path("created.orvane").string();
    app->restore_gap = testing::TEST_DEPTH;
    h.frame_now();
    submit_create_wallet(*app);
    ASSERT_EQ(app->running_job, JobKind::Create) << app->error_message;
    EXPECT_TRUE(test::wiped(app->password)) << "moved into the job";
    EXPECT_TRUE(test::wiped(app->password_repeat));
    EXPECT_FALSE(test::edit_state_holds(h.ctx(), APP_PASSWORD));
    EXPECT_EQ(app->seed_phrase.view(), testing::TEST_PHRASE) << "the form keeps the phrase until the wallet exists";
    finish(JobKind::Create);
    ASSERT_TRUE(app->view.has_value()) << app->error_message;
    expect_wiped(ENTRY);
    expect_kept({"current", "new", "new repeat"});
    finish_all_jobs();
}

// A held free job occupies the job slot, so the open is refused, and the password it took must
// still be wiped.
TEST_F(SecretsTest, ARefusedStartWipesThePasswordItTook) {
    std::latch release(1);
    ASSERT_TRUE(start_free_job(*app, JobKind::RequestXpub, [&release] {
        release.wait();
        // Once the latch is released, the job ends with an error reply. `finish` then collects it.
        return JobReply{std::nullopt, std::unexpected(std::string("stopped"))};
    }));
    type_all();
    submit_open_wallet(*app);
    EXPECT_EQ(app->running_job, JobKind::RequestXpub);
    expect_wiped({"password"});
    release.count_down();
    finish(JobKind::RequestXpub);
}

TEST_F(SecretsTest, ASuccessfulOpenWipesTheEntryForms) {
    auto path = make_wallet_file();
    type_all();
    app->prefs.path = path.string();
    submit_open_wallet(*app);
    // The password is wiped at submission. The rest of `ENTRY` is wiped only once the open has
    // succeeded.
    expect_wiped({"password"});
    finish(JobKind::Open);
    ASSERT_TRUE(app->view.has_value()) << app->error_message;
    expect_wiped(ENTRY);
    expect_kept({"current", "new", "new repeat"});
    finish_all_jobs();
}

TEST_F(SecretsTest, DroppingTheApplicationWipesAllNine) {
    type_all();
    drop_wallet_app(*app);
    expect_wiped(ALL);
}

}  // namespace
}  // namespace orvane
