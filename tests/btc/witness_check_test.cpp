/*
 * Tests the checks between a reviewed PSBT and the transaction a signer returns:
 * verify_p2wpkh_witness checks one input against its spent output and derived keys, and
 * verify_signed_transaction checks the whole transaction. The Payment fixture builds a two-input,
 * two-output payment from one key, records the spent outputs and derivations in a PSBT, and signs
 * both inputs with SIGHASH_ALL, so it starts out accepted. Each test breaks one thing in a fresh
 * fixture and compares the error text, obtained through error_of, with the expected message. The
 * expected messages also fix which check fires first.
 */
#include "orvane/btc/witness_check.hpp"

#include <gtest/gtest.h>
#include <secp256k1.h>

#include <algorithm>
#include <functional>
#include <string>

#include "high_s.hpp"
#include "orvane/btc/ecdsa.hpp"
#include "orvane/btc/hash.hpp"
#include "orvane/btc/keys.hpp"
#include "orvane/btc/secp.hpp"

namespace orvane::btc {
namespace {

// Test literals are known-good hex, so the result is unwrapped without a check.
Bytes hex(std::string_view text) { return from_hex(text).value(); }

// Copies the decoded bytes into a 32-byte secret; both callers pass 64 hex digits.
SecretArray<32> secret_of(std::string_view text) {
    SecretArray<32> key;
    Bytes bytes = hex(text);
    std::copy(bytes.begin(), bytes.end(), key.data());
    return key;
}

// The 65-byte buffer fits the uncompressed form. libsecp256k1 writes back the length it used, and
// the resize trims the buffer to 33 bytes when compressed is set.
Bytes public_key_of(const SecretArray<32>& secret, bool compressed = true) {
    secp256k1_pubkey pubkey;
    EXPECT_TRUE(secp256k1_ec_pubkey_create(secp_context(), &pubkey, secret.data()));
    Bytes out(65);
    std::size_t size = out.size();
    secp256k1_ec_pubkey_serialize(secp_context(), out.data(), &size, &pubkey,
                                  compressed ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED);
    out.resize(size);
    return out;
}

// Builds a version-0 witness program: OP_0, a push of 20 bytes, then the HASH160 of the key.
Script p2wpkh_of(ByteSpan key) {
    Script script = {0x00, 0x14};
    Hash160 hash = hash160(key);
    script.insert(script.end(), hash.bytes.begin(), hash.bytes.end());
    return script;
}

// Turns a result into one string, so each check compares a single value and a failure prints the
// actual message.
template <class T>
std::string error_of(const Result<T>& result) {
    return result.has_value() ? "(accepted)" : result.error().text();
}

// The BIP 143 native P2WPKH example: its second input, signed SIGHASH_ALL.
TEST(WitnessCheck, TheBip143SignatureOfANativeInputPasses) {
    const Transaction tx = decode_transaction(hex("0100000002fff7f7881a8099afa6940d42d1e7f6362bec38171ea3edf433541db4e4"
                                                  "ad969f0000000000eeffffffef51e1b804cc89d1"
                                                  "82d279655c3aa89e815b1b309fe287d9b2b55d57b90ec68a0100000000ffffffff02"
                                                  "202cb206000000001976a9148280b37df378db99"
                                                  "f66f85c95a783a76ac7a6d5988ac9093510d000000001976a9143bde42dbee7e4dbe"
                                                  "6a21b2d50ce2f0167faa815988ac11000000"))
                               .value();
    const TxOut spent{600000000, hex("00141d0f172a0ecb48aee1be1f2687d2963ae33f71a1")};
    const Bytes key = hex("025476c2e83188368da1ff3e292e7acafcdb3566bb0ad253f62fc70f07aeee6357");
    const std::vector<Bytes> witness = {
        hex("304402203609e17b84f6a7d30c80bfa610b5b4542f32a8a0d5447a12fb1366d7f01cc44a0220573a954c4518331561406f90300e8f"
            "3358f51928d43c212a8caed02de67eebee01"),
        key};
    // The map holds the witness key with an empty source. The last check below passes an empty map
    // and gets a refusal, so the key's presence in the map matters.
    const std::map<Bytes, KeySource> derivation = {{key, KeySource{}}};
    // One sighasher over the transaction serves every call; the input index and amount are passed
    // per call.
    const SegwitV0Sighasher hasher(tx);
    EXPECT_EQ(error_of(verify_p2wpkh_witness(hasher, 1, spent, witness, derivation)), "(accepted)");

    // The same witness proves nothing for the other input, another amount, or
    // a key the PSBT did not derive.
    EXPECT_NE(error_of(verify_p2wpkh_witness(hasher, 0, spent, witness, derivation)), "(accepted)");
    // One satoshi more in the spent amount changes the digest, because the BIP 143 digest commits
    // to the amount.
    EXPECT_NE(error_of(verify_p2wpkh_witness(hasher, 1, TxOut{600000001, spent.script_pubkey}, witness, derivation)),
              "(accepted)");
    EXPECT_EQ(error_of(verify_p2wpkh_witness(hasher, 1, spent, witness, {})),
              "the witness key is not the input's derived key");
}

// The BIP 143 P2SH-P2WPKH example is a valid spend, but not of a native
// output, which is all this wallet signs.
TEST(WitnessCheck, NestedSegwitIsNotTakenForNative) {
    const Transaction tx = decode_transaction(hex("0100000001db6b1b20aa0fd7b23880be2ecbd4a98130974cf4748fb66092ac4d3ceb"
                                                  "1a54770100000000feffffff02b8b4eb0b000000"
                                                  "001976a914a457b684d7f0d539a46a45bbc043f35b59d0d96388ac0008af2f000000"
                                                  "001976a914fd270b1ee6abcaea97fea7ad0402e8bd"
                                                  "8ad6d77c88ac92040000"))
                               .value();
    const TxOut spent{1000000000, hex("a9144733f37cf4db86fbc2efed2500b4f4e49f31202387")};
    const Bytes key = hex("03ad1d8e89212f0b92c74d23bb710c00662ad1470198ac48c43f7d6f93a2a26873");
    const std::vector<Bytes> witness = {
        hex("3044022047ac8e878352d3ebbde1c94ce3a10d057c24175747116f8288e5d794d12d482f0220217f36a485cae903c713331d877c1f"
            "64677e3622ad4010726870540656fe9dcb01"),
        key};
    // The refusal names the output's form, so a valid nested spend is not mistaken for a native
    // one.
    EXPECT_EQ(error_of(verify_p2wpkh_witness(SegwitV0Sighasher(tx), 0, spent, witness, {{key, KeySource{}}})),
              "the spent output is not P2WPKH");
}

// A reviewed two-input payment from one key, and its signed transaction.
struct Payment {
    // Members initialize in declaration order, so secret and other_secret are set before key and
    // other_key are derived from them.
    SecretArray<32> secret = secret_of("619c45bbe49a7b75f1e1443841da444f04f3640e6d901fa789a8dbe8c67ced63");
    SecretArray<32> other_secret = secret_of("bbcfbe6e256ce853664214d46a6efb7302d65a5f2c2d86d97eac8b70c98bd321");
    Bytes key = public_key_of(secret);
    Bytes other_key = public_key_of(other_secret);
    Psbt reviewed;
    Transaction signed_tx;

    // Inputs of 60,000 and 40,000 fund 70,000 to the other key and 29,000 back to this key,
    // leaving a difference of 1,000. The PSBT is filled before any signing, because signature()
    // reads the unsigned transaction and the spent outputs from reviewed.
    Payment() {
        Transaction tx;
        tx.version = 2;
        tx.lock_time = 840'000;
        // The two previous txids differ only in their first byte, so the inputs spend distinct
        // outputs.
        tx.input.push_back(TxIn{{Hash256{{0x21}}, 0}, {}, 0xFFFFFFFD, {}});
        tx.input.push_back(TxIn{{Hash256{{0x22}}, 5}, {}, 0xFFFFFFFD, {}});
        tx.output.push_back(TxOut{70'000, p2wpkh_of(other_key)});
        tx.output.push_back(TxOut{29'000, p2wpkh_of(key)});
        reviewed = psbt_from_unsigned_tx(tx).value();
        const std::uint64_t values[] = {60'000, 40'000};
        for (std::size_t i = 0; i < 2; ++i) {
            // Both inputs pay to the same key, and each records that key in its derivation map,
            // which the checks compare with the witness key.
            reviewed.inputs[i].witness_utxo = TxOut{values[i], p2wpkh_of(key)};
            reviewed.inputs[i].bip32_derivation[key] = KeySource{{0x73, 0xc5, 0xda, 0x0a}, {84 | 0x80000000u, 7}};
        }
        signed_tx = tx;
        // Each witness holds two items: a signature with its type byte, then the compressed key.
        for (std::size_t i = 0; i < 2; ++i) signed_tx.input[i].witness = {signature(i), key};
    }

    // A signature of input `index` over the reviewed transaction, with any
    // sighash type, amount or key.
    Bytes signature(std::size_t index, std::uint32_t type = SIGHASH_ALL, std::int64_t amount_change = 0,
                    const SecretArray<32>* by = nullptr) const {
        // The digest covers reviewed.unsigned_tx and the recorded spent amount plus amount_change.
        // A non-null by signs with that secret and puts other_key's hash into the sighash.
        const TxOut spent = *reviewed.inputs[index].witness_utxo;
        const Bytes& signer_key = by ? other_key : key;
        Hash256 digest = SegwitV0Sighasher(reviewed.unsigned_tx)
                             .p2wpkh_sighash(index, hash160(signer_key), spent.value + amount_change, type)
                             .value();
        Bytes sig = ecdsa_sign(digest.bytes, by ? *by : secret).value();
        // The type byte goes after the DER bytes; callers can strip it and attach another, so the
        // label can differ from the type actually signed.
        sig.push_back(static_cast<std::uint8_t>(type));
        return sig;
    }

    // Checks signed_tx against reviewed as they stand; each test changes one of them before
    // calling this.
    std::string verdict() const { return error_of(verify_signed_transaction(reviewed, signed_tx)); }
};

TEST(WitnessCheck, TheReviewedTransactionSignedOverAllOfItPasses) {
    Payment payment;
    EXPECT_EQ(payment.verdict(), "(accepted)");
}

TEST(WitnessCheck, WitnessesThatAreNotAFullSignatureByTheDerivedKeyAreRefused) {
    // Each case replaces the witness of input 1.
    const Payment base;
    const Bytes sig = base.signature(1);
    // Drops the trailing type byte, leaving the DER encoding.
    auto der_of = [](const Bytes& signature) { return Bytes(signature.begin(), signature.end() - 1); };
    const Bytes der = der_of(sig);
    auto with_type = [](Bytes der_only, std::uint8_t type) {
        der_only.push_back(type);
        return der_only;
    };
    // Strict DER, broken: a long-form length, a needless zero before R, and a
    // byte after the two integers.
    Bytes long_length = der;
    // Inserting 0x81 after the sequence tag turns the one-byte length into a long form of the same
    // value, which strict DER forbids.
    long_length.insert(long_length.begin() + 1, 0x81);
    // DER lays out 30, the total length, 02, the R length, then R. Both lengths grow by one, and a
    // zero goes in front of R's first byte, a needless zero that strict DER forbids.
    Bytes padded_r = der;
    padded_r[1] += 1;
    padded_r[3] += 1;
    padded_r.insert(padded_r.begin() + 4, 0x00);
    // The total length grows by one to cover a zero byte appended after S, so the two integers no
    // longer fill the sequence.
    Bytes trailing = der;
    trailing[1] += 1;
    trailing.push_back(0x00);

    // The messages show that the item count, the key's form and its match with the spent output
    // are judged before the signature is verified. So garbage with a 33-byte key starting 02 fails
    // at the key match. The type byte is also judged before verification: an ALL signature
    // labelled 0x81 fails on its type, while a NONE signature labelled ALL passes the type check
    // and then fails verification. A lone type byte is not reported as an empty signature.
    struct Case {
        const char* name;
        std::vector<Bytes> witness;
        const char* error;
    } cases[] = {
        {"SIGHASH_NONE",
         {base.signature(1, SIGHASH_NONE), base.key},
         "input 1: the signature does not commit to the whole transaction (SIGHASH_ALL)"},
        {"SIGHASH_SINGLE",
         {base.signature(1, SIGHASH_SINGLE), base.key},
         "input 1: the signature does not commit to the whole transaction (SIGHASH_ALL)"},
        {"SIGHASH_ALL|ANYONECANPAY",
         {base.signature(1, SIGHASH_ALL | SIGHASH_ANYONECANPAY), base.key},
         "input 1: the signature does not commit to the whole transaction (SIGHASH_ALL)"},
        {"SIGHASH_SINGLE|ANYONECANPAY",
         {base.signature(1, SIGHASH_SINGLE | SIGHASH_ANYONECANPAY), base.key},
         "input 1: the signature does not commit to the whole transaction (SIGHASH_ALL)"},
        {"an ALL signature labelled ALL|ANYONECANPAY",
         {with_type(der, 0x81), base.key},
         "input 1: the signature does not commit to the whole transaction (SIGHASH_ALL)"},
        {"a NONE signature labelled ALL",
         {with_type(der_of(base.signature(1, SIGHASH_NONE)), SIGHASH_ALL), base.key},
         "input 1: the signature is not a strict-DER low-S signature of the input by its key"},
        {"high S",
         {with_type(testing::high_s_twin(der), SIGHASH_ALL), base.key},
         "input 1: the signature is not a strict-DER low-S signature of the input by its key"},
        {"long-form DER length",
         {with_type(long_length, SIGHASH_ALL), base.key},
         "input 1: the signature is not a strict-DER low-S signature of the input by its key"},
        {"padded R",
         {with_type(padded_r, SIGHASH_ALL), base.key},
         "input 1: the signature is not a strict-DER low-S signature of the input by its key"},
        {"bytes after the DER integers",
         {with_type(trailing, SIGHASH_ALL), base.key},
         "input 1: the signature is not a strict-DER low-S signature of the input by its key"},
        {"signed over another amount",
         {base.signature(1, SIGHASH_ALL, 1), base.key},
         "input 1: the signature is not a strict-DER low-S signature of the input by its key"},
        {"the other input's signature",
         {base.signature(0), base.key},
         "input 1: the signature is not a strict-DER low-S signature of the input by its key"},
        {"another key's valid signature",
         {base.signature(1, SIGHASH_ALL, 0, &base.other_secret), base.other_key},
         "input 1: the witness key is not the key the spent output pays to"},
        {"no items", {}, "input 1: the witness holds 0 items, not a signature and a key"},
        {"the signature alone", {sig}, "input 1: the witness holds 1 items, not a signature and a key"},
        {"an extra item",
         {sig, base.key, Bytes{0x01}},
         "input 1: the witness holds 3 items, not a signature and a key"},
        {"an empty extra item",
         {sig, base.key, Bytes{}},
         "input 1: the witness holds 3 items, not a signature and a key"},
        {"items swapped", {base.key, sig}, "input 1: the witness key is not a compressed public key"},
        {"an empty signature", {Bytes{}, base.key}, "input 1: the witness signature is empty"},
        {"the sighash byte alone",
         {Bytes{0x01}, base.key},
         "input 1: the signature is not a strict-DER low-S signature of the input by its key"},
        {"garbage",
         {Bytes(71, 0x30), Bytes(33, 0x02)},
         "input 1: the witness key is not the key the spent output pays to"},
    };
    // A fresh fixture per case keeps earlier replacements from leaking into later ones.
    for (const Case& c : cases) {
        Payment payment;
        payment.signed_tx.input[1].witness = c.witness;
        EXPECT_EQ(payment.verdict(), c.error) << c.name;
    }
    // The high-S twin is the same signature: only its form is refused.
    EXPECT_EQ(normalize_der_signature(testing::high_s_twin(der)).value(), der);
}

TEST(WitnessCheck, KeysMustBeCompressedAndDerivedForTheInput) {
    {
        // An output paying to the hash of the uncompressed form, spent with
        // that form: valid in consensus, never standard, never ours.
        Payment payment;
        const Bytes uncompressed = public_key_of(payment.secret, false);
        // The spent output, the derivation and the witness key all use the uncompressed form, so
        // compression is the only thing left to fail.
        payment.reviewed.inputs[1].witness_utxo->script_pubkey = p2wpkh_of(uncompressed);
        payment.reviewed.inputs[1].bip32_derivation = {{uncompressed, KeySource{}}};
        payment.signed_tx.input[1].witness[1] = uncompressed;
        EXPECT_EQ(payment.verdict(), "input 1: the witness key is not a compressed public key");
    }
    {
        // The key the output pays to, but the reviewed PSBT derived another.
        Payment payment;
        // The output still pays to key and the witness still carries key, but the derivation names
        // only other_key.
        payment.reviewed.inputs[0].bip32_derivation = {{payment.other_key, KeySource{}}};
        EXPECT_EQ(payment.verdict(), "input 0: the witness key is not the input's derived key");
    }
    {
        Payment payment;
        // Without witness_utxo, the amount and script that the digest and the key match need are
        // absent.
        payment.reviewed.inputs[0].witness_utxo.reset();
        EXPECT_EQ(payment.verdict(), "input 0: spent output unknown");
    }
}

TEST(WitnessCheck, TheSignedTransactionMustBeTheReviewedOne) {
    // Each change is made to the signed transaction only; the witnesses stay
    // those of the reviewed one.
    struct Case {
        const char* name;
        std::function<void(Transaction&)> change;
        const char* error;
    } cases[] = {
        {"version", [](Transaction& tx) { tx.version = 1; }, "the signed transaction has another version"},
        {"lock time", [](Transaction& tx) { tx.lock_time += 1; }, "the signed transaction has another lock time"},
        {"sequence", [](Transaction& tx) { tx.input[1].sequence = 0xFFFFFFFF; },
         "input 1 of the signed transaction has another sequence"},
        {"previous output", [](Transaction& tx) { tx.input[0].previous_output.vout = 1; },
         "input 0 of the signed transaction spends another output"},
        {"inputs reordered", [](Transaction& tx) { std::swap(tx.input[0], tx.input[1]); },
         "input 0 of the signed transaction spends another output"},
        {"a scriptSig", [](Transaction& tx) { tx.input[0].script_sig = {0x51}; },
         "input 0 of the signed transaction has a scriptSig"},
        {"an input more", [](Transaction& tx) { tx.input.push_back(tx.input[0]); },
         "the signed transaction has another number of inputs"},
        {"an input less", [](Transaction& tx) { tx.input.pop_back(); },
         "the signed transaction has another number of inputs"},
        {"amount", [](Transaction& tx) { tx.output[0].value += 1; }, "output 0 of the signed transaction differs"},
        {"output script", [](Transaction& tx) { tx.output[1].script_pubkey.back() ^= 1; },
         "output 1 of the signed transaction differs"},
        {"outputs reordered", [](Transaction& tx) { std::swap(tx.output[0], tx.output[1]); },
         "output 0 of the signed transaction differs"},
        {"an output more", [](Transaction& tx) { tx.output.push_back(tx.output[0]); },
         "the signed transaction has another number of outputs"},
        {"an output less", [](Transaction& tx) { tx.output.pop_back(); },
         "the signed transaction has another number of outputs"},
    };
    // Inputs and outputs are reported at the first index that differs, so swapping either pair is
    // reported at index 0.
    for (const Case& c : cases) {
        Payment payment;
        c.change(payment.signed_tx);
        EXPECT_EQ(payment.verdict(), c.error) << c.name;
    }
}

TEST(WitnessCheck, ReviewedPsbtWithoutInputsOrMapsIsRefused) {
    Payment payment;
    // Two transaction inputs are now left against one PSBT input map.
    payment.reviewed.inputs.pop_back();
    EXPECT_EQ(payment.verdict(), "the reviewed PSBT's input count differs from its transaction");
    Psbt empty;
    // An empty PSBT against an empty transaction fails because the reviewed side has no inputs.
    EXPECT_EQ(error_of(verify_signed_transaction(empty, Transaction{})), "the reviewed transaction has no inputs");
}

}  // namespace
}  // namespace orvane::btc
