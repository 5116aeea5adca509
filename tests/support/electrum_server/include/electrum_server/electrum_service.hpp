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
};

// Lies and breakage at the protocol level, each switched on by itself.
struct ProtocolFaults {
    std::atomic<bool> testnet_genesis{false};        // header 0 is testnet's genesis
    std::atomic<bool> wrong_txid{false};             // transaction.get answers another transaction
    std::atomic<bool> wrong_merkle{false};           // get_merkle answers a branch that does not prove
    std::atomic<bool> malformed_json{false};         // every reply is cut-off JSON
    std::atomic<bool> history_for_every_script{false};  // every script has history: block 1's coinbase
    std::atomic<bool> push_notifications{false};     // a header notification precedes every reply
    std::atomic<bool> reverse_batches{true};         // batch answers come back in reverse order
    std::atomic<BroadcastFault> broadcast{BroadcastFault::none};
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
    // How often a method was called (each request of a batch counts).
    std::uint64_t calls(const std::string& method) const;

private:
    MiniChain& chain_;
    ProtocolFaults faults_;
    mutable std::mutex mutex_;
    std::map<std::string, std::uint64_t> calls_;
};

}  // namespace orvane::test
