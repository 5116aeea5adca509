// Whether a server's status of a script is the digest of the history the
// wallet holds, whatever order the server lists what the wallet cannot order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/btc/hash.hpp"
#include "orvane/wallet/script_status.hpp"

namespace orvane::wallet {
namespace {

Hash256 txid(std::uint8_t tag) {
    Hash256 id;
    id.bytes.fill(tag);
    return id;
}

// The status a server states for a history in its order, entries as
// (txid tag, height).
ScriptStatus status_of(const std::vector<std::pair<std::uint8_t, std::int64_t>>& history) {
    std::string preimage;
    for (const auto& [tag, height] : history)
        preimage += txid(tag).to_display_hex() + ":" + std::to_string(height) + ":";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(preimage.data());
    return ScriptStatus{true, btc::sha256(btc::ByteSpan(bytes, preimage.size()))};
}

HeldEntry confirmed(std::uint8_t tag, std::int64_t height) { return {txid(tag), height, std::nullopt}; }
HeldEntry pending(std::uint8_t tag, std::optional<bool> unconfirmed_parent) {
    return {txid(tag), 0, unconfirmed_parent};
}

TEST(ScriptStatus, MatchesEveryOrderAndHeightTheServerCouldGiveAndNothingElse) {
    const std::vector<HeldEntry> held = {pending(5, std::nullopt), confirmed(2, 100), confirmed(1, 90),
                                         confirmed(3, 100), pending(4, true)};
    struct Case {
        const char* name;
        ScriptStatus status;
        bool matches;
    };
    const Case cases[] = {
        {"blocks in order, the mempool after", status_of({{1, 90}, {2, 100}, {3, 100}, {5, 0}, {4, -1}}), true},
        {"one block's in the other order", status_of({{1, 90}, {3, 100}, {2, 100}, {4, -1}, {5, 0}}), true},
        {"a parent the wallet does not hold unconfirmed", status_of({{1, 90}, {2, 100}, {3, 100}, {5, -1}, {4, -1}}),
         true},
        {"a parent held unconfirmed listed at 0", status_of({{1, 90}, {2, 100}, {3, 100}, {5, 0}, {4, 0}}), false},
        {"blocks out of order", status_of({{2, 100}, {3, 100}, {1, 90}, {5, 0}, {4, -1}}), false},
        {"another height", status_of({{1, 91}, {2, 100}, {3, 100}, {5, 0}, {4, -1}}), false},
        {"one more", status_of({{1, 90}, {2, 100}, {3, 100}, {5, 0}, {4, -1}, {6, 0}}), false},
        {"one fewer", status_of({{1, 90}, {2, 100}, {3, 100}, {5, 0}}), false},
        {"the mempool first", status_of({{5, 0}, {4, -1}, {1, 90}, {2, 100}, {3, 100}}), false},
        {"no history", ScriptStatus{true, std::nullopt}, false},
        {"unreadable", ScriptStatus{false, std::nullopt}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(status_matches(c.status, held), c.matches) << c.name;

    EXPECT_TRUE(status_matches(ScriptStatus{true, std::nullopt}, {}));
    EXPECT_FALSE(status_matches(ScriptStatus{false, std::nullopt}, {}));
    EXPECT_FALSE(status_matches(status_of({{1, 90}}), {}));
}

TEST(ScriptStatus, TooManyPossibleOrdersAreNoMatchSoTheHistoryIsAskedFor) {
    // Seven payments in one block: 5,040 orders, beyond what is tried.
    std::vector<HeldEntry> held;
    std::vector<std::pair<std::uint8_t, std::int64_t>> history;
    for (std::uint8_t tag = 1; tag <= 7; ++tag) {
        held.push_back(confirmed(tag, 50));
        history.emplace_back(tag, 50);
    }
    EXPECT_FALSE(status_matches(status_of(history), held));
    // Six in one block (720 orders) are tried, the server's reversed order among them.
    held.pop_back();
    history.pop_back();
    std::reverse(history.begin(), history.end());
    EXPECT_TRUE(status_matches(status_of(history), held));
}

}  // namespace
}  // namespace orvane::wallet
