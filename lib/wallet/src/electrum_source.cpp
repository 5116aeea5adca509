#include "orvane/wallet/electrum_source.hpp"

#include <algorithm>

namespace orvane::wallet {
namespace {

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
    auto raw = client_.batch_transaction_get(txids);
    if (!raw) return fail(raw.error());
    std::vector<Transaction> txs;
    txs.reserve(raw->size());
    for (const auto& bytes : *raw) {
        auto tx = btc::decode_transaction(bytes);
        if (!tx) return fail(tx.error().context("the server sent an invalid transaction"));
        txs.push_back(std::move(*tx));
    }
    return txs;
}

Result<std::pair<std::vector<MerkleProof>, std::vector<HeaderBytes>>> ElectrumSource::proofs_and_headers(
    std::span<const ProofRequest> proofs, std::span<const std::uint32_t> header_heights) {
    std::vector<std::pair<Hash256, std::uint32_t>> requests;
    requests.reserve(proofs.size());
    for (const auto& proof : proofs) requests.emplace_back(proof.txid, proof.height);
    auto answered = client_.batch_merkle_and_headers(requests, header_heights);
    if (!answered) return fail(answered.error());
    std::pair<std::vector<MerkleProof>, std::vector<HeaderBytes>> result;
    for (std::size_t i = 0; i < answered->first.size(); ++i) {
        const auto& branch = answered->first[i];
        if (branch.block_height != proofs[i].height)
            return fail("the server proved a confirmation at another height");
        result.first.push_back(MerkleProof{branch.merkle, branch.pos});
    }
    for (const auto& bytes : answered->second) {
        auto header = to_header(bytes);
        if (!header) return fail(header.error());
        result.second.push_back(*header);
    }
    return result;
}

}  // namespace orvane::wallet
