/*
 * Tests the bridge to the external HWI tool: listing connected devices, reading the account key
 * from one of them, and picking the signing device from a list. Each test drives a fake tool
 * through the FakeHwiTest fixture. devices() gives it tab-separated entries of type, path,
 * fingerprint and optional model, and mode() or reply() choose how it answers. path() changes
 * where the tool is looked up, and runs() returns the argument list of every run. Results are
 * checked by the outermost message, the chain of causes, or the full text and OS code.
 */
#include "core/hwi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_hwi_fixture.hpp"
#include "orvane/btc/base58.hpp"

namespace orvane {
namespace {

// Outermost messages the bridge is expected to give. FAILED is also the full text when a failing
// exit status stands in for whatever the tool printed, as FailingStatusHidesTheRefusalText checks.
constexpr const char* UNEXPECTED_LIST = "HWI вернул список устройств неожиданного формата";
constexpr const char* FAILED = "HWI завершился с ошибкой. Проверьте подключение и состояние устройства.";
constexpr const char* INVALID = "HWI вернул некорректный ответ";
constexpr const char* INVALID_DATA = "Устройство вернуло некорректные данные";
constexpr const char* REFUSAL = "HWI: Device is locked; enter the PIN first";

// The account key m/84h/0h/0h of the test phrase: BIP 84's "zpub" vector with
// the version bytes of an ordinary xpub.
std::string test_account_xpub() {
    // Decoding checks the checksum and gives the payload without it. Re-encoding after the version
    // swap adds a fresh checksum, so the same key data comes back under the ordinary prefix.
    auto payload = btc::base58check_decode(
        "zpub6rFR7y4Q2AijBEqTUquhVz398htDFrtymD9xYYfG1m4wAcvPhXNfE3EfH1r1ADqtfSdVCToUG868RvUUkgDKf31mGDtKsAYz2oz2AGutZY"
        "s");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only return from a function
    // returning void.
    EXPECT_TRUE(payload.has_value());
    btc::Bytes bytes = *payload;
    const std::uint8_t xpub_version[] = {0x04, 0x88, 0xb2, 0x1e};
    // The version field is the first four bytes of the payload, so only it changes; depth, parent
    // fingerprint, child number, chain code and key stay as decoded.
    std::ranges::copy(xpub_version, bytes.begin());
    return btc::base58check_encode(bytes);
}

// A device as the bridge would list it, with no model, for the calls that take a HardwareDevice
// directly.
HardwareDevice device(std::string type, std::string path, std::string fingerprint) {
    return {std::move(type), std::move(path), std::move(fingerprint), std::nullopt};
}

using HwiEnumerate = testing::FakeHwiTest;

// Of six entries only three survive. The type must match exactly and case-sensitively, so "Ledger"
// and "ledgerx" are dropped along with coldcard. The survivors keep the tool's order, the
// fingerprint keeps its mixed case, and a fourth field becomes the model.
TEST_F(HwiEnumerate, KeepsSupportedDevicesInTheToolsOrder) {
    devices({"coldcard\tc\t00000001", "trezor\tt1\tAbCdEf01\tTrezor Model T", "Ledger\tL\t00000002",
             "ledger\tl1\t73c5da0a\tnanos", "trezor_safe\tt2\t00000003", "ledgerx\tlx\t00000004"});
    auto list = hwi_enumerate();
    ASSERT_TRUE(list.has_value()) << list.error().text();
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].type, "trezor");
    EXPECT_EQ((*list)[0].path, "t1");
    EXPECT_EQ((*list)[0].fingerprint, "AbCdEf01");
    EXPECT_EQ((*list)[0].model, "Trezor Model T");
    EXPECT_EQ((*list)[1].type, "ledger");
    EXPECT_EQ((*list)[1].model, "nanos");
    EXPECT_EQ((*list)[2].type, "trezor_safe");
    EXPECT_EQ((*list)[2].model, std::nullopt);
    EXPECT_EQ(runs(), (std::vector<std::vector<std::string>>{{"enumerate"}}));
}

// An empty list is a success with no devices, not an error.
TEST_F(HwiEnumerate, EmptyListIsNoDevices) {
    devices({});
    auto list = hwi_enumerate();
    ASSERT_TRUE(list.has_value()) << list.error().text();
    EXPECT_TRUE(list->empty());
}

// Each mode makes the fake print the same devices in another shape, and all must read the same.
// Only upper-fingerprint changes the result, because the list keeps the fingerprint text as
// printed instead of lower-casing it.
TEST_F(HwiEnumerate, ReadsEveryFormTheToolMayPrint) {
    devices({"ledger\tl1\t73c5da0a\tnanos", "trezor\tt1\tabcdef01"});
    for (const char* form : {"array-form", "extra-keys", "upper-fingerprint"}) {
        mode(form);
        auto list = hwi_enumerate();
        ASSERT_TRUE(list.has_value()) << form << ": " << list.error().text();
        ASSERT_EQ(list->size(), 2u) << form;
        EXPECT_EQ((*list)[0].path, "l1");
        EXPECT_EQ((*list)[0].model, "nanos");
        EXPECT_EQ((*list)[1].model, std::nullopt);
        EXPECT_EQ((*list)[1].fingerprint, std::string(form) == "upper-fingerprint" ? "ABCDEF01" : "abcdef01");
    }
}

// Objects may carry a null model, and arrays may hold three elements or four. The third element is
// the fingerprint, and a fourth null or string is the model.
TEST_F(HwiEnumerate, NullModelAndArrayFormsOfThreeOrFour) {
    reply(R"([{"type": "ledger", "path": "a", "fingerprint": "00000001", "model": null},
             ["trezor", "b", "00000002"], ["trezor", "c", "00000003", null], ["ledger", "d", "00000004", "m"]])");
    auto list = hwi_enumerate();
    ASSERT_TRUE(list.has_value()) << list.error().text();
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ((*list)[0].model, std::nullopt);
    EXPECT_EQ((*list)[1].path, "b");
    EXPECT_EQ((*list)[2].model, std::nullopt);
    EXPECT_EQ((*list)[3].model, "m");
}

// One entry without a fingerprint fails the whole list rather than being skipped. The chain holds
// the bridge's message and then the reader's cause, and only the start of the cause is compared
// because its column depends on the text.
TEST_F(HwiEnumerate, MissingFingerprintFailsTheWholeList) {
    devices({"ledger\tl1\t73c5da0a", "trezor\tt1\tabcdef01"});
    mode("missing-fingerprint");
    auto list = hwi_enumerate();
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error().message(), UNEXPECTED_LIST);
    ASSERT_EQ(list.error().chain().size(), 2u);
    EXPECT_TRUE(list.error().chain()[1].starts_with("missing field `fingerprint` at line 1 column "))
        << list.error().text();
}

TEST_F(HwiEnumerate, OneBadElementFailsTheWholeList) {
    const std::string good = R"({"type": "ledger", "path": "a", "fingerprint": "00000001"})";
    struct Case {
        std::string reply;
        std::string cause_start;  // the JSON reader's own text, up to its position
    };
    // Each reply puts one valid element before a bad one, except a top-level object. A wrong type,
    // a duplicate key, a short array or a five-element array all give the same outer message; the
    // last one is reported as trailing characters.
    std::vector<Case> cases = {
        {R"({"devices": []})", "invalid type: map, expected a sequence"},
        {"[" + good + ", 5]", "invalid type: integer `5`, expected struct HardwareDevice"},
        {"[" + good + R"(, {"type": 1, "path": "b", "fingerprint": "00000002"}])", "invalid type: integer `1`"},
        {"[" + good + R"(, {"type": "ledger", "path": null, "fingerprint": "00000002"}])", "invalid type: null"},
        {"[" + good + R"(, {"type": "ledger", "type": "trezor", "path": "b", "fingerprint": "2"}])",
         "duplicate field `type`"},
        {"[" + good + R"(, {"type": "ledger", "path": "b", "fingerprint": "2", "model": 7}])",
         "invalid type: integer `7`"},
        {"[" + good + R"(, ["ledger", "b"]])", "invalid length 2, expected struct HardwareDevice with 4 elements"},
        {"[" + good + R"(, ["ledger", "b", "2", null, "extra"]])", "trailing characters"},
        {"[" + good + R"(, ["ledger", "b", 2]])", "invalid type: integer `2`"},
    };
    for (const Case& c : cases) {
        reply(c.reply);
        auto list = hwi_enumerate();
        ASSERT_FALSE(list.has_value()) << c.reply;
        EXPECT_EQ(list.error().message(), UNEXPECTED_LIST) << c.reply;
        ASSERT_EQ(list.error().chain().size(), 2u) << list.error().text();
        EXPECT_TRUE(list.error().chain()[1].starts_with(c.cause_start)) << list.error().text();
    }
}

// PATH points at an empty directory, so the tool is not found. The message carries the OS cause
// and os_code() keeps ENOENT (2); hwi_get_account_xpub words the same failure differently, as
// ToolThatCannotStart shows.
TEST_F(HwiEnumerate, MissingToolIsNotFound) {
    path((dir_ / "empty").string());
    auto list = hwi_enumerate();
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error().text(),
              "Не найден HWI. Положите официальный HWI рядом с приложением.: No such file or directory (os error 2)");
    EXPECT_EQ(list.error().os_code(), 2);
}

// Each command ends whatever the tool prints in one of the bridge's own
// messages; nothing it prints can crash or hang the caller.
struct Fault {
    // Mode handed to the fake tool.
    const char* mode;
    std::string message;  // the outermost message
};

// Runs each Fault through both hwi_enumerate and hwi_get_account_xpub, which must end in the same
// outermost message.
class HwiFaults : public testing::FakeHwiTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(HwiFaults, EndInTheBridgesMessages) {
    const Fault& fault = GetParam();
    devices({"ledger\tl1\t73c5da0a"});
    mode(fault.mode);
    auto list = hwi_enumerate();
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error().message(), fault.message) << list.error().text();
    auto account = hwi_get_account_xpub(device("ledger", "l1", "73c5da0a"));
    ASSERT_FALSE(account.has_value());
    EXPECT_EQ(account.error().message(), fault.message) << account.error().text();
}

// Covers failing exit statuses, a printed refusal, and replies that are malformed, followed by
// trailing text, too large, binary or too deeply nested.
INSTANTIATE_TEST_SUITE_P(Replies, HwiFaults,
                         ::testing::Values(Fault{"exit-failure", FAILED}, Fault{"error-exit", FAILED},
                                           Fault{"error", REFUSAL}, Fault{"malformed", INVALID},
                                           Fault{"trailing", INVALID}, Fault{"huge", INVALID}, Fault{"binary", INVALID},
                                           Fault{"deep", INVALID}),
                         [](const auto& info) {
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so hyphens in the mode are removed: "exit-failure"
                             // becomes "exitfailure".
                             std::string name = info.param.mode;
                             std::erase(name, '-');
                             return name;
                         });

// A tool that never answers the device list is killed at the list's time
// limit, however it hangs: still printing nothing, with its outputs closed, or
// gone while a child of its own holds them.
TEST_F(HwiEnumerate, ToolThatNeverAnswersTimesOut) {
    devices({"ledger\tl1\t73c5da0a"});
    // Each hang mode is given a one-second limit. The expected text is the same whatever limit is
    // passed, so the message does not report the limit actually used.
    for (const char* hang : {"hang", "hang-detached", "hang-in-child"}) {
        SCOPED_TRACE(hang);
        mode(hang);
        auto list = hwi_enumerate(std::chrono::seconds(1));
        ASSERT_FALSE(list.has_value());
        EXPECT_EQ(list.error().text(), "HWI не ответил за 20 с. Проверьте подключение и состояние устройства.");
    }
    // The same tool answering within the limit is read as always.
    mode("");
    // A generous limit leaves a prompt reply untouched.
    auto list = hwi_enumerate(std::chrono::milliseconds(60'000));
    ASSERT_TRUE(list.has_value()) << list.error().text();
    EXPECT_EQ(list->size(), 1u);
}

// In "error-exit" the tool prints a refusal and exits with failure. The result is only FAILED,
// unlike the "error" mode in HwiFaults, which surfaces REFUSAL.
TEST_F(HwiEnumerate, FailingStatusHidesTheRefusalText) {
    devices({"ledger\tl1\t73c5da0a"});
    mode("error-exit");
    auto list = hwi_enumerate();
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error().text(), FAILED);
}

using HwiAccount = testing::FakeHwiTest;

TEST_F(HwiAccount, ReturnsTheAccountKeyWithTheFingerprintLowerCased) {
    // A path full of shell metacharacters must reach the tool as a single argument, unchanged.
    const std::string awkward_path = "usb \"1\"; $(touch pwned) `id` | 'q' * \\ && >x";
    devices({"trezor model t\t" + awkward_path + "\t73C5DA0A"});
    auto account = hwi_get_account_xpub(device("trezor model t", awkward_path, "73C5DA0A"));
    ASSERT_TRUE(account.has_value()) << account.error().text();
    EXPECT_EQ(account->device_type, "trezor model t");
    EXPECT_EQ(account->fingerprint, "73c5da0a");
    EXPECT_EQ(account->xpub, test_account_xpub());
    // The tool is run once, on the main chain with derivation m/84h/0h/0h. The missing "pwned"
    // file shows that no shell expanded the path.
    EXPECT_EQ(runs(), (std::vector<std::vector<std::string>>{
                          {"--chain", "main", "-t", "trezor model t", "-d", awkward_path, "getxpub", "m/84h/0h/0h"}}));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

// Types are refused before any run, so runs() stays empty. This holds for a different case
// ("Ledger"), a prefix ("trezo") and an empty string.
TEST_F(HwiAccount, RefusesUnsupportedTypesWithoutStartingTheTool) {
    for (const char* type : {"Ledger", "coldcard", "trezo", ""}) {
        auto account = hwi_get_account_xpub(device(type, "p", "73c5da0a"));
        ASSERT_FALSE(account.has_value());
        EXPECT_EQ(account.error().text(), "Поддерживаются Ledger и Trezor");
    }
    EXPECT_TRUE(runs().empty());
}

TEST_F(HwiAccount, ChecksPathAndFingerprintBeforeStartingTheTool) {
    // A path of exactly HWI_MAX_DEVICE_PATH bytes is accepted; one more byte, or an empty path, is
    // refused.
    const std::string longest(HWI_MAX_DEVICE_PATH, 'p');
    devices({"ledger\t" + longest + "\t73c5da0a"});
    auto accepted = hwi_get_account_xpub(device("ledger", longest, "73c5da0a"));
    ASSERT_TRUE(accepted.has_value()) << accepted.error().text();

    // A fingerprint must be eight hex digits: a non-hex letter, seven or nine digits, or a leading
    // space is refused. Upper case is accepted, as the previous test shows.
    std::vector<HardwareDevice> refused = {
        device("ledger", longest + "p", "73c5da0a"), device("ledger", "", "73c5da0a"),
        device("ledger", "p", "73c5da0g"),           device("ledger", "p", "73c5da0"),
        device("ledger", "p", "73c5da0a0"),          device("ledger", "p", " 3c5da0a"),
    };
    for (const HardwareDevice& bad : refused) {
        auto account = hwi_get_account_xpub(bad);
        ASSERT_FALSE(account.has_value()) << bad.path.size() << " " << bad.fingerprint;
        EXPECT_EQ(account.error().text(), INVALID_DATA);
    }
    // Only the accepted device started the tool; every refusal came before a run.
    EXPECT_EQ(runs().size(), 1u);
}

TEST_F(HwiAccount, ReplyWithoutAKeyString) {
    devices({"ledger\tl1\t73c5da0a"});
    mode("no-xpub");
    auto missing = hwi_get_account_xpub(device("ledger", "l1", "73c5da0a"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text(), "HWI не вернул account xpub");

    // A non-string xpub, a non-object reply, a non-string error field or null all count as no key
    // at all.
    for (const char* text : {R"({"xpub": 5})", R"(["xpub"])", R"({"error": 7})", "null"}) {
        reply(text);
        auto account = hwi_get_account_xpub(device("ledger", "l1", "73c5da0a"));
        ASSERT_FALSE(account.has_value());
        EXPECT_EQ(account.error().text(), "HWI не вернул account xpub") << text;
    }
}

// Both modes give the invalid-key message with exactly one cause under it.
TEST_F(HwiAccount, KeyThatDoesNotParse) {
    devices({"ledger\tl1\t73c5da0a"});
    for (const char* fault : {"bad-xpub", "error-not-string"}) {
        mode(fault);
        auto account = hwi_get_account_xpub(device("ledger", "l1", "73c5da0a"));
        ASSERT_FALSE(account.has_value());
        EXPECT_EQ(account.error().message(), "Устройство вернуло некорректный account xpub") << account.error().text();
        EXPECT_EQ(account.error().chain().size(), 2u);
    }
}

// The same missing tool as MissingToolIsNotFound, reported here as a start failure with the OS
// cause.
TEST_F(HwiAccount, ToolThatCannotStart) {
    path((dir_ / "empty").string());
    auto account = hwi_get_account_xpub(device("ledger", "l1", "73c5da0a"));
    ASSERT_FALSE(account.has_value());
    EXPECT_EQ(account.error().text(), "HWI не удалось запустить: No such file or directory (os error 2)");
}

// The type is compared exactly and the fingerprint ignoring case, and the first match in list
// order wins. So "c" is found ahead of "d", even though "d" matches the query's case exactly.
TEST(FindSigningDevice, TypeExactlyFingerprintIgnoringCase) {
    std::vector<HardwareDevice> devices = {device("Ledger", "a", "73c5da0a"), device("ledger", "b", "00000000"),
                                           device("ledger", "c", "73C5DA0A"), device("ledger", "d", "73c5da0a")};
    auto found = find_signing_device(devices, "ledger", "73c5da0a");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path, "c");
    EXPECT_EQ(find_signing_device(devices, "ledger", "73C5da0A")->path, "c");
    EXPECT_EQ(find_signing_device(devices, "Ledger", "73C5DA0A")->path, "a");
    EXPECT_FALSE(find_signing_device(devices, "LEDGER", "73c5da0a").has_value());
    EXPECT_FALSE(find_signing_device(devices, "trezor", "73c5da0a").has_value());
    EXPECT_FALSE(find_signing_device(devices, "ledger", "73c5da0").has_value());
    EXPECT_FALSE(find_signing_device({}, "ledger", "73c5da0a").has_value());
}

}  // namespace
}  // namespace orvane
