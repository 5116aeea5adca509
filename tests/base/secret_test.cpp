#include "orvane/secret.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace orvane {
namespace {

bool all_zero(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] != 0) return false;
    return true;
}

TEST(SecretBuffer, WipeZerosTheWholeCapacityAndKeepsTheAllocation) {
    SecretBuffer buffer(128);
    buffer.append("correct horse battery staple");
    // Leave old secret bytes in the spare capacity too.
    buffer.resize(4);
    const std::uint8_t* block = buffer.data();
    buffer.wipe();
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.capacity(), 128u);
    EXPECT_EQ(buffer.data(), block);
    EXPECT_TRUE(all_zero(buffer.data(), buffer.capacity()));
}

TEST(SecretBuffer, GrowthKeepsContentAndMovesToLargerBlock) {
    SecretBuffer buffer(8);
    buffer.append("12345678");
    buffer.append("9");
    EXPECT_EQ(buffer.view(), "123456789");
    EXPECT_GE(buffer.capacity(), 9u);
}

// A buffer about to be overwritten is neither zeroed first nor wiped of what
// holds no secret; what it gives back of its used bytes is still wiped.
TEST(SecretBuffer, ResizingForOverwriteAndTruncatingKeepTheBytesInPlace) {
    SecretBuffer buffer(64);
    buffer.append("ciphertext");
    buffer.truncate_unwiped(3);
    EXPECT_EQ(buffer.view(), "cip");
    buffer.resize_for_overwrite(10);
    EXPECT_EQ(buffer.view(), "ciphertext");  // nothing was overwritten in between
    buffer.resize_for_overwrite(4);
    EXPECT_EQ(buffer.view(), "ciph");
    EXPECT_TRUE(all_zero(buffer.data() + 4, 6));
    buffer.resize_for_overwrite(100);
    EXPECT_EQ(buffer.size(), 100u);
    EXPECT_EQ(buffer.view().substr(0, 4), "ciph");
}

TEST(SecretBuffer, MoveHandsOverTheAllocation) {
    SecretBuffer a = SecretBuffer::from(std::string_view("secret"));
    const std::uint8_t* block = a.data();
    SecretBuffer b = std::move(a);
    EXPECT_EQ(b.data(), block);
    EXPECT_EQ(b.view(), "secret");
    EXPECT_EQ(a.data(), nullptr);  // NOLINT(bugprone-use-after-move): moved-from state is specified
    EXPECT_EQ(a.size(), 0u);
}

TEST(SecretBuffer, CloneIsAnIndependentCopy) {
    SecretBuffer a = SecretBuffer::from(std::string_view("words"));
    SecretBuffer b = a.clone();
    a.wipe();
    EXPECT_EQ(b.view(), "words");
    EXPECT_TRUE(a.empty());
}

TEST(SecretArray, WipeAndMoveLeaveZeros) {
    SecretArray<32> key;
    std::memset(key.data(), 0xAB, 32);
    SecretArray<32> moved = std::move(key);
    EXPECT_TRUE(all_zero(key.data(), 32));  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved[0], 0xAB);
    moved.wipe();
    EXPECT_TRUE(all_zero(moved.data(), 32));
}

}  // namespace
}  // namespace orvane
