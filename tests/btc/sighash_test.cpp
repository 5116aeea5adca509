/*
 * Tests SegwitV0Sighasher and p2wpkh_script_code against the BIP 143 native and nested P2WPKH
 * examples and the BIP 174 P2SH-P2WSH signer example. It compares digests, DER signatures with
 * their appended sighash byte, and one fully signed transaction byte for byte. Keys come from hex
 * or from testnet WIF strings, and the signatures from ecdsa_sign must equal the published ones
 * exactly. A table-driven test changes one part of a transaction at a time to show which sighash
 * types commit to it. The last tests cover SIGHASH_SINGLE with no matching output and refused
 * types and indices.
 */
#include "orvane/btc/sighash.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "orvane/btc/base58.hpp"
#include "orvane/btc/ecdsa.hpp"

namespace orvane::btc {
namespace {

Bytes hex(std::string_view text) { return from_hex(text).value(); }

// Expects exactly 40 hex digits; the bytes are copied into the 20-byte hash without a size check.
Hash160 key_hash(std::string_view text) {
    Hash160 hash;
    Bytes bytes = hex(text);
    std::copy(bytes.begin(), bytes.end(), hash.bytes.begin());
    return hash;
}

// Expects exactly 64 hex digits, copied unchecked into the 32-byte secret.
SecretArray<32> private_key(std::string_view text) {
    SecretArray<32> key;
    Bytes bytes = hex(text);
    std::copy(bytes.begin(), bytes.end(), key.data());
    return key;
}

// A compressed testnet WIF key: 0xEF, the key, 0x01.
SecretArray<32> wif_key(std::string_view wif) {
    Bytes payload = base58check_decode(wif).value();
    EXPECT_EQ(payload.size(), 34u);
    SecretArray<32> key;
    // Bytes 1 to 32 of the payload are the key, skipping the leading version byte and the trailing
    // compression flag.
    std::copy(payload.begin() + 1, payload.begin() + 33, key.data());
    return key;
}

// Appends the sighash byte after the DER signature, which is the form a witness carries and the
// form the expected hex below uses.
Bytes sign_with_type(const Hash256& digest, const SecretArray<32>& key, std::uint8_t type) {
    Bytes sig = ecdsa_sign(digest.bytes, key).value();
    sig.push_back(type);
    return sig;
}

constexpr const char* NATIVE_UNSIGNED =
    "0100000002fff7f7881a8099afa6940d42d1e7f6362bec38171ea3edf433541db4e4ad969f0000000000eeffffffef51e1b804cc89d182d279"
    "655c3aa89e815b1b309fe287d9b2b55d57b90ec68a0100000000ffffffff02202cb206000000001976a9148280b37df378db99f66f85c95a78"
    "3a76ac7a6d5988ac9093510d000000001976a9143bde42dbee7e4dbe6a21b2d50ce2f0167faa815988ac11000000";

// Input 1 spends a P2WPKH output of 600000000 sat. Its digest, its signature and the whole signed
// transaction must match the published example.
TEST(Bip143, NativeP2wpkhExampleGivesTheDigestSignatureAndSignedTransaction) {
    Transaction tx = decode_transaction(hex(NATIVE_UNSIGNED)).value();
    SegwitV0Sighasher hasher(tx);
    Hash256 digest =
        hasher.p2wpkh_sighash(1, key_hash("1d0f172a0ecb48aee1be1f2687d2963ae33f71a1"), 600000000, SIGHASH_ALL).value();
    EXPECT_EQ(to_hex(digest.bytes), "c37af31116d1b27caf68aae9e3ac82f1477929014d5b917657d0eb49478cb670");

    Bytes sig = sign_with_type(digest, private_key("619c45bbe49a7b75f1e1443841da444f04f3640e6d901fa789a8dbe8c67ced63"),
                               SIGHASH_ALL);
    EXPECT_EQ(
        to_hex(sig),
        "304402203609e17b84f6a7d30c80bfa610b5b4542f32a8a0d5447a12fb1366d7f01cc44a0220573a954c4518331561406f90300e8f"
        "3358f51928d43c212a8caed02de67eebee01");

    // The first input spends a P2PK output; its legacy signature is taken as given.
    tx.input[0].script_sig = hex(
        "4830450221008b9d1dc26ba6a9cb62127b02742fa9d754cd3bebf337f7a55d114c8e5cdd30be022040529b194ba3f9281a99f2b1c0a19c"
        "0489bc22ede944ccf4ecbab4cc618ef3ed01");
    // The witness is the signature followed by the compressed public key. Setting it makes
    // encode_transaction switch to the segregated-witness serialization.
    tx.input[1].witness = {sig, hex("025476c2e83188368da1ff3e292e7acafcdb3566bb0ad253f62fc70f07aeee6357")};
    EXPECT_EQ(
        to_hex(encode_transaction(tx)),
        "01000000000102fff7f7881a8099afa6940d42d1e7f6362bec38171ea3edf433541db4e4ad969f0000000049483045022100"
        "8b9d1dc26ba6a9cb62127b02742fa9d754cd3bebf337f7a55d114c8e5cdd30be022040529b194ba3f9281a99f2b1c0a19c0489bc22ed"
        "e944ccf4ecbab4cc618ef3ed01eeffffffef51e1b804cc89d182d279655c3aa89e815b1b309fe287d9b2b55d57b90ec68a01000000"
        "00ffffffff02202cb206000000001976a9148280b37df378db99f66f85c95a783a76ac7a6d5988ac9093510d000000001976a9143bde"
        "42dbee7e4dbe6a21b2d50ce2f0167faa815988ac000247304402203609e17b84f6a7d30c80bfa610b5b4542f32a8a0d5447a12fb1366"
        "d7f01cc44a0220573a954c4518331561406f90300e8f3358f51928d43c212a8caed02de67eebee0121025476c2e83188368da1ff3e29"
        "2e7acafcdb3566bb0ad253f62fc70f07aeee635711000000");
}

// The nested example's digest uses the same P2WPKH script code, built from the key hash alone.
TEST(Bip143, NestedP2wpkhExampleUsesTheSameScriptCode) {
    Transaction tx = decode_transaction(hex("0100000001db6b1b20aa0fd7b23880be2ecbd4a98130974cf4748fb66092ac4d3ceb1a5477"
                                            "0100000000feffffff02b8b4eb0b000000"
                                            "001976a914a457b684d7f0d539a46a45bbc043f35b59d0d96388ac0008af2f000000001976"
                                            "a914fd270b1ee6abcaea97fea7ad0402e8bd"
                                            "8ad6d77c88ac92040000"))
                         .value();
    SegwitV0Sighasher hasher(tx);
    Hash256 digest =
        hasher.p2wpkh_sighash(0, key_hash("79091972186c449eb1ded22b78e40d009bdf0089"), 1000000000, SIGHASH_ALL).value();
    EXPECT_EQ(to_hex(digest.bytes), "64f3b0f4dd2bb3aa1ce8566d220cc74dda9df97d8490cc81d89d735c92e59fb6");
    Bytes sig = sign_with_type(digest, private_key("eb6ce27982589709b56732899b6db706c93f5402b4a157298d657fa893600c14"),
                               SIGHASH_ALL);
    EXPECT_EQ(
        to_hex(sig),
        "3044022047ac8e878352d3ebbde1c94ce3a10d057c24175747116f8288e5d794d12d482f0220217f36a485cae903c713331d877c1f"
        "64677e3622ad4010726870540656fe9dcb01");
}

TEST(Bip143, WitnessScriptCodeReproducesThePsbtSignerExample) {
    // The second input of the BIP 174 signer example is a 2-of-2 P2SH-P2WSH
    // spend of 2 BTC; both of its signatures are reproduced here.
    Transaction tx =
        decode_transaction(
            hex("020000000258e87a21b56daf0c23be8e7070456c336f7cbaa5c8757924f545887bb2abdd750000000000ffffffff838d0427d0"
                "ec650a68"
                "aa46bb0b098aea4422c071b2ca78352a077959d07cea1d0100000000ffffffff0270aaf00800000000160014d85c2b71d0060b"
                "09c9886a"
                "eb815e50991dda124d00e1f5050000000016001400aea9a2e5f0f876a588df5546e8742d1d87008f00000000"))
            .value();
    Bytes witness_script = hex(
        "522103089dc10c7ac6db54f91329af617333db388cead0c231f723379d1b99030b02dc21023add904f3d6dcf59ddb906b0dee23529b7ff"
        "b9ed50e5e86151926860221f0e7352ae");
    SegwitV0Sighasher hasher(tx);
    // sighash takes the witness script itself as the script code, whereas p2wpkh_sighash builds
    // its script code from a key hash.
    Hash256 digest = hasher.sighash(1, witness_script, 200000000, SIGHASH_ALL).value();
    struct Case {
        const char* wif;
        const char* signature;
    } cases[] = {
        {"cR6SXDoyfQrcp4piaiHE97Rsgta9mNhGTen9XeonVgwsh4iSgw6d",
         "3044022062eb7a556107a7c73f45ac4ab5a1dddf6f7075fb1275969a7f383efff784bcb202200c05dbb7470dbf2f08557dd356c7325c"
         "1ed30913e996cd3840945db12228da5f01"},
        {"cNBc3SWUip9PPm1GjRoLEJT6T41iNzCYtD7qro84FMnM5zEqeJsE",
         "3044022065f45ba5998b59a27ffe1a7bed016af1f1f90d54b3aa8f7450aa5f56a25103bd02207f724703ad1edb96680b284b56d4ffcb"
         "88f7fb759eabbe08aa30f29b851383d201"},
    };
    // Both keys sign the same digest, and each must give its published signature exactly.
    for (const auto& c : cases) EXPECT_EQ(to_hex(sign_with_type(digest, wif_key(c.wif), SIGHASH_ALL)), c.signature);
}

// What each sighash type commits to, checked by changing one part of the
// transaction and watching which digests move.
TEST(Bip143, EachSighashTypeCommitsToWhatItPromises) {
    const Transaction base = decode_transaction(hex(NATIVE_UNSIGNED)).value();
    const Bytes code = p2wpkh_script_code(key_hash("1d0f172a0ecb48aee1be1f2687d2963ae33f71a1"));
    // Every digest is for input 1 with the same script code and amount, so only the transaction
    // and the type vary.
    auto digest = [&](const Transaction& tx, std::size_t index, std::uint32_t type) {
        return SegwitV0Sighasher(tx).sighash(index, code, 600000000, type).value();
    };
    constexpr std::uint32_t ACP = SIGHASH_ANYONECANPAY;
    struct Change {
        const char* name;
        void (*apply)(Transaction&);
        // For input 1 under ALL, NONE, SINGLE, ALL|ACP, NONE|ACP, SINGLE|ACP.
        bool moves[6];
    } changes[] = {
        {"other input's outpoint",
         [](Transaction& t) { t.input[0].previous_output.vout = 9; },
         {true, true, true, false, false, false}},
        {"other input's sequence",
         [](Transaction& t) { t.input[0].sequence = 1; },
         {true, false, false, false, false, false}},
        {"own sequence", [](Transaction& t) { t.input[1].sequence = 1; }, {true, true, true, true, true, true}},
        {"output of another index",
         [](Transaction& t) { t.output[0].value += 1; },
         {true, false, false, true, false, false}},
        {"output of the same index",
         [](Transaction& t) { t.output[1].value += 1; },
         {true, false, true, true, false, true}},
        {"lock time", [](Transaction& t) { t.lock_time += 1; }, {true, true, true, true, true, true}},
    };
    // The order matches the columns of moves.
    const std::uint32_t types[6] = {SIGHASH_ALL,       SIGHASH_NONE,       SIGHASH_SINGLE,
                                    SIGHASH_ALL | ACP, SIGHASH_NONE | ACP, SIGHASH_SINGLE | ACP};
    for (const auto& change : changes) {
        Transaction changed = base;
        change.apply(changed);
        // A digest that moves when it should not, or stays when it should move, is reported with
        // the change and the type.
        for (int t = 0; t < 6; ++t)
            EXPECT_EQ(digest(base, 1, types[t]) != digest(changed, 1, types[t]), change.moves[t])
                << change.name << " under type " << types[t];
    }
    // Every type yields its own digest.
    for (int a = 0; a < 6; ++a)
        for (int b = a + 1; b < 6; ++b) EXPECT_NE(digest(base, 1, types[a]), digest(base, 1, types[b]));
}

// Once input 1 has no output at its index, SINGLE commits to no outputs at all, so changing output
// 0 leaves the digest unchanged.
TEST(Bip143, SingleWithoutAMatchingOutputSignsNoOutputs) {
    Transaction tx = decode_transaction(hex(NATIVE_UNSIGNED)).value();
    tx.output.pop_back();  // input 1 now has no output of its own
    const Bytes code = p2wpkh_script_code(key_hash("1d0f172a0ecb48aee1be1f2687d2963ae33f71a1"));
    // The amount 1 is arbitrary, because only equality between the two digests is checked.
    Hash256 before = SegwitV0Sighasher(tx).sighash(1, code, 1, SIGHASH_SINGLE).value();
    tx.output[0].value += 1;
    EXPECT_EQ(SegwitV0Sighasher(tx).sighash(1, code, 1, SIGHASH_SINGLE).value(), before);
}

// Unsupported types and an input index beyond the transaction are refused, and the P2WPKH script
// code has the layout shown.
TEST(Bip143, RefusesUnknownTypesAndMissingInputs) {
    Transaction tx = decode_transaction(hex(NATIVE_UNSIGNED)).value();
    SegwitV0Sighasher hasher(tx);
    Hash160 hash = key_hash("1d0f172a0ecb48aee1be1f2687d2963ae33f71a1");
    // The list covers zero, a base type past SINGLE, a bit outside the known flags, ANYONECANPAY
    // with no base type, and values beyond one byte.
    for (std::uint32_t type : {0u, 4u, 0x41u, 0x80u, 0x100u, 0x101u})
        EXPECT_FALSE(hasher.p2wpkh_sighash(0, hash, 1, type).has_value()) << type;
    // The transaction has inputs 0 and 1 only.
    auto missing = hasher.p2wpkh_sighash(2, hash, 1, SIGHASH_ALL);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text(), "input index 2 out of range");
    // The script code is the P2PKH-style script around the key hash, which appears unchanged
    // between the fixed prefix and suffix.
    EXPECT_EQ(to_hex(p2wpkh_script_code(hash)), "76a9141d0f172a0ecb48aee1be1f2687d2963ae33f71a188ac");
}

}  // namespace
}  // namespace orvane::btc
