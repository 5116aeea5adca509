/*
 * Tests the Electrum client against a TLS test server that runs the Electrum service over a small
 * in-memory chain. Most tests shape the chain or switch on service faults, connect, call one
 * client method and compare its answer with what the chain holds. Some check the server's counters
 * (calls, round trips, flights, connections) to show how requests travel. CannedReplyTest swaps
 * the service for a handler that answers every request with one fixed line. This probes how the
 * client reads replies no honest server sends: which ones fail the request, and what cause is
 * recorded in last_failure.
 */
#include "orvane/electrum/client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <span>
#include <vector>

#include "electrum_server/electrum_service.hpp"
#include "electrum_server/mini_chain.hpp"
#include "electrum_server/test_pki.hpp"
#include "electrum_server/tls_server.hpp"
#include "orvane/btc/block.hpp"
#include "orvane/btc/hash.hpp"
#include "orvane/btc/network.hpp"
#include "orvane/btc/transaction.hpp"
#include "orvane/json/value.hpp"
#include "pki_test_base.hpp"

namespace orvane::electrum {
namespace {

using namespace std::chrono_literals;
using test::CertificateKind;
using test::ElectrumService;
using test::MiniChain;
using test::TestPki;
using test::TlsServer;

// Three scripts that differ only in their repeated filler byte, so each has its own script hash
// and its own history on the chain.
const btc::Script SCRIPT_A = {0x00, 0x14, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const btc::Script SCRIPT_B = {0x00, 0x14, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
const btc::Script SCRIPT_C = {0x00, 0x14, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};

// Substring test used for failure texts, where only the cause matters and not the surrounding
// wording.
bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

class ClientTest : public PkiTestBase {
protected:
    // EXPECT_TRUE rather than ASSERT_TRUE because gtest's ASSERT macros only work in functions
    // returning void; a failed connect still prints its error text.
    Client connect(const TlsServer& server, std::chrono::milliseconds timeout = 3000ms) {
        auto client = Client::connect(server.url(), options(timeout));
        EXPECT_TRUE(client) << client.error().text();
        return std::move(*client);
    }

    // Declaration order matters: service_ is built on chain_, and server_ takes service_'s
    // handler, so members are initialised chain, service, server; reordering them would use a
    // member before it is constructed.
    MiniChain chain_;
    ElectrumService service_{chain_};
    TlsServer server_{pki_->issue(CertificateKind::good), service_.handler()};
};

TEST_F(ClientTest, VersionTipAndHeaders) {
    // Mining three blocks puts the tip at height 3, so the tip and every header from 0 to 3 can be
    // compared with the chain.
    chain_.mine(3);
    Client client = connect(server_);
    auto version = client.server_version("Orvane", "1.4");
    ASSERT_TRUE(version) << version.error().text();
    EXPECT_EQ(version->software, "OrvaneTestServer 1.0");
    EXPECT_EQ(version->protocol, "1.4");

    auto tip = client.headers_subscribe();
    ASSERT_TRUE(tip) << tip.error().text();
    EXPECT_EQ(tip->height, 3u);
    EXPECT_EQ(tip->header, chain_.header(3));

    auto genesis = client.block_header(0);
    ASSERT_TRUE(genesis);
    // Header 0 is checked by its double-SHA256 hash, which must be the mainnet genesis hash.
    EXPECT_EQ(btc::sha256d(*genesis), btc::genesis_hash(btc::Network::bitcoin));

    // The heights are asked out of order, so the answers must come back in request order, not
    // height order.
    const std::uint32_t heights[] = {3, 1, 2};
    auto headers = client.batch_block_header(heights);
    ASSERT_TRUE(headers) << headers.error().text();
    ASSERT_EQ(headers->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ((*headers)[i], chain_.header(heights[i]));
}

TEST_F(ClientTest, ServerErrorsKeepTheServersMessage) {
    Client client = connect(server_);
    // With nothing mined the tip is height 0, so height 7 is beyond it and the server answers with
    // an error.
    auto missing = client.block_header(7);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Electrum server error: height 7 out of range");

    // The connection is still good after an error answer.
    EXPECT_TRUE(client.block_header(0));
}

TEST_F(ClientTest, TestnetGenesisIsPassedOnForTheCallerToRefuse) {
    // The client does not check which network a header belongs to: the testnet genesis comes back
    // unchanged, and refusing it is the caller's job.
    service_.faults().testnet_genesis = true;
    Client client = connect(server_);
    auto genesis = client.block_header(0);
    ASSERT_TRUE(genesis);
    EXPECT_EQ(btc::sha256d(*genesis), btc::genesis_hash(btc::Network::testnet));
}

TEST_F(ClientTest, HistoryTransactionsAndProofs) {
    // paid is confirmed by the following mine(); pending stays in the mempool. History therefore
    // lists the confirmed entry at the tip height first, then the unconfirmed one at height 0.
    const btc::Hash256 paid = chain_.fund(SCRIPT_A, 70'000);
    chain_.mine();
    const btc::Hash256 pending = chain_.fund(SCRIPT_A, 20'000);
    Client client = connect(server_);

    auto history = client.script_get_history(SCRIPT_A);
    ASSERT_TRUE(history) << history.error().text();
    ASSERT_EQ(history->size(), 2u);
    EXPECT_EQ((*history)[0].txid, paid);
    EXPECT_EQ((*history)[0].height, static_cast<std::int32_t>(chain_.tip_height()));
    EXPECT_EQ((*history)[1].txid, pending);
    EXPECT_EQ((*history)[1].height, 0);

    auto raw = client.transaction_get(paid);
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, chain_.transaction(paid));

    auto branch = client.transaction_get_merkle(paid, chain_.tip_height());
    ASSERT_TRUE(branch) << branch.error().text();
    const auto proof = chain_.merkle_proof(paid, chain_.tip_height());
    EXPECT_EQ(branch->block_height, chain_.tip_height());
    EXPECT_EQ(branch->pos, proof->pos);
    EXPECT_EQ(branch->merkle, proof->branch);

    // The double-SHA256 of a single byte names a transaction the chain never made, so the server's
    // error text is passed through.
    auto unknown = client.transaction_get(btc::sha256d(btc::Bytes{7}));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text(), "Electrum server error: No such mempool or blockchain transaction.");
}

TEST_F(ClientTest, BatchIsOneWriteAnsweredInAnyOrder) {
    // A gets one payment, B none and C two, so the three history lengths are 1, 0 and 2 and show
    // which answer went to which script.
    chain_.fund(SCRIPT_A, 1'000);
    chain_.fund(SCRIPT_C, 3'000);
    chain_.fund(SCRIPT_C, 4'000);
    // The service reverses batch answers by default. Correct lengths here show the client matches
    // answers to requests by id, not by position.
    ASSERT_TRUE(service_.faults().reverse_batches);
    Client client = connect(server_);
    const btc::Script scripts[] = {SCRIPT_A, SCRIPT_B, SCRIPT_C};
    auto histories = client.batch_script_get_history(scripts);
    ASSERT_TRUE(histories) << histories.error().text();
    ASSERT_EQ(histories->size(), 3u);
    EXPECT_EQ((*histories)[0].size(), 1u);
    EXPECT_EQ((*histories)[1].size(), 0u);
    EXPECT_EQ((*histories)[2].size(), 2u);
    // One round trip but three get_history calls: the whole batch went out in one write and came
    // back in one reply.
    EXPECT_EQ(server_.round_trips(), 1u);
    EXPECT_EQ(service_.calls("blockchain.scripthash.get_history"), 3u);
}

// Requests in several lines go out together and are matched by id, whatever
// order the lines and their answers come back in; the statuses are the
// digests of the histories, and forms that are no digest are kept as
// unreadable rather than failing the request.
TEST_F(ClientTest, StatusesOfManyBatchesAreInFlightAtOnce) {
    const btc::Hash256 paid = chain_.fund(SCRIPT_A, 1'000);
    chain_.mine();
    const btc::Hash256 pending = chain_.fund(SCRIPT_A, 2'000);
    // Pushed notifications arrive among the answers, and the client must skip them.
    service_.faults().push_notifications = true;
    server_.set_reply_delay(100ms);  // lines sent together reach the server together
    Client client = connect(server_);
    // 45 scripts in batches of 20 make three batches (20, 20, 5), hence three round trips. Only
    // index 17 has a history; B and C are unfunded in this test.
    std::vector<btc::Script> scripts(45, SCRIPT_B);
    scripts[17] = SCRIPT_A;
    scripts[44] = SCRIPT_C;
    auto statuses = client.batch_script_subscribe(scripts, 20);
    ASSERT_TRUE(statuses) << statuses.error().text();
    ASSERT_EQ(statuses->size(), 45u);
    EXPECT_EQ(server_.round_trips(), 3u);
    // One flight means all three batches were written before any answer was read, helped by the
    // 100 ms reply delay.
    EXPECT_EQ(server_.flights(), 1u);
    // The status digest is the SHA-256 of "txid:height:" joined for each history entry in order.
    // The pending entry contributes height 0.
    const std::string preimage =
        paid.to_display_hex() + ":" + std::to_string(chain_.tip_height()) + ":" + pending.to_display_hex() + ":0:";
    const auto digest =
        btc::sha256(btc::ByteSpan(reinterpret_cast<const std::uint8_t*>(preimage.data()), preimage.size()));
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        EXPECT_TRUE((*statuses)[i].readable);
        EXPECT_EQ((*statuses)[i].digest, i == 17 ? std::optional(digest) : std::nullopt) << i;
    }
    auto histories = client.batch_script_get_history(scripts, 20);
    ASSERT_TRUE(histories) << histories.error().text();
    EXPECT_EQ((*histories)[17].size(), 2u);
    // The flight counter adds up across calls, so the second batched call makes it 2.
    EXPECT_EQ(server_.flights(), 2u);

    service_.faults().status = test::StatusFault::junk;
    // Five scripts in batches of 2 make three batches. Each junk status comes back as unreadable
    // while the call itself succeeds.
    const btc::Script five[] = {SCRIPT_A, SCRIPT_A, SCRIPT_A, SCRIPT_A, SCRIPT_A};
    auto junk = client.batch_script_subscribe(five, 2);
    ASSERT_TRUE(junk) << junk.error().text();
    for (const auto& status : *junk) EXPECT_FALSE(status.readable);
}

TEST_F(ClientTest, NotificationsAreSkipped) {
    service_.faults().push_notifications = true;
    Client client = connect(server_);
    // headers_subscribe makes the server push notifications. The later batch and single requests
    // must read past them to their own answers.
    auto tip = client.headers_subscribe();
    ASSERT_TRUE(tip) << tip.error().text();
    const std::uint32_t targets[] = {2, 6};
    EXPECT_TRUE(client.batch_estimate_fee(targets));
    EXPECT_TRUE(client.block_header(0));
}

TEST_F(ClientTest, BroadcastAnswersTheTxidOrTheRejection) {
    // Turning signature checks off lets an unsigned spend enter the mempool.
    chain_.set_signature_check(nullptr);  // the chain's own tests cover signatures
    const btc::Hash256 funded = chain_.fund(SCRIPT_A, 50'000);
    btc::Transaction spend;
    spend.input.push_back(btc::TxIn{{funded, 0}, {}, 0xfffffffd, {}});
    spend.output.push_back({40'000, SCRIPT_B});
    const btc::Bytes raw = btc::encode_transaction(spend);

    Client client = connect(server_);
    auto txid = client.transaction_broadcast(raw);
    ASSERT_TRUE(txid) << txid.error().text();
    // The spend has no witness, so the double-SHA256 of its full encoding is its txid.
    EXPECT_EQ(*txid, btc::sha256d(raw));
    EXPECT_TRUE(chain_.in_mempool(*txid));

    // Changing the output value gives a new transaction that spends the same input already taken
    // by the first broadcast. The node's rejection follows a blank line after the general message.
    spend.output[0].value = 30'000;  // a double spend
    auto refused = client.transaction_broadcast(btc::encode_transaction(spend));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text().starts_with(
        "Electrum server error: the transaction was rejected by network rules.\n\nbad-txns-inputs-missingorspent"))
        << refused.error().text();
}

TEST_F(ClientTest, FeeEstimates) {
    chain_.set_fee_estimate(12, 0.00001);
    chain_.set_fee_estimate(6, 0.000011);
    chain_.set_fee_estimate(2, 0.02);
    Client client = connect(server_);
    // No estimate is set for 25 blocks, so the chain answers -1.0. The answers keep the order of
    // the targets.
    const std::uint32_t targets[] = {12, 6, 2, 25};
    auto rates = client.batch_estimate_fee(targets);
    ASSERT_TRUE(rates) << rates.error().text();
    EXPECT_EQ(*rates, (std::vector<double>{0.00001, 0.000011, 0.02, -1.0}));
    auto single = client.estimate_fee(6);
    ASSERT_TRUE(single);
    EXPECT_EQ(*single, 0.000011);
}

TEST_F(ClientTest, FailedRequestsReportAllAttemptsErroredWithTheCauseKept) {
    // Unparsable replies make the request fail with only the generic text. The real cause is kept
    // in last_failure.
    service_.faults().malformed_json = true;
    Client client = connect(server_);
    auto header = client.block_header(0);
    ASSERT_FALSE(header);
    EXPECT_EQ(header.error().text(), "Made one or multiple attempts, all errored:\n");
    ASSERT_TRUE(client.last_failure());
    EXPECT_TRUE(contains(client.last_failure()->text(), "unreadable reply")) << client.last_failure()->text();
}

TEST_F(ClientTest, TimeOutIsAFailedRequestAndTheClientDoesNotRetry) {
    // A 60 s reply delay against a 300 ms timeout makes the first request time out.
    server_.set_reply_delay(60s);
    Client client = connect(server_, 300ms);
    auto tip = client.headers_subscribe();
    ASSERT_FALSE(tip);
    EXPECT_EQ(tip.error().text(), ALL_ATTEMPTS_ERRORED);
    EXPECT_EQ(client.last_failure()->text(), "timed out after 300 ms waiting for the server's reply");
    // Even with the delay removed, the next request fails. The server saw one connection and one
    // headers.subscribe call, so nothing was retried or reconnected.
    server_.set_reply_delay(0ms);
    EXPECT_FALSE(client.block_header(0));
    EXPECT_EQ(server_.connections(), 1u);
    EXPECT_EQ(service_.calls("blockchain.headers.subscribe"), 1u);
}

TEST_F(ClientTest, LyingServerFaultsReachTheCaller) {
    const btc::Hash256 paid = chain_.fund(SCRIPT_A, 70'000);
    chain_.mine();
    service_.faults().wrong_txid = true;
    service_.faults().wrong_merkle = true;
    service_.faults().history_for_every_script = true;
    Client client = connect(server_);

    auto raw = client.transaction_get(paid);
    ASSERT_TRUE(raw);
    auto parsed = btc::decode_transaction(*raw);
    ASSERT_TRUE(parsed);
    EXPECT_NE(btc::txid(*parsed), paid);

    auto branch = client.transaction_get_merkle(paid, chain_.tip_height());
    ASSERT_TRUE(branch);
    EXPECT_NE(branch->merkle, chain_.merkle_proof(paid, chain_.tip_height())->branch);

    auto history = client.script_get_history(SCRIPT_C);
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ((*history)[0].txid, chain_.block_transactions(1).front());
}

TEST_F(ClientTest, ADeadlineCutsAnAnswerShortOfItsTimeOutAndStopsLaterRequests) {
    // The 200 ms deadline ends the wait long before the 3 s timeout or the 2 s reply delay would.
    server_.set_reply_delay(2s);
    Client client = connect(server_, 3s);
    client.set_deadline(std::chrono::steady_clock::now() + 200ms);
    auto tip = client.headers_subscribe();
    ASSERT_FALSE(tip);
    EXPECT_EQ(tip.error().text(), ALL_ATTEMPTS_ERRORED);
    EXPECT_TRUE(contains(client.last_failure()->text(), "the time allowed for the whole operation is over"))
        << client.last_failure()->text();

    // Past the deadline nothing more is sent.
    server_.set_reply_delay(0ms);
    // The call count is taken before and after, to show the later block_header request never
    // reached the server.
    const std::uint64_t asked = service_.calls("blockchain.block.header");
    EXPECT_FALSE(client.block_header(0));
    EXPECT_EQ(client.last_failure()->text(), "the time allowed for the whole operation is over");
    EXPECT_EQ(service_.calls("blockchain.block.header"), asked);
}

TEST_F(ClientTest, TheAnswersToOneBatchAreCappedHoweverTheyAreSplit) {
    // Notifications before the answer: each line is small, together they
    // pass the cap of one batch.
    service_.faults().junk_notifications = 20;
    // 20 notifications of 10,000 bytes make 200,000 bytes, over the 100,000-byte cap. With 5 they
    // make 50,000, and the answer fits.
    service_.faults().junk_notification_bytes = 10'000;
    TransportOptions capped = options();
    capped.max_batch_reply_bytes = 100'000;
    auto client = Client::connect(server_.url(), capped);
    ASSERT_TRUE(client) << client.error().text();
    auto header = client->block_header(0);
    ASSERT_FALSE(header);
    EXPECT_TRUE(contains(client->last_failure()->text(), "reply too large")) << client->last_failure()->text();

    service_.faults().junk_notifications = 5;
    // A fresh connection is made for the second case instead of reusing the first client.
    auto within = Client::connect(server_.url(), capped);
    ASSERT_TRUE(within) << within.error().text();
    EXPECT_TRUE(within->block_header(0)) << within->last_failure()->text();
}

TEST_F(ClientTest, ABatchAnsweredOverTheCapIsDroppedAndTheConnectionServesSmallerOnes) {
    chain_.mine(20);
    TransportOptions capped = options();
    // Replies over 2,000 bytes are dropped, and at most 10,000 dropped bytes are allowed on one
    // connection.
    capped.max_batch_reply_bytes = 2'000;
    capped.max_dropped_reply_bytes = 10'000;
    auto client = Client::connect(server_.url(), capped);
    ASSERT_TRUE(client) << client.error().text();
    std::vector<std::uint32_t> heights;
    for (std::uint32_t height = 1; height <= 20; ++height) heights.push_back(height);

    // Twenty headers take about 4 kB.
    auto all = client->batch_block_header(heights);
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().text(), ALL_ATTEMPTS_ERRORED);
    // answer_over_cap reports that the last failure was an over-cap answer that was skipped,
    // leaving the connection usable. The five-header batch that follows fits under the cap and
    // succeeds.
    EXPECT_TRUE(client->answer_over_cap());
    auto few = client->batch_block_header(std::span(heights).first(5));
    ASSERT_TRUE(few) << client->last_failure()->text();
    EXPECT_FALSE(client->answer_over_cap());
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ((*few)[i], chain_.header(heights[i]));

    // What may be dropped is bounded: past it an answer over the cap ends
    // the connection.
    int dropped = 1;
    while (!client->batch_block_header(heights) && client->answer_over_cap()) ++dropped;
    EXPECT_EQ(dropped, 2);
    EXPECT_FALSE(client->answer_over_cap());
    EXPECT_FALSE(client->block_header(1));
}

TEST_F(ClientTest, OnlyABatchAnswerOnOneLineIsDropped) {
    // A notification over the cap before the answer: the answer's lines
    // would still come, so the connection cannot be used again.
    chain_.mine(2);
    service_.faults().junk_notifications = 1;
    // The 5,000-byte notification is the over-cap line. Because it is not the batch answer, the
    // failure is not an answer_over_cap one, and the connection stays unusable even after the
    // notifications stop.
    service_.faults().junk_notification_bytes = 5'000;
    TransportOptions capped = options();
    capped.max_batch_reply_bytes = 2'000;
    auto client = Client::connect(server_.url(), capped);
    ASSERT_TRUE(client) << client.error().text();
    const std::uint32_t heights[] = {1, 2};
    ASSERT_FALSE(client->batch_block_header(heights));
    EXPECT_FALSE(client->answer_over_cap());
    service_.faults().junk_notifications = 0;
    EXPECT_FALSE(client->block_header(1));
}

// A server whose every answer is the given text with "ID" replaced by the
// request's id: for replies no honest server sends.
TEST_F(ClientTest, TheTxidAtAPositionComesWithItsMerkleBranch) {
    // The block mined here holds the coinbase, paid and the funding of B, in that order, so paid
    // is at position 1.
    const btc::Hash256 paid = chain_.fund(SCRIPT_A, 70'000);
    chain_.fund(SCRIPT_B, 30'000);
    chain_.mine();
    const std::uint32_t tip = chain_.tip_height();
    const std::vector<btc::Hash256> txids = chain_.block_transactions(tip);
    ASSERT_EQ(txids.size(), 3u);
    Client client = connect(server_);
    for (std::uint32_t pos = 0; pos < txids.size(); ++pos) {
        auto at = client.transaction_id_from_pos(tip, pos);
        ASSERT_TRUE(at) << at.error().text();
        EXPECT_EQ(at->txid, txids[pos]);
        // Each branch must lead from the txid at its position to the merkle root in the block's
        // own header.
        auto root = btc::merkle_root_from_branch(at->txid, at->merkle, pos);
        ASSERT_TRUE(root);
        EXPECT_EQ(*root, btc::BlockHeader::parse(*chain_.header(tip))->merkle_root);
    }
    EXPECT_EQ(client.transaction_id_from_pos(tip, 1)->txid, paid);
    // Four calls: three from the loop and one more from the check of position 1.
    EXPECT_EQ(service_.calls("blockchain.transaction.id_from_pos"), 4u);

    // Position 3 is past the block's three transactions.
    auto beyond = client.transaction_id_from_pos(tip, 3);
    ASSERT_FALSE(beyond);
    EXPECT_TRUE(contains(beyond.error().text(), "Electrum server error: no transaction at position 3"))
        << beyond.error().text();
}

class CannedReplyTest : public ClientTest {
protected:
    // Builds a line handler that answers every request with reply, with each "ID" replaced by the
    // request's id as JSON text, or "0" when the request has no readable id. The reply is captured
    // by value, so the handler outlives the argument.
    static test::LineHandler canned(std::string reply) {
        return [reply](const std::string& request) {
            auto parsed = json::parse_value(request);
            std::string id = "0";
            if (parsed && parsed->find("id") != nullptr) id = json::to_string(*parsed->find("id"));
            std::string line = reply;
            // Searching on from at + 1 after each replacement finds every later "ID" in the reply.
            for (std::size_t at = line.find("ID"); at != std::string::npos; at = line.find("ID", at + 1)) {
                line.replace(at, 2, id);
            }
            return std::vector<std::string>{line};
        };
    }
};

TEST_F(CannedReplyTest, InvalidRepliesAreFailedRequests) {
    const std::string header_hex = btc::to_hex(test::mainnet_genesis_header());
    // Each case pairs a canned reply with a client call and the cause expected in last_failure.
    struct Case {
        const char* name;
        std::string reply;
        std::function<Result<void>(Client&)> call;
        const char* cause;
    };
    // These lambdas turn each method's typed result into Result<void>, so one table can hold calls
    // of different return types.
    auto header = [](Client& c) -> Result<void> {
        auto r = c.block_header(0);
        if (!r) return fail(r.error());
        return {};
    };
    auto history = [](Client& c) -> Result<void> {
        auto r = c.script_get_history(SCRIPT_A);
        if (!r) return fail(r.error());
        return {};
    };
    auto merkle = [](Client& c) -> Result<void> {
        auto r = c.transaction_get_merkle(btc::Hash256{}, 5);
        if (!r) return fail(r.error());
        return {};
    };
    auto broadcast = [](Client& c) -> Result<void> {
        auto r = c.transaction_broadcast(btc::Bytes{1, 2});
        if (!r) return fail(r.error());
        return {};
    };
    auto fee = [](Client& c) -> Result<void> {
        auto r = c.estimate_fee(6);
        if (!r) return fail(r.error());
        return {};
    };
    auto position = [](Client& c) -> Result<void> {
        auto r = c.transaction_id_from_pos(5, 0);
        if (!r) return fail(r.error());
        return {};
    };
    const std::string txid(64, 'a');
    // A branch of 33 hashes of 64 hex digits each, which the client rejects as too long.
    const std::string long_branch = [&] {
        std::string list = "[";
        for (int i = 0; i < 33; ++i) list += (i == 0 ? "\"" : ",\"") + txid + "\"";
        return list + "]";
    }();
    // The header cases cover a 2-byte result, 160 non-hex characters (the length of an 80-byte
    // header in hex), a number, an id 99 that was never sent, a reply without result or error, and
    // a bare string. The history height 4000000000 is beyond what the client's std::int32_t
    // history height can hold.
    const Case cases[] = {
        {"short header", R"({"jsonrpc":"2.0","id":ID,"result":"00ff"})", header,
         "block header has 2 bytes instead of 80"},
        {"header not hex", R"({"jsonrpc":"2.0","id":ID,"result":")" + std::string(160, 'z') + "\"}", header,
         "block header is not hexadecimal"},
        {"header not string", R"({"jsonrpc":"2.0","id":ID,"result":5})", header, "block header is not a string"},
        {"unknown id", R"({"jsonrpc":"2.0","id":99,"result":")" + header_hex + "\"}", header,
         "a reply answers no request that was sent"},
        {"no result", R"({"jsonrpc":"2.0","id":ID})", header, "neither a result nor an error"},
        {"not an object", R"("just text")", header, "neither an object nor an array"},
        {"history height -2", R"({"id":ID,"result":[{"tx_hash":")" + txid + R"(","height":-2}]})", history,
         "history height is missing or invalid"},
        {"history huge height", R"({"id":ID,"result":[{"tx_hash":")" + txid + R"(","height":4000000000}]})", history,
         "history height 4000000000 is out of range"},
        {"history short txid", R"({"id":ID,"result":[{"tx_hash":"abcd","height":1}]})", history,
         "history tx_hash is not a 32-byte hash"},
        {"history not list", R"({"id":ID,"result":{}})", history, "history is not a list"},
        {"history bad fee", R"({"id":ID,"result":[{"tx_hash":")" + txid + R"(","height":0,"fee":-3}]})", history,
         "history fee is not an amount"},
        {"merkle other height", R"({"id":ID,"result":{"block_height":6,"merkle":[],"pos":0}})", merkle,
         "merkle proof is for height 6 instead of 5"},
        {"merkle bad element", R"({"id":ID,"result":{"block_height":5,"merkle":["00"],"pos":0}})", merkle,
         "merkle branch element is not a 32-byte hash"},
        {"merkle no pos", R"({"id":ID,"result":{"block_height":5,"merkle":[]}})", merkle,
         "merkle pos is missing or invalid"},
        {"positioned txid alone", R"({"id":ID,"result":")" + txid + "\"}", position,
         "positioned txid is not an object"},
        {"positioned txid missing", R"({"id":ID,"result":{"merkle":[]}})", position,
         "positioned tx_hash is not a string"},
        {"positioned branch not a list", R"({"id":ID,"result":{"tx_hash":")" + txid + R"(","merkle":"00"}})", position,
         "merkle branch is not a list"},
        {"positioned branch too long",
         R"({"id":ID,"result":{"tx_hash":")" + txid + R"(","merkle":)" + long_branch + "}}", position,
         "merkle branch is too long"},
        {"broadcast not txid", R"({"id":ID,"result":"ok"})", broadcast, "broadcast txid is not a 32-byte hash"},
        {"fee not number", R"({"id":ID,"result":"0.001"})", fee, "fee estimate is not a number"},
    };
    // A new server and client for each case, so one case's reply cannot affect the next.
    for (const Case& c : cases) {
        TlsServer server(pki_->issue(CertificateKind::good), canned(c.reply));
        Client client = connect(server);
        auto result = c.call(client);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().text(), ALL_ATTEMPTS_ERRORED) << c.name;
        ASSERT_TRUE(client.last_failure()) << c.name;
        EXPECT_TRUE(contains(client.last_failure()->text(), c.cause))
            << c.name << ": " << client.last_failure()->text();
    }
}

TEST_F(CannedReplyTest, ServerErrorForms) {
    const std::string long_message(5000, 'e');
    struct Case {
        std::string reply;
        std::string text;
    };
    // An error object's message is used when present; a bare string is used as is; an object
    // without message is shown as JSON. A 5,000-character message is cut to its first 1,024
    // characters followed by "...".
    const Case cases[] = {
        {R"({"id":ID,"error":{"code":1,"message":"bad thing"}})", "Electrum server error: bad thing"},
        {R"({"id":ID,"error":"bare text"})", "Electrum server error: bare text"},
        {R"({"id":ID,"error":{"code":-32601}})", "Electrum server error: {\"code\":-32601}"},
        {R"({"id":ID,"error":{"message":")" + long_message + "\"}}",
         "Electrum server error: " + std::string(1024, 'e') + "..."},
    };
    for (const Case& c : cases) {
        TlsServer server(pki_->issue(CertificateKind::good), canned(c.reply));
        Client client = connect(server);
        auto result = client.estimate_fee(2);
        ASSERT_FALSE(result) << c.reply;
        EXPECT_EQ(result.error().text(), c.text);
    }
}

// Servers write the keys of a reply and of its records in any order: the
// result may come before the id that says which call it answers, and the
// first fault named is the same whatever the order.
TEST_F(CannedReplyTest, KeysInAnyOrder) {
    const std::string header_hex = btc::to_hex(test::mainnet_genesis_header());
    {
        // The result comes before the id, and error is an explicit null. The tip must still be
        // read as height 7 with the genesis header.
        TlsServer server(pki_->issue(CertificateKind::good),
                         canned(R"({"result":{"hex":")" + header_hex + R"(","height":7},"error":null,"id":ID})"));
        Client client = connect(server);
        auto tip = client.headers_subscribe();
        ASSERT_TRUE(tip) << client.last_failure()->text();
        EXPECT_EQ(tip->height, 7u);
        EXPECT_EQ(tip->header, test::mainnet_genesis_header());
    }
    {
        const std::string hash(64, 'b');
        TlsServer server(pki_->issue(CertificateKind::good),
                         canned(R"({"result":{"pos":3,"merkle":[")" + hash + R"("],"block_height":5},"id":ID})"));
        Client client = connect(server);
        auto branch = client.transaction_get_merkle(btc::Hash256{}, 5);
        ASSERT_TRUE(branch) << client.last_failure()->text();
        EXPECT_EQ(branch->pos, 3u);
        ASSERT_EQ(branch->merkle.size(), 1u);
        EXPECT_EQ(branch->merkle[0].to_display_hex(), hash);
    }
    // Both orders carry two faults, pos -1 and a 1-byte branch element, and both must report the
    // pos fault.
    for (const char* reply : {R"({"id":ID,"result":{"block_height":5,"merkle":["00"],"pos":-1}})",
                              R"({"result":{"pos":-1,"merkle":["00"],"block_height":5},"id":ID})"}) {
        TlsServer server(pki_->issue(CertificateKind::good), canned(reply));
        Client client = connect(server);
        ASSERT_FALSE(client.transaction_get_merkle(btc::Hash256{}, 5)) << reply;
        EXPECT_TRUE(contains(client.last_failure()->text(), "merkle pos is missing or invalid"))
            << reply << ": " << client.last_failure()->text();
    }
}

TEST_F(CannedReplyTest, EndlessNotificationsAreRefused) {
    // Every request gets 1,001 notifications and never an answer, which is more than the client
    // will read past.
    TlsServer server(pki_->issue(CertificateKind::good), [](const std::string&) {
        return std::vector<std::string>(1001,
                                        R"({"jsonrpc":"2.0","method":"blockchain.headers.subscribe","params":[]})");
    });
    Client client = connect(server);
    ASSERT_FALSE(client.estimate_fee(2));
    EXPECT_EQ(client.last_failure()->text(), "too many notifications from the server");
}

TEST_F(CannedReplyTest, DuplicateAnswersInABatchAreRefused) {
    TlsServer server(pki_->issue(CertificateKind::good), [](const std::string&) {
        // A batch of two requests answered by two replies with the same id 0.
        return std::vector<std::string>{R"([{"id":0,"result":1},{"id":0,"result":2}])"};
    });
    Client client = connect(server);
    const std::uint32_t targets[] = {1, 2};
    ASSERT_FALSE(client.batch_estimate_fee(targets));
    EXPECT_EQ(client.last_failure()->text(), "two replies answer the same request");
}

}  // namespace
}  // namespace orvane::electrum
