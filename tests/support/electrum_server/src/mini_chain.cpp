#include "electrum_server/mini_chain.hpp"

#include <algorithm>
#include <set>

#include "orvane/btc/hash.hpp"

namespace orvane::test {

namespace {

constexpr std::uint32_t GENESIS_TIME = 1231006505;
constexpr std::uint32_t BLOCK_INTERVAL = 600;
constexpr std::uint32_t BITS = 0x1d00ffff;
constexpr std::size_t FAUCET_OUTPUTS = 50;  // per coinbase, so that many fundings share one block
const btc::Script FAUCET_SCRIPT = {0x51};   // OP_TRUE: anyone may spend, no signature

void put(btc::Bytes& out, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

btc::Bytes from_hex_or_die(std::string_view hex) {
    auto bytes = btc::from_hex(hex);
    return bytes ? *bytes : btc::Bytes{};
}

}  // namespace

btc::Hash256 script_hash(const btc::Script& script) { return btc::sha256(script); }

btc::Bytes mainnet_genesis_header() {
    return from_hex_or_die(
        "0100000000000000000000000000000000000000000000000000000000000000000000003ba3edfd7a7b12b27ac72c3e67768f617fc81b"
        "c3888a51323a9fb8aa4b1e5e4a29ab5f49ffff001d1dac2b7c");
}

btc::Bytes testnet_genesis_header() {
    return from_hex_or_die(
        "0100000000000000000000000000000000000000000000000000000000000000000000003ba3edfd7a7b12b27ac72c3e67768f617fc81b"
        "c3888a51323a9fb8aa4b1e5e4adae5494dffff001d1aa4ae18");
}

btc::Hash256 MiniChain::merkle_root(const std::vector<btc::Hash256>& txids) {
    if (txids.empty()) return {};
    std::vector<btc::Hash256> level = txids;
    while (level.size() > 1) {
        if (level.size() % 2 == 1) level.push_back(level.back());
        std::vector<btc::Hash256> next;
        for (std::size_t i = 0; i < level.size(); i += 2) {
            btc::Bytes pair(level[i].bytes.begin(), level[i].bytes.end());
            pair.insert(pair.end(), level[i + 1].bytes.begin(), level[i + 1].bytes.end());
            next.push_back(btc::sha256d(pair));
        }
        level = std::move(next);
    }
    return level.front();
}

MiniChain::MiniChain() {
    Block genesis;
    genesis.header = mainnet_genesis_header();
    genesis.hash = btc::sha256d(genesis.header);
    blocks_.push_back(std::move(genesis));
}

void MiniChain::mine_locked(bool take_mempool) {
    const auto height = static_cast<std::uint32_t>(blocks_.size());
    ++block_serial_;

    RawTransaction coinbase;
    coinbase.version = 1;
    RawInput input;
    input.prev_index = 0xffffffff;
    input.sequence = 0xffffffff;
    input.script_sig.push_back(4);
    put(input.script_sig, height, 4);
    input.script_sig.push_back(4);
    put(input.script_sig, block_serial_, 4);
    coinbase.inputs.push_back(std::move(input));
    for (std::size_t i = 0; i < FAUCET_OUTPUTS; ++i) {
        coinbase.outputs.push_back({BLOCK_REWARD / FAUCET_OUTPUTS, FAUCET_SCRIPT});
    }
    coinbase.bytes = serialize_raw_transaction(coinbase);
    coinbase.txid = btc::sha256d(coinbase.bytes);

    Block block;
    block.transactions.push_back(std::move(coinbase));
    if (take_mempool) {
        for (RawTransaction& tx : mempool_) block.transactions.push_back(std::move(tx));
        mempool_.clear();
    }
    std::vector<btc::Hash256> txids;
    for (const RawTransaction& tx : block.transactions) txids.push_back(tx.txid);
    const btc::Hash256 root = merkle_root(txids);

    put(block.header, 0x20000000, 4);
    block.header.insert(block.header.end(), blocks_.back().hash.bytes.begin(), blocks_.back().hash.bytes.end());
    block.header.insert(block.header.end(), root.bytes.begin(), root.bytes.end());
    put(block.header, GENESIS_TIME + BLOCK_INTERVAL * height, 4);
    put(block.header, BITS, 4);
    put(block.header, block_serial_, 4);
    block.hash = btc::sha256d(block.header);
    blocks_.push_back(std::move(block));
}

std::map<MiniChain::Outpoint, MiniChain::Coin> MiniChain::unspent_locked() const {
    std::map<Outpoint, Coin> coins;
    auto apply = [&](const RawTransaction& tx, bool confirmed) {
        if (!tx.is_coinbase()) {
            for (const RawInput& input : tx.inputs) coins.erase({input.prev_txid, input.prev_index});
        }
        for (std::uint32_t i = 0; i < tx.outputs.size(); ++i) coins[{tx.txid, i}] = Coin{tx.outputs[i], confirmed};
    };
    for (const Block& block : blocks_) {
        for (const RawTransaction& tx : block.transactions) apply(tx, true);
    }
    for (const RawTransaction& tx : mempool_) apply(tx, false);
    return coins;
}

const RawTransaction* MiniChain::find_locked(const btc::Hash256& txid) const {
    for (const Block& block : blocks_) {
        for (const RawTransaction& tx : block.transactions) {
            if (tx.txid == txid) return &tx;
        }
    }
    for (const RawTransaction& tx : mempool_) {
        if (tx.txid == txid) return &tx;
    }
    return nullptr;
}

Result<btc::Hash256> MiniChain::accept_locked(RawTransaction tx, bool check_signatures) {
    if (find_locked(tx.txid) != nullptr) return tx.txid;
    if (tx.is_coinbase()) return fail("bad-cb-notallowed: a coinbase cannot be broadcast");
    const auto coins = unspent_locked();
    std::set<Outpoint> seen;
    std::uint64_t in = 0;
    for (std::size_t i = 0; i < tx.inputs.size(); ++i) {
        const Outpoint outpoint{tx.inputs[i].prev_txid, tx.inputs[i].prev_index};
        const auto coin = coins.find(outpoint);
        if (coin == coins.end() || !seen.insert(outpoint).second) {
            return fail("bad-txns-inputs-missingorspent: input " + std::to_string(i) + " spends " +
                        outpoint.first.to_display_hex() + ":" + std::to_string(outpoint.second));
        }
        in += coin->second.output.value;
        if (check_signatures && signature_check_) {
            if (auto refused = signature_check_(tx, i, SpentOutput{outpoint.first, outpoint.second, coin->second.output})) {
                return fail("mandatory-script-verify-flag-failed: input " + std::to_string(i) + ": " + *refused);
            }
        }
    }
    std::uint64_t out = 0;
    for (const RawOutput& output : tx.outputs) out += output.value;
    if (out > in) return fail("bad-txns-in-belowout: outputs exceed inputs");
    const btc::Hash256 txid = tx.txid;
    mempool_.push_back(std::move(tx));
    return txid;
}

btc::Hash256 MiniChain::fund(const btc::Script& script, std::uint64_t value) {
    std::lock_guard lock(mutex_);
    for (;;) {
        RawTransaction tx;
        tx.version = 2;
        std::uint64_t gathered = 0;
        for (const auto& [outpoint, coin] : unspent_locked()) {
            if (!coin.confirmed || coin.output.script != FAUCET_SCRIPT) continue;
            tx.inputs.push_back(RawInput{outpoint.first, outpoint.second, {}, 0xfffffffd, {}});
            gathered += coin.output.value;
            if (gathered >= value + FUNDING_FEE) break;
        }
        if (gathered < value + FUNDING_FEE) {
            mine_locked(false);
            continue;
        }
        tx.outputs.push_back({value, script});
        const std::uint64_t change = gathered - value - FUNDING_FEE;
        if (change > 0) tx.outputs.push_back({change, FAUCET_SCRIPT});
        tx.bytes = serialize_raw_transaction(tx);
        tx.txid = btc::sha256d(tx.bytes);
        // Faucet coins need no signature, so the signature check is bypassed.
        const btc::Hash256 txid = tx.txid;
        mempool_.push_back(std::move(tx));
        return txid;
    }
}

Result<btc::Hash256> MiniChain::broadcast(btc::ByteSpan raw) {
    auto tx = parse_raw_transaction(raw);
    if (!tx) return fail(tx.error().context("TX decode failed"));
    std::lock_guard lock(mutex_);
    return accept_locked(std::move(*tx), true);
}

void MiniChain::set_signature_check(SignatureCheck check) {
    std::lock_guard lock(mutex_);
    signature_check_ = std::move(check);
}

void MiniChain::mine(std::size_t count) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) mine_locked(true);
}

void MiniChain::reorg(std::size_t depth, bool drop_transactions) {
    std::lock_guard lock(mutex_);
    depth = std::min(depth, blocks_.size() - 1);  // the genesis block stays
    std::vector<RawTransaction> returned;
    for (std::size_t i = blocks_.size() - depth; i < blocks_.size(); ++i) {
        for (std::size_t t = 1; t < blocks_[i].transactions.size(); ++t) {
            returned.push_back(std::move(blocks_[i].transactions[t]));
        }
    }
    blocks_.resize(blocks_.size() - depth);
    std::vector<RawTransaction> candidates = drop_transactions ? std::vector<RawTransaction>{} : std::move(returned);
    for (RawTransaction& tx : mempool_) candidates.push_back(std::move(tx));
    mempool_.clear();
    for (std::size_t i = 0; i <= depth; ++i) mine_locked(false);
    // What still has its inputs comes back; spenders of dropped transactions
    // or of the replaced blocks' coinbases are gone, as after a real reorg.
    for (RawTransaction& tx : candidates) {
        [[maybe_unused]] auto accepted = accept_locked(std::move(tx), false);
    }
}

void MiniChain::evict(const btc::Hash256& txid) {
    std::lock_guard lock(mutex_);
    std::set<btc::Hash256> gone{txid};
    std::vector<RawTransaction> kept;
    for (RawTransaction& tx : mempool_) {
        const bool spends_gone = std::any_of(tx.inputs.begin(), tx.inputs.end(),
                                             [&](const RawInput& input) { return gone.contains(input.prev_txid); });
        if (gone.contains(tx.txid) || spends_gone) {
            gone.insert(tx.txid);
        } else {
            kept.push_back(std::move(tx));
        }
    }
    mempool_ = std::move(kept);
}

std::uint32_t MiniChain::tip_height() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::uint32_t>(blocks_.size() - 1);
}

std::optional<btc::Bytes> MiniChain::header(std::uint32_t height) const {
    std::lock_guard lock(mutex_);
    if (height >= blocks_.size()) return std::nullopt;
    return blocks_[height].header;
}

btc::Hash256 MiniChain::block_hash(std::uint32_t height) const {
    std::lock_guard lock(mutex_);
    return height < blocks_.size() ? blocks_[height].hash : btc::Hash256{};
}

std::vector<HistoryItem> MiniChain::history(const btc::Hash256& wanted) const {
    std::lock_guard lock(mutex_);
    auto touches = [&](const RawTransaction& tx) {
        for (const RawOutput& output : tx.outputs) {
            if (script_hash(output.script) == wanted) return true;
        }
        if (tx.is_coinbase()) return false;
        for (const RawInput& input : tx.inputs) {
            const RawTransaction* previous = find_locked(input.prev_txid);
            if (previous != nullptr && input.prev_index < previous->outputs.size() &&
                script_hash(previous->outputs[input.prev_index].script) == wanted) {
                return true;
            }
        }
        return false;
    };
    std::vector<HistoryItem> items;
    for (std::size_t height = 1; height < blocks_.size(); ++height) {
        for (const RawTransaction& tx : blocks_[height].transactions) {
            if (touches(tx)) items.push_back({tx.txid, static_cast<std::int64_t>(height)});
        }
    }
    std::set<btc::Hash256> unconfirmed;
    for (const RawTransaction& tx : mempool_) unconfirmed.insert(tx.txid);
    for (const RawTransaction& tx : mempool_) {
        if (!touches(tx)) continue;
        const bool parent_unconfirmed = std::any_of(tx.inputs.begin(), tx.inputs.end(), [&](const RawInput& input) {
            return unconfirmed.contains(input.prev_txid);
        });
        items.push_back({tx.txid, parent_unconfirmed ? -1 : 0});
    }
    return items;
}

std::optional<btc::Bytes> MiniChain::transaction(const btc::Hash256& txid) const {
    std::lock_guard lock(mutex_);
    const RawTransaction* tx = find_locked(txid);
    if (tx == nullptr) return std::nullopt;
    return tx->bytes;
}

std::optional<MerkleProof> MiniChain::merkle_proof(const btc::Hash256& txid, std::uint32_t height) const {
    std::lock_guard lock(mutex_);
    if (height == 0 || height >= blocks_.size()) return std::nullopt;
    const auto& transactions = blocks_[height].transactions;
    std::vector<btc::Hash256> level;
    std::optional<std::size_t> position;
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        level.push_back(transactions[i].txid);
        if (transactions[i].txid == txid) position = i;
    }
    if (!position) return std::nullopt;
    MerkleProof proof;
    proof.block_height = height;
    proof.pos = static_cast<std::uint32_t>(*position);
    std::size_t index = *position;
    while (level.size() > 1) {
        if (level.size() % 2 == 1) level.push_back(level.back());
        proof.branch.push_back(level[index ^ 1]);
        std::vector<btc::Hash256> next;
        for (std::size_t i = 0; i < level.size(); i += 2) {
            btc::Bytes pair(level[i].bytes.begin(), level[i].bytes.end());
            pair.insert(pair.end(), level[i + 1].bytes.begin(), level[i + 1].bytes.end());
            next.push_back(btc::sha256d(pair));
        }
        level = std::move(next);
        index /= 2;
    }
    return proof;
}

std::optional<std::uint32_t> MiniChain::confirmation_height(const btc::Hash256& txid) const {
    std::lock_guard lock(mutex_);
    for (std::size_t height = 1; height < blocks_.size(); ++height) {
        for (const RawTransaction& tx : blocks_[height].transactions) {
            if (tx.txid == txid) return static_cast<std::uint32_t>(height);
        }
    }
    return std::nullopt;
}

bool MiniChain::in_mempool(const btc::Hash256& txid) const {
    std::lock_guard lock(mutex_);
    return std::any_of(mempool_.begin(), mempool_.end(), [&](const RawTransaction& tx) { return tx.txid == txid; });
}

void MiniChain::set_fee_estimate(std::uint32_t target, double btc_per_kvb) {
    std::lock_guard lock(mutex_);
    fee_estimates_[target] = btc_per_kvb;
}

double MiniChain::fee_estimate(std::uint32_t target) const {
    std::lock_guard lock(mutex_);
    const auto found = fee_estimates_.find(target);
    return found == fee_estimates_.end() ? -1.0 : found->second;
}

}  // namespace orvane::test
