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

// The scripts of both keychains: those revealed to the user and a lookahead
// past the last revealed one, so that payments to addresses handed out by an
// earlier copy of the wallet are still recognised.
class KeychainIndex {
public:
    KeychainIndex(btc::Descriptor external, btc::Descriptor internal, std::uint32_t lookahead);

    const btc::Descriptor& descriptor(KeychainKind kind) const { return keychains_[slot(kind)].descriptor; }
    std::uint32_t lookahead() const { return lookahead_; }

    std::optional<std::uint32_t> last_revealed(KeychainKind kind) const { return keychains_[slot(kind)].last_revealed; }

    // Restores the revealed indices of a stored change set (by descriptor id).
    Result<void> apply(const KeychainIndexChangeSet& changeset);

    Result<AddressInfo> reveal_next(KeychainKind kind, KeychainIndexChangeSet& staged);
    // Reveals every index up to and including `index` (a no-op when already revealed).
    Result<void> reveal_to(KeychainKind kind, std::uint32_t index, KeychainIndexChangeSet& staged);

    // The script at an index, derived when it is beyond what is kept.
    Result<Script> script_at(KeychainKind kind, std::uint32_t index) const;
    // Which keychain and index a script belongs to, among revealed and lookahead scripts.
    std::optional<std::pair<KeychainKind, std::uint32_t>> index_of(const Script& script) const;

    // Revealed plus lookahead scripts, in index order.
    const std::vector<Script>& known_scripts(KeychainKind kind) const { return keychains_[slot(kind)].scripts; }

private:
    struct Keychain {
        btc::Descriptor descriptor;
        std::optional<std::uint32_t> last_revealed;
        std::vector<Script> scripts;  // index i at position i
    };

    static std::size_t slot(KeychainKind kind) { return static_cast<std::size_t>(kind); }
    Result<void> extend_lookahead(KeychainKind kind);

    std::array<Keychain, 2> keychains_;
    std::uint32_t lookahead_;
    // Hashed: every output of every transaction is looked up here whenever
    // the wallet's outputs or amounts are listed.
    struct ScriptHash {
        std::size_t operator()(const Script& script) const {
            return std::hash<std::string_view>{}(
                std::string_view(reinterpret_cast<const char*>(script.data()), script.size()));
        }
    };
    std::unordered_map<Script, std::pair<KeychainKind, std::uint32_t>, ScriptHash> by_script_;
};

}  // namespace orvane::wallet
