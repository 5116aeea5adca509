/*
 * Checks run_hwi, which turns a finished hwi process into either its JSON reply or an error. The
 * exit code and signal are judged first. Then the bounded standard-output capture must hold
 * exactly one valid JSON value with no repeated keys. A top-level object whose "error" is a string
 * becomes a refusal carrying that text. Any other single value is passed on unchanged.
 */
#include "core/hwi_reply.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace orvane {
namespace {

// These are the exact user-facing messages expected for a failed run and for unusable output.
constexpr const char* FAILED = "HWI завершился с ошибкой. Проверьте подключение и состояние устройства.";
constexpr const char* INVALID = "HWI вернул некорректный ответ";

// Builds a process that exited normally with the given code and captured output. Signal and
// overflow flags keep their defaults.
FinishedProcess exited(int code, std::string output) {
    FinishedProcess process;
    process.exit_code = code;
    process.standard_output.bytes = std::move(output);
    return process;
}

// Every case here fails on status alone, whatever the output says. The killed case shows that exit
// code 0 with valid "[]" still fails once a signal is set.
TEST(RunHwi, FailingStatusWinsOverWhateverWasPrinted) {
    FinishedProcess killed = exited(0, "[]");
    killed.signal = SIGKILL;
    for (const FinishedProcess& process :
         {exited(1, "[]"), exited(2, "{\"error\": \"locked\"}"), exited(3, "\x01junk"), killed}) {
        auto reply = run_hwi(process);
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error().text(), FAILED);
    }
}

TEST(RunHwi, StringUnderErrorIsARefusal) {
    // Surrounding whitespace is accepted, and the escaped quotes are decoded in the refusal text.
    // The "code" field does not appear in the message.
    auto reply = run_hwi(exited(0, " {\"code\": -3, \"error\": \"Device not ready: \\\"PIN\\\"\"}\n"));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().text(), "HWI: Device not ready: \"PIN\"");
}

TEST(RunHwi, HostileTextsAreQuotedByTheirStartOnly) {
    const std::string long_error(1'000'000, 'e');
    auto refusal = run_hwi(exited(0, "{\"error\": \"" + long_error + "\"}"));
    ASSERT_FALSE(refusal.has_value());
    // A one-million-character error string is cut to its first 1024 characters, followed by "...".
    EXPECT_EQ(refusal.error().text(), "HWI: " + std::string(1024, 'e') + "...");

    const std::string long_key(1'000'000, 'k');
    auto repeated = run_hwi(exited(0, "{\"" + long_key + "\": 1, \"" + long_key + "\": 2}"));
    ASSERT_FALSE(repeated.has_value());
    // Keys are quoted up to 100 characters. The column counts from 1. The brace is column 1 and
    // the first key's quotes are at 2 and 1000003. The text ": 1, " runs to 1000008, the second
    // key opens at 1000009, and its closing quote lands at 2000010.
    EXPECT_EQ(repeated.error().chain().back(),
              "duplicate field `" + std::string(100, 'k') + "...` at line 1 column 2000010");
}

TEST(RunHwi, ReplyObjectNamingAKeyTwiceIsInvalid) {
    // A duplicate is rejected whatever its value types are. Here "error" first holds a number and
    // then a string, and "xpub" repeats with another key in between.
    for (std::string output : {R"({"error": 1, "error": "second"})", R"({"xpub": "a", "code": 1, "xpub": "b"})"}) {
        auto reply = run_hwi(exited(0, output));
        ASSERT_FALSE(reply.has_value()) << output;
        EXPECT_EQ(reply.error().message(), INVALID);
        EXPECT_TRUE(reply.error().chain().back().starts_with("duplicate field `")) << reply.error().text();
    }
}

TEST(RunHwi, AnyOtherSingleValueIsPassedOn) {
    // Only a string under a top-level "error" counts as a refusal. A null or numeric error, a
    // nested one or one inside an array passes through. So do bare strings, literals and numbers.
    for (std::string output : {"[]", " \n{\"error\": null}\t", "{\"error\": 5}", "{\"nested\": {\"error\": \"x\"}}",
                               "[{\"error\": \"x\"}]", "\"text\"", "true", "null", "12"}) {
        auto reply = run_hwi(exited(0, output));
        ASSERT_TRUE(reply.has_value()) << output << ": " << reply.error().text();
        // The reply keeps the exact bytes, including the leading and trailing whitespace of the
        // second case.
        EXPECT_EQ(reply->json, output);
    }
}

TEST(RunHwi, OutputThatIsNotOneJsonValueIsInvalid) {
    for (std::string output :
         std::vector<std::string>{"", "   ", "[", "{\"a\": 1} {}", "[] x", "{'a': 1}", "\xff\xfe", "[\"\xc3\x28\"]",
                                  std::string(1000, '[') + std::string(1000, ']')}) {
        auto reply = run_hwi(exited(0, output));
        ASSERT_FALSE(reply.has_value()) << output;
        ASSERT_EQ(reply.error().chain().size(), 2u) << reply.error().text();
        EXPECT_EQ(reply.error().message(), INVALID);
        EXPECT_NE(reply.error().chain()[1].find(" at line "), std::string::npos) << reply.error().text();
    }
}

TEST(RunHwi, ReplyCutAtTheCaptureBoundIsInvalid) {
    FinishedProcess process = exited(0, "[]");
    // An overflowed capture is rejected even when the bytes kept form valid JSON, since the reply
    // may have been cut short.
    process.standard_output.overflowed = true;
    auto reply = run_hwi(process);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().text(), INVALID);
}

TEST(RunHwi, StandardErrorIsNeverRead) {
    FinishedProcess process = exited(0, "[]");
    // Standard error is left unread, even when it holds an error object and overflowed its
    // capture.
    process.standard_error.bytes = "{\"error\": \"ignored\"}";
    process.standard_error.overflowed = true;
    EXPECT_TRUE(run_hwi(process).has_value());
}

}  // namespace
}  // namespace orvane
