#pragma once

#include <cstdint>
#include <vector>

#include "orvane/btc/bytes.hpp"
#include "orvane/error.hpp"

namespace orvane::test {

// Just enough of a transaction for the mini chain: what it spends, what it
// pays, and its txid. Bounded against hostile input like every other parser.
struct RawInput {
    btc::Hash256 prev_txid;
    std::uint32_t prev_index = 0;
    btc::Bytes script_sig;
    std::uint32_t sequence = 0;
    std::vector<btc::Bytes> witness;
};

struct RawOutput {
    std::uint64_t value = 0;
    btc::Script script;
};

struct RawTransaction {
    std::uint32_t version = 0;
    std::vector<RawInput> inputs;
    std::vector<RawOutput> outputs;
    std::uint32_t lock_time = 0;
    btc::Bytes bytes;    // as received, witness included
    btc::Hash256 txid;   // double SHA-256 of the serialisation without witness

    bool is_coinbase() const { return inputs.size() == 1 && inputs[0].prev_txid.is_zero() && inputs[0].prev_index == 0xffffffff; }
};

Result<RawTransaction> parse_raw_transaction(btc::ByteSpan bytes);

// Serialises without witness data when no input has any, as BIP 144 requires.
btc::Bytes serialize_raw_transaction(const RawTransaction& tx);

}  // namespace orvane::test
