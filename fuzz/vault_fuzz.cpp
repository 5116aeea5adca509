// The decrypted wallet record, change set and transactions included: what
// reads writes back to text that reads to the same record and writes to the
// same bytes. A record naming both descriptors is then loaded into the
// wallet engine, which must refuse or accept it without breaking.
#include <cstddef>
#include <cstdint>

#include "core/vault.hpp"
#include "core/vault_json.hpp"
#include "fuzz_check.hpp"
#include "orvane/wallet/wallet.hpp"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto vault = vault_from_json(std::span<const std::uint8_t>(data, size));
    if (!vault) {
        FUZZ_CHECK(vault.error().text().find(" at line ") != std::string::npos);
        return 0;
    }

    SecretBuffer written;
    FUZZ_CHECK(vault_to_json(*vault, written).has_value());
    auto again = vault_from_json(written.bytes());
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *vault);
    SecretBuffer rewritten;
    FUZZ_CHECK(vault_to_json(*again, rewritten).has_value());
    FUZZ_CHECK(rewritten == written);

    if (vault->descriptor_external && vault->descriptor_internal) {
        // A small look-ahead keeps each run to a few key derivations. The
        // engine may refuse what the record holds; it must not crash on it.
        const wallet::Wallet::LoadParams params{vault->descriptor_external->view(), vault->descriptor_internal->view(),
                                                btc::Network::bitcoin, 1, false};
        (void)wallet::Wallet::load(vault->changes, params);
    }
    return 0;
}
