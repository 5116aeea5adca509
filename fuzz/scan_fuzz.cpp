// The wallet's full scan against a server whose every answer the fuzzer
// decides. The server holds a small honest chain built from the input (made-up
// transactions paying the wallet or others, mined into blocks at an easy
// target with correct merkle roots), and for each answer the input says
// whether it is honest, bent or made up. Whatever it answers, the scan ends in
// an error or in an update that keeps the engine's promises: every address it
// reveals is paid or spent from by a transaction it hands over or the wallet
// holds, every transaction kept touches the wallet, every anchor names a
// block of the update's chain, and applying it to a wallet holds up; and so
// does a second scan of the wallet it was applied to, which has transactions,
// anchors and checkpoints of its own for the server's answers to contradict.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "core/mnemonic_descriptors.hpp"
#include "fuzz_check.hpp"
#include "orvane/btc/block.hpp"
#include "orvane/wallet/wallet.hpp"

using namespace orvane;
using namespace orvane::wallet;

namespace {

constexpr std::uint32_t EASY_BITS = 0x207fffff;  // about two hashes a block
constexpr std::uint32_t SCRIPTS_USED = 40;       // wallet addresses the chain may pay, per keychain
// Past the furthest a scan here can reach (revealed range, stop gap and the
// bound on extra scripts), so that scanning derives nothing.
constexpr std::uint32_t LOOKAHEAD = 100;

// The test phrase's wallet as a stored change set, scripts included, so that
// each run loads a fresh wallet without deriving them.
struct Base {
    ChangeSet stored;
    std::string external;
    std::string internal;
    std::array<std::vector<Script>, 2> scripts;

    Base() {
        auto pair = descriptors_from_mnemonic(
            "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
        external = btc::Descriptor::parse(pair->external.view())->public_string();
        internal = btc::Descriptor::parse(pair->internal.view())->public_string();
        Wallet wallet = Wallet::create(external, internal, Network::bitcoin, LOOKAHEAD).value();
        for (int i = 0; i < 3; ++i) wallet.reveal_next_address(KeychainKind::External).value();
        for (KeychainKind kind : ALL_KEYCHAINS)
            for (std::uint32_t i = 0; i < SCRIPTS_USED; ++i)
                scripts[static_cast<std::size_t>(kind)].push_back(*wallet.peek_address(kind, i));
        stored = wallet.take_staged();
    }

    Wallet load() const {
        Wallet::LoadParams params{external, internal, Network::bitcoin, LOOKAHEAD, false};
        return std::move(*Wallet::load(stored, params).value());
    }
};

const Base& base() {
    static const Base instance;
    return instance;
}

struct Block {
    btc::BlockHeader header;
    std::vector<Hash256> txids;
};

// A server that answers from a chain made from the input, bending answers
// when the input says so.
class FuzzedServer : public ScanSource {
public:
    explicit FuzzedServer(FuzzedDataProvider& input) : in_(input) { build_chain(); }

    [[nodiscard]] Result<ChainTip> tip() override {
        ChainTip tip{static_cast<std::uint32_t>(blocks_.size() - 1), blocks_.back().header.serialize()};
        if (bend()) tip.height = in_.ConsumeIntegralInRange<std::uint32_t>(0, 40);
        if (bend()) tip.header = header_bytes();
        return tip;
    }

    [[nodiscard]] Result<CoinbaseProof> coinbase(std::uint32_t height) override {
        if (fail_now()) return fail("the fuzzed server failed");
        CoinbaseProof proof{any_txid(), {}, made_up(foreign(), 0)};
        if (height > 0 && height < blocks_.size()) {
            const auto& txids = blocks_[height].txids;
            proof = {txids.front(), btc::merkle_branch(txids, 0), txs_.at(txids.front())};
        }
        if (bend()) proof.transaction.input[0].script_sig = btc::coinbase_height_prefix(height + 1);
        if (bend()) proof.txid = any_txid();
        if (bend()) proof.branch.push_back(any_txid());
        return proof;
    }

    // The hash of the server's block at the height, if it has one.
    std::optional<Hash256> block_hash(std::uint32_t height) const {
        if (height >= blocks_.size()) return std::nullopt;
        return blocks_[height].header.hash();
    }

    [[nodiscard]] Result<std::vector<std::vector<HistoryEntry>>> script_histories(
        std::span<const Script> scripts) override {
        if (fail_now()) return fail("the fuzzed server failed");
        std::vector<std::vector<HistoryEntry>> answers;
        for (const Script& script : scripts) {
            std::vector<HistoryEntry> history;
            for (const auto& [txid, tx] : txs_)
                if (touches(tx, script)) history.push_back({txid, height_of(txid)});
            if (bend()) history.push_back({any_txid(), in_.ConsumeIntegralInRange<std::int64_t>(-1, 40)});
            if (bend() && !history.empty()) history.erase(history.begin());
            answers.push_back(std::move(history));
        }
        if (bend() && !answers.empty()) answers.pop_back();
        return answers;
    }

    [[nodiscard]] Result<void> transactions(std::span<const Hash256> txids, const TransactionSink& take) override {
        for (const Hash256& txid : txids) {
            if (fail_now()) return fail("the fuzzed server failed");
            auto at = txs_.find(txid);
            Transaction tx = at != txs_.end() ? at->second : made_up(foreign(), 0);
            if (bend()) tx.lock_time ^= 1;
            if (auto taken = take(std::move(tx)); !taken) return taken;
        }
        return {};
    }

    [[nodiscard]] Result<void> headers_and_proofs(std::span<const std::uint32_t> heights,
                                                  std::span<const ProofRequest> proofs, const HeaderSink& take_header,
                                                  const ProofSink& take_proof) override {
        for (std::uint32_t height : heights) {
            if (fail_now()) return fail("the fuzzed server failed");
            HeaderBytes header = height < blocks_.size() ? blocks_[height].header.serialize() : header_bytes();
            if (bend()) header = header_bytes();
            if (auto taken = take_header(header); !taken) return taken;
        }
        for (const ProofRequest& request : proofs) {
            MerkleProof proof;
            if (request.height < blocks_.size()) {
                const auto& txids = blocks_[request.height].txids;
                for (std::size_t i = 0; i < txids.size(); ++i)
                    if (txids[i] == request.txid) proof = {btc::merkle_branch(txids, i), i};
            }
            if (bend()) proof.position ^= in_.ConsumeIntegral<std::uint8_t>();
            if (bend()) proof.branch.push_back(any_txid());
            if (auto taken = take_proof(std::move(proof)); !taken) return taken;
        }
        return {};
    }

private:
    // Each answer is bent when the input says so, and honest once it runs out.
    bool bend() { return in_.remaining_bytes() > 0 && in_.ConsumeIntegralInRange<int>(0, 7) == 0; }
    bool fail_now() { return in_.remaining_bytes() > 0 && in_.ConsumeIntegralInRange<int>(0, 31) == 0; }

    Script wallet_script() {
        const auto& scripts = base().scripts[in_.ConsumeBool() ? 1 : 0];
        return scripts[in_.ConsumeIntegralInRange<std::size_t>(0, scripts.size() - 1)];
    }
    Script foreign() const { return Script{0x51}; }

    Transaction made_up(const Script& to, std::uint32_t serial) {
        Transaction tx;
        tx.version = 2;
        tx.input.push_back(
            btc::TxIn{{Hash256{}, 0xFFFFFFFF},
                      {0x04, static_cast<std::uint8_t>(serial), static_cast<std::uint8_t>(serial >> 8), 0x01}});
        tx.output.push_back({in_.ConsumeIntegralInRange<std::uint64_t>(0, 5'000'000), to});
        return tx;
    }

    void build_chain() {
        Block genesis;
        genesis.header =
            btc::BlockHeader::parse(
                *btc::from_hex("0100000000000000000000000000000000000000000000000000000000000000000000003ba3edfd7a7b12"
                               "b27ac72c3e67768f617fc81bc3888a51323a9fb8aa4b1e5e4a29ab5f49ffff001d1dac2b7c"))
                .value();
        blocks_.push_back(genesis);
        // Transactions: payments to the wallet or to others, some spending
        // earlier ones.
        const int count = in_.ConsumeIntegralInRange<int>(0, 8);
        std::vector<Hash256> order;
        for (int i = 0; i < count; ++i) {
            Transaction tx = made_up(in_.ConsumeBool() ? wallet_script() : foreign(), static_cast<std::uint32_t>(i));
            if (!order.empty() && in_.ConsumeBool()) {
                tx.input[0] = btc::TxIn{{order[in_.ConsumeIntegralInRange<std::size_t>(0, order.size() - 1)], 0},
                                        {},
                                        0xFFFFFFFD,
                                        {Bytes{0x01}}};
            }
            if (in_.ConsumeBool()) tx.output.push_back({1000, wallet_script()});
            const Hash256 txid = btc::txid(tx);
            txs_.emplace(txid, std::move(tx));
            order.push_back(txid);
        }
        // Blocks, each taking the next few transactions; the rest stay unconfirmed.
        std::size_t next = 0;
        const int block_count = in_.ConsumeIntegralInRange<int>(0, 6);
        for (int b = 0; b < block_count; ++b) {
            Block block;
            Transaction coinbase = made_up(in_.ConsumeBool() ? wallet_script() : foreign(), 1000 + b);
            const Bytes named = btc::coinbase_height_prefix(static_cast<std::uint32_t>(blocks_.size()));
            coinbase.input[0].script_sig.insert(coinbase.input[0].script_sig.begin(), named.begin(), named.end());
            block.txids.push_back(btc::txid(coinbase));
            txs_.emplace(block.txids.back(), coinbase);
            for (int take = in_.ConsumeIntegralInRange<int>(0, 3); take > 0 && next < order.size(); --take)
                block.txids.push_back(order[next++]);
            for (std::size_t i = 1; i < block.txids.size(); ++i) heights_[block.txids[i]] = blocks_.size();
            heights_[block.txids[0]] = blocks_.size();
            block.header.version = 0x20000000;
            block.header.prev_block = blocks_.back().header.hash();
            block.header.merkle_root = btc::merkle_root(block.txids);
            block.header.time = blocks_.back().header.time + 600;
            block.header.bits = EASY_BITS;
            while (!btc::check_proof_of_work(block.header, EASY_BITS)) ++block.header.nonce;
            blocks_.push_back(std::move(block));
        }
    }

    std::int64_t height_of(const Hash256& txid) const {
        auto at = heights_.find(txid);
        return at == heights_.end() ? 0 : static_cast<std::int64_t>(at->second);
    }

    bool touches(const Transaction& tx, const Script& script) const {
        for (const auto& output : tx.output)
            if (output.script_pubkey == script) return true;
        for (const auto& input : tx.input)
            if (auto parent = txs_.find(input.previous_output.txid);
                parent != txs_.end() && input.previous_output.vout < parent->second.output.size() &&
                parent->second.output[input.previous_output.vout].script_pubkey == script)
                return true;
        return false;
    }

    Hash256 any_txid() {
        if (!txs_.empty() && in_.ConsumeBool()) {
            auto at = txs_.begin();
            std::advance(at, in_.ConsumeIntegralInRange<std::size_t>(0, txs_.size() - 1));
            return at->first;
        }
        Hash256 txid;
        txid.bytes[0] = in_.ConsumeIntegral<std::uint8_t>();
        return txid;
    }

    HeaderBytes header_bytes() {
        HeaderBytes header{};
        const auto bytes = in_.ConsumeBytes<std::uint8_t>(header.size());
        std::copy(bytes.begin(), bytes.end(), header.begin());
        return header;
    }

    FuzzedDataProvider& in_;
    std::vector<Block> blocks_;
    std::map<Hash256, Transaction> txs_;
    std::map<Hash256, std::size_t> heights_;
};

// The output `outpoint` names, from the update or the wallet.
std::optional<TxOut> spent_output(const ScanUpdate& update, const Wallet& wallet, const OutPoint& outpoint) {
    if (auto at = update.graph.txouts.find(outpoint); at != update.graph.txouts.end()) return at->second;
    if (auto txout = wallet.tx_graph().get_txout(outpoint)) return txout;
    for (const auto& tx : update.graph.txs)
        if (btc::txid(*tx) == outpoint.txid && outpoint.vout < tx->output.size()) return tx->output[outpoint.vout];
    return std::nullopt;
}

// The wallet scripts a transaction pays to or spends from.
std::set<Script> touched(const ScanUpdate& update, const Wallet& wallet, const Transaction& tx) {
    std::set<Script> wallet_scripts;
    for (const auto& scripts : base().scripts) wallet_scripts.insert(scripts.begin(), scripts.end());
    std::set<Script> found;
    for (const auto& output : tx.output)
        if (wallet_scripts.contains(output.script_pubkey)) found.insert(output.script_pubkey);
    if (!tx.is_coinbase())
        for (const auto& input : tx.input)
            if (auto spent = spent_output(update, wallet, input.previous_output);
                spent && wallet_scripts.contains(spent->script_pubkey))
                found.insert(spent->script_pubkey);
    return found;
}

// The promises every update keeps, checked against the wallet it was asked
// for and the server's own chain.
void check_update(const ScanUpdate& update, const Wallet& wallet, const FuzzedServer& server) {
    // Its tip is a block of the server's chain at its real height: no bent
    // answer passes a header off at another.
    FUZZ_CHECK(!update.chain.empty());
    const auto& [tip_height, tip_hash] = *update.chain.rbegin();
    FUZZ_CHECK(server.block_hash(tip_height) == tip_hash);
    for (const auto& [anchor, txid] : update.graph.anchors) {
        auto block = update.chain.find(anchor.block_id.height);
        FUZZ_CHECK(block != update.chain.end() && block->second == anchor.block_id.hash);
    }
    std::set<Script> evidence;
    for (const auto& tx : update.graph.txs) {
        const std::set<Script> scripts = touched(update, wallet, *tx);
        FUZZ_CHECK(!scripts.empty());
        evidence.insert(scripts.begin(), scripts.end());
    }
    for (const auto& [txid, tx] : wallet.tx_graph().txs()) {
        const std::set<Script> scripts = touched(update, wallet, *tx);
        evidence.insert(scripts.begin(), scripts.end());
    }
    for (const auto& [kind, index] : update.last_active) {
        FUZZ_CHECK(index < SCRIPTS_USED);
        FUZZ_CHECK(evidence.contains(base().scripts[static_cast<std::size_t>(kind)][index]));
    }
}

// Applies an update and reads the wallet as a window would.
bool apply(Wallet& wallet, const ScanUpdate& update) {
    if (!wallet.apply_update(update)) return false;
    const Balance balance = wallet.balance();
    FUZZ_CHECK(balance.total() >= balance.confirmed);
    for (const auto& tx : wallet.transactions()) (void)wallet.sent_and_received(*tx.tx);
    (void)wallet.take_staged();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FuzzedDataProvider input(data, size);
    const Wallet& wallet = []() -> const Wallet& {
        static const Wallet loaded = base().load();
        return loaded;
    }();
    ScanOptions options;
    options.stop_gap = input.ConsumeIntegralInRange<std::uint64_t>(1, 30);
    options.batch_size = input.ConsumeIntegralInRange<std::size_t>(1, 20);
    options.fetch_prev_txouts = input.ConsumeBool();
    options.start_time = 1'700'000'000;
    options.pow_floor_bits = EASY_BITS;
    options.unconfirmed_reveal_reach = input.ConsumeIntegralInRange<std::uint64_t>(0, 30);
    options.limits.extra_scripts_per_keychain = 60;
    options.limits.max_history_per_script = 20;
    options.limits.max_transactions = 40;
    options.limits.max_transaction_bytes = 1 << 16;
    options.limits.max_kept_transaction_bytes = 1 << 14;
    options.limits.max_unconfirmed_bytes = input.ConsumeIntegralInRange<std::size_t>(0, 1 << 12);

    FuzzedServer server(input);
    auto update = full_scan(wallet.full_scan_request(), server, options);
    if (!update) return 0;
    check_update(*update, wallet, server);

    // Loading a wallet to apply the update to costs more than the scan, so
    // only a quarter of the inputs (chosen by their first byte) do, and
    // refresh it once more against the same server: what it holds and has
    // proven is then not asked again, whatever the server answers now.
    if (data[0] % 4 != 0) return 0;
    Wallet fresh = base().load();
    if (!apply(fresh, *update)) return 0;
    options.start_time += 60;
    auto refreshed = full_scan(fresh.full_scan_request(), server, options);
    if (!refreshed) return 0;
    check_update(*refreshed, fresh, server);
    // The second update may be refused like any other: only what applying
    // it does to the wallet is checked.
    (void)apply(fresh, *refreshed);
    (void)fresh.forget_stale_unconfirmed({});
    return 0;
}
