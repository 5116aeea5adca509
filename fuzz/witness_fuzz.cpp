// The check that stands between a signer (a hardware device among them) and
// the broadcast. A fixed reviewed payment of two inputs from one key is signed
// once; the fuzzer then supplies either the witness of its first input (first
// byte even) or a whole signed transaction (first byte odd). Whatever passes
// must be what the rule allows and nothing more: the reviewed transaction,
// and on every input exactly [strict-DER low-S signature + SIGHASH_ALL, the
// derived key] verifying over the input's BIP 143 digest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.hpp"
#include "orvane/btc/ecdsa.hpp"
#include "orvane/btc/hash.hpp"
#include "orvane/btc/keys.hpp"
#include "orvane/btc/psbt.hpp"
#include "orvane/btc/sighash.hpp"
#include "orvane/btc/witness_check.hpp"

using namespace orvane;

namespace {

struct Fixture {
    btc::Bytes key;
    btc::Psbt reviewed;
    btc::Transaction signed_tx;
    std::vector<btc::Hash256> digests;  // SIGHASH_ALL, per input
};

const Fixture& fixture() {
    static const Fixture built = [] {
        Fixture f;
        SecretArray<32> secret;
        for (std::size_t i = 0; i < 32; ++i) secret.data()[i] = static_cast<std::uint8_t>(i + 1);
        auto private_key = btc::PrivateKey::from_bytes(btc::ByteSpan(secret.data(), 32));
        FUZZ_CHECK(private_key.has_value());
        const btc::PublicKey public_key = private_key->public_key();
        f.key.assign(public_key.bytes().begin(), public_key.bytes().end());

        btc::Transaction tx;
        tx.lock_time = 840'000;
        tx.input.push_back(btc::TxIn{{btc::Hash256{{0x21}}, 0}, {}, 0xFFFFFFFD, {}});
        tx.input.push_back(btc::TxIn{{btc::Hash256{{0x22}}, 3}, {}, 0xFFFFFFFD, {}});
        tx.output.push_back(btc::TxOut{70'000, btc::p2wpkh_script(public_key)});
        auto psbt = btc::psbt_from_unsigned_tx(tx);
        FUZZ_CHECK(psbt.has_value());
        f.reviewed = std::move(*psbt);
        const btc::SegwitV0Sighasher hasher(f.reviewed.unsigned_tx);
        f.signed_tx = tx;
        for (std::size_t i = 0; i < 2; ++i) {
            btc::TxOut spent{40'000 + i, btc::p2wpkh_script(public_key)};
            f.reviewed.inputs[i].witness_utxo = spent;
            f.reviewed.inputs[i].bip32_derivation[f.key] = btc::KeySource{{1, 2, 3, 4}, {7}};
            auto digest = hasher.p2wpkh_sighash(i, public_key.key_hash(), spent.value, btc::SIGHASH_ALL);
            FUZZ_CHECK(digest.has_value());
            f.digests.push_back(*digest);
            auto signature = btc::ecdsa_sign(digest->bytes, secret);
            FUZZ_CHECK(signature.has_value());
            signature->push_back(btc::SIGHASH_ALL);
            f.signed_tx.input[i].witness = {*signature, f.key};
        }
        FUZZ_CHECK(btc::verify_signed_transaction(f.reviewed, f.signed_tx).has_value());
        return f;
    }();
    return built;
}

// What the rule allows on input `index`, written out independently.
bool allowed(const Fixture& f, std::size_t index, const std::vector<btc::Bytes>& witness) {
    if (witness.size() != 2 || witness[1] != f.key || witness[0].empty()) return false;
    const btc::Bytes& signature = witness[0];
    if (signature.back() != btc::SIGHASH_ALL) return false;
    const btc::ByteSpan der = btc::ByteSpan(signature).first(signature.size() - 1);
    if (!btc::ecdsa_verify(der, f.digests[index].bytes, f.key)) return false;
    // Low S and strict DER: the one encoding of that signature.
    auto normal = btc::normalize_der_signature(der);
    FUZZ_CHECK(normal.has_value());
    FUZZ_CHECK(std::equal(normal->begin(), normal->end(), der.begin(), der.end()));
    return true;
}

// Items as a length byte followed by that many bytes, at most four of them.
std::vector<btc::Bytes> split_items(btc::ByteSpan data) {
    std::vector<btc::Bytes> items;
    while (!data.empty() && items.size() < 4) {
        const std::size_t size = std::min<std::size_t>(data.front(), data.size() - 1);
        items.emplace_back(data.begin() + 1, data.begin() + 1 + static_cast<std::ptrdiff_t>(size));
        data = data.subspan(1 + size);
    }
    return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Fixture& f = fixture();
    if (size == 0) return 0;
    const btc::ByteSpan rest(data + 1, size - 1);

    if ((data[0] & 1) == 0) {
        btc::Transaction tx = f.signed_tx;
        tx.input[0].witness = split_items(rest);
        const bool passed = btc::verify_signed_transaction(f.reviewed, tx).has_value();
        FUZZ_CHECK(passed == allowed(f, 0, tx.input[0].witness));
        // ALL commits to every output: no witness survives a changed amount.
        if (passed) {
            btc::Transaction changed = f.reviewed.unsigned_tx;
            changed.output[0].value += 1;
            const btc::SegwitV0Sighasher hasher(changed);
            FUZZ_CHECK(!btc::verify_p2wpkh_witness(hasher, 0, *f.reviewed.inputs[0].witness_utxo, tx.input[0].witness,
                                                   f.reviewed.inputs[0].bip32_derivation));
        }
        return 0;
    }

    auto tx = btc::decode_transaction(rest);
    if (!tx) return 0;
    if (!btc::verify_signed_transaction(f.reviewed, *tx)) return 0;
    FUZZ_CHECK(btc::txid(*tx) == btc::txid(f.reviewed.unsigned_tx));
    FUZZ_CHECK(tx->input.size() == 2);
    for (std::size_t i = 0; i < tx->input.size(); ++i) {
        FUZZ_CHECK(tx->input[i].script_sig.empty());
        FUZZ_CHECK(allowed(f, i, tx->input[i].witness));
    }
    btc::Transaction stripped = *tx;
    for (auto& input : stripped.input) input.witness.clear();
    FUZZ_CHECK(stripped == f.reviewed.unsigned_tx);
    return 0;
}
