/*
 * Keeps a small in-memory block chain and mempool for tests, with the lookups an Electrum-style
 * server needs. Blocks and mempool hold ChainTx entries, and three indexes are derived from them:
 * places_ maps a txid to a height and position or MEMPOOL, unspent_ maps an outpoint to its coin
 * and whether it is confirmed, touching_ maps a script hash to the txids paying or spending it.
 * Public methods take mutex_, and the *_locked helpers expect it held. Transactions enter the
 * mempool through fund, broadcast or add_unsigned; mine moves the mempool into new blocks, and
 * reorg and evict change blocks or mempool, then rebuild every index with reindex_locked.
 */
#include "electrum_server/mini_chain.hpp"

#include <algorithm>
#include <set>

#include "orvane/btc/block.hpp"
#include "orvane/btc/hash.hpp"
#include "test_mining.hpp"

namespace orvane::test {

namespace {

constexpr std::uint32_t GENESIS_TIME = 1231006505;
constexpr std::uint32_t BLOCK_INTERVAL = 600;
constexpr std::size_t FAUCET_OUTPUTS = 50;  // per coinbase, so that many fundings share one block

// Hex that does not parse yields empty bytes rather than an error.
btc::Bytes header_from_hex(std::string_view hex) {
    auto bytes = btc::from_hex(hex);
    return bytes ? *bytes : btc::Bytes{};
}

}  // namespace

const btc::Script MiniChain::FAUCET_SCRIPT = {0x51};  // OP_TRUE: anyone may spend, no signature

// A single SHA-256 of the script, in stored order; Electrum clients send it byte-reversed, which
// hash_param undoes.
btc::Hash256 script_hash(const btc::Script& script) { return btc::sha256(script); }

btc::Bytes mainnet_genesis_header() {
    return header_from_hex(
        "0100000000000000000000000000000000000000000000000000000000000000000000003ba3edfd7a7b12b27ac72c3e67768f617fc81b"
        "c3888a51323a9fb8aa4b1e5e4a29ab5f49ffff001d1dac2b7c");
}

btc::Bytes testnet_genesis_header() {
    return header_from_hex(
        "0100000000000000000000000000000000000000000000000000000000000000000000003ba3edfd7a7b12b27ac72c3e67768f617fc81b"
        "c3888a51323a9fb8aa4b1e5e4adae5494dffff001d1aa4ae18");
}

// Block 0 holds a header and no transactions, which is why merkle_proof, confirmation_height and
// id_from_pos turn height 0 away.
MiniChain::MiniChain() {
    Block genesis;
    genesis.header = mainnet_genesis_header();
    genesis.hash = btc::sha256d(genesis.header);
    blocks_.push_back(std::move(genesis));
}

// Each output's script lists the txid, and, for a spend, so does each spent output's script whose
// parent find_locked knows; unknown parents are skipped. A transaction that pays and spends one
// script is listed twice, which history collapses. Parents must already be in places_.
void MiniChain::index_scripts_locked(const ChainTx& entry) {
    for (const btc::TxOut& output : entry.tx.output) touching_[script_hash(output.script_pubkey)].push_back(entry.txid);
    if (entry.tx.is_coinbase()) return;
    for (const btc::TxIn& input : entry.tx.input) {
        const ChainTx* previous = find_locked(input.previous_output.txid);
        if (previous != nullptr && input.previous_output.vout < previous->tx.output.size())
            touching_[script_hash(previous->tx.output[input.previous_output.vout].script_pubkey)].push_back(entry.txid);
    }
}

// Spent outpoints are erased before the new outputs are added, so a coin spent in the mempool is
// gone from unspent_ and cannot be spent twice.
void MiniChain::record_coins_locked(const ChainTx& entry, bool confirmed) {
    if (!entry.tx.is_coinbase()) {
        for (const btc::TxIn& input : entry.tx.input) unspent_.erase(input.previous_output);
    }
    for (std::uint32_t i = 0; i < entry.tx.output.size(); ++i)
        unspent_[{entry.txid, i}] = Coin{entry.tx.output[i], confirmed};
}

void MiniChain::index_locked(const ChainTx& entry, Place place, bool confirmed) {
    places_[entry.txid] = place;
    record_coins_locked(entry, confirmed);
    index_scripts_locked(entry);
}

// Blocks are replayed in order, then the mempool, so each spend removes a coin that an earlier
// entry created.
void MiniChain::reindex_locked() {
    unspent_.clear();
    places_.clear();
    touching_.clear();
    // Places first: a spend's parent may stand anywhere in the chain.
    for (std::uint32_t height = 0; height < blocks_.size(); ++height) {
        for (std::uint32_t i = 0; i < blocks_[height].transactions.size(); ++i)
            places_[blocks_[height].transactions[i].txid] = Place{height, i};
    }
    for (std::uint32_t i = 0; i < mempool_.size(); ++i) places_[mempool_[i].txid] = Place{MEMPOOL, i};
    auto apply = [&](const ChainTx& entry, bool confirmed) {
        record_coins_locked(entry, confirmed);
        index_scripts_locked(entry);
    };
    for (const Block& block : blocks_) {
        for (const ChainTx& entry : block.transactions) apply(entry, true);
    }
    for (const ChainTx& entry : mempool_) apply(entry, false);
}

void MiniChain::mine_locked(bool take_mempool, std::optional<std::uint32_t> named_height) {
    // The height of the block being made, since genesis is at index 0.
    const auto height = static_cast<std::uint32_t>(blocks_.size());
    // Counts every block ever mined, replaced ones included, so a block mined again at the same
    // height after a reorg still differs.
    ++block_serial_;

    btc::Transaction coinbase;
    coinbase.version = 1;
    btc::TxIn input;
    input.previous_output.vout = 0xffffffff;
    // The block's height first, as every coinbase names it since BIP 34;
    // the serial makes every coinbase, and so every block, unique.
    input.script_sig = btc::coinbase_height_prefix(named_height.value_or(height));
    // 0x04 pushes the four serial bytes that follow.
    input.script_sig.push_back(0x04);
    btc::append_u32_le(input.script_sig, block_serial_);
    coinbase.input.push_back(std::move(input));
    // The reward is split into FAUCET_OUTPUTS equal coins; any remainder of the integer division
    // is not paid out.
    for (std::size_t i = 0; i < FAUCET_OUTPUTS; ++i) {
        coinbase.output.push_back({BLOCK_REWARD / FAUCET_OUTPUTS, FAUCET_SCRIPT});
    }

    Block block;
    block.transactions.push_back({coinbase, btc::encode_transaction(coinbase), btc::txid(coinbase)});
    // Indexed as confirmed at once, so its coins exist before the mempool entries move in behind
    // it.
    index_locked(block.transactions.front(), Place{height, 0}, true);
    if (take_mempool) {
        // Moved entries keep their coins and script listings; only their places change, from
        // position 1 on in mempool order, and their unspent outputs turn confirmed. Outputs
        // already spent in the mempool are absent and skipped.
        for (ChainTx& entry : mempool_) {
            places_[entry.txid] = Place{height, static_cast<std::uint32_t>(block.transactions.size())};
            for (std::uint32_t i = 0; i < entry.tx.output.size(); ++i) {
                if (auto coin = unspent_.find({entry.txid, i}); coin != unspent_.end()) coin->second.confirmed = true;
            }
            block.transactions.push_back(std::move(entry));
        }
        mempool_.clear();
    }
    std::vector<btc::Hash256> txids;
    for (const ChainTx& entry : block.transactions) txids.push_back(entry.txid);

    btc::BlockHeader header;
    header.version = 0x20000000;
    header.prev_block = blocks_.back().hash;
    header.merkle_root = btc::merkle_root(txids);
    // Times grow by BLOCK_INTERVAL per height, so a block remade at some height after a reorg gets
    // the same time as before.
    header.time = GENESIS_TIME + BLOCK_INTERVAL * height;
    header.nonce = block_serial_ << 16;
    testing::mine_header(header);
    const auto bytes = header.serialize();
    block.header.assign(bytes.begin(), bytes.end());
    block.hash = header.hash();
    blocks_.push_back(std::move(block));
}

// The pointer aims into blocks_ or mempool_ and holds only while neither changes.
const MiniChain::ChainTx* MiniChain::find_locked(const btc::Hash256& txid) const {
    const auto place = places_.find(txid);
    if (place == places_.end()) return nullptr;
    if (place->second.height == MEMPOOL) return &mempool_[place->second.position];
    return &blocks_[place->second.height].transactions[place->second.position];
}

bool MiniChain::final_in_next_block_locked(const btc::Transaction& tx) const {
    constexpr std::uint32_t LOCK_TIME_THRESHOLD = 500'000'000;  // below: a height; from here on: a UNIX time
    constexpr std::uint32_t SEQUENCE_FINAL = 0xffffffff;
    // A lock time of 0 never restricts.
    if (tx.lock_time == 0) return true;
    // Final inputs disable the lock time.
    if (std::all_of(tx.input.begin(), tx.input.end(),
                    [](const btc::TxIn& input) { return input.sequence == SEQUENCE_FINAL; }))
        return true;
    // Example: with tip 9 the next block is height 10, so lock time 9 is final and 10 is not.
    if (tx.lock_time < LOCK_TIME_THRESHOLD) return tx.lock_time < blocks_.size();  // the next block's height
    // A time lock is judged against the median time of the last 11 blocks.
    std::vector<std::uint32_t> times;
    // Takes up to the last 11 block times and picks index size/2 after sorting: index 5 of 11, or
    // the upper middle, index 2, of 4.
    for (std::size_t i = blocks_.size() - std::min<std::size_t>(blocks_.size(), 11); i < blocks_.size(); ++i)
        times.push_back(btc::BlockHeader::parse(blocks_[i].header)->time);
    std::sort(times.begin(), times.end());
    return tx.lock_time < times[times.size() / 2];
}

Result<btc::Hash256> MiniChain::accept_locked(ChainTx entry, bool check_signatures) {
    // A transaction already known returns its txid unchanged, so a repeated broadcast succeeds
    // without change.
    if (find_locked(entry.txid) != nullptr) return entry.txid;
    if (entry.tx.input.empty() || entry.tx.output.empty()) return fail("bad-txns-vin-empty: no inputs or outputs");
    if (entry.tx.is_coinbase()) return fail("bad-cb-notallowed: a coinbase cannot be broadcast");
    if (!final_in_next_block_locked(entry.tx)) return fail("non-final: the lock time is not reached");
    const auto& coins = unspent_;
    std::set<btc::OutPoint> seen;
    std::uint64_t in = 0;
    for (std::size_t i = 0; i < entry.tx.input.size(); ++i) {
        const btc::OutPoint& outpoint = entry.tx.input[i].previous_output;
        const auto coin = coins.find(outpoint);
        // An outpoint that is missing, already spent (in the mempool as well) or named twice in
        // this transaction gets the same error, naming the input index.
        if (coin == coins.end() || !seen.insert(outpoint).second) {
            return fail("bad-txns-inputs-missingorspent: input " + std::to_string(i) + " spends " +
                        outpoint.txid.to_display_hex() + ":" + std::to_string(outpoint.vout));
        }
        in += coin->second.output.value;
        // Checked only when asked and a check is set; the first refusal ends acceptance.
        if (check_signatures && signature_check_) {
            if (auto refused = signature_check_(entry.tx, i, SpentOutput{outpoint, coin->second.output})) {
                return fail("mandatory-script-verify-flag-failed: input " + std::to_string(i) + ": " + *refused);
            }
        }
    }
    std::uint64_t out = 0;
    for (const btc::TxOut& output : entry.tx.output) out += output.value;
    // Outputs equal to inputs pass, with a fee of zero.
    if (out > in) return fail("bad-txns-in-belowout: outputs exceed inputs");
    const btc::Hash256 txid = entry.txid;
    mempool_.push_back(std::move(entry));
    index_locked(mempool_.back(), Place{MEMPOOL, static_cast<std::uint32_t>(mempool_.size() - 1)}, false);
    return txid;
}

// Gathers confirmed faucet coins in unspent_ order until they cover value plus FUNDING_FEE, mining
// blocks that leave the mempool in place until enough exist. Inputs signal sequence 0xfffffffd;
// change goes back to the faucet unconfirmed, so it cannot be drawn on until mined.
btc::Hash256 MiniChain::fund(const btc::Script& script, std::uint64_t value) {
    std::lock_guard lock(mutex_);
    for (;;) {
        btc::Transaction tx;
        tx.version = 2;
        std::uint64_t gathered = 0;
        for (const auto& [outpoint, coin] : unspent_) {
            if (!coin.confirmed || coin.output.script_pubkey != FAUCET_SCRIPT) continue;
            tx.input.push_back(btc::TxIn{outpoint, {}, 0xfffffffd, {}});
            gathered += coin.output.value;
            if (gathered >= value + FUNDING_FEE) break;
        }
        if (gathered < value + FUNDING_FEE) {
            mine_locked(false);
            continue;
        }
        tx.output.push_back({value, script});
        const std::uint64_t change = gathered - value - FUNDING_FEE;
        if (change > 0) tx.output.push_back({change, FAUCET_SCRIPT});
        ChainTx entry{tx, btc::encode_transaction(tx), btc::txid(tx)};
        const btc::Hash256 txid = entry.txid;
        mempool_.push_back(std::move(entry));  // faucet coins need no signature
        index_locked(mempool_.back(), Place{MEMPOOL, static_cast<std::uint32_t>(mempool_.size() - 1)}, false);
        return txid;
    }
}

Result<btc::Hash256> MiniChain::broadcast(btc::ByteSpan raw) {
    auto tx = btc::decode_transaction(raw);
    // Decoding happens outside the lock; the bytes are kept as received, witness included, and
    // signatures are checked.
    if (!tx) return fail(tx.error().context("TX decode failed"));
    ChainTx entry{*tx, btc::Bytes(raw.begin(), raw.end()), btc::txid(*tx)};
    std::lock_guard lock(mutex_);
    return accept_locked(std::move(entry), true);
}

// Encodes the transaction itself and skips the signature check.
Result<btc::Hash256> MiniChain::add_unsigned(const btc::Transaction& tx) {
    ChainTx entry{tx, btc::encode_transaction(tx), btc::txid(tx)};
    std::lock_guard lock(mutex_);
    return accept_locked(std::move(entry), false);
}

// Used by accept_locked only when it checks signatures; an empty function turns the check off.
void MiniChain::set_signature_check(SignatureCheck check) {
    std::lock_guard lock(mutex_);
    signature_check_ = std::move(check);
}

// The first block takes the whole mempool, so later blocks of the same call hold only their
// coinbase.
void MiniChain::mine(std::size_t count) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) mine_locked(true);
}

void MiniChain::mine_naming(std::uint32_t named_height) {
    std::lock_guard lock(mutex_);
    mine_locked(true, named_height);
}

// Depth is clamped so genesis stays: with tip 4 and depth 10 it becomes 4. Confirmed non-coinbase
// transactions of the removed blocks, then the old mempool, become candidates; depth + 1 blocks
// are mined without them, so tip 4 with depth 2 ends at tip 5. Survivors return only to the
// mempool.
void MiniChain::reorg(std::size_t depth, bool drop_transactions) {
    std::lock_guard lock(mutex_);
    depth = std::min(depth, blocks_.size() - 1);  // the genesis block stays
    std::vector<ChainTx> candidates;
    if (!drop_transactions) {
        for (std::size_t i = blocks_.size() - depth; i < blocks_.size(); ++i) {
            for (std::size_t t = 1; t < blocks_[i].transactions.size(); ++t) {
                candidates.push_back(std::move(blocks_[i].transactions[t]));
            }
        }
    }
    blocks_.resize(blocks_.size() - depth);
    for (ChainTx& entry : mempool_) candidates.push_back(std::move(entry));
    mempool_.clear();
    reindex_locked();
    for (std::size_t i = 0; i <= depth; ++i) mine_locked(false);
    // What still has its inputs comes back (its signatures were checked when
    // it first arrived); spenders of dropped transactions or of the replaced
    // blocks' coinbases are gone, as after a real reorg.
    for (ChainTx& entry : candidates) (void)accept_locked(std::move(entry), false);
}

// One forward pass drops txid and every mempool entry spending from a dropped one, which catches
// descendants because a child is always accepted after its parent. A confirmed or unknown txid
// drops nothing; the rebuild then restores the coins the dropped entries spent.
void MiniChain::evict(const btc::Hash256& txid) {
    std::lock_guard lock(mutex_);
    std::set<btc::Hash256> gone{txid};
    std::vector<ChainTx> kept;
    for (ChainTx& entry : mempool_) {
        const bool spends_gone = std::any_of(entry.tx.input.begin(), entry.tx.input.end(), [&](const btc::TxIn& input) {
            return gone.contains(input.previous_output.txid);
        });
        if (gone.contains(entry.txid) || spends_gone) {
            gone.insert(entry.txid);
        } else {
            kept.push_back(std::move(entry));
        }
    }
    mempool_ = std::move(kept);
    reindex_locked();
}

// Genesis counts as height 0.
std::uint32_t MiniChain::tip_height() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::uint32_t>(blocks_.size() - 1);
}

std::optional<btc::Bytes> MiniChain::header(std::uint32_t height) const {
    std::lock_guard lock(mutex_);
    if (height >= blocks_.size()) return std::nullopt;
    return blocks_[height].header;
}

// An unknown height gives a default Hash256.
btc::Hash256 MiniChain::block_hash(std::uint32_t height) const {
    std::lock_guard lock(mutex_);
    return height < blocks_.size() ? blocks_[height].hash : btc::Hash256{};
}

std::vector<btc::Hash256> MiniChain::block_transactions(std::uint32_t height) const {
    std::lock_guard lock(mutex_);
    std::vector<btc::Hash256> txids;
    if (height < blocks_.size()) {
        for (const ChainTx& entry : blocks_[height].transactions) txids.push_back(entry.txid);
    }
    return txids;
}

// Listings are sorted by place and then txid, and duplicates from paying and spending the same
// script collapse. Confirmed entries carry their height; a mempool entry shows -1 when any parent
// is in the mempool, otherwise 0.
std::vector<HistoryItem> MiniChain::history(const btc::Hash256& wanted) const {
    std::lock_guard lock(mutex_);
    const auto listed = touching_.find(wanted);
    if (listed == touching_.end()) return {};
    std::vector<std::pair<Place, btc::Hash256>> found;
    for (const btc::Hash256& txid : listed->second) found.emplace_back(places_.at(txid), txid);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<HistoryItem> items;
    for (const auto& [place, txid] : found) {
        if (place.height != MEMPOOL) {
            items.push_back({txid, static_cast<std::int64_t>(place.height)});
            continue;
        }
        const auto& inputs = mempool_[place.position].tx.input;
        const bool parent_unconfirmed = std::any_of(inputs.begin(), inputs.end(), [&](const btc::TxIn& input) {
            const auto parent = places_.find(input.previous_output.txid);
            return parent != places_.end() && parent->second.height == MEMPOOL;
        });
        items.push_back({txid, parent_unconfirmed ? -1 : 0});
    }
    return items;
}

// Returns the stored bytes; broadcast transactions come back exactly as received.
std::optional<btc::Bytes> MiniChain::transaction(const btc::Hash256& txid) const {
    std::lock_guard lock(mutex_);
    const ChainTx* entry = find_locked(txid);
    if (entry == nullptr) return std::nullopt;
    return entry->bytes;
}

// The txid must be in that very block; genesis and heights past the tip give nullopt.
std::optional<MerkleProof> MiniChain::merkle_proof(const btc::Hash256& txid, std::uint32_t height) const {
    std::lock_guard lock(mutex_);
    if (height == 0 || height >= blocks_.size()) return std::nullopt;
    std::vector<btc::Hash256> txids;
    for (const ChainTx& entry : blocks_[height].transactions) txids.push_back(entry.txid);
    const auto found = std::find(txids.begin(), txids.end(), txid);
    if (found == txids.end()) return std::nullopt;
    const auto pos = static_cast<std::size_t>(found - txids.begin());
    return MerkleProof{height, btc::merkle_branch(txids, pos), static_cast<std::uint32_t>(pos)};
}

std::optional<std::uint32_t> MiniChain::confirmation_height(const btc::Hash256& txid) const {
    std::lock_guard lock(mutex_);
    const auto place = places_.find(txid);
    // Mempool, unknown and genesis placements give nullopt.
    if (place == places_.end() || place->second.height == MEMPOOL || place->second.height == 0) return std::nullopt;
    return place->second.height;
}

bool MiniChain::in_mempool(const btc::Hash256& txid) const {
    std::lock_guard lock(mutex_);
    const auto place = places_.find(txid);
    return place != places_.end() && place->second.height == MEMPOOL;
}

void MiniChain::set_fee_estimate(std::uint32_t target, double btc_per_kvb) {
    std::lock_guard lock(mutex_);
    fee_estimates_[target] = btc_per_kvb;
}

// A target never set gives -1.0; no nearby target stands in for it.
double MiniChain::fee_estimate(std::uint32_t target) const {
    std::lock_guard lock(mutex_);
    const auto found = fee_estimates_.find(target);
    return found == fee_estimates_.end() ? -1.0 : found->second;
}

}  // namespace orvane::test
