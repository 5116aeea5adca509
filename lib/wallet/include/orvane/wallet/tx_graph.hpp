#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <ranges>
#include <set>
#include <vector>

#include "orvane/error.hpp"
#include "orvane/wallet/changeset.hpp"
#include "orvane/wallet/local_chain.hpp"

namespace orvane::wallet {

// A short key of an outpoint, for hashing and sorting: the first eight
// bytes of its transaction id (a hash, as good as random, and not one a
// server can choose) mixed with its output index.
inline std::uint64_t outpoint_key(const OutPoint& outpoint) {
    std::uint64_t word = 0;
    std::memcpy(&word, outpoint.txid.bytes.data(), sizeof word);
    return word ^ (std::uint64_t{outpoint.vout} * 0x9E3779B97F4A7C15ull);
}

// Where a canonical transaction stands: confirmed in a block of the best
// chain, or unconfirmed with the last time it was seen (if ever).
struct ChainPosition {
    std::optional<ConfirmationBlockTime> anchor;  // set when confirmed
    std::optional<std::uint64_t> last_seen;       // unconfirmed only
    bool confirmed() const { return anchor.has_value(); }
};

struct CanonicalTx {
    SharedTx tx;
    Hash256 txid;
    ChainPosition position;
};

// Every transaction and output the wallet knows about, with the anchors and
// times that decide which of them count.
class TxGraph {
public:
    // Folds a stored or staged change set in. Its transactions are shared,
    // not copied.
    void apply(const TxGraphChangeSet& changeset);

    // Each insert returns the part that was new (empty when nothing changed).
    TxGraphChangeSet insert_tx(const Transaction& tx);
    TxGraphChangeSet insert_tx(SharedTx tx);
    TxGraphChangeSet insert_txout(const OutPoint& outpoint, const TxOut& txout);
    TxGraphChangeSet insert_anchor(const Hash256& txid, const ConfirmationBlockTime& anchor);
    TxGraphChangeSet insert_seen_at(const Hash256& txid, std::uint64_t time);
    TxGraphChangeSet insert_evicted_at(const Hash256& txid, std::uint64_t time);
    // Removes the transactions with all that is recorded of them, and the
    // stored outputs no transaction left spends.
    Forgotten forget(const std::set<Hash256>& txids);

    SharedTx get_tx(const Hash256& txid) const;
    // From the full transaction when we have it, else from a stored output.
    std::optional<TxOut> get_txout(const OutPoint& outpoint) const;
    const std::map<Hash256, SharedTx>& txs() const { return txs_; }
    // The blocks a transaction was proven to be confirmed in, lowest first.
    auto anchors_of(const Hash256& txid) const {
        auto first = anchors_.lower_bound({txid, ConfirmationBlockTime{}});
        auto last = first;
        while (last != anchors_.end() && last->first == txid) ++last;
        return std::ranges::subrange(first, last) | std::views::values;
    }

    // Sum of inputs minus outputs; every previous output must be known.
    [[nodiscard]] Result<std::uint64_t> calculate_fee(const Transaction& tx) const;

    // The transactions that count against the best chain `chain`:
    // - anchored in a block of the chain: confirmed;
    // - one spending an output that a confirmed one spends is out, whatever
    //   its sightings;
    // - otherwise, unconfirmed ones compete with their conflicts by last-seen
    //   time (the later wins; ties by txid); one evicted at or after its last
    //   sighting is out; ancestors of a canonical transaction are canonical,
    //   descendants of a transaction that is out are out.
    // Confirmed first by height, then unconfirmed by last-seen, newest first.
    std::vector<CanonicalTx> canonical(const LocalChain& chain) const;

private:
    std::map<Hash256, SharedTx> txs_;
    std::map<OutPoint, TxOut> txouts_;
    // Every anchor of every transaction, by transaction id, then lowest first.
    std::set<std::pair<Hash256, ConfirmationBlockTime>> anchors_;
    std::map<Hash256, std::uint64_t> last_seen_;
    std::map<Hash256, std::uint64_t> last_evicted_;
    std::map<Hash256, std::uint64_t> first_seen_;
};

}  // namespace orvane::wallet
