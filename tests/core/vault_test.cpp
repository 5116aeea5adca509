/*
 * Checks that drop_vault zeroes every byte of the mnemonic buffer's capacity, leaves it empty and
 * can run twice, and that is_hardware needs both a type and a fingerprint.
 */
#include "core/vault.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(Vault, DropWipesTheSeedWordsAndIsIdempotent) {
    Vault vault;
    vault.mnemonic = SecretBuffer::from(std::string_view("abandon abandon about"));
    const std::uint8_t* words = vault.mnemonic.data();
    const std::size_t capacity = vault.mnemonic.capacity();
    drop_vault(vault);
    EXPECT_TRUE(vault.mnemonic.empty());
    for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(words[i], 0) << i;
    // A second drop on an already emptied vault must not fail.
    drop_vault(vault);
}

TEST(Vault, HardwareNeedsTypeAndFingerprint) {
    Vault vault;
    vault.hardware_type = "ledger";
    EXPECT_FALSE(vault.is_hardware());
    vault.hardware_fingerprint = "73c5da0a";
    EXPECT_TRUE(vault.is_hardware());
}

}  // namespace
}  // namespace orvane
