#include "test_signer.hpp"

#include <algorithm>

#include "orvane/btc/bip32.hpp"
#include "orvane/btc/bip39.hpp"
#include "orvane/btc/ecdsa.hpp"
#include "orvane/btc/keys.hpp"
#include "orvane/btc/psbt.hpp"
#include "orvane/btc/sighash.hpp"

namespace fake_hwi {
namespace {

using orvane::btc::ExtendedPrivKey;

constexpr std::string_view TEST_PHRASE =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

std::unexpected<std::string> failure(const orvane::Error& error) { return std::unexpected(error.text()); }

std::expected<ExtendedPrivKey, std::string> master_key() {
    auto mnemonic = orvane::btc::Mnemonic::parse(TEST_PHRASE);
    if (!mnemonic) return failure(mnemonic.error());
    auto seed = mnemonic->to_seed("");
    if (!seed) return failure(seed.error());
    auto master = ExtendedPrivKey::from_seed(seed->bytes(), orvane::btc::Network::bitcoin);
    if (!master) return failure(master.error());
    return std::move(*master);
}

// Signs input `index` with every key of the test seed that its derivations
// name and that the spent P2WPKH output pays to.
std::expected<void, std::string> sign_input(orvane::btc::Psbt& psbt, std::size_t index, const ExtendedPrivKey& master,
                                            const orvane::btc::SegwitV0Sighasher& hasher) {
    auto spent = orvane::btc::psbt_input_utxo(psbt, index);
    if (!spent) return failure(spent.error());
    orvane::btc::PsbtInput& input = psbt.inputs[index];
    std::uint32_t sighash_type = input.sighash_type.value_or(orvane::btc::SIGHASH_ALL);
    for (const auto& [public_key, source] : input.bip32_derivation) {
        if (source.fingerprint != master.fingerprint()) continue;
        auto key = master.derive_path(source.path);
        if (!key) return failure(key.error());
        orvane::btc::PublicKey derived = key->public_key();
        if (!std::ranges::equal(derived.bytes(), public_key)) continue;
        if (spent->script_pubkey != orvane::btc::p2wpkh_script(derived)) continue;

        auto digest = hasher.p2wpkh_sighash(index, derived.key_hash(), spent->value, sighash_type);
        if (!digest) return failure(digest.error());
        orvane::SecretArray<32> secret;
        std::ranges::copy(key->private_key().bytes(), secret.data());
        auto signature = orvane::btc::ecdsa_sign(digest->bytes, secret);
        if (!signature) return failure(signature.error());
        signature->push_back(static_cast<std::uint8_t>(sighash_type));
        input.partial_sigs[public_key] = std::move(*signature);
    }
    return {};
}

}  // namespace

std::expected<std::string, std::string> account_xpub(const std::string& path) {
    auto steps = orvane::btc::DerivationPath::parse(path);
    if (!steps) return failure(steps.error());
    auto master = master_key();
    if (!master) return std::unexpected(master.error());
    auto account = master->derive_path(steps->steps);
    if (!account) return failure(account.error());
    return account->to_public().to_string();
}

std::expected<std::string, std::string> sign_psbt(const std::string& psbt_base64, bool alter_output) {
    auto psbt = orvane::btc::psbt_from_base64(psbt_base64);
    if (!psbt) return failure(psbt.error());
    auto master = master_key();
    if (!master) return std::unexpected(master.error());
    {
        orvane::btc::SegwitV0Sighasher hasher(psbt->unsigned_tx);
        for (std::size_t index = 0; index < psbt->inputs.size(); ++index) {
            auto signed_input = sign_input(*psbt, index, *master, hasher);
            if (!signed_input) return std::unexpected(signed_input.error());
        }
    }
    if (alter_output && !psbt->unsigned_tx.output.empty()) psbt->unsigned_tx.output.front().value += 1;
    return orvane::btc::psbt_to_base64(*psbt);
}

}  // namespace fake_hwi
