#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvane/btc/descriptor.hpp"
#include "orvane/error.hpp"
#include "orvane/wallet/changeset.hpp"

namespace orvane::wallet {

// Receive addresses (last derivation step 0) and change addresses (step 1).
enum class KeychainKind : std::uint8_t { External = 0, Internal = 1 };
inline constexpr std::array<KeychainKind, 2> ALL_KEYCHAINS = {KeychainKind::External, KeychainKind::Internal};

// An address handed out: its derivation index and output script.
struct AddressInfo {
    std::uint32_t index = 0;
    Script script;
};

// Hashes a script's bytes, for maps keyed by scripts.
struct ScriptHash {
    std::size_t operator()(const Script& script) const {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(script.data()), script.size()));
    }
};

// Scripts of the first this many indices of each keychain are kept in the
// stored change set, so that opening a wallet derives nothing it derived
// before. 131,072 scripts take about 7 MiB of the wallet file (32 MiB at
// most) per keychain; a keychain revealed further, which no honest history
// asks for, derives the rest when it is opened rather than outgrow the file.
inline constexpr std::uint32_t STORED_SCRIPTS_PER_KEYCHAIN = 1u << 17;

// The scripts of both keychains: those revealed to the user and a lookahead
// past the last revealed one, so that payments to addresses handed out by an
// earlier copy of the wallet are still recognised.
//
// Scripts held are only ever used to recognise payments and to ask a server
// about them. A script handed out to be paid to is derived from the
// descriptor at that moment: a held script that disagrees with it means the
// stored scripts are not the descriptor's, and the keychain is rebuilt from
// the descriptor.
class KeychainIndex {
public:
    KeychainIndex(btc::Descriptor external, btc::Descriptor internal, std::uint32_t lookahead);

    const btc::Descriptor& descriptor(KeychainKind kind) const { return keychains_[slot(kind)].descriptor; }
    std::uint32_t lookahead() const { return lookahead_; }

    std::optional<std::uint32_t> last_revealed(KeychainKind kind) const { return keychains_[slot(kind)].last_revealed; }

    // Restores the revealed indices of a stored change set (by descriptor id)
    // and holds the scripts up to the lookahead. A keychain's stored scripts
    // are taken instead of derived when a sample of them, drawn at random,
    // matches the descriptor; otherwise all of them are derived again.
    // Scripts derived here are staged, for the next open.
    [[nodiscard]] Result<void> apply(const KeychainIndexChangeSet& changeset, KeychainIndexChangeSet& staged);

    // The next index, its script derived from the descriptor.
    [[nodiscard]] Result<AddressInfo> reveal_next(KeychainKind kind, KeychainIndexChangeSet& staged);
    // Reveals every index up to and including `index` (a no-op when already revealed).
    [[nodiscard]] Result<void> reveal_to(KeychainKind kind, std::uint32_t index, KeychainIndexChangeSet& staged);

    // The script at an index, as held, or derived when it is beyond what is
    // held: for recognising payments and scanning.
    [[nodiscard]] Result<Script> script_at(KeychainKind kind, std::uint32_t index) const;
    // The script at an index derived from the descriptor: for handing out.
    [[nodiscard]] Result<Script> derive_script(KeychainKind kind, std::uint32_t index) const;
    // The same, and when the script held for that index differs, the
    // keychain is rebuilt from the descriptor (and staged).
    [[nodiscard]] Result<Script> address_script(KeychainKind kind, std::uint32_t index, KeychainIndexChangeSet& staged);
    // Which keychain and index a script belongs to, among revealed and lookahead scripts.
    std::optional<std::pair<KeychainKind, std::uint32_t>> index_of(const Script& script) const;

    // Revealed plus lookahead scripts, in index order.
    const std::vector<Script>& known_scripts(KeychainKind kind) const { return keychains_[slot(kind)].scripts; }
    // How many scripts were derived from the descriptors (the rest came from
    // a stored change set).
    std::size_t derivations() const { return derivations_; }

private:
    struct Keychain {
        btc::Descriptor descriptor;
        std::optional<std::uint32_t> last_revealed;
        std::vector<Script> scripts;  // index i at position i
    };
    using StoredScripts = std::map<std::uint32_t, Script>;

    static std::size_t slot(KeychainKind kind) { return static_cast<std::size_t>(kind); }
    std::uint64_t wanted_scripts(KeychainKind kind) const;
    [[nodiscard]] Result<void> extend_lookahead(KeychainKind kind, KeychainIndexChangeSet& staged,
                                                const StoredScripts* stored = nullptr);
    [[nodiscard]] Result<bool> stored_scripts_agree(KeychainKind kind, const StoredScripts& stored) const;
    [[nodiscard]] Result<void> rebuild(KeychainKind kind, KeychainIndexChangeSet& staged);

    std::array<Keychain, 2> keychains_;
    std::uint32_t lookahead_;
    mutable std::size_t derivations_ = 0;
    // Hashed: every output of every transaction is looked up here whenever
    // the wallet's outputs or amounts are listed.
    std::unordered_map<Script, std::pair<KeychainKind, std::uint32_t>, ScriptHash> by_script_;
};

}  // namespace orvane::wallet
