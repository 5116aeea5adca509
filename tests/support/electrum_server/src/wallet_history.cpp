/*
 * Builds a synthetic wallet history on a MiniChain: a seeded generator alternates payments into
 * the wallet, funded from coinbase outputs kept in a faucet queue, with payments out of the wallet
 * that spend its confirmed coins and return change. Coins the wallet receives wait in the mempool
 * list until the next mined block moves them into the confirmed list, so only confirmed coins are
 * ever spent. Two AddressWalks pick the receive and change scripts in order. The first part of the
 * transactions is mined into blocks and the rest is left unconfirmed, and the txids come back
 * split that way.
 */
#include "electrum_server/wallet_history.hpp"

#include <algorithm>
#include <deque>
#include <random>

namespace orvane::test {

namespace {

constexpr std::uint64_t FAUCET_COIN = MiniChain::BLOCK_REWARD / 50;
constexpr std::size_t SIGNATURE_BYTES = 72;
constexpr std::size_t PUBLIC_KEY_BYTES = 33;

// What a P2WPKH input carries: a signature and a public key, as large as real ones.
std::vector<btc::Bytes> witness_of_a_signature(std::uint64_t serial) {
    btc::Bytes signature(SIGNATURE_BYTES, 0x30);
    btc::Bytes key(PUBLIC_KEY_BYTES, 0x02);
    for (int b = 0; b < 8; ++b) signature[8 + b] = static_cast<std::uint8_t>(serial >> (8 * b));
    return {std::move(signature), std::move(key)};
}

// A P2WPKH script of somebody else's.
btc::Script foreign_script(std::uint64_t serial) {
    btc::Script script{0x00, 0x14};
    for (int b = 0; b < 20; ++b) script.push_back(static_cast<std::uint8_t>(b < 8 ? serial >> (8 * b) : 0xA5));
    return script;
}

// A wallet-owned output and its value, kept so that a later spend can add the value to its input
// total.
struct WalletCoin {
    btc::OutPoint outpoint;
    std::uint64_t value = 0;
};

// Hands out the addresses of one keychain in order, each for a stretch of
// payments, now and then going back to an earlier one.
class AddressWalk {
public:
    // The stretch is how many uses each address gets: with count 10 and expected_uses 50 it is 5.
    // Count must be non-zero, and scripts must hold at least count entries.
    AddressWalk(std::span<const btc::Script> scripts, std::uint32_t count, std::size_t expected_uses)
        : scripts_(scripts), count_(count), stretch_(std::max<std::size_t>(1, expected_uses / count)) {}

    const btc::Script& next(std::mt19937_64& random) {
        // With stretch 5, uses 0 to 4 give address 0 and uses 5 to 9 give address 1. From use 50
        // on, the index stays clamped at the last address, 9.
        const auto current = static_cast<std::uint32_t>(std::min<std::size_t>(count_ - 1, uses_++ / stretch_));
        // One call in twenty reuses an address already passed, chosen from indices below current.
        // Address 0 has nothing earlier, so it is exempt.
        if (current > 0 && random() % 20 == 0) return scripts_[random() % current];
        return scripts_[current];
    }

private:
    std::span<const btc::Script> scripts_;
    std::uint32_t count_;
    std::size_t stretch_;
    std::size_t uses_ = 0;
};

}  // namespace

WalletHistory make_wallet_history(MiniChain& chain, std::span<const btc::Script> receive,
                                  std::span<const btc::Script> change, const HistoryShape& shape) {
    std::mt19937_64 random(shape.seed);
    // A little fewer uses than the shape will bring, so that every address is reached.
    AddressWalk receiving(receive, shape.addresses, shape.transactions / 2);
    AddressWalk changing(change, shape.addresses, shape.transactions * 2 / 5);
    std::deque<btc::OutPoint> faucet;
    std::vector<WalletCoin> coins;    // confirmed
    std::vector<WalletCoin> arrived;  // in the mempool
    std::vector<btc::Hash256> made;
    std::uint64_t serial = 0;

    // The lambda takes the first transaction of the new tip block as the coinbase. It treats every
    // wallet coin that arrived since the last block as confirmed and spendable.
    auto mine = [&] {
        chain.mine();
        const btc::Hash256 coinbase = chain.block_transactions(chain.tip_height()).front();
        for (std::uint32_t vout = 0; vout < 50; ++vout) faucet.push_back({coinbase, vout});
        coins.insert(coins.end(), arrived.begin(), arrived.end());
        arrived.clear();
    };
    auto input = [&](const btc::OutPoint& outpoint) {
        return btc::TxIn{outpoint, {}, 0xFFFFFFFD, witness_of_a_signature(++serial)};
    };
    auto add = [&](btc::Transaction tx, const btc::Script& ours) {
        // Half of the two-output transactions are swapped, so the wallet's output is not always at
        // vout 0.
        if (random() % 2 == 0 && tx.output.size() == 2) std::swap(tx.output[0], tx.output[1]);
        // value() throws if the chain refuses the transaction, which aborts the whole history.
        const btc::Hash256 txid = chain.add_unsigned(tx).value();
        for (std::uint32_t vout = 0; vout < tx.output.size(); ++vout)
            if (tx.output[vout].script_pubkey == ours) arrived.push_back({{txid, vout}, tx.output[vout].value});
        made.push_back(txid);
    };

    mine();
    // With 30 transactions and 5 unconfirmed, 25 are confirmed. Asking for 40 unconfirmed gives 0,
    // not an underflow.
    const std::size_t confirmed = shape.transactions - std::min(shape.unconfirmed, shape.transactions);
    for (std::size_t n = 0; n < shape.transactions; ++n) {
        // Mining here confirms everything made so far, before the first transaction that must stay
        // in the mempool.
        if (n == confirmed && !arrived.empty()) mine();
        btc::Transaction tx;
        tx.version = 2;
        if (coins.size() >= 3 && random() % 100 < 45) {
            // A payment of the wallet's own, with change.
            std::uint64_t total = 0;
            // Takes one to three distinct coins. Each pick is removed by moving the last coin into
            // its slot, so no coin is spent twice.
            for (std::uint64_t k = 1 + random() % 3; k > 0 && !coins.empty(); --k) {
                const std::size_t pick = random() % coins.size();
                tx.input.push_back(input(coins[pick].outpoint));
                total += coins[pick].value;
                coins[pick] = coins.back();
                coins.pop_back();
            }
            // The fee is 110 plus 68 per input, for example 246 for two inputs.
            const std::uint64_t fee = 110 + 68 * tx.input.size();
            // The payment takes 20 to 89 percent of what is left after the fee. For example, with
            // a total of 100000 and one input (fee 178), a 50 percent draw pays 49911 and leaves
            // 49911 as change.
            const std::uint64_t amount = (total - fee) * (20 + random() % 70) / 100;
            tx.output.push_back({amount, foreign_script(++serial)});
            const btc::Script& to = changing.next(random);
            tx.output.push_back({total - fee - amount, to});
            add(std::move(tx), to);
        } else {
            // A payment to the wallet, from one or two coins of its payer.
            if (faucet.size() < 2) mine();
            const std::size_t inputs = random() % 5 == 0 ? 2 : 1;
            for (std::size_t i = 0; i < inputs; ++i) {
                tx.input.push_back(input(faucet.front()));
                faucet.pop_front();
            }
            const std::uint64_t value = 10'000 + random() % 2'000'000;
            const btc::Script& to = receiving.next(random);
            tx.output.push_back({value, to});
            // The payer's change is its faucet coins minus the payment, minus a fee of 150 per
            // input.
            tx.output.push_back({FAUCET_COIN * inputs - value - 150 * inputs, foreign_script(++serial)});
            add(std::move(tx), to);
        }
        if (n + 1 < confirmed && std::uniform_real_distribution<double>(0, 1)(random) * shape.per_block < 1.0) mine();
    }
    if (confirmed > 0 && chain.confirmation_height(made[confirmed - 1]) == std::nullopt) {
        // The last confirmed payment waits for its block only when no unconfirmed one follows it.
        chain.mine();
    }

    WalletHistory history;
    // The first confirmed txids in creation order are the mined ones, and the remainder are still
    // in the mempool.
    history.confirmed.assign(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(confirmed));
    history.unconfirmed.assign(made.begin() + static_cast<std::ptrdiff_t>(confirmed), made.end());
    return history;
}

}  // namespace orvane::test
