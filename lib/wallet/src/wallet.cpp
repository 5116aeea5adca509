/*
 * Keeps a single-key segwit wallet: a keychain index of receive and change scripts, a local chain
 * of block hashes and a graph of transactions, anchors and seen times. Every change to these is
 * also merged into staged_, which take_staged hands out for storage and load later rebuilds a
 * wallet from. Scans take their shape from full_scan_request and feed back through apply_update,
 * then forget_stale_unconfirmed prunes. The canonical view, the trusted set and the signed-here
 * answers are cached after first use, and each mutation calls graph_changed. build_tx spends only
 * confirmed, matured or trusted coins into a PSBT, which sign completes with the private
 * descriptors kept in signers_.
 */
#include "orvane/wallet/wallet.hpp"

#include <sodium.h>

#include <algorithm>
#include <limits>
#include <set>

#include "orvane/btc/address.hpp"
#include "orvane/btc/ecdsa.hpp"
#include "orvane/btc/sighash.hpp"
#include "orvane/btc/witness_check.hpp"
#include "orvane/secret.hpp"
#include "orvane/wallet/coin_selection.hpp"

namespace orvane::wallet {
namespace {

// Read only through coinbase_matured, which counts the block holding the coinbase as the first of
// these.
constexpr std::uint32_t COINBASE_MATURITY = 100;
// A sequence below 0xFFFFFFFE signals replaceability under BIP 125 and also lets the transaction's
// lock_time take effect.
constexpr std::uint32_t SEQUENCE_RBF = 0xFFFFFFFD;

// A coinbase output counts and may be spent only once its block is 100 deep
// in the local chain (the block itself the first).
bool coinbase_matured(const ChainPosition& position, std::uint32_t tip) {
    // An unconfirmed coinbase has no depth, so it is never matured.
    if (!position.confirmed()) return false;
    const std::uint32_t height = position.anchor->block_id.height;
    // The first test keeps the unsigned subtraction from wrapping when the anchor lies above the
    // tip. Example: a coinbase at height 100 matures at tip 199 (199 - 100 + 1 = 100), but not at
    // tip 198 (99).
    return tip >= height && tip - height + 1 >= COINBASE_MATURITY;
}

// The test networks share their key version bytes.
bool key_fits_network(Network key_network, Network wanted) {
    // Example: a key for bitcoin fits only bitcoin, while a key for any other network fits every
    // network except bitcoin.
    return wanted == Network::bitcoin ? key_network == Network::bitcoin : key_network != Network::bitcoin;
}

// Draws from libsodium's generator, after ensure_sodium has initialised it. It shuffles inputs and
// outputs and is handed to select_coins as its source of randomness.
std::uint64_t random_u64() {
    ensure_sodium();
    std::uint64_t value = 0;
    randombytes_buf(&value, sizeof value);
    return value;
}

template <class T>
void shuffle(std::vector<T>& items) {
    // Walks from the last slot down and swaps each slot i-1 with a random slot in [0, i), so every
    // slot is filled once. Empty and one-item vectors are left as they are.
    for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[random_u64() % i]);
}

// The receive (external) and change (internal) descriptors as parsed, and still holding private
// keys if the text had them.
struct ParsedPair {
    btc::Descriptor external;
    btc::Descriptor internal;
};

// Fails on the first descriptor that will not parse, on keys for another network, or when both
// descriptors have the same id. Receive and change must differ, or the two keychains would hand
// out the same scripts.
[[nodiscard]] Result<ParsedPair> parse_pair(std::string_view external_text, std::string_view internal_text,
                                            Network network) {
    auto external = btc::Descriptor::parse(external_text);
    if (!external) return fail(external.error());
    auto internal = btc::Descriptor::parse(internal_text);
    if (!internal) return fail(internal.error());
    if (!key_fits_network(external->network(), network) || !key_fits_network(internal->network(), network))
        return fail("the descriptor keys are not for " + std::string(btc::network_name(network)));
    if (external->id() == internal->id()) return fail("the receive and change descriptors are the same");
    return ParsedPair{std::move(*external), std::move(*internal)};
}

}  // namespace

// Example: a 22-byte witness-program script gives (8 + 1 + 22 + 67) * 3 = 294 sat, and a 25-byte
// script that is not a witness program gives (34 + 148) * 3 = 546 sat.
std::uint64_t dust_limit(const Script& script) {
    if (!script.empty() && script[0] == 0x6A) return 0;  // OP_RETURN carries no value
    // The standard relay rule: 3 sat/vB for the output and the input that would spend it.
    std::uint64_t output_size = 8 + 1 + script.size();
    // The spending input is costed at 67 vbytes for a witness program and at 148 for any other
    // script.
    std::uint64_t spend_size = btc::witness_program_of(script) ? 67 : 148;
    return (output_size + spend_size) * 3;
}

// Holds only the three parts. The staged changes, the graph, the signers and the caches start
// empty and are filled by create or load.
Wallet::Wallet(KeychainIndex index, LocalChain chain, Network network)
    : index_(std::move(index)), chain_(std::move(chain)), network_(network) {}

// Builds a fresh wallet. The keychain index gets only the public halves of the descriptors. Each
// descriptor that carries a private key goes to signers_: slot 0 for receive and slot 1 for
// change, matching the KeychainKind cast in sign. Everything load needs (descriptors, network,
// initial chain, indexer state) is staged, so the first take_staged holds the whole wallet.
Result<Wallet> Wallet::create(std::string_view external_descriptor, std::string_view internal_descriptor,
                              Network network, std::uint32_t lookahead) {
    auto pair = parse_pair(external_descriptor, internal_descriptor, network);
    if (!pair) return fail(pair.error());
    const bool signing = pair->external.has_private_key() || pair->internal.has_private_key();
    Wallet wallet(KeychainIndex(pair->external.to_public(), pair->internal.to_public(), lookahead),
                  LocalChain(btc::genesis_hash(network)), network);
    // Applying an empty changeset lets the index stage its starting state into staged_.indexer.
    if (auto applied = wallet.index_.apply({}, wallet.staged_.indexer); !applied) return fail(applied.error());
    if (signing) {
        if (pair->external.has_private_key()) wallet.signers_[0] = std::move(pair->external);
        if (pair->internal.has_private_key()) wallet.signers_[1] = std::move(pair->internal);
    }
    // Only the public strings are staged, so a stored changeset never holds private keys.
    wallet.staged_.descriptor = wallet.index_.descriptor(KeychainKind::External).public_string();
    wallet.staged_.change_descriptor = wallet.index_.descriptor(KeychainKind::Internal).public_string();
    wallet.staged_.network = network;
    wallet.staged_.local_chain = wallet.chain_.initial_changeset();
    return wallet;
}

// Returns an empty optional when nothing was stored, that is, when no descriptor is present. It
// fails when the stored wallet is incomplete, is for another network, or disagrees with the
// caller's descriptors. Checks run in order: network, then both descriptor pairs by id, then a
// chain that starts at this network's genesis block.
Result<std::optional<Wallet>> Wallet::load(const ChangeSet& changeset, const LoadParams& params) {
    if (!changeset.descriptor) return std::optional<Wallet>();
    if (!changeset.change_descriptor) return fail("the stored wallet has no change descriptor");
    if (!changeset.network) return fail("the stored wallet names no network");
    if (*changeset.network != params.network)
        return fail("the stored wallet is for " + std::string(btc::network_name(*changeset.network)) + ", not for " +
                    std::string(btc::network_name(params.network)));

    auto expected = parse_pair(params.external_descriptor, params.internal_descriptor, params.network);
    if (!expected) return fail(expected.error());
    // The stored descriptors are only compared against the caller's. Keys and the index are always
    // built from the caller's pair, because only that pair can carry private keys.
    auto stored = parse_pair(*changeset.descriptor, *changeset.change_descriptor, params.network);
    if (!stored) return fail(stored.error().context("the stored descriptors are invalid"));
    if (stored->external.id() != expected->external.id())
        return fail("the stored receive descriptor differs from the expected one");
    if (stored->internal.id() != expected->internal.id())
        return fail("the stored change descriptor differs from the expected one");

    auto chain = LocalChain::from_changeset(changeset.local_chain);
    if (!chain) return fail(chain.error());
    if (chain->hash_at(0) != btc::genesis_hash(params.network))
        return fail("the stored chain does not start at the genesis block of " +
                    std::string(btc::network_name(params.network)));

    Wallet wallet(KeychainIndex(expected->external.to_public(), expected->internal.to_public(), params.lookahead),
                  std::move(*chain), params.network);
    // Whatever the index must re-derive while catching up goes into staged_.indexer, so it is
    // persisted with the next take_staged.
    if (auto applied = wallet.index_.apply(changeset.indexer, wallet.staged_.indexer); !applied)
        return fail(applied.error());
    wallet.graph_.apply(changeset.tx_graph);
    // With extract_keys unset, the loaded wallet can build PSBTs and watch, but its sign adds no
    // signatures.
    if (params.extract_keys) {
        if (expected->external.has_private_key()) wallet.signers_[0] = std::move(expected->external);
        if (expected->internal.has_private_key()) wallet.signers_[1] = std::move(expected->internal);
    }
    return std::optional<Wallet>(std::move(wallet));
}

// The newly revealed index is staged, so it survives a reload.
Result<AddressInfo> Wallet::reveal_next_address(KeychainKind kind) { return index_.reveal_next(kind, staged_.indexer); }

Result<Script> Wallet::peek_address(KeychainKind kind, std::uint32_t index) const {
    return index_.derive_script(kind, index);
}

// An address counts as used once its script appears among the outputs of any held transaction;
// inputs are not looked at. The lowest unused index in 0..last is returned. The loop also stops at
// the size of known_scripts, so a revealed index with no held script is never read.
std::optional<AddressInfo> Wallet::unused_revealed(KeychainKind kind) const {
    auto last = index_.last_revealed(kind);
    if (!last) return std::nullopt;
    std::set<Script> used;
    for (const auto& [txid, tx] : graph_.txs())
        for (const auto& output : tx->output) used.insert(output.script_pubkey);
    const auto& scripts = index_.known_scripts(kind);
    for (std::uint32_t i = 0; i <= *last && i < scripts.size(); ++i)
        if (!used.contains(scripts[i])) return AddressInfo{i, scripts[i]};
    return std::nullopt;
}

Result<std::optional<AddressInfo>> Wallet::checked_unused_revealed(KeychainKind kind) {
    // Which revealed address is unused is read from the scripts held; the
    // one handed out is derived. Should they differ, the keychain has just
    // been rebuilt from its descriptor, and the question is asked again.
    for (int round = 0; round < 2; ++round) {
        auto unused = unused_revealed(kind);
        if (!unused) return std::optional<AddressInfo>();
        // address_script derives the script from the descriptor, and any rebuild it causes is
        // staged into staged_.indexer.
        auto script = index_.address_script(kind, unused->index, staged_.indexer);
        if (!script) return fail(script.error());
        if (*script == unused->script) return unused;
    }
    // Reached only when both rounds found a held script different from the derived one.
    return fail("the wallet's addresses do not match its keys");
}

// An unused revealed address is reused before a new one is revealed, so repeated calls with no
// payments in between give the same address.
Result<AddressInfo> Wallet::next_unused_address(KeychainKind kind) {
    auto unused = checked_unused_revealed(kind);
    if (!unused) return fail(unused.error());
    if (*unused) return **unused;
    return reveal_next_address(kind);
}

ChangeSet Wallet::take_staged() {
    // The explicit reset leaves staged_ empty, whatever state the move left it in.
    ChangeSet taken = std::move(staged_);
    staged_ = ChangeSet{};
    return taken;
}

// The request points into index_ and graph_, so it is valid only while the wallet lives and stays
// unchanged. expected_unconfirmed lists the unconfirmed txids of the canonical view, which the
// scan can check again.
FullScanRequest Wallet::full_scan_request() const {
    FullScanRequest request;
    request.index = &index_;
    request.graph = &graph_;
    request.local_chain = chain_.blocks();
    for (const auto& canonical : canonical_view())
        if (!canonical.position.confirmed()) request.expected_unconfirmed.push_back(canonical.txid);
    request.held_histories = held_histories();
    request.watched_spends = watched_spends();
    return request;
}

// Collects outpoints of others spent by transactions in the unconfirmed ancestry of the wallet's
// own payments, so a scan can notice when one of them is spent elsewhere. Example: own unconfirmed
// A spends unconfirmed B of someone else, and B spends confirmed C. B's and C's foreign inputs are
// watched, A's are not, and C's parents are not followed.
std::vector<WatchedSpend> Wallet::watched_spends() const {
    const std::vector<CanonicalTx>& view = canonical_view();
    std::set<Hash256> unconfirmed;
    for (const auto& canonical : view)
        if (!canonical.position.confirmed()) unconfirmed.insert(canonical.txid);
    // From each of the wallet's own unconfirmed payments up through the
    // unconfirmed transactions it spends from, to the first confirmed ones:
    // what those of others among them spend from others is watched (what
    // they spend of the wallet's is in its scripts' histories). A confirmed
    // one counts too, for a reorganisation may take it out of the chain in
    // the very scan that then finds it double-spent.
    std::vector<Hash256> work;
    // Only payments that signed_by_wallet accepts start a walk; each one's inputs then lead to its
    // held parents.
    for (const Hash256& txid : unconfirmed)
        if (signed_by_wallet(txid)) work.push_back(txid);
    std::set<Hash256> visited;
    std::vector<WatchedSpend> watched;
    while (!work.empty()) {
        const Hash256 txid = work.back();
        work.pop_back();
        // A transaction reached by two paths is handled once, so no spend is watched twice and a
        // shared ancestor is not walked again.
        if (!visited.insert(txid).second) continue;
        const SharedTx tx = graph_.get_tx(txid);
        if (!tx || tx->is_coinbase()) continue;
        const bool own = signed_by_wallet(*tx);
        for (const auto& input : tx->input) {
            // A wallet-signed transaction spends only the wallet's outputs, so it has nothing to
            // watch.
            if (!own)
                if (auto spent = graph_.get_txout(input.previous_output); spent && !is_mine(spent->script_pubkey))
                    watched.push_back({input.previous_output, spent->script_pubkey, txid});
            // Parents are followed only out of unconfirmed transactions and only when held. A
            // confirmed transaction is visited, but the walk ends there.
            if (unconfirmed.contains(txid) && graph_.get_tx(input.previous_output.txid))
                work.push_back(input.previous_output.txid);
        }
    }
    return watched;
}

// For every wallet script, lists the canonical transactions that pay to it or spend from it, in
// canonical-view order, so they can be set against a server's history of that script. Confirmed
// entries carry their anchor height. Unconfirmed ones carry height 0 and a flag for an unconfirmed
// parent.
std::unordered_map<Script, std::vector<HeldEntry>, ScriptHash> Wallet::held_histories() const {
    const std::vector<CanonicalTx>& view = canonical_view();
    std::map<Hash256, const CanonicalTx*> by_txid;
    for (const auto& canonical : view) by_txid.emplace(canonical.txid, &canonical);
    std::unordered_map<Script, std::vector<HeldEntry>, ScriptHash> held;
    for (const auto& canonical : view) {
        HeldEntry entry{canonical.txid, 0, std::nullopt};
        if (canonical.position.confirmed()) {
            entry.height = canonical.position.anchor->block_id.height;
        } else {
            // The server lists it at -1 when a parent is unconfirmed too.
            bool unknown = false;
            bool unconfirmed = false;
            for (const auto& input : canonical.tx->input) {
                const auto parent = by_txid.find(input.previous_output.txid);
                if (parent == by_txid.end()) {
                    // A coinbase's input spends no real transaction, so a missing parent does not
                    // make a coinbase's parents unknown.
                    unknown = unknown || !canonical.tx->is_coinbase();
                } else if (!parent->second->position.confirmed()) {
                    unconfirmed = true;
                }
            }
            // Example: with one confirmed held parent the flag is set false, and with one
            // unconfirmed parent it is set true. When a parent is not held and none is known
            // unconfirmed, the flag stays unset, since the answer cannot be told.
            if (unconfirmed || !unknown) entry.unconfirmed_parent = unconfirmed;
        }
        auto add = [&](const Script& script) {
            if (!index_.index_of(script)) return;
            auto& entries = held[script];
            // Every add for one transaction comes in a row, so checking the last entry is enough
            // to keep a transaction from appearing twice for a script that it both pays and
            // spends.
            if (entries.empty() || entries.back().txid != entry.txid) entries.push_back(entry);
        };
        for (const auto& output : canonical.tx->output) add(output.script_pubkey);
        if (!canonical.tx->is_coinbase())
            for (const auto& input : canonical.tx->input)
                if (auto spent = graph_.get_txout(input.previous_output)) add(spent->script_pubkey);
    }
    return held;
}

// Any output paying to a script of the lookahead moves the revealed index up to that script, so
// reveal_next_address cannot hand it out again as new.
void Wallet::reveal_used_lookahead(const Transaction& tx) {
    for (const auto& output : tx.output)
        if (auto owner = index_.index_of(output.script_pubkey))
            // Within the lookahead the script is already derived, so this cannot fail.
            (void)index_.reveal_to(owner->first, owner->second, staged_.indexer);
}

const std::vector<CanonicalTx>& Wallet::canonical_view() const {
    // Built once from the graph and the current chain, then reused until graph_changed is called.
    if (!canonical_) canonical_ = graph_.canonical(chain_);
    return *canonical_;
}

// The chain is updated first. If its update fails, nothing from the graph is applied. Each
// insertion's changeset is staged as it is made. A failing reveal from last_active returns at
// once, leaving the chain and graph changes already applied and staged.
Result<void> Wallet::apply_update(const ScanUpdate& update) {
    auto chain_changes = chain_.apply_update(update.chain);
    if (!chain_changes) return fail(chain_changes.error());
    graph_changed();
    staged_.local_chain.merge(*chain_changes);
    // What the transactions reveal is the scan's to decide (last_active):
    // it weighs unconfirmed ones, which a server can invent, differently.
    for (const auto& tx : update.graph.txs) stage(graph_.insert_tx(*tx));
    for (const auto& [outpoint, txout] : update.graph.txouts) stage(graph_.insert_txout(outpoint, txout));
    for (const auto& [anchor, txid] : update.graph.anchors) stage(graph_.insert_anchor(txid, anchor));
    for (const auto& [txid, time] : update.graph.last_seen) stage(graph_.insert_seen_at(txid, time));
    for (const auto& [kind, index] : update.last_active)
        if (auto revealed = index_.reveal_to(kind, index, staged_.indexer); !revealed) return revealed;
    // A payment the wallet signed is not over when a server stops showing
    // it: it may still confirm, and it is published again from the queue.
    // (Asked once the scripts are revealed, which decide what is the
    // wallet's.)
    for (const auto& [txid, time] : update.graph.last_evicted)
        if (!signed_by_wallet(txid)) stage(graph_.insert_evicted_at(txid, time));
    return {};
}

// Marks the transaction as seen at last_seen and reveals any lookahead address it pays, with every
// change staged.
void Wallet::apply_unconfirmed_tx(const Transaction& tx, std::uint64_t last_seen) {
    graph_changed();
    stage(graph_.insert_tx(tx));
    stage(graph_.insert_seen_at(btc::txid(tx), last_seen));
    reveal_used_lookahead(tx);
}

// An anchor counts only while its block is in the local chain, so a reorganisation that drops the
// block also drops the confirmation.
bool Wallet::confirmed_in_chain(const Hash256& txid) const {
    return std::ranges::any_of(graph_.anchors_of(txid),
                               [&](const auto& anchor) { return chain_.contains(anchor.block_id); });
}

// Removes from the graph those transactions that are neither canonical nor confirmed in the chain,
// plus double-spent ones and their descendants. It spares every ancestor of a canonical, kept,
// non-stale or wallet-signed transaction, unless that ancestor can never confirm. What is removed
// is returned and staged.
Forgotten Wallet::forget_stale_unconfirmed(std::span<const Hash256> keep, const std::set<Hash256>& double_spent) {
    const auto& canonical = canonical_view();
    // Usually nothing is stale: every transaction held is canonical.
    std::vector<Hash256> counted;
    counted.reserve(canonical.size());
    for (const auto& entry : canonical) counted.push_back(entry.txid);
    std::sort(counted.begin(), counted.end());
    std::set<Hash256> stale;
    for (const auto& [txid, tx] : graph_.txs())
        if (!std::binary_search(counted.begin(), counted.end(), txid) && !confirmed_in_chain(txid)) stale.insert(txid);

    // What a scan found double-spent, and whatever spends from it, can never
    // confirm, canonical or not.
    std::set<Hash256> doomed;
    if (!double_spent.empty()) {
        // Built only when there are double spends to follow down to their spenders; coinbases
        // spend no parent and are left out.
        std::multimap<Hash256, Hash256> children;  // parent -> spender
        for (const auto& [txid, tx] : graph_.txs())
            if (!tx->is_coinbase())
                for (const auto& input : tx->input) children.emplace(input.previous_output.txid, txid);
        std::vector<Hash256> work(double_spent.begin(), double_spent.end());
        while (!work.empty()) {
            const Hash256 txid = work.back();
            work.pop_back();
            // A confirmed transaction stops the spread: neither it nor what spends it is doomed
            // through it. The insert also keeps a transaction from being walked twice.
            if (!graph_.get_tx(txid) || confirmed_in_chain(txid) || !doomed.insert(txid).second) continue;
            stale.insert(txid);
            for (auto [at, end] = children.equal_range(txid); at != end; ++at) work.push_back(at->second);
        }
    }
    if (stale.empty()) return {};
    // A snapshot, because stale shrinks during the rescue below while can_never_confirm still
    // needs the stale parents as they first were.
    const std::set<Hash256> stale_before = stale;

    // A stale transaction can never confirm when it, or a stale transaction
    // it spends from, spends an output a confirmed transaction spends.
    std::optional<std::map<OutPoint, Hash256>> confirmed_spends;
    std::map<Hash256, bool> never;
    // Decides parents before children with an explicit stack, and memoises every decision in
    // never. A transaction can never confirm when it is doomed, when one of its inputs is spent by
    // a different confirmed transaction, or when a stale parent can never confirm. A missing
    // transaction or a coinbase is decided false unless it is doomed.
    auto can_never_confirm = [&](const Hash256& root) {
        if (!confirmed_spends) {
            // The confirmed spends are gathered only on the first call, and only if some stale
            // transaction is reached.
            confirmed_spends.emplace();
            for (const auto& entry : canonical)
                if (entry.position.confirmed() && !entry.tx->is_coinbase())
                    for (const auto& input : entry.tx->input)
                        confirmed_spends->emplace(input.previous_output, entry.txid);
        }
        std::vector<std::pair<Hash256, bool>> walk{{root, false}};  // (txid, its parents decided)
        while (!walk.empty()) {
            auto [txid, expanded] = walk.back();
            walk.pop_back();
            if (never.contains(txid)) continue;
            const SharedTx tx = graph_.get_tx(txid);
            bool result = doomed.contains(txid);
            if (!result && tx && !tx->is_coinbase())
                for (const auto& input : tx->input) {
                    auto spender = confirmed_spends->find(input.previous_output);
                    // The confirmed spender being this same transaction is no conflict.
                    if (spender != confirmed_spends->end() && spender->second != txid) result = true;
                }
            if (result || !tx || tx->is_coinbase()) {
                never[txid] = result;
                continue;
            }
            std::vector<Hash256> parents;
            for (const auto& input : tx->input)
                if (stale_before.contains(input.previous_output.txid)) parents.push_back(input.previous_output.txid);
            // On the first visit the entry is pushed back as expanded, beneath its undecided
            // parents. When it is popped again, every parent has an entry in never for the at()
            // below.
            if (!expanded) {
                walk.emplace_back(txid, true);
                for (const Hash256& parent : parents)
                    if (!never.contains(parent)) walk.emplace_back(parent, false);
                continue;
            }
            never[txid] = std::ranges::any_of(parents, [&](const Hash256& parent) { return never.at(parent); });
        }
        return never.at(root);
    };

    // What counts, is kept or was signed here keeps its ancestors, unless it
    // can never confirm.
    std::vector<Hash256> work(counted.begin(), counted.end());
    work.insert(work.end(), keep.begin(), keep.end());
    for (const auto& [txid, tx] : graph_.txs())
        if (!stale.contains(txid) || signed_by_wallet(*tx)) work.push_back(txid);
    std::set<Hash256> visited;
    while (!work.empty()) {
        const Hash256 txid = work.back();
        work.pop_back();
        if (!visited.insert(txid).second) continue;
        if (stale.contains(txid)) {
            // A transaction that can never confirm stays stale, and its ancestors get no rescue
            // through it.
            if (can_never_confirm(txid)) continue;
            stale.erase(txid);
        }
        // Inputs are followed whether or not the parent is held or stale, so the whole held
        // ancestry of every root is reached.
        if (auto tx = graph_.get_tx(txid); tx && !tx->is_coinbase())
            for (const auto& input : tx->input) work.push_back(input.previous_output.txid);
    }
    if (stale.empty()) return {};
    Forgotten forgotten = graph_.forget(stale);
    staged_.tx_graph.forget(forgotten);
    graph_changed();
    return forgotten;
}

// Sums the wallet's outputs spent by the transaction and the wallet's outputs it creates. Each
// value is clamped to MAX_MONEY_SAT. An input whose previous output is not held adds nothing to
// sent.
std::pair<std::uint64_t, std::uint64_t> Wallet::sent_and_received(const Transaction& tx) const {
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    if (!tx.is_coinbase())
        for (const auto& input : tx.input)
            if (auto previous = graph_.get_txout(input.previous_output); previous && is_mine(previous->script_pubkey))
                sent += std::min(previous->value, btc::MAX_MONEY_SAT);
    for (const auto& output : tx.output)
        if (is_mine(output.script_pubkey)) received += std::min(output.value, btc::MAX_MONEY_SAT);
    return {sent, received};
}

// Visits every wallet output of the canonical view without copying it, so
// that the balance and the unspent list build only what they keep.
template <class Visit>
void Wallet::for_each_output(Visit&& visit) const {
    const auto& canonical = canonical_view();
    // A sorted vector of short keys rather than a set: one allocation
    // instead of one per input of every transaction, and comparisons of
    // numbers; a key found is checked against the outpoint itself.
    std::vector<std::pair<std::uint64_t, const OutPoint*>> spent_outpoints;
    // Only canonical transactions mark an output spent, so a spend by a conflicting, non-canonical
    // transaction leaves the output unspent here.
    for (const auto& entry : canonical)
        if (!entry.tx->is_coinbase())
            for (const auto& input : entry.tx->input)
                spent_outpoints.emplace_back(outpoint_key(input.previous_output), &input.previous_output);
    std::sort(spent_outpoints.begin(), spent_outpoints.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    auto is_spent = [&](const OutPoint& outpoint) {
        const std::uint64_t key = outpoint_key(outpoint);
        auto at = std::lower_bound(spent_outpoints.begin(), spent_outpoints.end(), key,
                                   [](const auto& entry, std::uint64_t wanted) { return entry.first < wanted; });
        // Distinct outpoints may share a key, so every entry with an equal key is compared against
        // the full outpoint.
        for (; at != spent_outpoints.end() && at->first == key; ++at)
            if (*at->second == outpoint) return true;
        return false;
    };
    for (const auto& entry : canonical) {
        const bool coinbase = entry.tx->is_coinbase();
        for (std::uint32_t vout = 0; vout < entry.tx->output.size(); ++vout) {
            auto owner = index_.index_of(entry.tx->output[vout].script_pubkey);
            if (!owner) continue;
            OutPoint outpoint{entry.txid, vout};
            // The visitor gets the keychain and index that own the output, whether a canonical
            // transaction spends it, and whether it comes from a coinbase.
            visit(entry, outpoint, *owner, is_spent(outpoint), coinbase);
        }
    }
}

// Lists every wallet output of the canonical view, spent ones included, in canonical-view order.
std::vector<WalletOutput> Wallet::list_outputs() const {
    std::vector<WalletOutput> outputs;
    for_each_output([&](const CanonicalTx& entry, const OutPoint& outpoint,
                        const std::pair<KeychainKind, std::uint32_t>& owner, bool spent, bool coinbase) {
        outputs.push_back(
            {outpoint, entry.tx->output[outpoint.vout], owner.first, owner.second, entry.position, spent, coinbase});
    });
    return outputs;
}

// Lists only the outputs no canonical transaction spends. This list is where build_tx draws its
// candidate coins from.
std::vector<WalletOutput> Wallet::list_unspent() const {
    std::vector<WalletOutput> outputs;
    for_each_output([&](const CanonicalTx& entry, const OutPoint& outpoint,
                        const std::pair<KeychainKind, std::uint32_t>& owner, bool spent, bool coinbase) {
        if (!spent)
            outputs.push_back({outpoint, entry.tx->output[outpoint.vout], owner.first, owner.second, entry.position,
                               false, coinbase});
    });
    return outputs;
}

bool Wallet::signed_by_wallet(const Hash256& txid) const {
    auto tx = graph_.get_tx(txid);
    return tx && signed_by_wallet(*tx);
}

// A transaction counts as signed here only when every input spends a held output of the wallet and
// each witness verifies as a P2WPKH signature under the segwit v0 sighash. A coinbase or a
// transaction with no inputs is never signed here. Answers are cached in signed_ by txid.
bool Wallet::signed_by_wallet(const Transaction& tx) const {
    if (tx.is_coinbase() || tx.input.empty()) return false;
    const Hash256 txid = btc::txid(tx);
    if (auto known = signed_.find(txid); known != signed_.end()) return known->second;
    bool signed_here = true;
    std::vector<TxOut> spent;
    spent.reserve(tx.input.size());
    for (const auto& input : tx.input) {
        auto output = graph_.get_txout(input.previous_output);
        if (!output || !is_mine(output->script_pubkey)) {
            signed_here = false;
            break;
        }
        // spent is filled in input order, so spent[i] is the output that input i spends.
        spent.push_back(std::move(*output));
    }
    if (signed_here) {
        const btc::SegwitV0Sighasher hasher(tx);
        for (std::size_t i = 0; i < tx.input.size() && signed_here; ++i)
            signed_here = btc::verify_p2wpkh_signature(hasher, i, spent[i], tx.input[i].witness).has_value();
    }
    signed_.emplace(txid, signed_here);
    return signed_here;
}

// An unconfirmed canonical transaction is trusted when the wallet signed it and each parent is
// either trusted itself or confirmed in the chain and held. Example: B, signed here, spends a
// confirmed held output and is trusted. C, signed here, spends B's change and is trusted too. A
// payment from others never is. The set is built once and cached in trusted_.
const std::set<Hash256>& Wallet::trusted_unconfirmed() const {
    if (trusted_) return *trusted_;
    const std::vector<CanonicalTx>& view = canonical_view();
    std::map<Hash256, const CanonicalTx*> unconfirmed;
    for (const auto& canonical : view)
        if (!canonical.position.confirmed()) unconfirmed.emplace(canonical.txid, &canonical);
    // Parents first: a transaction is decided once every unconfirmed one it
    // spends from is.
    std::map<Hash256, bool> decided;
    for (const auto& [root, entry] : unconfirmed) {
        std::vector<std::pair<Hash256, bool>> walk{{root, false}};  // (txid, its parents decided)
        while (!walk.empty()) {
            auto [txid, expanded] = walk.back();
            walk.pop_back();
            if (decided.contains(txid)) continue;
            const Transaction& tx = *unconfirmed.at(txid)->tx;
            // The same two-visit walk as in forget_stale_unconfirmed, limited to unconfirmed
            // parents, so a child is decided only after all of them.
            if (!expanded) {
                walk.emplace_back(txid, true);
                for (const auto& input : tx.input)
                    if (unconfirmed.contains(input.previous_output.txid) &&
                        !decided.contains(input.previous_output.txid))
                        walk.emplace_back(input.previous_output.txid, false);
                continue;
            }
            // Every input spends the wallet's own output (signed_by_wallet
            // checks that), of a transaction confirmed in the chain or
            // trusted itself.
            bool trusted = signed_by_wallet(tx);
            for (const auto& input : tx.input) {
                if (!trusted) break;
                const Hash256& parent = input.previous_output.txid;
                if (auto at = decided.find(parent); at != decided.end()) {
                    trusted = at->second;
                } else {
                    // A parent outside the unconfirmed canonical set must be anchored in the local
                    // chain and also held.
                    trusted = confirmed_in_chain(parent) && graph_.get_tx(parent) != nullptr;
                }
            }
            decided.emplace(txid, trusted);
        }
    }
    trusted_.emplace();
    for (const auto& [txid, trusted] : decided)
        if (trusted) trusted_->insert(txid);
    return *trusted_;
}

bool Wallet::trusted(const Hash256& txid) const { return trusted_unconfirmed().contains(txid); }

// Sorts each unspent wallet output into one bucket. An immature coinbase is checked first, so it
// lands in immature even when confirmed. Example: a coinbase at height 100 with tip 150 is
// immature. A confirmed ordinary output counts as confirmed, an unconfirmed trusted one as
// trusted_pending, and any other as untrusted_pending.
Balance Wallet::balance() const {
    Balance balance;
    const std::uint32_t tip = chain_.tip().height;
    const std::set<Hash256>& trusted = trusted_unconfirmed();
    for_each_output([&](const CanonicalTx& entry, const OutPoint& outpoint,
                        const std::pair<KeychainKind, std::uint32_t>&, bool spent, bool coinbase) {
        if (spent) return;
        std::uint64_t value = std::min(entry.tx->output[outpoint.vout].value, btc::MAX_MONEY_SAT);
        if (coinbase && !coinbase_matured(entry.position, tip)) {
            balance.immature += value;
        } else if (entry.position.confirmed()) {
            balance.confirmed += value;
        } else if (trusted.contains(entry.txid)) {
            balance.trusted_pending += value;
        } else {
            balance.untrusted_pending += value;
        }
    });
    return balance;
}

Result<btc::Psbt> Wallet::build_tx(const TxParams& params) {
    // Without drain_to a transaction needs at least one recipient, and drain_wallet is accepted
    // only together with drain_to.
    if (params.recipients.empty() && !params.drain_to) return fail("a transaction needs at least one recipient");
    if (params.drain_wallet && !params.drain_to) return fail("spending every output needs an address to drain to");
    std::uint64_t recipients_total = 0;
    for (const auto& [script, amount] : params.recipients) {
        // Each recipient amount must reach the dust limit of its own script; an OP_RETURN script
        // has a limit of 0.
        if (amount < dust_limit(script))
            return fail("Output below the dust limit: " + std::to_string(amount) + " sat (the limit is " +
                        std::to_string(dust_limit(script)) + " sat)");
        // Written as a subtraction so the running total is checked before it is added to, and can
        // never pass MAX_MONEY_SAT. Example: with 1 sat already summed, an amount of MAX_MONEY_SAT
        // fails.
        if (amount > btc::MAX_MONEY_SAT || recipients_total > btc::MAX_MONEY_SAT - amount)
            return fail("the payment is larger than all the bitcoin there is");
        recipients_total += amount;
    }

    // Spendable: confirmed unspent outputs, except coinbase outputs that
    // have not matured, and unconfirmed outputs of trusted transactions. An
    // unconfirmed payment from others is only a server's word until a proof
    // confirms it: spent with a real coin, a made-up one would tie that coin
    // up in a payment the network refuses.
    const std::uint32_t tip = chain_.tip().height;
    const std::set<Hash256>& trusted = trusted_unconfirmed();
    std::vector<WalletOutput> spendable;
    // These are the same rules balance uses: immature coinbase and untrusted pending outputs are
    // never offered to coin selection.
    for (auto& output : list_unspent()) {
        if (output.coinbase && !coinbase_matured(output.position, tip)) continue;
        if (!output.position.confirmed() && !trusted.contains(output.outpoint.txid)) continue;
        spendable.push_back(std::move(output));
    }

    // The change or drain output's script: the drain address, or the next
    // unused change address, revealed only when a change output is kept.
    Script change_script;
    std::optional<std::uint32_t> change_to_reveal;
    if (params.drain_to) {
        change_script = *params.drain_to;
    } else if (auto unused = checked_unused_revealed(KeychainKind::Internal); !unused) {
        return fail(unused.error());
    } else if (*unused) {
        change_script = (*unused)->script;
    } else {
        auto last = index_.last_revealed(KeychainKind::Internal);
        // The next index after the last revealed one, or 0 when none is revealed. Its script is
        // only derived now and is revealed further down, and only if selection keeps a change
        // output.
        change_to_reveal = last ? *last + 1 : 0;
        auto script = index_.address_script(KeychainKind::Internal, *change_to_reveal, staged_.indexer);
        if (!script) return fail(script.error());
        change_script = std::move(*script);
    }

    CoinSelectionRequest request;
    // Candidates are pushed in the order of spendable, so every index in selection->chosen points
    // back into spendable.
    for (const auto& output : spendable) request.candidates.push_back(output.txout.value);
    request.recipients_total = recipients_total;
    for (const auto& [script, amount] : params.recipients) request.recipient_script_sizes.push_back(script.size());
    request.change_script_size = change_script.size();
    request.change_dust_limit = dust_limit(change_script);
    request.fee_rate_sat_kwu = params.fee_rate_sat_kwu;
    // A drain output takes the whole wallet: every spendable coin is spent,
    // so that nothing is left behind.
    request.drain = params.drain_to.has_value();
    request.spend_all = params.drain_wallet;
    auto selection = select_coins(request, random_u64);
    if (!selection) return fail(selection.error());

    std::vector<const WalletOutput*> inputs;
    for (std::size_t i : selection->chosen) inputs.push_back(&spendable[i]);
    // Shuffling the inputs and the outputs keeps their order, and the change output's place, from
    // following selection order.
    shuffle(inputs);

    Transaction tx;
    tx.version = 2;
    // With non-final sequences the lock time is enforced, so the transaction cannot be mined
    // before the block after the current tip.
    tx.lock_time = tip;
    for (const auto* input : inputs) tx.input.push_back(btc::TxIn{input->outpoint, {}, SEQUENCE_RBF, {}});
    for (const auto& [script, amount] : params.recipients) tx.output.push_back(TxOut{amount, script});
    if (selection->change) {
        tx.output.push_back(TxOut{*selection->change, change_script});
        if (change_to_reveal)
            if (auto revealed = index_.reveal_to(KeychainKind::Internal, *change_to_reveal, staged_.indexer); !revealed)
                return fail(revealed.error());
    }
    shuffle(tx.output);

    auto psbt = btc::psbt_from_unsigned_tx(std::move(tx));
    if (!psbt) return fail(psbt.error());
    // PSBT input i matches inputs[i], because the transaction's inputs were pushed from inputs in
    // that order and are not shuffled again. The full parent is attached only when the graph holds
    // it.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const WalletOutput& spent = *inputs[i];
        btc::PsbtInput& input = psbt->inputs[i];
        input.witness_utxo = spent.txout;
        if (auto parent = graph_.get_tx(spent.outpoint.txid)) input.non_witness_utxo = *parent;
    }
    if (auto derived = add_psbt_derivations(*psbt); !derived) return fail(derived.error());
    return psbt;
}

// Adds the public key, master fingerprint and derivation path for each input and output that pays
// a wallet script. Inputs with no readable UTXO make the whole call fail, and scripts of others
// get nothing.
Result<void> Wallet::add_psbt_derivations(btc::Psbt& psbt) const {
    auto derivation_of = [&](const Script& script) -> Result<std::optional<std::pair<Bytes, btc::KeySource>>> {
        auto owner = index_.index_of(script);
        if (!owner) return std::optional<std::pair<Bytes, btc::KeySource>>();
        auto derived = index_.descriptor(owner->first).derive(owner->second);
        if (!derived) return fail(derived.error());
        const auto& key = derived->key.bytes();
        return std::optional<std::pair<Bytes, btc::KeySource>>(
            std::in_place, Bytes(key.begin(), key.end()),
            btc::KeySource{derived->master_fingerprint, derived->path.steps});
    };
    for (std::size_t i = 0; i < psbt.inputs.size(); ++i) {
        auto utxo = btc::psbt_input_utxo(psbt, i);
        if (!utxo) return fail(utxo.error());
        auto derivation = derivation_of(utxo->script_pubkey);
        if (!derivation) return fail(derivation.error());
        if (*derivation) psbt.inputs[i].bip32_derivation.insert(**derivation);
    }
    for (std::size_t i = 0; i < psbt.outputs.size(); ++i) {
        auto derivation = derivation_of(psbt.unsigned_tx.output[i].script_pubkey);
        if (!derivation) return fail(derivation.error());
        if (*derivation) psbt.outputs[i].bip32_derivation.insert(**derivation);
    }
    return {};
}

// Signs each unfinalised input that spends a wallet P2WPKH script whose keychain has a private
// signer. Inputs it cannot sign are skipped. It fails on a requested sighash other than ALL, and
// on a derived key whose script differs from the one spent. An older signature from the same key
// is replaced. The result is whether the finalised PSBT is complete.
Result<bool> Wallet::sign(btc::Psbt& psbt) const {
    btc::SegwitV0Sighasher hasher(psbt.unsigned_tx);
    for (std::size_t i = 0; i < psbt.inputs.size(); ++i) {
        btc::PsbtInput& input = psbt.inputs[i];
        if (btc::is_input_finalized(input)) continue;
        auto utxo = btc::psbt_input_utxo(psbt, i);
        if (!utxo) continue;
        auto owner = index_.index_of(utxo->script_pubkey);
        if (!owner || !btc::is_p2wpkh(utxo->script_pubkey)) continue;
        const auto& signer = signers_[static_cast<std::size_t>(owner->first)];
        if (!signer) continue;
        if (input.sighash_type && *input.sighash_type != btc::SIGHASH_ALL)
            return fail("refusing to sign input " + std::to_string(i) + " with a sighash type other than ALL");
        auto key = signer->private_key_at(owner->second);
        if (!key) return fail(key.error());
        btc::PublicKey public_key = key->public_key();
        if (btc::p2wpkh_script(public_key) != utxo->script_pubkey)
            return fail("the signing key does not match the output it spends");
        auto digest = hasher.p2wpkh_sighash(i, public_key.key_hash(), utxo->value, btc::SIGHASH_ALL);
        if (!digest) return fail(digest.error());
        // The private key bytes are copied into a SecretArray before being passed to ecdsa_sign.
        SecretArray<32> secret;
        std::copy(key->bytes().begin(), key->bytes().end(), secret.data());
        auto signature = btc::ecdsa_sign(digest->bytes, secret);
        if (!signature) return fail(signature.error());
        // The sighash byte is appended to the signature, as a segwit signature in a witness
        // carries it.
        signature->push_back(static_cast<std::uint8_t>(btc::SIGHASH_ALL));
        const auto& pk = public_key.bytes();
        input.partial_sigs.insert_or_assign(Bytes(pk.begin(), pk.end()), std::move(*signature));
    }
    return finalize_psbt(psbt);
}

// Tries to finalise every input that has partial signatures and is not yet final. It reports true
// only when btc::is_finalized finds the PSBT complete.
Result<bool> Wallet::finalize_psbt(btc::Psbt& psbt) const {
    for (std::size_t i = 0; i < psbt.inputs.size(); ++i) {
        if (btc::is_input_finalized(psbt.inputs[i]) || psbt.inputs[i].partial_sigs.empty()) continue;
        // An input whose signature does not check out stays unfinalised;
        // the caller decides what an incomplete PSBT means.
        (void)btc::finalize_p2wpkh_input(psbt, i);
    }
    return btc::is_finalized(psbt);
}

}  // namespace orvane::wallet
