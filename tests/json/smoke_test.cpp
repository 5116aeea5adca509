/*
 * Parses a small mixed-type document and checks that compact serialization reproduces its text
 * exactly.
 */
#include "orvane/json/value.hpp"
#include "orvane/json/record.hpp"
#include <gtest/gtest.h>
TEST(Smoke, X) { auto v = orvane::json::parse_value(R"({"a":[1,2.5,"x",null,true]})"); ASSERT_TRUE(v) << v.error().text(); EXPECT_EQ(orvane::json::to_string(*v), R"({"a":[1,2.5,"x",null,true]})"); }
