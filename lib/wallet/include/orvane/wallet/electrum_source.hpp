#pragma once

#include <cstddef>
#include <utility>

#include "orvane/electrum/client.hpp"
#include "orvane/wallet/scan.hpp"

namespace orvane::wallet {

// The engine's scanning adapter over one Electrum connection. Each call is
// one round trip (a JSON-RPC batch); the scan checks what comes back.
class ElectrumSource : public ScanSource {
public:
    explicit ElectrumSource(electrum::Client client) : client_(std::move(client)) {}

    Result<ChainTip> tip() override;
    Result<std::vector<std::vector<HistoryEntry>>> script_histories(std::span<const Script> scripts) override;
    Result<std::vector<Transaction>> transactions(std::span<const Hash256> txids) override;
    Result<std::pair<std::vector<MerkleProof>, std::vector<HeaderBytes>>> proofs_and_headers(
        std::span<const ProofRequest> proofs, std::span<const std::uint32_t> header_heights) override;

    // The connection itself, for requests outside a scan (headers, fees,
    // broadcasts).
    electrum::Client& client() { return client_; }
    void close() { client_.close(); }

private:
    electrum::Client client_;
};

}  // namespace orvane::wallet
