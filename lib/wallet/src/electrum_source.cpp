#include "orvane/wallet/electrum_source.hpp"

#include <algorithm>

namespace orvane::wallet {
namespace {

// Requests per JSON-RPC batch. A batch's answers come back as one line,
// which must stay well below the client's cap and below the reply limits
// public servers enforce (about 1 MB); several servers also refuse batches of
// more than a few hundred requests.
constexpr std::size_t kProofsPerBatch = 300;
// Transactions vary in size, so only the first batch has a fixed size; each
// later one is sized by the largest transaction seen so far to keep its reply
// near the budget.
constexpr std::size_t kFirstTransactionBatch = 50;
constexpr std::size_t kMaxTransactionBatch = 300;
constexpr std::size_t kTransactionReplyBudget = 500'000;
constexpr std::size_t kReplyBytesAroundEachTransaction = 100;  // JSON-RPC envelope around the hex

std::size_t next_transaction_batch(std::size_t largest_transaction) {
    const std::size_t reply_bytes = 2 * largest_transaction + kReplyBytesAroundEachTransaction;
    return std::clamp<std::size_t>(kTransactionReplyBudget / reply_bytes, 1, kMaxTransactionBatch);
}

Result<HeaderBytes> to_header(const btc::Bytes& bytes) {
    if (bytes.size() != btc::BLOCK_HEADER_SIZE) return fail("the server sent a block header of the wrong size");
    HeaderBytes header{};
    std::copy(bytes.begin(), bytes.end(), header.begin());
    return header;
}

}  // namespace

Result<ChainTip> ElectrumSource::tip() {
    auto tip = client_.headers_subscribe();
    if (!tip) return fail(tip.error());
    auto header = to_header(tip->header);
    if (!header) return fail(header.error());
    return ChainTip{tip->height, *header};
}

Result<std::vector<std::vector<HistoryEntry>>> ElectrumSource::script_histories(std::span<const Script> scripts) {
    auto histories = client_.batch_script_get_history(scripts);
    if (!histories) return fail(histories.error());
    std::vector<std::vector<HistoryEntry>> answer;
    answer.reserve(histories->size());
    for (const auto& history : *histories) {
        std::vector<HistoryEntry> entries;
        entries.reserve(history.size());
        for (const auto& entry : history) entries.push_back({entry.txid, entry.height});
        answer.push_back(std::move(entries));
    }
    return answer;
}

Result<std::vector<Transaction>> ElectrumSource::transactions(std::span<const Hash256> txids) {
    std::vector<Transaction> txs;
    txs.reserve(txids.size());
    std::size_t batch = kFirstTransactionBatch;
    std::size_t largest = 0;
    for (std::size_t start = 0; start < txids.size();) {
        const std::size_t count = std::min(batch, txids.size() - start);
        auto raw = client_.batch_transaction_get(txids.subspan(start, count));
        if (!raw) return fail(raw.error());
        for (const auto& bytes : *raw) {
            largest = std::max(largest, bytes.size());
            auto tx = btc::decode_transaction(bytes);
            if (!tx) return fail(tx.error().context("the server sent an invalid transaction"));
            txs.push_back(std::move(*tx));
        }
        start += count;
        batch = next_transaction_batch(largest);
    }
    return txs;
}

Result<std::pair<std::vector<MerkleProof>, std::vector<HeaderBytes>>> ElectrumSource::proofs_and_headers(
    std::span<const ProofRequest> proofs, std::span<const std::uint32_t> header_heights) {
    std::vector<std::pair<Hash256, std::uint32_t>> requests;
    requests.reserve(proofs.size());
    for (const auto& proof : proofs) requests.emplace_back(proof.txid, proof.height);
    std::pair<std::vector<MerkleProof>, std::vector<HeaderBytes>> result;
    // Proofs and headers share batches; the headers ride with the last one.
    std::size_t start = 0;
    do {
        std::size_t count = std::min(kProofsPerBatch, requests.size() - start);
        bool last = start + count == requests.size();
        auto answered = client_.batch_merkle_and_headers(std::span(requests).subspan(start, count),
                                                          last ? header_heights : std::span<const std::uint32_t>());
        if (!answered) return fail(answered.error());
        for (const auto& branch : answered->first) result.first.push_back(MerkleProof{branch.merkle, branch.pos});
        for (const auto& bytes : answered->second) {
            auto header = to_header(bytes);
            if (!header) return fail(header.error());
            result.second.push_back(*header);
        }
        start += count;
    } while (start < requests.size());
    return result;
}

}  // namespace orvane::wallet
