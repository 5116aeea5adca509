#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvane/btc/transaction.hpp"
#include "orvane/error.hpp"
#include "orvane/secret.hpp"
#include "orvane/wallet/changeset.hpp"

namespace orvane {

inline constexpr std::uint64_t RECOVERY_DEPTH_DEFAULT = 50;
inline constexpr std::uint64_t RECOVERY_DEPTH_MIN = 20;
inline constexpr std::uint64_t RECOVERY_DEPTH_MAX = 10000;

// The operations that set or use the recovery depth accept 20 to 10000.
[[nodiscard]] inline Result<void> check_recovery_depth(std::uint64_t depth) {
    if (depth < RECOVERY_DEPTH_MIN || depth > RECOVERY_DEPTH_MAX)
        return fail("Глубина восстановления: от 20 до 10000 адресов");
    return {};
}

struct Settings {
    // Recovery depth: the address gap of a synchronisation. The reader takes
    // any value; the operations that set or use it enforce 20..10000.
    std::uint64_t gap = RECOVERY_DEPTH_DEFAULT;
    bool operator==(const Settings&) const = default;
};

// The plaintext record inside the wallet file. Move-only: the seed words are
// a secret and are wiped when the record is released.
struct Vault {
    SecretBuffer mnemonic;  // seed words of a seed wallet; empty for a hardware wallet
    std::optional<std::string> hardware_type;
    std::optional<std::string> hardware_fingerprint;
    // A hardware wallet's are public, but a file may hold private ones
    // (which a seed wallet may sign with and a hardware wallet refuses), so
    // they are kept as secrets whatever they hold.
    std::optional<SecretBuffer> descriptor_external;
    std::optional<SecretBuffer> descriptor_internal;
    wallet::ChangeSet changes;
    Settings settings;
    std::uint32_t receive = 0;
    std::vector<btc::Transaction> pending;
    std::uint64_t last_sync = 0;

    Vault() = default;
    Vault(Vault&&) noexcept = default;
    Vault& operator=(Vault&&) noexcept = default;
    ~Vault() { drop_vault(*this); }

    bool operator==(const Vault&) const = default;

    // Wipes the seed words over their whole allocation (the descriptor texts
    // wipe themselves when released). The other fields hold nothing secret
    // and are released normally.
    friend void drop_vault(Vault& vault) { vault.mnemonic.wipe(); }

    // A hardware wallet names both its device type and fingerprint.
    bool is_hardware() const { return hardware_type.has_value() && hardware_fingerprint.has_value(); }
};

}  // namespace orvane
