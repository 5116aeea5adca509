#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

#include "orvane/electrum/client.hpp"
#include "orvane/wallet/scan.hpp"

namespace orvane::wallet {

// How long a whole scan may take, from the work it asks of the server: a
// base for connecting and the first answers, plus a share for each script
// history and each other request (transaction, header, merkle proof) asked so
// far, never more than `most`. The deadline grows as the scan asks for more,
// so a large honest wallet gets the time its size needs, while a server
// answering each request just within its time-out still cannot hold the scan
// for longer than its work justifies. The shares are a slow server's pace: a
// second for a batch of 20 histories, six for one of 300 transactions or
// proofs; a nearby server answers those in a few tens of milliseconds.
struct TimeAllowance {
    std::chrono::milliseconds base{60'000};
    std::chrono::milliseconds per_script{50};
    std::chrono::milliseconds per_request{20};
    std::chrono::milliseconds most{15 * 60'000};
};

// The engine's scanning adapter over one Electrum connection. Each call is
// one or more JSON-RPC batches of at most 300 requests, several batches of
// scripts in flight at once; the scan checks what comes back.
class ElectrumSource : public ScanSource {
public:
    explicit ElectrumSource(electrum::Client client) : client_(std::move(client)) {}

    [[nodiscard]] Result<ChainTip> tip() override;
    // Two round trips: the txid and branch at position 0, then the transaction.
    [[nodiscard]] Result<CoinbaseProof> coinbase(std::uint32_t height) override;
    // Subscribes to the scripts (the server's later notifications of them
    // are read and dropped), all their batches in flight at once.
    [[nodiscard]] Result<std::optional<std::vector<ScriptStatus>>> script_statuses(std::span<const Script> scripts,
                                                                                   std::size_t per_line) override;
    std::size_t batches_in_flight() const override;
    // Batches of 20 scripts, several in flight at once.
    [[nodiscard]] Result<std::vector<std::vector<HistoryEntry>>> script_histories(
        std::span<const Script> scripts) override;
    [[nodiscard]] Result<void> transactions(std::span<const Hash256> txids, const TransactionSink& take) override;
    [[nodiscard]] Result<void> headers_and_proofs(std::span<const std::uint32_t> header_heights,
                                                  std::span<const ProofRequest> proofs, const HeaderSink& take_header,
                                                  const ProofSink& take_proof) override;

    // Bounds every later request of the scan by the allowance, counted from
    // `start`.
    void limit_time(std::chrono::steady_clock::time_point start, const TimeAllowance& allowance);

    // The connection itself, for requests outside a scan (headers, fees,
    // broadcasts).
    electrum::Client& client() { return client_; }
    void close() { client_.close(); }

private:
    // Counts the work about to be asked and moves the deadline accordingly.
    void asking(std::size_t scripts, std::size_t requests);
    // Asks for `count` items from `start` in one batch; when its answer is
    // over the byte cap (and was dropped), asks for each half in turn, down
    // to single items, of which one over the cap is a refusal.
    using BatchAsk = std::function<Result<void>(std::size_t start, std::size_t count)>;
    [[nodiscard]] Result<void> in_halves(std::size_t start, std::size_t count, const BatchAsk& ask);

    electrum::Client client_;
    // The largest transaction this connection has brought, which sizes its batches.
    std::size_t largest_transaction_ = 0;
    struct Clock {
        std::chrono::steady_clock::time_point start;
        TimeAllowance allowance;
        std::size_t scripts = 0;
        std::size_t requests = 0;
    };
    std::optional<Clock> clock_;
};

}  // namespace orvane::wallet
