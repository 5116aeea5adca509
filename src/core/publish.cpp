#include "core/publish.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "core/electrum_policy.hpp"
#include "core/hwi.hpp"
#include "core/lock_time.hpp"
#include "orvane/btc/witness_check.hpp"

namespace orvane {
namespace {

constexpr const char* SEED_SIGNING_FAILED = "Не удалось завершить подпись";
constexpr const char* DEVICE_SIGNING_FAILED = "Устройство вернуло неполную подпись. Средства не отправлены.";

// Signs with the seed's keys, or has the device sign and finalises its PSBT.
[[nodiscard]] Result<btc::Psbt> sign_payment(const WalletSession& session, btc::Psbt psbt) {
    if (!session.vault.is_hardware()) {
        auto finalized = session.wallet().sign(psbt);
        if (!finalized) return fail(finalized.error());
        if (!*finalized) return fail(SEED_SIGNING_FAILED);
        return psbt;
    }
    auto signed_psbt = hwi_sign_psbt(*session.vault.hardware_type, *session.vault.hardware_fingerprint, psbt);
    if (!signed_psbt) return fail(signed_psbt.error());
    auto finalized = session.wallet().finalize_psbt(*signed_psbt);
    if (!finalized) return fail(finalized.error());
    if (!*finalized) return fail(DEVICE_SIGNING_FAILED);
    return signed_psbt;
}

// Whether the engine holds the transaction as confirmed in a block of its
// chain: a scan proved that with a merkle proof against the block's header.
bool confirmed_in_wallet(const WalletSession& session, const btc::Hash256& txid) {
    for (const auto& entry : session.wallet().transactions())
        if (entry.txid == txid) return entry.position.confirmed();
    return false;
}

// Whether the server holds the transaction: it answers one whose txid is the
// one asked for.
bool holds(ElectrumConnection& connection, const btc::Hash256& txid) {
    auto held = connection.client().transaction_get(txid);
    if (!held) return false;
    auto decoded = btc::decode_transaction(*held);
    return decoded && btc::txid(*decoded) == txid;
}

// Asks, when a broadcast was refused, whether the transaction is out all the
// same: confirmed by a proof the wallet checked, or held by a server that was
// never sent it. The server that refused was just sent the bytes and can
// always serve them back, so it is no witness, nor is any other that got
// them; for a payment signed before the wallet was opened that is not known,
// and only a proof will do. One witness connection serves the walk, replaced
// only when its server got the transaction itself.
class PublicationWitness {
public:
    explicit PublicationWitness(WalletSession& session) : session_(session) {}
    ~PublicationWitness() {
        if (witness_) witness_->close();
    }
    PublicationWitness(const PublicationWitness&) = delete;
    PublicationWitness& operator=(const PublicationWitness&) = delete;

    bool published(const btc::Hash256& txid) {
        if (confirmed_in_wallet(session_, txid)) return true;
        const auto known = session_.broadcast_to.find(txid);
        if (known == session_.broadcast_to.end()) return false;
        const std::set<std::size_t>& sent_to = known->second;
        if (witness_ && sent_to.contains(witness_->server())) {
            witness_->close();
            witness_.reset();
        }
        if (!witness_) {
            auto connected =
                connect_electrum_checked(session_.vault.settings.gap, session_.wallet().network(), sent_to);
            if (!connected) return false;
            witness_ = std::move(*connected);
        }
        return holds(*witness_, txid);
    }

private:
    WalletSession& session_;
    std::optional<ElectrumConnection> witness_;
};

}  // namespace

std::string txid_text(const btc::Hash256& txid) { return txid.to_display_hex(); }

void remove_pending_by_txid(std::vector<btc::Transaction>& pending, const btc::Hash256& txid) {
    std::erase_if(pending, [&](const btc::Transaction& tx) { return btc::txid(tx) == txid; });
}

Result<std::string> sign_and_publish(WalletSession& session, PreparedPayment payment) {
    auto connection = connect_electrum_checked(session.vault.settings.gap, session.wallet().network());
    if (!connection) return fail(connection.error());
    // Before the device is asked and before anything is stored.
    if (auto reached =
            check_lock_time_reached(*connection, session.wallet().network(), payment.psbt.unsigned_tx.lock_time);
        !reached)
        return fail(reached.error());

    // The signer, our own or a device, only hands back signatures; what may
    // leave the machine is the reviewed transaction, each input signed over
    // all of it by the key the reviewed PSBT derived for it.
    const btc::Psbt reviewed = payment.psbt;
    auto psbt = sign_payment(session, std::move(payment.psbt));
    if (!psbt) return fail(psbt.error());
    auto tx = btc::extract_transaction(*psbt, MAX_FEE_RATE_SAT_KWU);
    if (!tx) return fail(tx.error());
    if (!btc::verify_signed_transaction(reviewed, *tx))
        return fail(session.vault.is_hardware() ? DEVICE_SIGNING_FAILED : SEED_SIGNING_FAILED);

    // Queued and on disk before it leaves the machine: a signed payment is
    // never lost, whatever fails from here on.
    session.vault.pending.push_back(*tx);
    session.wallet().apply_unconfirmed_tx(*tx, unix_now());
    if (auto saved = save_wallet_file(session); !saved) return fail(saved.error());

    const btc::Hash256 txid = btc::txid(*tx);
    session.broadcast_to[txid].insert(connection->server());
    auto answered = connection->client().transaction_broadcast(btc::encode_transaction(*tx));
    if (!answered)
        return fail(
            answered.error().context("Отправка не подтверждена сервером. Транзакция сохранена; синхронизируйте кошелёк "
                                     "перед повторной отправкой."));
    if (*answered != txid)
        return fail("Сервер вернул другой идентификатор. Транзакция сохранена для повторной публикации.");

    remove_pending_by_txid(session.vault.pending, txid);
    if (auto saved = save_wallet_file(session); !saved) return fail(saved.error());
    connection->close();
    return txid_text(txid);
}

Result<std::string> publish_pending(WalletSession& session) {
    auto connection = connect_electrum_checked(session.vault.settings.gap, session.wallet().network());
    if (!connection) return fail(connection.error());
    PublicationWitness witness(session);

    const std::vector<btc::Transaction> queue = session.vault.pending;
    std::size_t published = 0;
    for (const auto& tx : queue) {
        const btc::Hash256 txid = btc::txid(tx);
        if (auto known = session.broadcast_to.find(txid); known != session.broadcast_to.end())
            known->second.insert(connection->server());
        auto answered = connection->client().transaction_broadcast(btc::encode_transaction(tx));
        if (answered && *answered != txid)
            return fail("Сервер вернул другой идентификатор. Транзакция остаётся в очереди.");
        if (!answered && !witness.published(txid)) return fail(answered.error());
        remove_pending_by_txid(session.vault.pending, txid);
        if (auto saved = save_wallet_file(session); !saved) return fail(saved.error());
        ++published;
    }
    connection->close();
    return "Публикация подтверждена: " + std::to_string(published);
}

}  // namespace orvane
