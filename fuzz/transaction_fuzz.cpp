// Raw transactions from Electrum servers and PSBTs: a decoding is the one
// consensus encoding of its transaction, so encoding it gives the input back;
// ids, weight and the legacy form agree with each other.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "orvane/btc/hash.hpp"
#include "orvane/btc/transaction.hpp"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const btc::ByteSpan bytes(data, size);

    if (auto tx = btc::decode_transaction(bytes)) {
        const btc::Bytes encoded = btc::encode_transaction(*tx);
        FUZZ_CHECK(encoded == btc::Bytes(bytes.begin(), bytes.end()));
        auto again = btc::decode_transaction(encoded);
        FUZZ_CHECK(again && btc::transactions_equal(*again, *tx) && *again == *tx);

        const btc::Bytes legacy = btc::encode_transaction(*tx, btc::WitnessEncoding::omit);
        FUZZ_CHECK(btc::txid(*tx) == btc::sha256d(legacy));
        FUZZ_CHECK(btc::wtxid(*tx) == btc::sha256d(encoded));
        FUZZ_CHECK(tx->has_witness() == (legacy != encoded));
        const std::uint64_t weight = btc::transaction_weight(*tx);
        FUZZ_CHECK(weight == 3 * legacy.size() + encoded.size());
        FUZZ_CHECK(btc::transaction_vsize(*tx) == (weight + 3) / 4);
        if (!tx->has_witness() && !tx->input.empty()) {
            auto as_legacy = btc::decode_transaction(legacy, btc::WitnessEncoding::omit);
            FUZZ_CHECK(as_legacy && *as_legacy == *tx);
        }
    }

    if (auto tx = btc::decode_transaction(bytes, btc::WitnessEncoding::omit)) {
        FUZZ_CHECK(!tx->has_witness());
        const btc::Bytes encoded = btc::encode_transaction(*tx, btc::WitnessEncoding::omit);
        FUZZ_CHECK(encoded == btc::Bytes(bytes.begin(), bytes.end()));
    }

    // The cursor itself over the same bytes: every read either takes what
    // it says or leaves the position alone.
    btc::ByteReader reader(bytes);
    while (!reader.at_end()) {
        const std::size_t before = reader.position();
        auto length = reader.read_var_bytes();
        if (!length) {
            FUZZ_CHECK(reader.position() == before);
            break;
        }
        FUZZ_CHECK(reader.position() > before);
    }
    return 0;
}
