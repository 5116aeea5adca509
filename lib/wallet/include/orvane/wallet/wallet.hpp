#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "orvane/btc/descriptor.hpp"
#include "orvane/btc/psbt.hpp"
#include "orvane/error.hpp"
#include "orvane/wallet/changeset.hpp"
#include "orvane/wallet/keychain_index.hpp"
#include "orvane/wallet/local_chain.hpp"
#include "orvane/wallet/scan.hpp"
#include "orvane/wallet/tx_graph.hpp"

namespace orvane::wallet {

// Coins by how far they can be trusted.
struct Balance {
    std::uint64_t immature = 0;  // coinbase outputs with fewer than 100 confirmations
    // Unconfirmed outputs of the wallet's own payments whose every unconfirmed
    // ancestor is its own too: a payment may spend them.
    std::uint64_t trusted_pending = 0;
    // Other unconfirmed outputs, receipts from others above all: counted,
    // but not spent until a proof confirms them.
    std::uint64_t untrusted_pending = 0;
    std::uint64_t confirmed = 0;
    std::uint64_t total() const { return immature + trusted_pending + untrusted_pending + confirmed; }
};

// An output paying one of the wallet's scripts, in a canonical transaction.
struct WalletOutput {
    OutPoint outpoint;
    TxOut txout;
    KeychainKind keychain = KeychainKind::External;
    std::uint32_t index = 0;
    ChainPosition position;
    bool spent = false;
    bool coinbase = false;
};

// What a transaction builder is asked for.
struct TxParams {
    std::vector<std::pair<Script, std::uint64_t>> recipients;
    bool drain_wallet = false;             // spend every spendable output, whatever it adds
    std::optional<Script> drain_to;        // what remains after the fee goes here
    std::uint64_t fee_rate_sat_kwu = 250;  // satoshi per 1000 weight units
};

// The number of addresses derived past the last revealed one.
inline constexpr std::uint32_t DEFAULT_LOOKAHEAD = 25;
// Outputs below this are refused (P2WPKH dust at the standard relay fee).
std::uint64_t dust_limit(const Script& script);

// A descriptor wallet: two keychains, a local chain and a transaction graph.
// Every change is staged until take_staged() hands it to the owner, who
// persists it. Not thread-safe, not even its const queries (they share a
// cached canonical view): one owner at a time.
class Wallet {
public:
    struct LoadParams {
        std::string_view external_descriptor;  // may hold private keys
        std::string_view internal_descriptor;
        Network network = Network::bitcoin;
        std::uint32_t lookahead = DEFAULT_LOOKAHEAD;
        // Keep the private keys of the given descriptors for signing.
        bool extract_keys = false;
    };

    // A new wallet; descriptors may be private (their keys are kept for
    // signing, only the public forms are staged).
    [[nodiscard]] static Result<Wallet> create(std::string_view external_descriptor,
                                               std::string_view internal_descriptor, Network network,
                                               std::uint32_t lookahead = DEFAULT_LOOKAHEAD);
    // A wallet from its stored change set; no value when the change set holds
    // no wallet at all. Refuses a change set for other descriptors or another
    // network.
    [[nodiscard]] static Result<std::optional<Wallet>> load(const ChangeSet& changeset, const LoadParams& params);

    Wallet(Wallet&&) noexcept = default;
    Wallet& operator=(Wallet&&) noexcept = default;

    Network network() const { return network_; }
    const KeychainIndex& index() const { return index_; }
    const LocalChain& local_chain() const { return chain_; }
    const TxGraph& tx_graph() const { return graph_; }

    // Addresses.
    [[nodiscard]] Result<AddressInfo> reveal_next_address(KeychainKind kind);
    [[nodiscard]] Result<Script> peek_address(KeychainKind kind, std::uint32_t index) const;
    std::optional<std::uint32_t> last_revealed_index(KeychainKind kind) const { return index_.last_revealed(kind); }
    // The lowest revealed address that never received anything, or a new one.
    [[nodiscard]] Result<AddressInfo> next_unused_address(KeychainKind kind);
    bool is_mine(const Script& script) const { return index_.index_of(script).has_value(); }

    // Staged changes.
    const ChangeSet& staged() const { return staged_; }
    ChangeSet take_staged();

    // Chain data.
    FullScanRequest full_scan_request() const;
    [[nodiscard]] Result<void> apply_update(const ScanUpdate& update);
    void apply_unconfirmed_tx(const Transaction& tx, std::uint64_t last_seen);
    // Lets go of transactions that count for nothing any more and that
    // nothing needs: not confirmed in a block of the chain, not canonical
    // (evicted, or beaten by a conflict), not among `keep` (those queued for
    // publication), not signed by the wallet, and no ancestor of one that
    // is canonical or kept. Whatever can never confirm goes even then: a
    // transaction that conflicts with a confirmed one, or that a scan found
    // `double_spent`, and whatever spends from it. They leave the graph and
    // what is staged; the owner of the stored change set drops them there
    // too, and from its queue.
    Forgotten forget_stale_unconfirmed(std::span<const Hash256> keep, const std::set<Hash256>& double_spent = {});

    // Queries over the canonical view.
    std::vector<CanonicalTx> transactions() const { return canonical_view(); }
    std::pair<std::uint64_t, std::uint64_t> sent_and_received(const Transaction& tx) const;
    [[nodiscard]] Result<std::uint64_t> calculate_fee(const Transaction& tx) const { return graph_.calculate_fee(tx); }
    std::vector<WalletOutput> list_outputs() const;
    std::vector<WalletOutput> list_unspent() const;
    Balance balance() const;
    // Whether the wallet signed the transaction: every input spends one of
    // the wallet's outputs and carries a valid signature by that output's
    // key. No one without the keys can make one, whatever a server sends.
    bool signed_by_wallet(const Transaction& tx) const;
    bool signed_by_wallet(const Hash256& txid) const;
    // Whether an unconfirmed canonical transaction may be spent from: the
    // wallet signed it, and each transaction it spends from is confirmed
    // or trusted in turn.
    bool trusted(const Hash256& txid) const;

    // Payments.
    [[nodiscard]] Result<btc::Psbt> build_tx(const TxParams& params);
    // Signs every input it has the key for and finalises what it can;
    // answers whether the whole PSBT is final.
    [[nodiscard]] Result<bool> sign(btc::Psbt& psbt) const;
    // Finalises inputs signed elsewhere; answers whether the PSBT is final.
    [[nodiscard]] Result<bool> finalize_psbt(btc::Psbt& psbt) const;

private:
    Wallet(KeychainIndex index, LocalChain chain, Network network);
    std::optional<AddressInfo> unused_revealed(KeychainKind kind) const;
    // The same, its script derived from the descriptor.
    [[nodiscard]] Result<std::optional<AddressInfo>> checked_unused_revealed(KeychainKind kind);
    void stage(const TxGraphChangeSet& changes) { staged_.tx_graph.merge(changes); }
    // Reveals the addresses that transactions in the graph pay to.
    void reveal_used_lookahead(const Transaction& tx);
    [[nodiscard]] Result<void> add_psbt_derivations(btc::Psbt& psbt) const;
    // The canonical view, computed once per change of the graph or the
    // chain: a wallet view asks for it several times over (history,
    // balance, outputs).
    const std::vector<CanonicalTx>& canonical_view() const;
    // The trusted unconfirmed transactions of the canonical view, computed
    // with it.
    const std::set<Hash256>& trusted_unconfirmed() const;
    void graph_changed() {
        canonical_.reset();
        trusted_.reset();
        signed_.clear();
    }
    // What the ancestors of the wallet's own unconfirmed payments spend from
    // others, for a scan to look for double spends of.
    std::vector<WatchedSpend> watched_spends() const;
    bool confirmed_in_chain(const Hash256& txid) const;
    // The canonical transactions of each of the wallet's scripts, for a
    // scan to compare with the statuses a server states.
    std::unordered_map<Script, std::vector<HeldEntry>, ScriptHash> held_histories() const;
    template <class Visit>
    void for_each_output(Visit&& visit) const;

    KeychainIndex index_;
    LocalChain chain_;
    TxGraph graph_;
    Network network_;
    ChangeSet staged_;
    // Private descriptors kept for signing (seed wallets only), by keychain.
    std::array<std::optional<btc::Descriptor>, 2> signers_;
    mutable std::optional<std::vector<CanonicalTx>> canonical_;
    mutable std::optional<std::set<Hash256>> trusted_;
    // Whether the wallet signed each transaction asked about so far: a
    // signature check per input is worth keeping until the graph changes.
    mutable std::map<Hash256, bool> signed_;
};

}  // namespace orvane::wallet
