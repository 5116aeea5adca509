/*
 * Acts as a test signing device whose keys all derive from one fixed mnemonic, with an empty
 * passphrase, on the bitcoin network. account_xpub derives a requested path and returns its public
 * extended key. sign_psbt decodes a base64 PSBT and builds a segwit v0 sighasher over its unsigned
 * transaction. It then lets sign_input add P2WPKH signatures for every matching derivation,
 * finalising the input when asked. SigningFaults steers the deviations: an altered output value, a
 * non-default sighash type, or a malformed final witness. Every failure is reported as the text of
 * the library error, and no PSBT is returned with it.
 */
#include "test_signer.hpp"

#include <algorithm>

#include "high_s.hpp"
#include "orvane/btc/bip32.hpp"
#include "orvane/btc/bip39.hpp"
#include "orvane/btc/ecdsa.hpp"
#include "orvane/btc/keys.hpp"
#include "orvane/btc/psbt.hpp"
#include "orvane/btc/sighash.hpp"

namespace fake_hwi {
namespace {

using orvane::btc::ExtendedPrivKey;

// Every key, xpub and signature here derives from this fixed phrase, so a test can predict each of
// them.
constexpr std::string_view TEST_PHRASE =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Turns a library error into the string error carried by every result in this file.
std::unexpected<std::string> failure(const orvane::Error& error) { return std::unexpected(error.text()); }

// The master key is rebuilt on each call from the phrase, with an empty BIP39 passphrase.
[[nodiscard]] std::expected<ExtendedPrivKey, std::string> master_key() {
    auto mnemonic = orvane::btc::Mnemonic::parse(TEST_PHRASE);
    if (!mnemonic) return failure(mnemonic.error());
    auto seed = mnemonic->to_seed("");
    if (!seed) return failure(seed.error());
    auto master = ExtendedPrivKey::from_seed(seed->bytes(), orvane::btc::Network::bitcoin);
    if (!master) return failure(master.error());
    return std::move(*master);
}

using orvane::btc::Bytes;

// A signature of input `index` by `key`, its sighash byte appended.
[[nodiscard]] std::expected<Bytes, std::string> signature_of(const orvane::btc::SegwitV0Sighasher& hasher,
                                                             std::size_t index, const ExtendedPrivKey& key,
                                                             std::uint64_t amount, std::uint32_t sighash_type) {
    // The digest commits to this key's hash, the spent amount and the sighash type. A wrong amount
    // or key therefore yields a signature that does not verify.
    auto digest = hasher.p2wpkh_sighash(index, key.public_key().key_hash(), amount, sighash_type);
    if (!digest) return failure(digest.error());
    orvane::SecretArray<32> secret;
    std::ranges::copy(key.private_key().bytes(), secret.data());
    auto signature = orvane::btc::ecdsa_sign(digest->bytes, secret);
    if (!signature) return failure(signature.error());
    // Only the low byte of the sighash type is appended, for example 0x81 for
    // SIGHASH_ALL|ANYONECANPAY.
    signature->push_back(static_cast<std::uint8_t>(sighash_type));
    return std::move(*signature);
}

// The witness a finalising device writes for a signed input.
[[nodiscard]] std::expected<std::vector<Bytes>, std::string> final_witness(
    FinalWitness kind, const Bytes& signature, const Bytes& public_key, const orvane::btc::SegwitV0Sighasher& hasher,
    std::size_t index, const ExtendedPrivKey& master, std::uint64_t amount, std::uint32_t sighash_type) {
    switch (kind) {
        case FinalWitness::none:
        case FinalWitness::valid:
        // All three cases get the proper signature and key pair. script_sig differs only in the
        // script sig that sign_input adds afterwards.
        case FinalWitness::script_sig: return std::vector<Bytes>{signature, public_key};
        case FinalWitness::extra_item: return std::vector<Bytes>{signature, public_key, Bytes{0x01}};
        case FinalWitness::garbage: return std::vector<Bytes>{Bytes(71, 0x30), Bytes(33, 0x02)};
        case FinalWitness::high_s: {
            // The twin is made from the signature without its trailing sighash byte, which is then
            // put back unchanged.
            Bytes twin = orvane::testing::high_s_twin(orvane::btc::ByteSpan(signature).first(signature.size() - 1));
            twin.push_back(signature.back());
            return std::vector<Bytes>{twin, public_key};
        }
        case FinalWitness::wrong_key: {
            // A key of the same seed that the spent output does not pay to.
            const std::uint32_t path[] = {84 | orvane::btc::HARDENED, orvane::btc::HARDENED, orvane::btc::HARDENED, 0,
                                          999};
            // The path m/84h/0h/0h/0/999 stays on the same seed. The signature commits to the
            // other key's hash, so it is self-consistent but does not match the spent output.
            auto other = master.derive_path(path);
            if (!other) return failure(other.error());
            auto other_signature = signature_of(hasher, index, *other, amount, sighash_type);
            if (!other_signature) return std::unexpected(other_signature.error());
            const orvane::btc::PublicKey other_key = other->public_key();
            return std::vector<Bytes>{*other_signature, Bytes(other_key.bytes().begin(), other_key.bytes().end())};
        }
    }
    // Reached only when kind holds a value that none of the cases above handle.
    return failure(orvane::Error("unknown witness fault"));
}

// Signs input `index` with every key of the test seed that its derivations
// name and that the spent P2WPKH output pays to; finalises it when asked to.
[[nodiscard]] std::expected<void, std::string> sign_input(orvane::btc::Psbt& psbt, std::size_t index,
                                                          const ExtendedPrivKey& master,
                                                          const orvane::btc::SegwitV0Sighasher& hasher,
                                                          const SigningFaults& faults) {
    // The spent output supplies the amount for the digest and the script that each key must match.
    // If it cannot be found, the input, and with it the whole PSBT, fails.
    auto spent = orvane::btc::psbt_input_utxo(psbt, index);
    if (!spent) return failure(spent.error());
    orvane::btc::PsbtInput& input = psbt.inputs[index];
    for (const auto& [public_key, source] : input.bip32_derivation) {
        // Derivations of other fingerprints, keys that do not re-derive, and keys the output does
        // not pay are skipped silently. An input can therefore end up with no signature at all.
        if (source.fingerprint != master.fingerprint()) continue;
        auto key = master.derive_path(source.path);
        if (!key) return failure(key.error());
        orvane::btc::PublicKey derived = key->public_key();
        if (!std::ranges::equal(derived.bytes(), public_key)) continue;
        if (spent->script_pubkey != orvane::btc::p2wpkh_script(derived)) continue;
        auto signature = signature_of(hasher, index, *key, spent->value, faults.sighash_type);
        if (!signature) return std::unexpected(signature.error());
        // Any earlier signature stored under the same public key is replaced.
        input.partial_sigs[public_key] = std::move(*signature);
    }
    // The type is recorded in the input only when it is not SIGHASH_ALL, so the default case
    // leaves that field as it came.
    if (faults.sighash_type != orvane::btc::SIGHASH_ALL) input.sighash_type = faults.sighash_type;
    // An input is finalised only with exactly one signature. Zero signatures, or several (for
    // example ones left by another signer), leave it partially signed.
    if (faults.final_witness == FinalWitness::none || input.partial_sigs.size() != 1) return {};

    const auto [public_key, signature] = *input.partial_sigs.begin();
    auto witness = final_witness(faults.final_witness, signature, public_key, hasher, index, master, spent->value,
                                 faults.sighash_type);
    if (!witness) return std::unexpected(witness.error());
    input.final_script_witness = std::move(*witness);
    if (faults.final_witness == FinalWitness::script_sig) input.final_script_sig = Bytes{0x51};
    // A finalised input drops its signing fields, so only the final witness, and any script sig,
    // remains.
    input.partial_sigs.clear();
    input.sighash_type.reset();
    input.bip32_derivation.clear();
    return {};
}

}  // namespace

std::expected<std::string, std::string> account_xpub(const std::string& path) {
    auto steps = orvane::btc::DerivationPath::parse(path);
    if (!steps) return failure(steps.error());
    auto master = master_key();
    if (!master) return std::unexpected(master.error());
    // For example, "m/84h/0h/0h" yields the account key, whose public form is serialised.
    auto account = master->derive_path(steps->steps);
    if (!account) return failure(account.error());
    return account->to_public().to_string();
}

std::expected<std::string, std::string> sign_psbt(const std::string& psbt_base64, const SigningFaults& faults) {
    auto psbt = orvane::btc::psbt_from_base64(psbt_base64);
    if (!psbt) return failure(psbt.error());
    auto master = master_key();
    if (!master) return std::unexpected(master.error());
    // Adds 1 to the first output's value. Before signing, valid signatures then commit to a
    // changed transaction; after signing, they no longer match it. Nothing changes if there are no
    // outputs.
    auto alter = [&psbt] {
        if (!psbt->unsigned_tx.output.empty()) psbt->unsigned_tx.output.front().value += 1;
    };
    if (faults.alter_before_signing) alter();
    {
        // The hasher lives only for the signing loop, so it sees any alteration made before
        // signing and none made after it.
        orvane::btc::SegwitV0Sighasher hasher(psbt->unsigned_tx);
        for (std::size_t index = 0; index < psbt->inputs.size(); ++index) {
            auto signed_input = sign_input(*psbt, index, *master, hasher, faults);
            // The first failing input ends signing, and the whole PSBT is discarded.
            if (!signed_input) return std::unexpected(signed_input.error());
        }
    }
    if (faults.alter_after_signing) alter();
    return orvane::btc::psbt_to_base64(*psbt);
}

}  // namespace fake_hwi
