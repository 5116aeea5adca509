/*
 * Checks the transaction codec against fixed byte strings: compact-size integers at each width,
 * the fields of a decoded witness transaction, byte-exact re-encoding, ids, weight and virtual
 * size, and refusal of malformed or truncated data. Every case decodes its hex through the local
 * helper and then checks decoding, encoding or both. The last tests change one field at a time in
 * a decoded record, showing that operator< compares fields in member order and that
 * transactions_equal notices every field, witnesses included.
 */
#include "orvane/btc/transaction.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace orvane::btc {
namespace {

// Turns test literals into bytes; only valid hex is passed, since value() is taken without
// checking the result.
Bytes hex(std::string_view text) { return from_hex(text).value(); }

// The unsigned and signed native P2WPKH transactions of the BIP 143 examples.
constexpr const char* BIP143_UNSIGNED =
    "0100000002fff7f7881a8099afa6940d42d1e7f6362bec38171ea3edf433541db4e4ad969f0000000000eeffffffef51e1b804cc89d182d279"
    "655c3aa89e815b1b309fe287d9b2b55d57b90ec68a0100000000ffffffff02202cb206000000001976a9148280b37df378db99f66f85c95a78"
    "3a76ac7a6d5988ac9093510d000000001976a9143bde42dbee7e4dbe6a21b2d50ce2f0167faa815988ac11000000";
constexpr const char* BIP143_SIGNED =
    "01000000000102fff7f7881a8099afa6940d42d1e7f6362bec38171ea3edf433541db4e4ad969f00000000494830450221008b9d1dc26ba6a9"
    "cb62127b02742fa9d754cd3bebf337f7a55d114c8e5cdd30be022040529b194ba3f9281a99f2b1c0a19c0489bc22ede944ccf4ecbab4cc618e"
    "f3ed01eeffffffef51e1b804cc89d182d279655c3aa89e815b1b309fe287d9b2b55d57b90ec68a0100000000ffffffff02202cb20600000000"
    "1976a9148280b37df378db99f66f85c95a783a76ac7a6d5988ac9093510d000000001976a9143bde42dbee7e4dbe6a21b2d50ce2f0167faa81"
    "5988ac000247304402203609e17b84f6a7d30c80bfa610b5b4542f32a8a0d5447a12fb1366d7f01cc44a0220573a954c4518331561406f9030"
    "0e8f3358f51928d43c212a8caed02de67eebee0121025476c2e83188368da1ff3e292e7acafcdb3566bb0ad253f62fc70f07aeee6357110000"
    "00";

// Two previous transactions of the BIP 174 examples whose ids the example names.
constexpr const char* WITNESS_TX =
    "0200000000010158e87a21b56daf0c23be8e7070456c336f7cbaa5c8757924f545887bb2abdd7501000000171600145f275f436b09a8cc9a2e"
    "b2a2f528485c68a56323feffffff02d8231f1b0100000017a914aed962d6654f9a2b36608eb9d64d2b260db4f1118700c2eb0b0000000017a9"
    "14b7f5faf40e3d40a5a459b1db3535f2b72fa921e88702483045022100a22edcc6e5bc511af4cc4ae0de0fcd75c7e04d8c1c3a8aa9d820ed4b"
    "967384ec02200642963597b9b1bc22c75e9f3e117284a962188bf5e8a74c895089046a20ad770121035509a48eb623e10aace8bfd0212fdb8a"
    "8e5af3c94b0b133b95e114cab89e4f7965000000";
constexpr const char* WITNESS_TX_ID = "1dea7cd05979072a3578cab271c02244ea8a090bbb46aa680a65ecd027048d83";
constexpr const char* LEGACY_TX =
    "0200000001aad73931018bd25f84ae400b68848be09db706eac2ac18298babee71ab656f8b0000000048473044022058f6fc7c6a33e1b31548"
    "d481c826c015bd30135aad42cd67790dab66d2ad243b02204a1ced2604c6735b6393e5b41691dd78b00f0c5942fb9f751856faa938157dba01"
    "feffffff0280f0fa020000000017a9140fb9463421696b82c833af241c78c17ddbde493487d0f20a270100000017a91429ca74f8a08f819994"
    "28185c97b5d852e4063f618765000000";
constexpr const char* LEGACY_TX_ID = "75ddabb27b8845f5247975c8a5ba7c6f336c4570708ebe230caf6db5217ae858";

// Each case sits at the edge of a width: 0xFC is the largest one-byte value and 0xFD the smallest
// that needs the fd prefix and two little-endian bytes, and likewise for the fe four-byte and ff
// eight-byte forms.
TEST(CompactSize, EncodesAtEveryWidthBoundaryAndReadsBack) {
    struct Case {
        std::uint64_t value;
        const char* encoding;
    } cases[] = {
        {0, "00"},
        {0xFC, "fc"},
        {0xFD, "fdfd00"},
        {0xFFFF, "fdffff"},
        {0x10000, "fe00000100"},
        {0xFFFFFFFF, "feffffffff"},
        {0x100000000, "ff0000000001000000"},
    };
    for (const auto& c : cases) {
        Bytes out;
        append_compact_size(out, c.value);
        EXPECT_EQ(to_hex(out), c.encoding);
        ByteReader reader(out);
        // The bound is raised to UINT64_MAX because the last case is far above the default bound,
        // which the end of the next test shows to be MAX_COMPACT_SIZE.
        auto read = reader.read_compact_size(UINT64_MAX);
        ASSERT_TRUE(read.has_value()) << c.encoding;
        EXPECT_EQ(*read, c.value);
        // at_end after each read shows the reader consumed exactly the encoded width, no more and
        // no less.
        EXPECT_TRUE(reader.at_end());
    }
}

// The non-canonical cases spend a wider form on a value that fits a narrower one; fdfc00, for
// example, uses three bytes for 0xFC, which fits in one. The truncated cases stop inside the width
// their prefix announces.
TEST(CompactSize, RefusesNonCanonicalTruncatedAndOversizedValues) {
    struct Case {
        const char* bytes;
        const char* error;
    } cases[] = {
        {"fdfc00", "non-canonical compact size"},
        {"feffff0000", "non-canonical compact size"},
        {"ffffffffff00000000", "non-canonical compact size"},
        {"fe01000002", "compact size too large"},  // one past 32 MiB
        {"", "unexpected end of data"},
        {"fd01", "unexpected end of data"},
        {"ff00000000010000", "unexpected end of data"},
    };
    for (const auto& c : cases) {
        Bytes bytes = hex(c.bytes);
        ByteReader reader(bytes);
        auto read = reader.read_compact_size();
        ASSERT_FALSE(read.has_value()) << c.bytes;
        EXPECT_EQ(read.error().text(), c.error) << c.bytes;
        // Whatever the cause of the refusal, the reader's position stays at zero.
        EXPECT_EQ(reader.position(), 0u) << "a failed read consumes nothing";
    }
    // fe00000002 is 0x02000000, exactly MAX_COMPACT_SIZE, and it is still accepted, so the bound
    // is inclusive and fe01000002 above is the first value refused.
    Bytes limit = hex("fe00000002");
    ByteReader reader(limit);
    EXPECT_EQ(reader.read_compact_size().value(), MAX_COMPACT_SIZE);
}

// In the signed example, input 0 carries a scriptSig and no witness, while input 1 has an empty
// scriptSig and a two-item witness, so one transaction covers both kinds of input.
TEST(TransactionCodec, DecodesTheFieldsOfAWitnessTransaction) {
    Transaction tx = decode_transaction(hex(BIP143_SIGNED)).value();
    EXPECT_EQ(tx.version, 1);
    EXPECT_EQ(tx.lock_time, 0x11u);
    ASSERT_EQ(tx.input.size(), 2u);
    EXPECT_EQ(tx.input[0].previous_output.txid.to_display_hex(),
              "9f96ade4b41d5433f4eda31e1738ec2b36f6e7d1420d94a6af99801a88f7f7ff");
    EXPECT_EQ(tx.input[0].previous_output.vout, 0u);
    EXPECT_EQ(tx.input[0].sequence, 0xFFFFFFEEu);
    EXPECT_EQ(tx.input[0].script_sig.size(), 0x49u);
    EXPECT_TRUE(tx.input[0].witness.empty());
    EXPECT_EQ(tx.input[1].previous_output.vout, 1u);
    EXPECT_TRUE(tx.input[1].script_sig.empty());
    ASSERT_EQ(tx.input[1].witness.size(), 2u);
    EXPECT_EQ(to_hex(tx.input[1].witness[1]), "025476c2e83188368da1ff3e292e7acafcdb3566bb0ad253f62fc70f07aeee6357");
    ASSERT_EQ(tx.output.size(), 2u);
    EXPECT_EQ(tx.output[0].value, 112340000u);
    EXPECT_EQ(to_hex(tx.output[1].script_pubkey), "76a9143bde42dbee7e4dbe6a21b2d50ce2f0167faa815988ac");
    EXPECT_TRUE(tx.has_witness());
}

// Weight counts non-witness bytes four times and witness bytes once, and vsize is weight over four
// rounded up. For the witness case, (4 * 138 + 110) / 4 = 165.5 becomes 166; for the witness-free
// cases, vsize equals the byte size.
TEST(TransactionCodec, RoundTripsAndComputesIdsAndWeight) {
    struct Case {
        const char* name;
        const char* hex;
        const char* txid;  // empty: not published, checked against wtxid only
        std::uint64_t weight;
        std::uint64_t vsize;
    } cases[] = {
        {"legacy", LEGACY_TX, LEGACY_TX_ID, 4 * 187, 187},
        {"witness", WITNESS_TX, WITNESS_TX_ID, 4 * 138 + 110, 166},
        {"unsigned", BIP143_UNSIGNED, "", 4 * 160, 160},
        {"signed p2wpkh", BIP143_SIGNED, "", 4 * 233 + 110, 261},
    };
    for (const auto& c : cases) {
        Bytes bytes = hex(c.hex);
        Transaction tx = decode_transaction(bytes).value();
        EXPECT_EQ(encode_transaction(tx), bytes) << c.name;
        EXPECT_EQ(transaction_weight(tx), c.weight) << c.name;
        EXPECT_EQ(transaction_vsize(tx), c.vsize) << c.name;
        // An empty txid string skips the published-id check; *c.txid tests only its first
        // character.
        if (*c.txid) {
            EXPECT_EQ(txid(tx).to_display_hex(), c.txid) << c.name;
        }
        // Without witnesses both ids are the hash of the same bytes.
        EXPECT_EQ(txid(tx) == wtxid(tx), !tx.has_witness()) << c.name;
        // The omit encoding drops the marker, flag and witness bytes, which weight counts once. So
        // the full weight minus the bytes dropped must be four times the stripped size; for legacy
        // cases the difference is zero.
        Bytes legacy = encode_transaction(tx, WitnessEncoding::omit);
        EXPECT_EQ(legacy.size() * 4, c.weight - (bytes.size() - legacy.size())) << c.name;
    }
}

// After the witnesses are stripped and the bytes decoded again, the txid must still be the
// published one, and the wtxid must now equal it because no witness data is left.
TEST(TransactionCodec, WitnessFreeEncodingKeepsTheTxidOfTheWitnessForm) {
    Transaction tx = decode_transaction(hex(WITNESS_TX)).value();
    Bytes legacy = encode_transaction(tx, WitnessEncoding::omit);
    Transaction stripped = decode_transaction(legacy).value();
    EXPECT_FALSE(stripped.has_witness());
    EXPECT_EQ(txid(stripped).to_display_hex(), WITNESS_TX_ID);
    EXPECT_EQ(wtxid(stripped), txid(stripped));
}

TEST(TransactionCodec, TransactionsWithoutInputsNeedTheLegacyReader) {
    Transaction tx;
    tx.version = 2;
    tx.output.push_back(TxOut{5000, hex("6a01ff")});
    Bytes bytes = encode_transaction(tx);
    // The expected bytes are version 2, a zero input count, one output of 5000 (0x1388, written
    // little-endian as 8813 and six zero bytes), its three-byte script, and lock time zero.
    EXPECT_EQ(to_hex(bytes), "0200000000018813000000000000036a01ff00000000");
    EXPECT_EQ(decode_transaction(bytes, WitnessEncoding::omit).value(), tx);
    // Read as extended, the zero input count is a marker and 01 a flag.
    EXPECT_FALSE(decode_transaction(bytes, WitnessEncoding::include).has_value());

    // With neither inputs nor outputs, the byte after the zero input count is also zero, and both
    // readers must return the empty record.
    Transaction empty;
    Bytes empty_bytes = encode_transaction(empty);
    EXPECT_EQ(decode_transaction(empty_bytes, WitnessEncoding::include).value(), empty);
    EXPECT_EQ(decode_transaction(empty_bytes, WitnessEncoding::omit).value(), empty);
}

TEST(TransactionCodec, RefusesMalformedEncodings) {
    const std::string signed_hex = BIP143_SIGNED;
    const std::string unsigned_hex = BIP143_UNSIGNED;
    // The hand-built case is version 1, marker 00 and flag 01, then one input whose previous
    // output is 36 zero bytes, an empty scriptSig, sequence ffffffff, one zero-value output with
    // an empty script, a zero item count for the only witness, and lock time zero. The flag is set
    // although no witness holds anything.
    struct Case {
        const char* name;
        // The other cases splice the examples. substr(10) drops the version and the one-byte input
        // count so that fd0200 can replace them. The last spliced case cuts the lock time and the
        // 107 bytes before it, then appends an item count of MAX_COMPACT_SIZE with no items after
        // it.
        std::string hex;
        const char* error;
    } cases[] = {
        {"trailing byte", unsigned_hex + "00", "trailing bytes after transaction"},
        {"all witnesses empty",
         "01000000"
         "0001"
         "01" +
             std::string(72, '0') +
             "00"
             "ffffffff"
             "01"
             "0000000000000000"
             "00"
             "00"
             "00000000",
         "superfluous witness record"},
        {"unknown flag",
         "01000000"
         "0002" +
             unsigned_hex.substr(8),
         "unknown transaction optional data"},
        {"non-canonical input count", "01000000fd0200" + unsigned_hex.substr(10), "non-canonical compact size"},
        {"input count beyond any size", "01000000ffffffffffffffffff", "compact size too large"},
        {"input count without inputs", "01000000fe00000002", "unexpected end of data"},
        {"script longer than data", "0100000001" + std::string(72, '0') + "fe00000002", "unexpected end of data"},
        {"witness item count without items", signed_hex.substr(0, signed_hex.size() - 8 - 2 * 107) + "fe00000002",
         "unexpected end of data"},
        {"empty", "", "unexpected end of data"},
    };
    for (const auto& c : cases) {
        auto tx = decode_transaction(hex(c.hex));
        ASSERT_FALSE(tx.has_value()) << c.name;
        EXPECT_EQ(tx.error().text(), c.error) << c.name;
    }
}

// Every proper prefix, down to zero bytes, must be refused; none may decode as a shorter valid
// transaction.
TEST(TransactionCodec, EveryTruncationIsRefused) {
    for (const char* text : {BIP143_SIGNED, WITNESS_TX, LEGACY_TX}) {
        Bytes bytes = hex(text);
        for (std::size_t size = 0; size < bytes.size(); ++size)
            EXPECT_FALSE(decode_transaction(ByteSpan(bytes).first(size)).has_value()) << text << " at " << size;
    }
}

// Version is compared before lock time, so a's larger lock time does not matter. The input vectors
// then compare element by element: an added input ranks higher, and a higher vout in that same
// input ranks higher again.
TEST(TransactionRecord, ComparesFieldsInDeclarationOrder) {
    Transaction a;
    a.version = 1;
    a.lock_time = 900;
    Transaction b;
    b.version = 2;
    b.lock_time = 0;
    EXPECT_LT(a, b) << "version decides before lock time";
    Transaction c = b;
    c.input.push_back(TxIn{});
    EXPECT_LT(b, c);
    Transaction d = c;
    d.input[0].previous_output.vout = 1;
    EXPECT_LT(c, d);
}

// Each change alters one field of a copy of the signed example. transactions_equal must catch
// every one, including the witness edits, which a txid comparison would miss.
TEST(TransactionRecord, EqualityCoversEveryFieldTheWalletCompares) {
    const Transaction base = decode_transaction(hex(BIP143_SIGNED)).value();
    EXPECT_TRUE(transactions_equal(base, base));
    struct Change {
        const char* name;
        void (*apply)(Transaction&);
    } changes[] = {
        {"version", [](Transaction& t) { t.version = -1; }},
        {"lock time", [](Transaction& t) { t.lock_time += 1; }},
        {"prevout txid", [](Transaction& t) { t.input[1].previous_output.txid.bytes[0] ^= 1; }},
        {"prevout index", [](Transaction& t) { t.input[1].previous_output.vout = 7; }},
        {"script sig", [](Transaction& t) { t.input[0].script_sig.pop_back(); }},
        {"sequence", [](Transaction& t) { t.input[0].sequence = 0; }},
        {"witness item", [](Transaction& t) { t.input[1].witness[0][5] ^= 1; }},
        {"witness dropped", [](Transaction& t) { t.input[1].witness.clear(); }},
        {"input removed", [](Transaction& t) { t.input.pop_back(); }},
        {"output value", [](Transaction& t) { t.output[0].value += 1; }},
        {"output script", [](Transaction& t) { t.output[1].script_pubkey[3] ^= 1; }},
        {"output added", [](Transaction& t) { t.output.push_back(TxOut{}); }},
    };
    for (const auto& change : changes) {
        Transaction changed = base;
        change.apply(changed);
        EXPECT_FALSE(transactions_equal(base, changed)) << change.name;
    }
}

}  // namespace
}  // namespace orvane::btc
