/*
 * Checks how Error builds its text: each added context wraps the previous error, outermost first,
 * and an OS error keeps its errno code through every context added later.
 */
#include "orvane/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace orvane {
namespace {

TEST(Error, ContextChainsOutermostFirst) {
    Error inner("No such file or directory");
    // The last context added becomes message() and leads the text. The chain holds all three
    // levels.
    Error outer = std::move(inner).context("Не удалось открыть").context("Открытие");
    EXPECT_EQ(outer.text(), "Открытие: Не удалось открыть: No such file or directory");
    EXPECT_EQ(outer.message(), "Открытие");
    EXPECT_EQ(outer.chain().size(), 3u);
}

TEST(Error, OsErrorCarriesItsCodeInTheText) {
    Error error = Error::os(ENOENT);
    EXPECT_EQ(error.text(), "No such file or directory (os error 2)");
    EXPECT_EQ(error.os_code(), ENOENT);
    EXPECT_EQ(error.context("outer").os_code(), ENOENT);
}

}  // namespace
}  // namespace orvane
