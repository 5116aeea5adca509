/*
 * Keeps, for an external and an internal keychain, a descriptor, the highest revealed index and
 * the scripts derived so far, with `by_script_` mapping each held script back to its keychain and
 * index. `extend_lookahead` grows each keychain's script list up to the wanted count, reusing
 * stored scripts where allowed and staging newly derived ones into a changeset. `apply` loads a
 * persisted changeset: it raises `last_revealed`, spot-checks the stored scripts against the
 * descriptor and then extends. `reveal_next` and `reveal_to` advance the revealed index and stage
 * it. `address_script` re-derives a script and rebuilds the keychain when the held copy differs.
 */
#include "orvane/wallet/keychain_index.hpp"

#include <sodium.h>

#include "orvane/btc/hash.hpp"
#include "orvane/secret.hpp"

namespace orvane::wallet {
namespace {

// Derivation indices stop below the hardened range.
constexpr std::uint32_t MAX_INDEX = 0x7FFFFFFF;
// Stored scripts checked against the descriptor when a wallet is opened,
// besides the highest one needed. Drawn afresh at every open, so a file
// cannot be shaped around them.
constexpr int STORED_SCRIPT_SAMPLES = 8;

}  // namespace

KeychainIndex::KeychainIndex(btc::Descriptor external, btc::Descriptor internal, std::uint32_t lookahead)
    : keychains_{Keychain{std::move(external), std::nullopt, {}}, Keychain{std::move(internal), std::nullopt, {}}},
      lookahead_(lookahead) {}

std::uint64_t KeychainIndex::wanted_scripts(KeychainKind kind) const {
    const Keychain& keychain = keychains_[slot(kind)];
    // The count is the last revealed index plus one plus the lookahead, or the lookahead alone
    // when nothing is revealed. For example, last revealed 9 with lookahead 20 gives 30 scripts,
    // indices 0 to 29. It is computed in 64 bits and capped at 2^31, so it cannot wrap even at
    // `MAX_INDEX`.
    const std::uint64_t wanted =
        keychain.last_revealed ? std::uint64_t{*keychain.last_revealed} + 1 + lookahead_ : lookahead_;
    return std::min<std::uint64_t>(wanted, std::uint64_t{MAX_INDEX} + 1);
}

Result<Script> KeychainIndex::derive_script(KeychainKind kind, std::uint32_t index) const {
    if (index > MAX_INDEX) return fail("derivation index out of range");
    ++derivations_;
    return keychains_[slot(kind)].descriptor.script_at(index);
}

Result<void> KeychainIndex::extend_lookahead(KeychainKind kind, KeychainIndexChangeSet& staged,
                                             const StoredScripts* stored) {
    Keychain& keychain = keychains_[slot(kind)];
    const std::uint64_t wanted = wanted_scripts(kind);
    keychain.scripts.reserve(static_cast<std::size_t>(wanted));
    while (keychain.scripts.size() < wanted) {
        // The cast cannot truncate, since `wanted` never exceeds `MAX_INDEX` + 1.
        auto index = static_cast<std::uint32_t>(keychain.scripts.size());
        const Script* held = nullptr;
        if (stored != nullptr)
            if (auto at = stored->find(index); at != stored->end()) held = &at->second;
        Script script;
        // A stored script is only passed in after `stored_scripts_agree` accepted its map. Such
        // scripts are taken as they are and not staged again.
        if (held != nullptr) {
            script = *held;
        } else {
            auto derived = derive_script(kind, index);
            if (!derived) return fail(derived.error());
            script = std::move(*derived);
            // Only derived scripts below `STORED_SCRIPTS_PER_KEYCHAIN` are staged for storage.
            // Higher ones are derived again on each open.
            if (index < STORED_SCRIPTS_PER_KEYCHAIN) staged.spk_cache[keychain.descriptor.id()][index] = script;
        }
        by_script_.emplace(script, std::make_pair(kind, index));
        keychain.scripts.push_back(std::move(script));
    }
    return {};
}

Result<bool> KeychainIndex::stored_scripts_agree(KeychainKind kind, const StoredScripts& stored) const {
    const Keychain& keychain = keychains_[slot(kind)];
    // The descriptor's id is the hash of its first script: a free check.
    if (auto first = stored.find(0); first != stored.end() && btc::sha256(first->second) != keychain.descriptor.id())
        return false;
    const std::uint64_t wanted = wanted_scripts(kind);
    auto matches = [&](StoredScripts::const_iterator at) -> Result<bool> {
        // Entries at or above `wanted` are never loaded into the keychain, so they need no check.
        if (at == stored.end() || at->first >= wanted) return true;  // not used: derived if ever needed
        auto derived = derive_script(kind, at->first);
        if (!derived) return fail(derived.error());
        return *derived == at->second;
    };
    // The highest one needed, then a random sample of those below it.
    auto highest = stored.lower_bound(static_cast<std::uint32_t>(wanted));
    if (highest == stored.begin()) return true;
    --highest;
    auto agrees = matches(highest);
    if (!agrees || !*agrees) return agrees;
    ensure_sodium();
    for (int i = 0; i < STORED_SCRIPT_SAMPLES; ++i) {
        // The pick lies in [0, highest], so `lower_bound` always finds a key no higher than
        // `highest` and never reaches the end.
        const std::uint32_t pick = randombytes_uniform(highest->first + 1);
        agrees = matches(stored.lower_bound(pick));
        if (!agrees || !*agrees) return agrees;
    }
    return true;
}

Result<void> KeychainIndex::rebuild(KeychainKind kind, KeychainIndexChangeSet& staged) {
    Keychain& keychain = keychains_[slot(kind)];
    // This keychain's reverse entries are dropped first, otherwise the map would keep pointing at
    // scripts that are no longer held.
    for (auto at = by_script_.begin(); at != by_script_.end();)
        at = at->second.first == kind ? by_script_.erase(at) : std::next(at);
    keychain.scripts.clear();
    // No stored scripts are passed here, so every script is derived afresh and staged.
    return extend_lookahead(kind, staged);
}

Result<void> KeychainIndex::apply(const KeychainIndexChangeSet& changeset, KeychainIndexChangeSet& staged) {
    for (KeychainKind kind : ALL_KEYCHAINS) {
        Keychain& keychain = keychains_[slot(kind)];
        auto revealed = changeset.last_revealed.find(keychain.descriptor.id());
        if (revealed != changeset.last_revealed.end()) {
            if (revealed->second > MAX_INDEX) return fail("a stored derivation index is out of range");
            // The index is only ever raised, so applying changesets in any order ends at their
            // maximum.
            if (!keychain.last_revealed || revealed->second > *keychain.last_revealed)
                keychain.last_revealed = revealed->second;
        }
        const StoredScripts* stored = nullptr;
        if (auto held = changeset.spk_cache.find(keychain.descriptor.id()); held != changeset.spk_cache.end()) {
            auto agrees = stored_scripts_agree(kind, held->second);
            if (!agrees) return fail(agrees.error());
            // When the sample disagrees, the stored map is ignored and all scripts are derived and
            // staged anew.
            if (*agrees) stored = &held->second;
        }
        if (auto extended = extend_lookahead(kind, staged, stored); !extended) return extended;
    }
    return {};
}

Result<AddressInfo> KeychainIndex::reveal_next(KeychainKind kind, KeychainIndexChangeSet& staged) {
    Keychain& keychain = keychains_[slot(kind)];
    std::uint32_t next = keychain.last_revealed ? *keychain.last_revealed + 1 : 0;
    // When `last_revealed` is `MAX_INDEX`, `next` would already be past the range; this check
    // returns before it is used.
    if (keychain.last_revealed && *keychain.last_revealed >= MAX_INDEX) return fail("no more addresses to reveal");
    if (auto revealed = reveal_to(kind, next, staged); !revealed) return fail(revealed.error());
    auto script = address_script(kind, next, staged);
    if (!script) return fail(script.error());
    return AddressInfo{next, std::move(*script)};
}

Result<void> KeychainIndex::reveal_to(KeychainKind kind, std::uint32_t index, KeychainIndexChangeSet& staged) {
    if (index > MAX_INDEX) return fail("derivation index out of range");
    Keychain& keychain = keychains_[slot(kind)];
    // Revealing at or below the current index does nothing and stages nothing.
    if (keychain.last_revealed && *keychain.last_revealed >= index) return {};
    keychain.last_revealed = index;
    auto& entry = staged.last_revealed[keychain.descriptor.id()];
    entry = std::max(entry, index);
    return extend_lookahead(kind, staged);
}

Result<Script> KeychainIndex::script_at(KeychainKind kind, std::uint32_t index) const {
    const Keychain& keychain = keychains_[slot(kind)];
    // Indices beyond the held list are derived each time and are not cached.
    if (index < keychain.scripts.size()) return keychain.scripts[index];
    return derive_script(kind, index);
}

Result<Script> KeychainIndex::address_script(KeychainKind kind, std::uint32_t index, KeychainIndexChangeSet& staged) {
    // The returned script always comes from the descriptor. A held copy that differs triggers a
    // rebuild of the whole keychain.
    auto derived = derive_script(kind, index);
    if (!derived) return fail(derived.error());
    const Keychain& keychain = keychains_[slot(kind)];
    if (index < keychain.scripts.size() && keychain.scripts[index] != *derived)
        if (auto rebuilt = rebuild(kind, staged); !rebuilt) return fail(rebuilt.error());
    return derived;
}

// Only scripts within the current lookahead are found; any other script yields nullopt.
std::optional<std::pair<KeychainKind, std::uint32_t>> KeychainIndex::index_of(const Script& script) const {
    auto at = by_script_.find(script);
    if (at == by_script_.end()) return std::nullopt;
    return at->second;
}

}  // namespace orvane::wallet
