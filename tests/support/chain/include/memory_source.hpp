#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <vector>

#include "memory_chain.hpp"
#include "orvane/wallet/scan.hpp"

namespace orvane::testing {

// A scan source answering from a MemoryChain, counting round trips. Tests
// can bend its answers through `tamper` hooks to play a lying server.
class MemorySource : public wallet::ScanSource {
public:
    explicit MemorySource(const MemoryChain& chain) : chain_(chain) {}

    [[nodiscard]] Result<wallet::ChainTip> tip() override;
    // Two round trips, as over Electrum.
    [[nodiscard]] Result<wallet::CoinbaseProof> coinbase(std::uint32_t height) override;
    [[nodiscard]] Result<std::vector<std::vector<wallet::HistoryEntry>>> script_histories(
        std::span<const btc::Script> scripts) override;
    [[nodiscard]] Result<void> transactions(std::span<const btc::Hash256> txids, const TransactionSink& take) override;
    [[nodiscard]] Result<void> headers_and_proofs(std::span<const std::uint32_t> header_heights,
                                                  std::span<const wallet::ProofRequest> proofs,
                                                  const HeaderSink& take_header, const ProofSink& take_proof) override;

    std::size_t round_trips = 0;
    // Every script asked about, in order.
    std::vector<btc::Script> scripts_asked;
    // Every block header and merkle proof asked for, in order.
    std::vector<std::uint32_t> headers_asked;
    std::vector<wallet::ProofRequest> proofs_asked;
    std::vector<std::uint32_t> coinbases_asked;

    // Fault hooks.
    std::function<void(const btc::Script&, std::vector<wallet::HistoryEntry>&)> tamper_history;
    std::function<void(btc::Transaction&)> tamper_transaction;
    // Transactions a lying server makes up, answered as if the chain held
    // them; a proof for one is that of a block holding nothing else.
    std::map<btc::Hash256, btc::Transaction> invented;
    std::function<void(wallet::MerkleProof&)> tamper_proof;
    // Headers handed out, the tip's included.
    std::function<void(std::uint32_t height, wallet::HeaderBytes&)> tamper_header;
    std::function<void(wallet::ChainTip&)> tamper_tip;
    std::function<void(std::uint32_t height, wallet::CoinbaseProof&)> tamper_coinbase;

private:
    wallet::HeaderBytes header_at(std::uint32_t height) const;

    const MemoryChain& chain_;
};

}  // namespace orvane::testing
