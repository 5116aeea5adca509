// The scripts a wallet derived are stored in its change set, so that opening
// it derives only what is missing; stored scripts that are not the
// descriptor's are never handed out as an address.

#include "scenario.hpp"

namespace orvane::wallet {
namespace {

using namespace scenario;

[[nodiscard]] Result<std::optional<Wallet>> load(const ChangeSet& stored, const Keys& keys) {
    Wallet::LoadParams params;
    params.external_descriptor = keys.external;
    params.internal_descriptor = keys.internal;
    params.network = Network::bitcoin;
    return Wallet::load(stored, params);
}

Wallet must_load(const ChangeSet& stored, const Keys& keys) {
    auto loaded = load(stored, keys);
    if (!loaded || !*loaded) throw std::runtime_error(loaded ? "no wallet" : loaded.error().text());
    return std::move(**loaded);
}

// A wallet with 2,000 receive and 300 change addresses revealed, and what it staged.
struct Revealed {
    Scenario s;
    Hash256 receive_id;
    Revealed() {
        for (int i = 0; i < 2000; ++i) (void)s.wallet.reveal_next_address(KeychainKind::External).value();
        for (int i = 0; i < 300; ++i) (void)s.wallet.reveal_next_address(KeychainKind::Internal).value();
        s.persist();
        receive_id = s.wallet.index().descriptor(KeychainKind::External).id();
    }
};

TEST(StoredScripts, OpeningTakesThemInsteadOfDerivingThem) {
    Revealed r;
    const KeychainIndexChangeSet& indexer = r.s.stored.indexer;
    ASSERT_EQ(indexer.spk_cache.at(r.receive_id).size(), 2000u + DEFAULT_LOOKAHEAD);

    Wallet loaded = must_load(r.s.stored, r.s.keys);
    // Only the sample checked against the descriptor is derived: the highest
    // script needed and eight more, for each keychain.
    EXPECT_LE(loaded.index().derivations(), 2u * 9u);
    EXPECT_TRUE(loaded.staged().empty());
    for (KeychainKind kind : ALL_KEYCHAINS) {
        EXPECT_EQ(loaded.index().known_scripts(kind), r.s.wallet.index().known_scripts(kind));
        EXPECT_EQ(loaded.last_revealed_index(kind), r.s.wallet.last_revealed_index(kind));
    }

    // A change set from before scripts were stored derives them all once and
    // stages them for the next save.
    ChangeSet without = r.s.stored;
    without.indexer.spk_cache.clear();
    Wallet derived = must_load(without, r.s.keys);
    EXPECT_EQ(derived.index().derivations(), 2000u + 300u + 2u * DEFAULT_LOOKAHEAD);
    EXPECT_EQ(derived.staged().indexer.spk_cache, indexer.spk_cache);
    EXPECT_EQ(derived.index().known_scripts(KeychainKind::External),
              r.s.wallet.index().known_scripts(KeychainKind::External));
}

TEST(StoredScripts, ThoseThatDisagreeWithTheDescriptorAreDerivedAgain) {
    Revealed r;
    const std::vector<Script> real = r.s.wallet.index().known_scripts(KeychainKind::External);
    struct Case {
        const char* name;
        std::function<void(std::map<std::uint32_t, Script>&)> edit;
    };
    const Case cases[] = {
        {"every script another wallet's",
         [](auto& scripts) {
             for (auto& [index, script] : scripts) script = foreign_script(static_cast<std::uint8_t>(index));
         }},
        {"the first script, which names the descriptor", [](auto& scripts) { scripts.at(0) = foreign_script(); }},
        {"the highest script needed",
         [](auto& scripts) { scripts.at(2000 + DEFAULT_LOOKAHEAD - 1) = foreign_script(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChangeSet stored = r.s.stored;
        c.edit(stored.indexer.spk_cache.at(r.receive_id));
        Wallet loaded = must_load(stored, r.s.keys);
        EXPECT_EQ(loaded.index().known_scripts(KeychainKind::External), real);
        EXPECT_FALSE(loaded.is_mine(foreign_script()));
        // The right scripts are staged, so the next save mends the file.
        ChangeSet mended = stored;
        mended.merge(loaded.staged());
        EXPECT_EQ(mended.indexer.spk_cache.at(r.receive_id), r.s.stored.indexer.spk_cache.at(r.receive_id));
        EXPECT_EQ(loaded.index().known_scripts(KeychainKind::Internal),
                  r.s.wallet.index().known_scripts(KeychainKind::Internal));
    }
}

TEST(StoredScripts, AWrongScriptTheSampleMissesIsNeverHandedOut) {
    // One wrong script among thousands may escape the sample. It is still
    // never an address: addresses are derived when they are handed out, and
    // the first one found wrong rebuilds the keychain.
    Revealed r;
    const std::uint32_t next = 2000;
    const Script right = r.s.wallet.index().known_scripts(KeychainKind::External).at(next);
    const Script wrong = foreign_script();
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE(attempt);
        ChangeSet stored = r.s.stored;
        stored.indexer.spk_cache.at(r.receive_id).at(next) = wrong;
        Wallet loaded = must_load(stored, r.s.keys);
        EXPECT_EQ(*loaded.peek_address(KeychainKind::External, next), right);
        auto revealed = loaded.reveal_next_address(KeychainKind::External);
        ASSERT_TRUE(revealed.has_value()) << revealed.error().text();
        EXPECT_EQ(revealed->index, next);
        EXPECT_EQ(revealed->script, right);
        EXPECT_FALSE(loaded.is_mine(wrong));
        EXPECT_TRUE(loaded.is_mine(right));
        ChangeSet mended = stored;
        mended.merge(loaded.take_staged());
        EXPECT_EQ(mended.indexer.spk_cache.at(r.receive_id).at(next), right);
    }
}

TEST(StoredScripts, AWrongChangeScriptIsNeverPaidTo) {
    // Change addresses 0 and 1 are revealed, 0 is used, and the stored
    // script of 1 is another wallet's: the change still goes to the wallet.
    Scenario s;
    ASSERT_TRUE(s.wallet.reveal_next_address(KeychainKind::Internal).has_value());
    ASSERT_TRUE(s.wallet.reveal_next_address(KeychainKind::Internal).has_value());
    s.chain.fund(s.receive(0), 100'000);
    s.chain.fund(s.address(KeychainKind::Internal, 0), 20'000);
    s.chain.mine();
    s.must_sync();
    const Script right = s.address(KeychainKind::Internal, 1);
    ChangeSet stored = s.stored;
    stored.indexer.spk_cache.at(s.wallet.index().descriptor(KeychainKind::Internal).id()).at(1) = foreign_script();
    Wallet loaded = must_load(stored, s.keys);
    auto psbt = loaded.build_tx({{{foreign_script(0x77), 50'000}}, false, std::nullopt, 1000});
    ASSERT_TRUE(psbt.has_value()) << psbt.error().text();
    bool change_found = false;
    for (const auto& output : psbt->unsigned_tx.output) {
        EXPECT_NE(output.script_pubkey, foreign_script());
        change_found = change_found || output.script_pubkey == right;
    }
    EXPECT_TRUE(change_found);
    EXPECT_FALSE(loaded.is_mine(foreign_script()));
}

}  // namespace
}  // namespace orvane::wallet
