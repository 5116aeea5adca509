#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "electrum_server/mini_chain.hpp"
#include "electrum_server/tls_server.hpp"

namespace orvane::test {

// How blockchain.transaction.broadcast is answered. With any of these the
// chain never sees the transaction.
enum class BroadcastFault : std::uint8_t {
    none,
    refuse,      // an error answer
    other_txid,  // an answer naming another txid
    silent,      // no answer at all, as a server that hangs
    malformed,   // the answer line cut in half
    // An error answer, but the bytes sent are served back by their txid
    // afterwards, as any server can that was just sent them.
    echo,
    // The right txid answered, and the transaction dropped: never relayed,
    // never listed, never served.
    swallow,
};

// How blockchain.scripthash.subscribe states a script's status.
enum class StatusFault : std::uint8_t {
    none,
    frozen,   // each script's first status stated, however its history changes later
    changed,  // a digest no history has, as if every script had changed
    junk,     // something that is no digest: a number, an object, short or non-hex text, in turn
};

// Lies and breakage at the protocol level, each switched on by itself.
struct ProtocolFaults {
    std::atomic<bool> testnet_genesis{false};  // header 0 is testnet's genesis
    std::atomic<bool> wrong_txid{false};       // transaction.get answers another transaction
    std::atomic<bool> wrong_merkle{false};     // get_merkle answers a branch that does not prove
    // headers.subscribe names the tip's header at this many blocks above its
    // height, and transaction.id_from_pos keeps the story: asked about a
    // height above the tip, it answers for the block that many below.
    std::atomic<std::uint32_t> tip_height_lie{0};
    // headers.subscribe answers the block this many below the tip, at its
    // own height, as a server that fell behind (the rest is the chain's).
    std::atomic<std::uint32_t> tip_lag{0};
    // transaction.id_from_pos answers for the block below the one asked about.
    std::atomic<bool> wrong_position{false};
    std::atomic<bool> malformed_json{false};            // every reply is cut-off JSON
    std::atomic<bool> history_for_every_script{false};  // every script has history: block 1's coinbase
    std::atomic<bool> push_notifications{false};        // a header notification precedes every reply
    std::atomic<bool> reverse_batches{true};            // batch answers come back in reverse order
    std::atomic<BroadcastFault> broadcast{BroadcastFault::none};
    std::atomic<StatusFault> status{StatusFault::none};
    // server.version names protocol 1.2 only, as a server too old to share
    // a version; or answers with an error, as one that shares none.
    std::atomic<bool> old_version{false};
    std::atomic<bool> refuse_version{false};

    // Hostile modes: answers within every limit of the protocol that would
    // cost a careless client its memory or its time.
    // Every history lists this many made-up confirmed transactions.
    std::atomic<std::size_t> huge_history{0};
    // The first `huge_transaction_scripts` scripts asked about each list a
    // made-up unconfirmed transaction of this many bytes, served by its txid.
    std::atomic<std::size_t> huge_transaction_bytes{0};
    std::atomic<std::size_t> huge_transaction_scripts{0};
    // Notification lines of `junk_notification_bytes` sent before every reply.
    std::atomic<std::size_t> junk_notifications{0};
    std::atomic<std::size_t> junk_notification_bytes{1024};
};

// What a lying server has made up so far.
struct Inventions {
    std::mutex mutex;
    std::map<btc::Hash256, std::vector<HistoryItem>> history;  // by script hash
    std::map<btc::Hash256, btc::Bytes> transactions;           // by txid
    // The made-up huge transactions: the serial each was made from, by txid,
    // and the txid listed for each script hash.
    std::map<btc::Hash256, std::uint64_t> huge_by_txid;
    std::map<btc::Hash256, btc::Hash256> huge_by_script;
    // The first status stated for each script hash, which a frozen server
    // keeps stating.
    std::map<btc::Hash256, std::string> frozen_status;
    std::uint64_t junk_served = 0;
};

// The Electrum methods a wallet uses, answered from a MiniChain: plug
// handler() into a TlsServer.
class ElectrumService {
public:
    explicit ElectrumService(MiniChain& chain) : chain_(chain) {}

    std::vector<std::string> handle(const std::string& line);
    LineHandler handler() {
        return [this](const std::string& line) { return handle(line); };
    }

    ProtocolFaults& faults() { return faults_; }
    // Lists `tx` in the script's history at `height` (0: the mempool) and
    // serves it by its txid, as a server that knows the wallet's scripts
    // could make one up. The chain never sees it.
    void invent(const btc::Script& script, const btc::Transaction& tx, std::int64_t height = 0);
    // Back to honest history (the hostile modes of faults() stay as set).
    void forget_inventions();
    // How often a method was called (each request of a batch counts).
    std::uint64_t calls(const std::string& method) const;

private:
    MiniChain& chain_;
    ProtocolFaults faults_;
    Inventions inventions_;
    mutable std::mutex mutex_;
    std::map<std::string, std::uint64_t> calls_;
};

}  // namespace orvane::test
