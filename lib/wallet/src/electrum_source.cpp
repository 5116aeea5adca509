#include "orvane/wallet/electrum_source.hpp"

#include <algorithm>

namespace orvane::wallet {
namespace {

// Header and merkle proof requests per JSON-RPC batch. A batch's answers come
// back as one line, which must stay well below the client's cap and below the
// reply limits public servers enforce (about 1 MB); several servers also
// refuse batches of more than a few hundred requests.
constexpr std::size_t REQUESTS_PER_BATCH = 300;
// Scripts per JSON-RPC batch of statuses and histories, and how many such
// batches are in flight at once. A status answer is some 100 bytes, so the
// 96 batches of statuses of a flight (48 of each keychain, enough for a
// wallet of a thousand addresses on each) come back in about 200 kB; a
// history's answer grows with the script's use, so fewer of those are asked
// at once, and each batch's answer may take what one request may.
constexpr std::size_t SCRIPTS_PER_BATCH = 20;
constexpr std::size_t STATUS_BATCHES_PER_KEYCHAIN = 48;
constexpr std::size_t STATUS_BATCHES_IN_FLIGHT = 2 * STATUS_BATCHES_PER_KEYCHAIN;
constexpr std::size_t HISTORY_BATCHES_IN_FLIGHT = 8;
// Transactions vary in size, so only the first batch of a connection has a
// fixed size; each later one (the previous transactions' too) is sized by the
// largest transaction seen so far to keep its reply near the budget. A batch
// whose answer is over the client's byte cap all the same (its transactions
// far larger than those before) is asked again in halves, down to single
// transactions.
constexpr std::size_t FIRST_TRANSACTION_BATCH = 50;
constexpr std::size_t MAX_TRANSACTION_BATCH = 300;
constexpr std::size_t TRANSACTION_REPLY_BUDGET = 500'000;
constexpr std::size_t REPLY_BYTES_AROUND_EACH_TRANSACTION = 100;  // JSON-RPC envelope around the hex

std::size_t next_transaction_batch(std::size_t largest_transaction) {
    const std::size_t reply_bytes = 2 * largest_transaction + REPLY_BYTES_AROUND_EACH_TRANSACTION;
    return std::clamp<std::size_t>(TRANSACTION_REPLY_BUDGET / reply_bytes, 1, MAX_TRANSACTION_BATCH);
}

[[nodiscard]] Result<HeaderBytes> to_header(const btc::Bytes& bytes) {
    if (bytes.size() != btc::BLOCK_HEADER_SIZE) return fail("the server sent a block header of the wrong size");
    HeaderBytes header{};
    std::copy(bytes.begin(), bytes.end(), header.begin());
    return header;
}

}  // namespace

void ElectrumSource::limit_time(std::chrono::steady_clock::time_point start, const TimeAllowance& allowance) {
    clock_ = Clock{start, allowance};
    asking(0, 0);
}

void ElectrumSource::asking(std::size_t scripts, std::size_t requests) {
    if (!clock_) return;
    clock_->scripts += scripts;
    clock_->requests += requests;
    const TimeAllowance& allowance = clock_->allowance;
    // In whole milliseconds, saturating: the counts are bounded by the
    // scan's limits, but the allowance is the caller's.
    const auto limit = [&] {
        const auto scaled = [](std::chrono::milliseconds share, std::size_t count) {
            const auto each = static_cast<std::uint64_t>(std::max<std::int64_t>(share.count(), 0));
            return count != 0 && each > UINT64_MAX / count ? UINT64_MAX : each * count;
        };
        std::uint64_t total = static_cast<std::uint64_t>(std::max<std::int64_t>(allowance.base.count(), 0));
        for (std::uint64_t part :
             {scaled(allowance.per_script, clock_->scripts), scaled(allowance.per_request, clock_->requests)})
            total = part > UINT64_MAX - total ? UINT64_MAX : total + part;
        const auto most = static_cast<std::uint64_t>(std::max<std::int64_t>(allowance.most.count(), 0));
        return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(total, most)));
    }();
    client_.set_deadline(clock_->start + limit);
}

Result<ChainTip> ElectrumSource::tip() {
    asking(0, 1);
    auto tip = client_.headers_subscribe();
    if (!tip) return fail(tip.error());
    auto header = to_header(tip->header);
    if (!header) return fail(header.error());
    return ChainTip{tip->height, *header};
}

Result<CoinbaseProof> ElectrumSource::coinbase(std::uint32_t height) {
    asking(0, 2);
    auto at = client_.transaction_id_from_pos(height, 0);
    if (!at) return fail(at.error());
    auto raw = client_.transaction_get(at->txid);
    if (!raw) return fail(raw.error());
    auto tx = btc::decode_transaction(*raw);
    if (!tx) return fail(tx.error().context("the server sent an invalid transaction"));
    return CoinbaseProof{at->txid, std::move(at->merkle), std::move(*tx)};
}

Result<void> ElectrumSource::in_halves(std::size_t start, std::size_t count, const BatchAsk& ask) {
    auto asked = ask(start, count);
    if (asked || count == 1 || !client_.answer_over_cap()) return asked;
    const std::size_t half = count / 2;
    if (auto first = in_halves(start, half, ask); !first) return first;
    return in_halves(start + half, count - half, ask);
}

std::size_t ElectrumSource::batches_in_flight() const { return STATUS_BATCHES_PER_KEYCHAIN; }

Result<std::optional<std::vector<ScriptStatus>>> ElectrumSource::script_statuses(std::span<const Script> scripts,
                                                                                 std::size_t per_line) {
    std::vector<ScriptStatus> answer;
    answer.reserve(scripts.size());
    const std::size_t flight = std::max<std::size_t>(per_line, 1) * STATUS_BATCHES_IN_FLIGHT;
    for (std::size_t start = 0; start < scripts.size(); start += flight) {
        const auto part = scripts.subspan(start, std::min(flight, scripts.size() - start));
        asking(part.size(), 0);
        auto statuses = client_.batch_script_subscribe(part, std::max<std::size_t>(per_line, 1));
        if (!statuses) return fail(statuses.error());
        for (const auto& status : *statuses) answer.push_back({status.readable, status.digest});
    }
    return std::optional(std::move(answer));
}

Result<std::vector<std::vector<HistoryEntry>>> ElectrumSource::script_histories(std::span<const Script> scripts) {
    std::vector<std::vector<HistoryEntry>> answer;
    answer.reserve(scripts.size());
    auto take = [&](std::vector<std::vector<electrum::HistoryEntry>>& histories) {
        for (auto& history : histories) {
            std::vector<HistoryEntry> entries;
            entries.reserve(history.size());
            for (const auto& entry : history) entries.push_back({entry.txid, entry.height});
            history = {};  // released as it is converted
            answer.push_back(std::move(entries));
        }
    };
    // One batch alone can be asked again in halves when its answer is over
    // the byte cap; batches in flight together cannot (their answers would
    // still come), so each of theirs has the cap to itself.
    auto ask_one = [&](std::size_t start, std::size_t count) -> Result<void> {
        asking(count, 0);
        auto histories = client_.batch_script_get_history(scripts.subspan(start, count));
        if (!histories) return fail(histories.error());
        take(*histories);
        return {};
    };
    const std::size_t flight = SCRIPTS_PER_BATCH * HISTORY_BATCHES_IN_FLIGHT;
    for (std::size_t start = 0; start < scripts.size(); start += flight) {
        const std::size_t count = std::min(flight, scripts.size() - start);
        if (count <= SCRIPTS_PER_BATCH) {
            if (auto asked = in_halves(start, count, ask_one); !asked) return fail(asked.error());
            continue;
        }
        asking(count, 0);
        auto histories = client_.batch_script_get_history(scripts.subspan(start, count), SCRIPTS_PER_BATCH);
        if (!histories) return fail(histories.error());
        take(*histories);
    }
    return answer;
}

Result<void> ElectrumSource::transactions(std::span<const Hash256> txids, const TransactionSink& take) {
    auto ask = [&](std::size_t start, std::size_t count) -> Result<void> {
        asking(0, count);
        auto raw = client_.batch_transaction_get(txids.subspan(start, count));
        if (!raw) return fail(raw.error());
        for (auto& bytes : *raw) {
            largest_transaction_ = std::max(largest_transaction_, bytes.size());
            auto tx = btc::decode_transaction(bytes);
            if (!tx) return fail(tx.error().context("the server sent an invalid transaction"));
            bytes = {};
            if (auto taken = take(std::move(*tx)); !taken) return taken;
        }
        return {};
    };
    for (std::size_t start = 0; start < txids.size();) {
        const std::size_t batch =
            largest_transaction_ == 0 ? FIRST_TRANSACTION_BATCH : next_transaction_batch(largest_transaction_);
        const std::size_t count = std::min(batch, txids.size() - start);
        if (auto asked = in_halves(start, count, ask); !asked) return asked;
        start += count;
    }
    return {};
}

Result<void> ElectrumSource::headers_and_proofs(std::span<const std::uint32_t> header_heights,
                                                std::span<const ProofRequest> proofs, const HeaderSink& take_header,
                                                const ProofSink& take_proof) {
    // Headers first, then proofs, in batches of a bounded number of
    // requests; each batch hands on its headers before its proofs.
    const std::size_t headers = header_heights.size();
    const std::size_t total = headers + proofs.size();
    for (std::size_t start = 0; start < total;) {
        const std::size_t count = std::min(REQUESTS_PER_BATCH, total - start);
        const std::size_t end = start + count;
        const std::size_t header_start = std::min(start, headers);
        const std::size_t header_end = std::min(end, headers);
        const std::size_t proof_start = std::max(start, headers) - headers;
        const std::size_t proof_end = std::max(end, headers) - headers;
        std::vector<std::pair<Hash256, std::uint32_t>> requests;
        requests.reserve(proof_end - proof_start);
        for (std::size_t i = proof_start; i < proof_end; ++i) requests.emplace_back(proofs[i].txid, proofs[i].height);
        asking(0, count);
        auto answered =
            client_.batch_merkle_and_headers(requests, header_heights.subspan(header_start, header_end - header_start));
        if (!answered) return fail(answered.error());
        for (const auto& bytes : answered->second) {
            auto header = to_header(bytes);
            if (!header) return fail(header.error());
            if (auto taken = take_header(*header); !taken) return taken;
        }
        for (auto& branch : answered->first)
            if (auto taken = take_proof(MerkleProof{std::move(branch.merkle), branch.pos}); !taken) return taken;
        start += count;
    }
    return {};
}

}  // namespace orvane::wallet
