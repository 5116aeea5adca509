#pragma once

#include <gtest/gtest.h>

// A step that gives a Result: on failure, its error (for the desktop's waits
// it lists what was on screen). ASSERT_OK ends the test, EXPECT_OK goes on.
#define ASSERT_OK(step)                                         \
    do {                                                        \
        auto done_ = (step);                                    \
        ASSERT_TRUE(done_.has_value()) << done_.error().text(); \
    } while (false)
#define EXPECT_OK(step)                                         \
    do {                                                        \
        auto done_ = (step);                                    \
        EXPECT_TRUE(done_.has_value()) << done_.error().text(); \
    } while (false)
// Declares `name` as the value of a step that gives a Result, or ends the test.
#define ASSERT_GOT(name, step)                                                \
    auto name##_result_ = (step);                                             \
    ASSERT_TRUE(name##_result_.has_value()) << name##_result_.error().text(); \
    auto name = std::move(*name##_result_)
