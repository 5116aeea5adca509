/*
 * Answers the wallet's ScanSource calls from a MemoryChain. Each call adds to round_trips, records
 * what was asked, and runs each answer through the matching tamper hook, if set, before returning
 * it or handing it to a sink. Every header, the tip's included, goes through header_at, so
 * tamper_header sees all of them. invented lets transactions and headers_and_proofs answer for
 * txids the chain does not hold.
 */
#include "memory_source.hpp"

namespace orvane::testing {

wallet::HeaderBytes MemorySource::header_at(std::uint32_t height) const {
    wallet::HeaderBytes header = chain_.block(height).header.serialize();
    if (tamper_header) tamper_header(height, header);
    return header;
}

Result<wallet::ChainTip> MemorySource::tip() {
    ++round_trips;
    wallet::ChainTip tip;
    tip.height = chain_.tip_height();
    tip.header = header_at(tip.height);
    // Runs after tamper_header, so it sees the header already bent.
    if (tamper_tip) tamper_tip(tip);
    return tip;
}

Result<wallet::CoinbaseProof> MemorySource::coinbase(std::uint32_t height) {
    round_trips += 2;
    coinbases_asked.push_back(height);
    wallet::CoinbaseProof proof;
    // Height 0 is excluded because genesis has no coinbase txid for front() to read.
    if (height > 0 && height <= chain_.tip_height()) {
        const MemoryChain::Block& block = chain_.block(height);
        // mine_block learns every coinbase, so this lookup always finds it.
        proof = {block.txids.front(), block.branches.front(), *chain_.transaction(block.txids.front())};
    } else if (!tamper_coinbase) {
        return fail("no block at height " + std::to_string(height));
    }
    // A liar answers for any height it claims.
    if (tamper_coinbase) tamper_coinbase(height, proof);
    return proof;
}

Result<std::vector<std::vector<wallet::HistoryEntry>>> MemorySource::script_histories(
    std::span<const btc::Script> scripts) {
    ++round_trips;
    std::vector<std::vector<wallet::HistoryEntry>> answers;
    for (const auto& script : scripts) {
        scripts_asked.push_back(script);
        std::vector<wallet::HistoryEntry> entries;
        for (const auto& item : chain_.history(script)) entries.push_back({item.txid, item.height});
        if (tamper_history) tamper_history(script, entries);
        answers.push_back(std::move(entries));
    }
    return answers;
}

Result<void> MemorySource::transactions(std::span<const btc::Hash256> txids, const TransactionSink& take) {
    ++round_trips;
    for (const auto& txid : txids) {
        auto tx = chain_.transaction(txid);
        // A txid the chain knows is served from the chain even if it is also in invented.
        if (auto made_up = invented.find(txid); !tx && made_up != invented.end()) tx = made_up->second;
        if (!tx) return fail("unknown transaction " + txid.to_display_hex());
        if (tamper_transaction) tamper_transaction(*tx);
        // A sink's failure ends the call at once and is returned as is; the round trip is still
        // counted.
        if (auto taken = take(std::move(*tx)); !taken) return taken;
    }
    return {};
}

Result<void> MemorySource::headers_and_proofs(std::span<const std::uint32_t> header_heights,
                                              std::span<const wallet::ProofRequest> proofs,
                                              const HeaderSink& take_header, const ProofSink& take_proof) {
    ++round_trips;
    // Requests are recorded before they are checked, so one that fails still shows in
    // headers_asked and proofs_asked.
    headers_asked.insert(headers_asked.end(), header_heights.begin(), header_heights.end());
    proofs_asked.insert(proofs_asked.end(), proofs.begin(), proofs.end());
    for (auto height : header_heights) {
        // Every header is handed over before any proof. A height past the tip fails the call, and
        // no proofs are sent.
        if (height > chain_.tip_height()) return fail("no block at height " + std::to_string(height));
        if (auto taken = take_header(header_at(height)); !taken) return taken;
    }
    for (const auto& request : proofs) {
        auto proof = chain_.merkle_proof(request.txid, request.height);
        // A made-up transaction is the only one of the block the liar forges for it.
        if (!proof && invented.contains(request.txid)) proof.emplace();
        if (!proof) return fail("no proof for " + request.txid.to_display_hex());
        wallet::MerkleProof merkle{proof->first, proof->second};
        if (tamper_proof) tamper_proof(merkle);
        if (auto taken = take_proof(std::move(merkle)); !taken) return taken;
    }
    return {};
}

}  // namespace orvane::testing
