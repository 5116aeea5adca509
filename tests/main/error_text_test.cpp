#include "main/error_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

struct Case {
    std::string text;
    std::string shown;
};

TEST(ClassifyErrorText, EachRowCaseInsensitiveFirstMatchWins) {
    const std::string NO_NETWORK(NO_NETWORK_MESSAGE);
    const std::string SLOW(SLOW_NETWORK_MESSAGE);
    const std::string FUNDS(INSUFFICIENT_FUNDS_MESSAGE);
    const std::string MISSING(FILE_NOT_FOUND_MESSAGE);
    const std::vector<Case> cases = {
        {"connect: No connection could be made because the target machine actively refused it.", NO_NETWORK},
        {"connect failed (os error 10061)", NO_NETWORK},
        {"Нет доступа: 127.0.0.1:50002: Connection refused (os error 111)", NO_NETWORK},
        {"CONNECTION REFUSED", NO_NETWORK},
        {"read: TIMED OUT after 5000 ms", SLOW},
        {"handshake Timeout", SLOW},
        // A refusal before a time-out in the same text: the first row wins.
        {"connection refused, then timed out", NO_NETWORK},
        {"Insufficient funds: 1000 sat needed, 10 available", FUNDS},
        {"open: No such file or directory (os error 2)", MISSING},
        {"cannot read the wallet (os error 2)", MISSING},
        {"os error 2", MISSING},
        {"first (os error 20), then (os error 2)", MISSING},
        {"Not a directory (os error 20)", "Not a directory (os error 20)"},
        {"No space left on device (os error 28)", "No space left on device (os error 28)"},
        {"Неверный пароль или повреждённый файл", "Неверный пароль или повреждённый файл"},
        {"Mixed Case Text Stays As It Came", "Mixed Case Text Stays As It Came"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_error_text(c.text), c.shown) << c.text;
}

TEST(ClassifyErrorText, UnicodeLowerCasingFindsTheWords) {
    // Capital letters outside ASCII around the words do not hide them, and
    // ill-formed bytes are no reason to give up.
    EXPECT_EQ(classify_error_text("ОШИБКА: TIMED OUT"), std::string(SLOW_NETWORK_MESSAGE));
    EXPECT_EQ(classify_error_text("\xff\xfe INSUFFICIENT FUNDS"), std::string(INSUFFICIENT_FUNDS_MESSAGE));
    EXPECT_EQ(classify_error_text("\xff\xfe plain"), "\xff\xfe plain");
}

}  // namespace
}  // namespace orvane
