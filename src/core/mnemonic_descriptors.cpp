/*
 * Builds BIP84 receive and change descriptors from a BIP39 phrase with an empty passphrase,
 * holding the master key only in secret buffers.
 */
#include "core/mnemonic_descriptors.hpp"

#include <utility>

#include "orvane/btc/bip32.hpp"
#include "orvane/btc/bip39.hpp"

namespace orvane {

Result<DescriptorPair> descriptors_from_mnemonic(std::string_view words) {
    auto mnemonic = btc::Mnemonic::parse(words);
    if (!mnemonic) return fail(mnemonic.error().context("Неверная BIP39 seed-фраза"));
    auto seed = mnemonic->to_seed("");
    if (!seed) return fail(seed.error());
    auto master = btc::ExtendedPrivKey::from_seed(seed->bytes(), btc::Network::bitcoin);
    // The seed is wiped once the master key is made, before that result is checked.
    seed->wipe();
    if (!master) return fail(master.error());
    SecretBuffer key = master->to_string();
    DescriptorPair pair;
    for (auto [target, keychain] : {std::pair{&pair.external, "0"}, std::pair{&pair.internal, "1"}}) {
        // The 20 bytes added around the key fit within the 32 reserved, so each buffer is sized
        // once.
        target->reserve(key.size() + 32);
        target->append("wpkh(");
        target->append(key.view());
        target->append("/84h/0h/0h/");
        target->append(keychain);
        target->append("/*)");
    }
    return pair;
}

}  // namespace orvane
