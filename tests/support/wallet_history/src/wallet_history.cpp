/*
 * Builds a large wallet history on a test chain, and a synced wallet on top of it. write_history
 * draws every choice from one generator seeded by the shape. It keeps a pool of spendable wallet
 * coins that receipts add to and payments take from, and mines as it goes. create_synced_wallet
 * creates the wallet, reveals its receive addresses, derives both keychains' scripts, writes the
 * history and syncs.
 */
#include "wallet_history.hpp"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <utility>

#include "core/creation.hpp"
#include "core/sync.hpp"
#include "core/vault.hpp"
#include "test_seed.hpp"

namespace orvane::testing {
namespace {

// Below 0xfffffffe, so every wallet spend signals replace-by-fee.
constexpr std::uint32_t SEQUENCE_RBF = 0xfffffffd;
// A P2WPKH witness: a DER signature with its sighash byte, and a compressed key.
constexpr std::size_t SIGNATURE_SIZE = 72;
constexpr std::size_t KEY_SIZE = 33;
// What a payment leaves for the fee: about 5 sat/vB for one or two inputs.
constexpr std::uint64_t PAYMENT_FEE = 1'000;
// Receipts are at least this much, and change below it is left unspent, so
// that a payment always has room for an amount and change well above dust.
constexpr std::uint64_t SMALLEST_SPENT_COIN = 20'000;
constexpr std::uint64_t LARGEST_RECEIPT = 5'000'000;

struct Coin {
    btc::OutPoint outpoint;
    std::uint64_t value = 0;
};

// Random bytes with a fixed first byte. The witness uses 0x30 to start like a DER signature and
// 0x02 to start like a compressed key.
btc::Bytes random_bytes(std::mt19937_64& random, std::size_t size, std::uint8_t first) {
    btc::Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    bytes[0] = first;
    return bytes;
}

// A P2WPKH script nobody in the test watches.
btc::Script foreign_script(std::mt19937_64& random) {
    // Witness version 0 followed by a 20-byte push, the P2WPKH form.
    btc::Script script = {0x00, 0x14};
    const btc::Bytes program = random_bytes(random, 20, 0xee);
    script.insert(script.end(), program.begin(), program.end());
    return script;
}

// Removes a random coin in constant time by swapping it with the last one, so the pool's order is
// not kept. The pool must not be empty.
Coin take_coin(std::vector<Coin>& coins, std::mt19937_64& random) {
    const std::size_t at = random() % coins.size();
    std::swap(coins[at], coins.back());
    Coin coin = coins.back();
    coins.pop_back();
    return coin;
}

}  // namespace

WrittenHistory write_history(test::MiniChain& chain, std::span<const btc::Script> receive,
                             std::span<const btc::Script> change, const HistoryShape& shape) {
    std::mt19937_64 random(shape.seed);
    WrittenHistory written;
    std::vector<Coin> coins;  // worth spending
    std::uint64_t small_change = 0;
    std::size_t next_receive = 0;
    std::size_t next_change = 0;
    std::size_t in_block = 0;
    // For example, 20,000 transactions with 200 unconfirmed give 19,800 confirmed. More
    // unconfirmed than transactions gives 0.
    const std::size_t confirmed = shape.transactions - std::min(shape.unconfirmed, shape.transactions);
    // A shape of 0 per block is treated as 1.
    const std::size_t per_block = std::max<std::size_t>(shape.transactions_per_block, 1);

    for (std::size_t i = 0; i < shape.transactions; ++i) {
        // About as many payments as receipts, each paying a share of one or
        // two coins.
        const bool pay = !coins.empty() && !change.empty() && random() % 100 < 45;
        if (!pay) {
            const std::uint64_t value = SMALLEST_SPENT_COIN + random() % (LARGEST_RECEIPT - SMALLEST_SPENT_COIN);
            const btc::Hash256 txid = chain.fund(receive[next_receive++ % receive.size()], value);
            coins.push_back({{txid, 0}, value});
            written.txids.push_back(txid);
            ++written.receipts;
        } else {
            btc::Transaction tx;
            tx.version = 2;
            std::uint64_t total = 0;
            const std::size_t inputs = coins.size() >= 2 && random() % 4 == 0 ? 2 : 1;
            for (std::size_t k = 0; k < inputs; ++k) {
                const Coin coin = take_coin(coins, random);
                total += coin.value;
                tx.input.push_back(
                    btc::TxIn{coin.outpoint,
                              {},
                              SEQUENCE_RBF,
                              {random_bytes(random, SIGNATURE_SIZE, 0x30), random_bytes(random, KEY_SIZE, 0x02)}});
            }
            const std::uint64_t spendable = total - PAYMENT_FEE;
            // Pays 30 to 70 percent of what is left after the fee, in hundredths. A total of
            // 100,000 leaves 99,000 spendable, and a draw of 50 pays 990 × 50 = 49,500 and keeps
            // 49,500.
            const std::uint64_t paid = spendable / 100 * (30 + random() % 41);
            const std::uint64_t kept = spendable - paid;
            const btc::Script& change_script = change[next_change++ % change.size()];
            // Change goes first or second at random. Its output index, 0 or 1, is what the coin
            // records below.
            const bool change_first = random() % 2 == 0;
            tx.output.push_back({change_first ? kept : paid, change_first ? change_script : foreign_script(random)});
            tx.output.push_back({change_first ? paid : kept, change_first ? foreign_script(random) : change_script});
            auto txid = chain.add_unsigned(tx);
            if (!txid) std::abort();  // the coins were the chain's own unspent outputs
            // Change under 20,000 stays the wallet's but is never spent again. It counts only
            // toward the balance.
            if (kept >= SMALLEST_SPENT_COIN) {
                coins.push_back({{*txid, change_first ? 0u : 1u}, kept});
            } else {
                small_change += kept;
            }
            written.txids.push_back(*txid);
            ++written.payments;
        }
        // Mines a block after every per_block confirmed transactions: with 4 per block, after
        // transactions 3, 7, 11 and so on.
        if (i < confirmed && ++in_block == per_block) {
            chain.mine();
            in_block = 0;
        }
        // Mines the remainder with the last confirmed transaction. With 10 confirmed and 4 per
        // block, blocks follow transactions 3 and 7, then 9 with two in it.
        if (i + 1 == confirmed && in_block > 0) {
            chain.mine();
            in_block = 0;
        }
    }
    written.confirmed = confirmed;
    // The balance is the small change plus every coin still in the pool.
    written.unspent_value = small_change;
    for (const Coin& coin : coins) written.unspent_value += coin.value;
    return written;
}

std::vector<btc::Script> keychain_scripts(const WalletSession& session, wallet::KeychainKind kind,
                                          std::uint32_t count) {
    std::vector<btc::Script> scripts;
    scripts.reserve(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        auto script = session.wallet().peek_address(kind, index);
        if (!script) std::abort();  // every index below 2^31 derives
        scripts.push_back(std::move(*script));
    }
    return scripts;
}

Result<WalletSession> create_synced_wallet(TestNetwork& network, const std::filesystem::path& path,
                                           std::string_view password, const HistoryShape& shape,
                                           WrittenHistory* written) {
    auto session = create_seed_wallet(path, password, TEST_PHRASE, RECOVERY_DEPTH_DEFAULT);
    if (!session) return fail(session.error());
    // Each receive address was handed out before it was paid.
    for (std::uint32_t handed = 1; handed < shape.addresses_per_keychain; ++handed) {
        auto revealed = session->wallet().reveal_next_address(wallet::KeychainKind::External);
        if (!revealed) return fail(revealed.error());
        session->vault.receive = revealed->index;
    }
    const auto receive = keychain_scripts(*session, wallet::KeychainKind::External, shape.addresses_per_keychain);
    const auto change = keychain_scripts(*session, wallet::KeychainKind::Internal, shape.addresses_per_keychain);
    // Scripts for addresses_per_keychain indexes of both keychains are paid by this history before
    // the wallet syncs.
    WrittenHistory history = write_history(network.chain(), receive, change, shape);
    if (auto synced = sync_wallet(*session); !synced) return fail(synced.error());
    if (written != nullptr) *written = std::move(history);
    return session;
}

}  // namespace orvane::testing
