/*
 * Tests PSBT decoding, encoding, Base64 conversion, creation, P2WPKH finalising, fee computation
 * and transaction extraction. The first group reads the BIP 174 test vectors from a text file once
 * and splits them into invalid, valid and workflow lists. It checks each vector against
 * decode_psbt, encode_psbt and the Base64 helpers. The second group builds a one-input P2WPKH
 * spend in the Spend fixture and signs it with a key derived from a fixed seed. It then drives
 * that spend through finalize_p2wpkh_input, psbt_fee and extract_transaction, covering both
 * success and each refusal. The last group feeds edited or hand-built encodings to the decoder and
 * compares the exact error text.
 */
#include "orvane/btc/psbt.hpp"

#include <gtest/gtest.h>
#include <secp256k1.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

#include "orvane/btc/base64.hpp"
#include "orvane/btc/ecdsa.hpp"
#include "orvane/btc/hash.hpp"
#include "orvane/btc/secp.hpp"
#include "orvane/btc/sighash.hpp"

namespace orvane::btc {
namespace {

// Aborts the test through value() if the text is not valid hex, so every hex literal below must be
// well formed.
Bytes hex(std::string_view text) { return from_hex(text).value(); }

// Takes the first argument by value so the result can be built in place and returned without
// touching the caller's bytes.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- the BIP 174 vectors, read from the published text --------------------

struct VectorPsbt {
    // The case title from the vector text; for workflow steps it is generated from the step's
    // position instead.
    std::string name;
    std::string hex;
    std::string base64;
};

// The vectors sorted by the section of the text they come from, filled once by bip174().
struct Bip174Vectors {
    std::vector<VectorPsbt> invalid;
    std::vector<VectorPsbt> valid;
    // Tests reach the finaliser's output as workflow[6] and the combiner's output as workflow[5].
    std::vector<VectorPsbt> workflow;  // creator, updaters, signers, combiner, finaliser, then the unknown-key ones
    // Hex of the transaction the extractor must produce; it stays empty if the sentence
    // introducing it is not found.
    std::string extracted_tx;
};

// Reads the whole file into a string; a file that cannot be opened gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parses the vector file on the first call only, through a function-local static, so every test
// shares one parse.
const Bip174Vectors& bip174() {
    static const Bip174Vectors vectors = [] {
        Bip174Vectors v;
        // ORVANE_VECTORS_DIR must be defined when the test is built.
        const std::string text = read_file(std::string(ORVANE_VECTORS_DIR) + "/bip174-vectors.txt");
        // These two marker sentences split the text into three parts: invalid cases before the
        // first marker, valid cases between the markers, and the workflow after the second marker.
        const std::size_t valid_at = text.find("The following are valid PSBTs:");
        const std::size_t keys_at = text.find("The private keys in the tests below");
        // Matches a "Case:" title line, then a hex line and a Base64 line; each line must sit
        // directly after the one before it.
        const std::regex named(
            R"(\* Case: ([^\n]*)\n\*\* Bytes in Hex: <pre>([0-9a-f]*)</pre>\n\*\* Base64 String: <pre>([^<]*)</pre>)");
        // Workflow entries have no title, and their Base64 line may start with one or more
        // asterisks, hence the \*+.
        const std::regex unnamed(R"(\* Bytes in Hex: <pre>([0-9a-f]*)</pre>\n\*+ Base64 String: <pre>([^<]*)</pre>)");
        auto collect = [&](std::size_t from, std::size_t to, std::vector<VectorPsbt>& out) {
            std::string part = text.substr(from, to - from);
            // The regex runs over a copy of one section only, so a valid case can never be
            // collected as invalid, or the other way round.
            for (std::sregex_iterator it(part.begin(), part.end(), named), end; it != end; ++it)
                out.push_back({(*it)[1], (*it)[2], (*it)[3]});
        };
        collect(0, valid_at, v.invalid);
        collect(valid_at, keys_at, v.valid);
        std::string rest = text.substr(keys_at);
        int step = 0;
        // Steps are numbered in the order they appear, which is the order given in the comment on
        // the workflow field.
        for (std::sregex_iterator it(rest.begin(), rest.end(), unnamed), end; it != end; ++it)
            v.workflow.push_back({"workflow step " + std::to_string(step++), (*it)[1], (*it)[2]});
        std::smatch tx;
        const std::regex extracted(
            R"(transaction extractor must create this Bitcoin transaction:\s*\* Bytes in Hex: <pre>([0-9a-f]*)</pre>)");
        // The search is limited to the text after the keys marker, so only the extractor's
        // transaction can match.
        if (std::regex_search(rest, tx, extracted)) v.extracted_tx = tx[1];
        return v;
    }();
    return vectors;
}

// The exact counts catch a change in the text layout that would make a regex skip or merge cases
// silently.
TEST(PsbtVectors, AreAllFound) {
    EXPECT_EQ(bip174().invalid.size(), 20u);
    EXPECT_EQ(bip174().valid.size(), 14u);
    EXPECT_EQ(bip174().workflow.size(), 10u);
    EXPECT_FALSE(bip174().extracted_tx.empty());
}

// Each invalid vector must fail in decode_psbt with the error listed under its title, must also
// fail through the Base64 path, and its published hex and Base64 must agree.
TEST(PsbtVectors, InvalidOnesAreRefusedForTheirOwnFault) {
    // The reason each is refused, so that none fails by accident.
    const std::map<std::string, std::string> reasons = {
        {"Network transaction, not PSBT format", "not a PSBT: missing magic bytes"},
        {"PSBT missing outputs", "output 0: unexpected end of data"},
        {"PSBT where one input has a filled scriptSig in the unsigned tx",
         "global map: unsigned transaction input 0 has a scriptSig or witness"},
        {"PSBT where inputs and outputs are provided but without an unsigned tx", "missing unsigned transaction"},
        {"PSBT with duplicate keys in an input", "input 0: duplicate key 00"},
        {"PSBT with invalid global transaction typed key",
         "global map: unexpected key data for the unsigned transaction"},
        {"PSBT with invalid input witness utxo typed key", "input 0: unexpected key data for the witness UTXO"},
        {"PSBT with invalid pubkey length for input partial signature typed key",
         "input 0: invalid public key in partial signature"},
        {"PSBT with invalid redeemscript typed key", "input 0: unexpected key data for the redeem script"},
        {"PSBT with invalid witnessscript typed key", "input 0: unexpected key data for the witness script"},
        {"PSBT with invalid pubkey in input BIP 32 derivation paths typed key",
         "input 0: invalid public key in BIP 32 derivation"},
        {"PSBT with invalid non-witness utxo typed key", "input 0: unexpected key data for the non-witness UTXO"},
        {"PSBT with invalid final scriptsig typed key", "input 0: unexpected key data for the final scriptSig"},
        {"PSBT with invalid final script witness typed key",
         "input 1: unexpected key data for the final script witness"},
        {"PSBT with invalid pubkey in output BIP 32 derivation paths typed key",
         "output 0: invalid public key in BIP 32 derivation"},
        {"PSBT with invalid input sighash type typed key", "input 0: unexpected key data for the sighash type"},
        {"PSBT with invalid output redeemScript typed key", "output 0: unexpected key data for the redeem script"},
        {"PSBT with invalid output witnessScript typed key", "output 1: unexpected key data for the witness script"},
        {"PSBT with unsigned tx serialized with witness serialization format",
         "global map: invalid unsigned transaction"},
        {"PSBT with an invalid value data due to its size being not the stated size",
         "global map: invalid unsigned transaction"},
    };
    for (const auto& vector : bip174().invalid) {
        Bytes bytes = hex(vector.hex);
        // Checks the published pair against itself first, so a later failure is known to come from
        // the decoder.
        EXPECT_EQ(base64_encode(bytes), vector.base64) << vector.name;
        auto decoded = decode_psbt(bytes);
        ASSERT_FALSE(decoded.has_value()) << vector.name;
        // A vector whose title is missing from the table fails here rather than through
        // reasons.at, which would throw.
        ASSERT_TRUE(reasons.contains(vector.name)) << vector.name;
        // Compares only the start of the text, because the decoder may append detail after the
        // listed reason.
        EXPECT_TRUE(decoded.error().text().starts_with(reasons.at(vector.name)))
            << vector.name << ": " << decoded.error().text();
        EXPECT_FALSE(psbt_from_base64(vector.base64).has_value()) << vector.name;
    }
}

// Treats both the valid cases and every workflow step as one list; each must decode, re-encode to
// the same hex and Base64, and give an equal Psbt when read back from Base64.
TEST(PsbtVectors, ValidOnesDecodeAndRoundTripByteForByte) {
    std::vector<VectorPsbt> all = bip174().valid;
    // Workflow steps are included because each intermediate PSBT must round-trip exactly too.
    all.insert(all.end(), bip174().workflow.begin(), bip174().workflow.end());
    for (const auto& vector : all) {
        Bytes bytes = hex(vector.hex);
        auto decoded = decode_psbt(bytes);
        ASSERT_TRUE(decoded.has_value()) << vector.name << ": " << decoded.error().text();
        // Byte-for-byte equality shows the encoder keeps key order and every field it read,
        // including unknown ones.
        EXPECT_EQ(to_hex(encode_psbt(*decoded)), vector.hex) << vector.name;
        EXPECT_EQ(psbt_to_base64(*decoded), vector.base64) << vector.name;
        auto from_text = psbt_from_base64(vector.base64);
        ASSERT_TRUE(from_text.has_value()) << vector.name;
        EXPECT_EQ(*from_text, *decoded) << vector.name;
    }
}

// Returns the first valid vector whose title starts with the prefix; throwing makes the test fail
// if the text changes.
const VectorPsbt& valid_named(std::string_view prefix) {
    for (const auto& vector : bip174().valid)
        if (vector.name.starts_with(prefix)) return vector;
    throw std::runtime_error("no such vector");
}

// Decodes chosen valid vectors and checks that specific fields land in the typed members rather
// than in unknown.
TEST(PsbtVectors, FieldsAreReadIntoTheirPlaces) {
    Psbt xpubs = decode_psbt(hex(valid_named("PSBT with one P2WSH input of a 2-of-2 multisig").hex)).value();
    ASSERT_EQ(xpubs.xpubs.size(), 2u);
    // Reads the first global xpub entry; since xpubs is iterated with begin(), this is the entry
    // whose key sorts first.
    const auto& [xpub, origin] = *xpubs.xpubs.begin();
    EXPECT_EQ(to_hex(ByteSpan(xpub).first(4)), "043587cf");  // tpub version
    EXPECT_EQ(to_hex(origin.fingerprint), "d90c6a4f");
    // Path elements with the top bit set are hardened BIP 32 steps.
    EXPECT_EQ(origin.path, (std::vector<std::uint32_t>{0x800000AE, 0x80000000}));
    ASSERT_EQ(xpubs.inputs.size(), 1u);
    EXPECT_TRUE(xpubs.inputs[0].witness_utxo.has_value());
    EXPECT_EQ(xpubs.inputs[0].witness_utxo->value, 500000000u);
    EXPECT_TRUE(xpubs.inputs[0].witness_script.has_value());
    EXPECT_EQ(xpubs.inputs[0].bip32_derivation.size(), 2u);
    EXPECT_EQ(xpubs.outputs[0].bip32_derivation.size(), 1u);

    Psbt sighash =
        decode_psbt(hex(valid_named("PSBT with one P2PKH input which has a non-final scriptSig").hex)).value();
    EXPECT_EQ(sighash.inputs[0].sighash_type, SIGHASH_ALL);
    // psbt_input_utxo gives the output the input spends, taken from the input's UTXO fields.
    EXPECT_EQ(psbt_input_utxo(sighash, 0).value().value, 200000000u);

    Psbt finalized =
        decode_psbt(hex(valid_named("PSBT with one P2PKH input and one P2SH-P2WPKH input. First").hex)).value();
    // An input with a final script counts as finalised, while the PSBT as a whole does not until
    // every input has one.
    EXPECT_TRUE(is_input_finalized(finalized.inputs[0]));
    EXPECT_FALSE(is_input_finalized(finalized.inputs[1]));
    EXPECT_FALSE(is_finalized(finalized));

    // An unrecognised key type is kept whole in unknown, key bytes and value bytes both.
    Psbt unknown = decode_psbt(hex(valid_named("PSBT with unknown types in the inputs.").hex)).value();
    ASSERT_EQ(unknown.inputs[0].unknown.size(), 1u);
    EXPECT_EQ(to_hex(unknown.inputs[0].unknown.begin()->first), "f0010203040506070809");
    EXPECT_EQ(to_hex(unknown.inputs[0].unknown.begin()->second), "0102030405060708090a0b0c0d0e0f");

    // Zero inputs and zero outputs are accepted and give empty maps.
    Psbt empty =
        decode_psbt(hex(valid_named("PSBT with global unsigned tx that has 0 inputs and 0 outputs").hex)).value();
    EXPECT_TRUE(empty.inputs.empty());
    EXPECT_TRUE(empty.outputs.empty());
    EXPECT_EQ(empty.unsigned_tx.version, 0);
}

// Uses the finaliser's output from the workflow: extraction must reproduce the published
// transaction, and the optional fee-rate limit must refuse it just below its actual rate.
TEST(PsbtVectors, ExtractorProducesThePublishedTransactionWithinTheFeeCeiling) {
    const auto& workflow = bip174().workflow;
    Psbt final_psbt = decode_psbt(hex(workflow[6].hex)).value();
    ASSERT_TRUE(is_finalized(final_psbt));
    // 10000 sat is the sum of input amounts minus the sum of output amounts in that vector.
    EXPECT_EQ(psbt_fee(final_psbt).value(), 10000u);
    Transaction tx = extract_transaction(final_psbt).value();
    EXPECT_EQ(to_hex(encode_transaction(tx)), bip174().extracted_tx);

    // The rate is in sat per 1000 weight units, truncated by integer division, so the actual rate
    // lies in [rate, rate + 1). A limit of rate + 1 therefore passes and rate - 1 fails.
    const std::uint64_t rate = 10000u * 1000 / transaction_weight(tx);
    EXPECT_TRUE(extract_transaction(final_psbt, rate + 1).has_value());
    auto refused = extract_transaction(final_psbt, rate - 1);
    ASSERT_FALSE(refused.has_value());
    // The message reports the truncated rate, its sat/vB form and the limit. Dividing by 250
    // converts sat/kwu to sat/vB, because 1000 weight units are 250 virtual bytes.
    EXPECT_EQ(refused.error().text(), "fee rate of " + std::to_string(rate) + " sat/kwu (" +
                                          std::to_string(rate / 250) + " sat/vB) is above the limit of " +
                                          std::to_string(rate - 1) + " sat/kwu");

    // Before finalising, extraction is refused.
    Psbt combined = decode_psbt(hex(workflow[5].hex)).value();
    // The combiner's output still holds only partial signatures.
    EXPECT_FALSE(is_finalized(combined));
    auto unfinished = extract_transaction(combined);
    ASSERT_FALSE(unfinished.has_value());
    EXPECT_EQ(unfinished.error().text(), "PSBT is not finalised: input 0 has no final script");
    // Our finaliser handles P2WPKH only; these are multisig spends.
    auto not_p2wpkh = finalize_p2wpkh_input(combined, 1);
    ASSERT_FALSE(not_p2wpkh.has_value());
    EXPECT_EQ(not_p2wpkh.error().text(), "input 1: spent output is not P2WPKH");
}

// ---- a P2WPKH spend built here -------------------------------------------

struct Wallet {
    // Derived in make_wallet from SHA-256 of a seed string, so the same seed always gives the same
    // key.
    SecretArray<32> key;
    Bytes pubkey;
    Hash160 key_hash;
    Script script_pubkey;
};

// Builds a compressed key pair and its P2WPKH script from a seed. A key rejected by secp256k1 is
// reported by EXPECT_TRUE but not stopped, so the seed must give a valid key.
Wallet make_wallet(std::string_view seed) {
    Wallet w;
    Hash256 secret = sha256(Bytes(seed.begin(), seed.end()));
    std::copy(secret.bytes.begin(), secret.bytes.end(), w.key.data());
    secp256k1_pubkey pubkey;
    EXPECT_TRUE(secp256k1_ec_pubkey_create(secp_context(), &pubkey, w.key.data()));
    w.pubkey.resize(33);
    std::size_t size = 33;
    // size starts at 33 because a compressed key is always 33 bytes; pubkey was resized to match.
    secp256k1_ec_pubkey_serialize(secp_context(), w.pubkey.data(), &size, &pubkey, SECP256K1_EC_COMPRESSED);
    w.key_hash = hash160(w.pubkey);
    // Version 0 with a 20-byte push of the key hash is the P2WPKH form that finalize_p2wpkh_input
    // checks for.
    w.script_pubkey = {0x00, 0x14};
    w.script_pubkey.insert(w.script_pubkey.end(), w.key_hash.bytes.begin(), w.key_hash.bytes.end());
    return w;
}

// A ready-made PSBT that spends output 1 of a made-up previous transaction. That output pays
// 100000 sat to the test wallet, and the spend sends 90000 sat to a recipient, which leaves a
// 10000 sat fee. It holds both UTXO forms, a sighash type and BIP 32 origins, but no signature
// until sign() is called.
struct Spend {
    Wallet wallet = make_wallet("orvane psbt test key");
    Transaction previous;
    Psbt psbt;

    Spend() {
        previous.version = 2;
        // The previous transaction's own input is arbitrary; it only has to give that transaction
        // a fixed txid.
        previous.input.push_back(TxIn{OutPoint{sha256(Bytes{1}), 3}, hex("51"), 0xFFFFFFFF, {}});
        // Output 0 pays another script, so the spend has to pick output 1 by index rather than by
        // luck.
        previous.output.push_back(TxOut{7000, concat(hex("0014"), Bytes(20, 0x11))});
        previous.output.push_back(TxOut{100000, wallet.script_pubkey});

        Transaction unsigned_tx;
        unsigned_tx.version = 2;
        unsigned_tx.lock_time = 800000;
        // The outpoint takes its txid from previous, which is what the decoder's txid check
        // compares the non-witness UTXO against.
        unsigned_tx.input.push_back(TxIn{OutPoint{txid(previous), 1}, {}, 0xFFFFFFFD, {}});
        unsigned_tx.output.push_back(TxOut{90000, make_wallet("recipient").script_pubkey});
        // psbt_from_unsigned_tx gives one empty input map and one empty output map per input and
        // output of the transaction.
        psbt = psbt_from_unsigned_tx(unsigned_tx).value();
        PsbtInput& input = psbt.inputs[0];
        input.non_witness_utxo = previous;
        // Both UTXO forms agree on purpose, because the decoder refuses a witness UTXO that
        // differs from the previous transaction's output.
        input.witness_utxo = previous.output[1];
        input.sighash_type = SIGHASH_ALL;
        // The derivation entries exist so the tests can see the finaliser drop the input's entries
        // and keep the output's.
        input.bip32_derivation[wallet.pubkey] =
            KeySource{{0xd9, 0x0c, 0x6a, 0x4f}, {0x80000054, 0x80000000, 0x80000000, 0, 5}};
        psbt.outputs[0].bip32_derivation[make_wallet("recipient").pubkey] = KeySource{{1, 2, 3, 4}, {1}};
    }

    // Signs input 0 with the BIP 143 digest and appends the type as the trailing sighash byte. An
    // amount or type other than the defaults gives a signature the finaliser must refuse.
    Bytes signature(std::uint64_t amount = 100000, std::uint32_t type = SIGHASH_ALL) const {
        Hash256 digest = SegwitV0Sighasher(psbt.unsigned_tx).p2wpkh_sighash(0, wallet.key_hash, amount, type).value();
        Bytes sig = ecdsa_sign(digest.bytes, wallet.key).value();
        sig.push_back(static_cast<std::uint8_t>(type));
        return sig;
    }

    // Stores the signature under the wallet's own public key, the one case the finaliser accepts.
    void sign() { psbt.inputs[0].partial_sigs[wallet.pubkey] = signature(); }
};

// Turns a result into its error text, or "(success)", so one EXPECT_EQ covers both outcomes and
// shows an unexpected success in the failure message.
template <class F>
std::string error_of(const Result<F>& result) {
    return result.has_value() ? "(success)" : result.error().text();
}

// Walks the normal path: a signed PSBT round-trips, finalises into a two-item witness, survives
// re-encoding, and extracts to a transaction with the same txid.
TEST(PsbtP2wpkh, SignedPsbtRoundTripsFinalisesAndExtracts) {
    Spend spend;
    spend.sign();
    Bytes encoded = encode_psbt(spend.psbt);
    EXPECT_EQ(decode_psbt(encoded).value(), spend.psbt);
    EXPECT_EQ(psbt_from_base64(psbt_to_base64(spend.psbt)).value(), spend.psbt);
    EXPECT_FALSE(is_finalized(spend.psbt));
    // 100000 sat in minus 90000 sat out.
    EXPECT_EQ(psbt_fee(spend.psbt).value(), 10000u);

    // Copied before finalising, because finalising empties partial_sigs.
    const Bytes sig = spend.psbt.inputs[0].partial_sigs.begin()->second;
    ASSERT_TRUE(finalize_p2wpkh_input(spend.psbt, 0).has_value());
    const PsbtInput& input = spend.psbt.inputs[0];
    EXPECT_TRUE(is_finalized(spend.psbt));
    EXPECT_EQ(input.final_script_witness, (std::vector<Bytes>{sig, spend.wallet.pubkey}));
    EXPECT_FALSE(input.final_script_sig.has_value());
    // Finalising clears the signing fields, while the UTXO fields below are kept.
    EXPECT_TRUE(input.partial_sigs.empty());
    EXPECT_FALSE(input.sighash_type.has_value());
    EXPECT_TRUE(input.bip32_derivation.empty());
    EXPECT_TRUE(input.non_witness_utxo.has_value()) << "the UTXOs stay for fee checks";
    EXPECT_TRUE(input.witness_utxo.has_value());
    EXPECT_FALSE(spend.psbt.outputs[0].bip32_derivation.empty()) << "outputs are not touched";
    EXPECT_TRUE(finalize_p2wpkh_input(spend.psbt, 0).has_value()) << "a final input is left alone";
    EXPECT_EQ(decode_psbt(encode_psbt(spend.psbt)).value(), spend.psbt);

    Transaction tx = extract_transaction(spend.psbt).value();
    EXPECT_EQ(tx.input[0].witness, (std::vector<Bytes>{sig, spend.wallet.pubkey}));
    EXPECT_TRUE(tx.input[0].script_sig.empty());
    EXPECT_EQ(txid(tx), txid(spend.psbt.unsigned_tx)) << "witnesses do not change the id";
    // One P2WPKH input and one P2WPKH output stay under 110 virtual bytes.
    EXPECT_LE(transaction_vsize(tx), 110u);
}

// Each case alters a fresh Spend and expects finalize_p2wpkh_input to fail with the exact text and
// to leave the input unfinalised.
TEST(PsbtP2wpkh, FinaliserRefusesSignaturesItCannotVouchFor) {
    struct Case {
        const char* name;
        void (*apply)(Spend&);
        const char* error;
    } cases[] = {
        {"no signature", [](Spend&) {}, "input 0: expected one partial signature, found 0"},
        {"two signatures",
         [](Spend& s) {
             s.sign();
             // The second entry reuses the wallet's signature, so only the signature count can be
             // the reason for refusal.
             s.psbt.inputs[0].partial_sigs[make_wallet("other").pubkey] = s.signature();
         },
         "input 0: expected one partial signature, found 2"},
        {"another key", [](Spend& s) { s.psbt.inputs[0].partial_sigs[make_wallet("other").pubkey] = s.signature(); },
         "input 0: partial signature is not by the key the output pays to"},
        {"wrong amount signed", [](Spend& s) { s.psbt.inputs[0].partial_sigs[s.wallet.pubkey] = s.signature(99999); },
         "input 0: partial signature does not verify"},
        {"sighash byte differs from the field",
         [](Spend& s) {
             s.sign();
             s.psbt.inputs[0].sighash_type = SIGHASH_SINGLE;
         },
         "input 0: partial signature does not use the input's sighash type"},
        {"signed under another type without a field",
         [](Spend& s) {
             // With no sighash field, the type byte cannot contradict it, so only signature
             // verification can catch the wrong digest.
             s.psbt.inputs[0].sighash_type.reset();
             Bytes sig = s.signature(100000, SIGHASH_NONE);
             sig.back() = SIGHASH_ALL;
             s.psbt.inputs[0].partial_sigs[s.wallet.pubkey] = sig;
         },
         "input 0: partial signature does not verify"},
        {"empty signature", [](Spend& s) { s.psbt.inputs[0].partial_sigs[s.wallet.pubkey] = {}; },
         "input 0: empty partial signature"},
        {"unknown UTXO",
         [](Spend& s) {
             s.sign();
             s.psbt.inputs[0].non_witness_utxo.reset();
             s.psbt.inputs[0].witness_utxo.reset();
         },
         "input 0: spent output unknown"},
        {"not P2WPKH",
         [](Spend& s) {
             s.sign();
             // The non-witness UTXO is removed so that the edited witness UTXO alone describes the
             // spent output.
             s.psbt.inputs[0].non_witness_utxo.reset();
             s.psbt.inputs[0].witness_utxo->script_pubkey = concat(hex("0020"), Bytes(32, 1));
         },
         "input 0: spent output is not P2WPKH"},
        {"index out of range", [](Spend& s) { s.psbt.inputs.push_back({}); }, "input 1 out of range"},
    };
    for (const auto& c : cases) {
        Spend spend;
        c.apply(spend);
        // The last input is always the one finalised, so index is 0 except in the out-of-range
        // case, where the extra input map makes it 1. The unsigned transaction still has only one
        // input there.
        const std::size_t index = spend.psbt.inputs.size() - 1;
        auto finalized = finalize_p2wpkh_input(spend.psbt, index);
        EXPECT_EQ(error_of(finalized), c.error) << c.name;
        // A refused input must keep no final script from a partial attempt.
        EXPECT_FALSE(is_input_finalized(spend.psbt.inputs[index])) << c.name;
    }
}

// Shows that extraction applies a default fee-rate ceiling and needs known UTXOs, and that
// psbt_fee refuses negative or overflowing totals.
TEST(PsbtP2wpkh, ExtractionRefusesUnknownUtxosAndAbsurdFees) {
    Spend spend;
    spend.sign();
    ASSERT_TRUE(finalize_p2wpkh_input(spend.psbt, 0).has_value());

    Psbt absurd = spend.psbt;
    // Removed so that the inflated witness UTXO is not contradicted by the previous transaction's
    // output.
    absurd.inputs[0].non_witness_utxo.reset();
    absurd.inputs[0].witness_utxo->value = 3'000'000;  // a 2.91M sat fee for about 110 vB
    auto refused = extract_transaction(absurd);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().text().starts_with("fee rate of ")) << refused.error().text();
    // 6250000 sat/kwu is 25000 sat/vB, and the fee here is far above that for a transaction of
    // about 110 vB.
    EXPECT_TRUE(refused.error().text().ends_with("is above the limit of 6250000 sat/kwu"));

    Psbt unknown = spend.psbt;
    unknown.inputs[0].non_witness_utxo.reset();
    unknown.inputs[0].witness_utxo.reset();
    EXPECT_EQ(error_of(extract_transaction(unknown)), "input 0: spent output unknown");

    Psbt negative = spend.psbt;
    negative.unsigned_tx.output[0].value = 100001;
    // 100001 sat out against 100000 sat in makes the fee negative, which is reported instead of
    // wrapping around.
    EXPECT_EQ(error_of(psbt_fee(negative)), "outputs (100001 sat) exceed inputs (100000 sat)");

    Psbt overflow = spend.psbt;
    overflow.unsigned_tx.input.push_back(overflow.unsigned_tx.input[0]);
    // A different output index makes the copied input spend a distinct outpoint.
    overflow.unsigned_tx.input[1].previous_output.vout = 9;
    overflow.inputs.push_back({});
    overflow.inputs[0].non_witness_utxo.reset();
    // Two inputs of 2^63 sat each sum to 2^64, one more than uint64 can hold.
    overflow.inputs[0].witness_utxo->value = 1ull << 63;
    overflow.inputs[1].witness_utxo = TxOut{1ull << 63, spend.wallet.script_pubkey};
    EXPECT_EQ(error_of(psbt_fee(overflow)), "input amounts overflow");

    Psbt outputs_overflow = spend.psbt;
    // UINT64_MAX plus the existing 90000 sat output overflows the output total.
    outputs_overflow.unsigned_tx.output.push_back(TxOut{UINT64_MAX, {}});
    EXPECT_EQ(error_of(psbt_fee(outputs_overflow)), "output amounts overflow");
}

// ---- hostile encodings ----------------------------------------------------

Bytes encoded_spend(void (*change)(Psbt&)) {
    // Signs a fresh Spend, lets the case edit the Psbt, then encodes it. Edits made this way reach
    // decode_psbt even when they break rules the decoder enforces.
    Spend spend;
    spend.sign();
    change(spend.psbt);
    return encode_psbt(spend.psbt);
}

// Each edit produces maps that are well framed but contradict each other or carry a malformed
// field; the decoder must name the exact fault.
TEST(PsbtDecoding, RefusesInconsistentMaps) {
    struct Case {
        const char* name;
        void (*change)(Psbt&);
        const char* error;
    } cases[] = {
        {"previous transaction of another id", [](Psbt& p) { p.inputs[0].non_witness_utxo->lock_time = 1; },
         "input 0: non-witness UTXO does not match the outpoint's txid"},
        {"outpoint index past the previous outputs",
         [](Psbt& p) {
             p.inputs[0].non_witness_utxo->output.pop_back();
             // Recomputing the outpoint's txid lets the id check pass, so the index check is what
             // fails.
             p.unsigned_tx.input[0].previous_output.txid = txid(*p.inputs[0].non_witness_utxo);
         },
         "input 0: outpoint index beyond the non-witness UTXO's outputs"},
        {"witness UTXO contradicting the previous transaction", [](Psbt& p) { p.inputs[0].witness_utxo->value += 1; },
         "input 0: witness UTXO differs from the non-witness UTXO"},
        {"more input maps than inputs", [](Psbt& p) { p.inputs.push_back({}); }, "trailing bytes after PSBT"},
        {"fewer output maps than outputs", [](Psbt& p) { p.outputs.clear(); }, "output 0: unexpected end of data"},
        {"PSBT version 1", [](Psbt& p) { p.version = 1; }, "global map: unsupported PSBT version 1"},
        {"malformed proprietary key", [](Psbt& p) { p.inputs[0].proprietary[hex("fc05abcd")] = {}; },
         "input 0: invalid proprietary key: unexpected end of data"},
        {"partial signature key off the curve",
         [](Psbt& p) { p.inputs[0].partial_sigs[concat(hex("02"), Bytes(32, 0xFF))] = hex("00"); },
         "input 0: invalid public key in partial signature"},
        {"derivation with a partial step",
         [](Psbt& p) { p.outputs[0].unknown[concat(hex("02"), make_wallet("x").pubkey)] = hex("0102030405"); },
         "output 0: invalid key origin in BIP 32 derivation"},
        {"sighash type of 3 bytes",
         [](Psbt& p) {
             p.inputs[0].sighash_type.reset();
             // The typed field is reset first so that the unknown entry is the only key of that
             // type and no duplicate is reported.
             p.inputs[0].unknown[hex("03")] = hex("010000");
         },
         "input 0: invalid value size for the sighash type"},
        {"witness UTXO with trailing bytes",
         [](Psbt& p) {
             p.inputs[0].witness_utxo.reset();
             // The typed witness UTXO is cleared so that this raw value is the only one encoded
             // for that key.
             p.inputs[0].unknown[hex("01")] =
                 hex("0000000000000000"
                     "0000");
         },
         "input 0: invalid witness UTXO: trailing bytes"},
        {"final witness with a missing item", [](Psbt& p) { p.inputs[0].unknown[hex("08")] = hex("0201aa"); },
         "input 0: invalid final script witness: unexpected end of data"},
        {"global xpub of 77 bytes", [](Psbt& p) { p.unknown[concat(hex("01"), Bytes(77, 0))] = hex("00000000"); },
         "global map: invalid extended key size in global xpub"},
    };
    for (const auto& c : cases) {
        // Fields written through `unknown` reach the parser under their real type.
        Bytes bytes = encoded_spend(c.change);
        EXPECT_EQ(error_of(decode_psbt(bytes)), c.error) << c.name;
    }
}

// Builds byte streams directly, so that length prefixes, magic bytes, duplicate keys and
// truncation are tested apart from any map content.
TEST(PsbtDecoding, RefusesHostileFraming) {
    const Bytes valid = encoded_spend([](Psbt&) {});
    const std::string valid_hex = to_hex(valid);
    struct Case {
        const char* name;
        std::string hex;
        const char* error;
    } cases[] = {
        {"trailing byte", valid_hex + "00", "trailing bytes after PSBT"},
        {"empty", "", "not a PSBT: missing magic bytes"},
        {"wrong magic", "70736274fe" + valid_hex.substr(10), "not a PSBT: missing magic bytes"},
        {"magic only", "70736274ff", "global map: unexpected end of data"},
        {"huge key length", "70736274fffe00000002", "global map: unexpected end of data"},
        {"key length beyond any size", "70736274ffff0000000001000000", "global map: compact size too large"},
        {"huge value length", "70736274ff0100fe00000002", "global map: unexpected end of data"},
        {"non-canonical key length", "70736274fffd0100", "global map: non-canonical compact size"},
        {"duplicate unsigned transaction",
         "70736274ff01000a00000000000000000000"
         "01000a00000000000000000000"
         "00",
         "global map: duplicate key 00"},
    };
    // Each case is compared against its exact error text.
    for (const auto& c : cases) EXPECT_EQ(error_of(decode_psbt(hex(c.hex))), c.error) << c.name;

    // A long repeated key is named by the start of its hex only.
    std::string long_pair =
        "fde803"
        "0f";
    // The key is 0f followed by 999 aa bytes, 1000 bytes in all, to match its length prefix; it is
    // then followed by an empty value.
    for (int i = 0; i < 999; ++i) long_pair += "aa";
    long_pair += "00";
    // The error names only the first 50 key bytes, 0f plus 49 aa, followed by "...".
    std::string named = "0f";
    for (int i = 0; i < 49; ++i) named += "aa";
    // The same key appears twice in the global map, so the second one is the duplicate.
    EXPECT_EQ(error_of(decode_psbt(hex("70736274ff" + long_pair + long_pair + "00"))),
              "global map: duplicate key " + named + "...");

    // Every proper prefix of a valid encoding, the empty one included, must be refused and never
    // accepted as a shorter PSBT.
    for (std::size_t size = 0; size < valid.size(); ++size)
        EXPECT_FALSE(decode_psbt(ByteSpan(valid).first(size)).has_value()) << "truncated to " << size;

    // Seven characters is not a multiple of four.
    EXPECT_EQ(error_of(psbt_from_base64("cHNidP8")), "invalid Base64 length");
    // Base64 output always has a length that is a multiple of four, so one appended space breaks
    // the length check before any character check.
    EXPECT_EQ(error_of(psbt_from_base64(base64_encode(valid) + " ")), "invalid Base64 length");
}

// Proprietary and unknown entries at every level, and an explicitly set PSBT version of 0, must
// survive an encode and decode unchanged.
TEST(PsbtDecoding, KeepsProprietaryUnknownAndVersionFields) {
    Spend spend;
    spend.psbt.version = 0;
    spend.psbt.proprietary[hex("fc036f72760100")] = hex("aa");
    spend.psbt.unknown[hex("0f")] = hex("bb");
    // A proprietary entry with an empty value is kept too.
    spend.psbt.inputs[0].proprietary[hex("fc036f727602ff")] = {};
    spend.psbt.inputs[0].unknown[hex("1701")] = hex("cc");
    spend.psbt.outputs[0].unknown[hex("07")] = hex("dd");
    Psbt decoded = decode_psbt(encode_psbt(spend.psbt)).value();
    EXPECT_EQ(decoded, spend.psbt);
    EXPECT_EQ(decoded.version, 0u);
}

// Default inputs, which have an empty scriptSig and witness, are accepted. A single witness item
// or a non-empty scriptSig is refused with the same message.
TEST(PsbtCreation, RefusesAnUnsignedTransactionWithScripts) {
    Transaction tx;
    tx.input.push_back(TxIn{});
    tx.output.push_back(TxOut{});
    // One input map and one output map are created for each input and output of the transaction.
    Psbt psbt = psbt_from_unsigned_tx(tx).value();
    EXPECT_EQ(psbt.inputs.size(), 1u);
    EXPECT_EQ(psbt.outputs.size(), 1u);
    tx.input[0].witness.push_back({1});
    EXPECT_EQ(error_of(psbt_from_unsigned_tx(tx)), "unsigned transaction input 0 has a scriptSig or witness");
    tx.input[0].witness.clear();
    tx.input[0].script_sig = {0x51};
    // The witness is cleared first, so only the scriptSig can cause this refusal.
    EXPECT_FALSE(psbt_from_unsigned_tx(tx).has_value());
}

}  // namespace
}  // namespace orvane::btc
