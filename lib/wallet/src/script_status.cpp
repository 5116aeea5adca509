/*
 * Decides whether a server's script status digest could come from the wallet's held entries.
 * groups_of sorts the entries into runs of equal confirmed height, with all unconfirmed entries in
 * one last group, because the order within a run is unknown. orderings refuses the check when
 * trying every arrangement would pass MAX_STATUS_ORDERINGS. Search then builds the preimage
 * "txid:height:" per entry, group by group. It tries each permutation of each group and, for
 * unconfirmed entries, height 0 or -1, and succeeds on the first preimage whose SHA-256 equals the
 * digest.
 */
#include "orvane/wallet/script_status.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "orvane/btc/hash.hpp"

namespace orvane::wallet {
namespace {

// Entries whose order among themselves the wallet does not know.
struct Group {
    std::vector<const HeldEntry*> entries;
    bool unconfirmed = false;
};

// Heights of 0 or below all map to INT64_MAX, so every unconfirmed entry lands in one group
// flagged unconfirmed, and the stable sort keeps the held order within a height.
std::vector<Group> groups_of(std::span<const HeldEntry> held) {
    std::vector<const HeldEntry*> sorted;
    sorted.reserve(held.size());
    for (const HeldEntry& entry : held) sorted.push_back(&entry);
    // Confirmed by height, the unconfirmed after them.
    auto place = [](const HeldEntry* entry) { return entry->height > 0 ? entry->height : INT64_MAX; };
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const HeldEntry* a, const HeldEntry* b) { return place(a) < place(b); });
    std::vector<Group> groups;
    for (const HeldEntry* entry : sorted) {
        // Because the input is sorted, equal places sit next to each other, so comparing with the
        // group's first entry is enough to decide when a new group starts.
        if (groups.empty() || place(groups.back().entries.front()) != place(entry))
            groups.push_back({{}, entry->height <= 0});
        groups.back().entries.push_back(entry);
    }
    return groups;
}

// The orders and heights to try, or none when there are too many.
std::optional<std::size_t> orderings(const std::vector<Group>& groups) {
    // Counts permutations times height choices. A confirmed group of 3 gives 3! = 6, and an
    // unconfirmed group of 2 with no known parent state gives 2! × 2 × 2 = 8. The division check
    // returns false before the product would pass the cap, so total cannot overflow.
    std::size_t total = 1;
    auto times = [&](std::size_t factor) {
        if (factor != 0 && total > MAX_STATUS_ORDERINGS / factor) return false;
        total *= factor;
        return true;
    };
    for (const Group& group : groups) {
        for (std::size_t n = 2; n <= group.entries.size(); ++n)
            if (!times(n)) return std::nullopt;
        if (group.unconfirmed)
            for (const HeldEntry* entry : group.entries)
                if (!entry->unconfirmed_parent && !times(2)) return std::nullopt;
    }
    return total;
}

void append_entry(std::string& preimage, const Hash256& txid, std::int64_t height) {
    preimage += txid.to_display_hex();
    preimage += ':';
    preimage += std::to_string(height);
    preimage += ':';
}

class Search {
public:
    Search(std::vector<Group> groups, const Hash256& digest) : groups_(std::move(groups)), digest_(digest) {}

    bool from(std::size_t at, std::string& preimage) {
        if (at == groups_.size()) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(preimage.data());
            return btc::sha256(btc::ByteSpan(bytes, preimage.size())) == digest_;
        }
        Group& group = groups_[at];
        // Sorting the pointers first lets next_permutation walk every order of the group, and it
        // returns false after the last one.
        std::sort(group.entries.begin(), group.entries.end());
        const std::size_t length = preimage.size();
        do {
            if (group.unconfirmed ? with_heights(at, 0, preimage) : next(at, preimage)) return true;
            // Drops what this order appended, so the next order starts from the same prefix.
            preimage.resize(length);
        } while (std::next_permutation(group.entries.begin(), group.entries.end()));
        return false;
    }

private:
    bool next(std::size_t at, std::string& preimage) {
        for (const HeldEntry* entry : groups_[at].entries) append_entry(preimage, entry->txid, entry->height);
        return from(at + 1, preimage);
    }

    // The unconfirmed group in its current order, each entry at 0 or -1 as
    // far as the wallet cannot tell which.
    bool with_heights(std::size_t at, std::size_t entry_at, std::string& preimage) {
        const auto& entries = groups_[at].entries;
        if (entry_at == entries.size()) return from(at + 1, preimage);
        const HeldEntry& entry = *entries[entry_at];
        const std::size_t length = preimage.size();
        for (std::int64_t height : {0, -1}) {
            // A known unconfirmed_parent fixes the height: true allows only -1, and false allows
            // only 0.
            if (entry.unconfirmed_parent && *entry.unconfirmed_parent != (height == -1)) continue;
            append_entry(preimage, entry.txid, height);
            if (with_heights(at, entry_at + 1, preimage)) return true;
            preimage.resize(length);
        }
        return false;
    }

    std::vector<Group> groups_;
    Hash256 digest_;
};

}  // namespace

bool status_matches(const ScriptStatus& status, std::span<const HeldEntry> held) {
    if (!status.readable) return false;
    // A missing digest matches only an empty history, and an empty history matches nothing else.
    if (!status.digest) return held.empty();
    if (held.empty()) return false;
    std::vector<Group> groups = groups_of(held);
    // Too many orderings counts as a mismatch instead of starting a long search.
    if (!orderings(groups)) return false;
    std::string preimage;
    return Search(std::move(groups), *status.digest).from(0, preimage);
}

}  // namespace orvane::wallet
