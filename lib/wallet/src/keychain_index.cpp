#include "orvane/wallet/keychain_index.hpp"

namespace orvane::wallet {
namespace {

// Derivation indices stop below the hardened range.
constexpr std::uint32_t kMaxIndex = 0x7FFFFFFF;

}  // namespace

KeychainIndex::KeychainIndex(btc::Descriptor external, btc::Descriptor internal, std::uint32_t lookahead)
    : keychains_{Keychain{std::move(external), std::nullopt, {}}, Keychain{std::move(internal), std::nullopt, {}}},
      lookahead_(lookahead) {}

Result<void> KeychainIndex::extend_lookahead(KeychainKind kind) {
    Keychain& keychain = keychains_[slot(kind)];
    std::uint64_t wanted = keychain.last_revealed ? std::uint64_t{*keychain.last_revealed} + 1 + lookahead_ : lookahead_;
    if (wanted > std::uint64_t{kMaxIndex} + 1) wanted = std::uint64_t{kMaxIndex} + 1;
    while (keychain.scripts.size() < wanted) {
        auto index = static_cast<std::uint32_t>(keychain.scripts.size());
        auto script = keychain.descriptor.script_at(index);
        if (!script) return fail(script.error());
        by_script_.emplace(*script, std::make_pair(kind, index));
        keychain.scripts.push_back(std::move(*script));
    }
    return {};
}

Result<void> KeychainIndex::apply(const KeychainIndexChangeSet& changeset) {
    for (KeychainKind kind : ALL_KEYCHAINS) {
        Keychain& keychain = keychains_[slot(kind)];
        auto stored = changeset.last_revealed.find(keychain.descriptor.id());
        if (stored != changeset.last_revealed.end()) {
            if (stored->second > kMaxIndex) return fail("a stored derivation index is out of range");
            if (!keychain.last_revealed || stored->second > *keychain.last_revealed)
                keychain.last_revealed = stored->second;
        }
        if (auto extended = extend_lookahead(kind); !extended) return extended;
    }
    return {};
}

Result<AddressInfo> KeychainIndex::reveal_next(KeychainKind kind, KeychainIndexChangeSet& staged) {
    Keychain& keychain = keychains_[slot(kind)];
    std::uint32_t next = keychain.last_revealed ? *keychain.last_revealed + 1 : 0;
    if (keychain.last_revealed && *keychain.last_revealed >= kMaxIndex) return fail("no more addresses to reveal");
    if (auto revealed = reveal_to(kind, next, staged); !revealed) return fail(revealed.error());
    return AddressInfo{next, keychain.scripts[next]};
}

Result<void> KeychainIndex::reveal_to(KeychainKind kind, std::uint32_t index, KeychainIndexChangeSet& staged) {
    if (index > kMaxIndex) return fail("derivation index out of range");
    Keychain& keychain = keychains_[slot(kind)];
    if (keychain.last_revealed && *keychain.last_revealed >= index) return {};
    keychain.last_revealed = index;
    auto& entry = staged.last_revealed[keychain.descriptor.id()];
    entry = std::max(entry, index);
    return extend_lookahead(kind);
}

Result<Script> KeychainIndex::script_at(KeychainKind kind, std::uint32_t index) const {
    const Keychain& keychain = keychains_[slot(kind)];
    if (index < keychain.scripts.size()) return keychain.scripts[index];
    if (index > kMaxIndex) return fail("derivation index out of range");
    return keychain.descriptor.script_at(index);
}

std::optional<std::pair<KeychainKind, std::uint32_t>> KeychainIndex::index_of(const Script& script) const {
    auto at = by_script_.find(script);
    if (at == by_script_.end()) return std::nullopt;
    return at->second;
}

}  // namespace orvane::wallet
