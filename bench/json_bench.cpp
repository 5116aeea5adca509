// Throughput of the JSON reader and writer on a large wallet-shaped document:
// a change set with tens of thousands of transactions (outpoints, witness and
// script hex, integers), anchors and time maps keyed by transaction id, and
// block hashes keyed by height in quotes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "orvane/hex.hpp"
#include "orvane/json/record.hpp"
#include "orvane/json/value.hpp"
#include "orvane/json/writer.hpp"
#include "orvane/secret.hpp"

namespace {

using namespace orvane;
using Hash = std::array<std::uint8_t, 32>;
using Bytes = std::vector<std::uint8_t>;

struct TxIn {
    Hash txid{};
    std::uint32_t vout = 0;
    Bytes script_sig;
    std::uint32_t sequence = 0;
    std::vector<Bytes> witness;
};

struct TxOut {
    std::uint64_t value = 0;
    Bytes script_pubkey;
};

struct Tx {
    std::int32_t version = 0;
    std::uint32_t lock_time = 0;
    std::vector<TxIn> input;
    std::vector<TxOut> output;
};

struct Anchor {
    std::uint32_t height = 0;
    Hash block{};
    std::uint64_t time = 0;
    Hash txid{};
};

struct Wallet {
    std::vector<Tx> txs;
    std::vector<Anchor> anchors;
    std::map<Hash, std::uint64_t> last_seen;
    std::map<std::uint32_t, Hash> blocks;
};

// ---- building and writing ----

Bytes random_bytes(std::mt19937_64& rng, std::size_t size) {
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

Hash random_hash(std::mt19937_64& rng) {
    Hash hash;
    for (auto& b : hash) b = static_cast<std::uint8_t>(rng());
    return hash;
}

Wallet make_wallet(std::size_t transactions) {
    std::mt19937_64 rng(7);
    Wallet wallet;
    for (std::size_t i = 0; i < transactions; ++i) {
        Tx tx{2, static_cast<std::uint32_t>(800000 + i), {}, {}};
        for (int k = 0; k < 2; ++k) {
            tx.input.push_back({random_hash(rng), static_cast<std::uint32_t>(rng() % 4), {}, 0xFFFFFFFD,
                                {random_bytes(rng, 72), random_bytes(rng, 33)}});
            tx.output.push_back({rng() % 100000000, random_bytes(rng, 22)});
        }
        Hash txid = random_hash(rng);
        wallet.txs.push_back(std::move(tx));
        wallet.anchors.push_back({static_cast<std::uint32_t>(800000 + i), random_hash(rng), 1700000000 + i, txid});
        wallet.last_seen[txid] = 1700000000 + i;
        wallet.blocks[static_cast<std::uint32_t>(800000 + i)] = random_hash(rng);
    }
    return wallet;
}

template <class S>
void write_outpoint(json::Writer<S>& w, const Hash& txid, std::uint32_t vout) {
    // The outpoint text is "<txid>:<vout>"; built on the stack.
    char text[80];
    write_hex(txid, text, HexOrder::last_byte_first);
    std::size_t used = 64;
    text[used++] = ':';
    std::string index = std::to_string(vout);
    for (char c : index) text[used++] = c;
    w.string(std::string_view(text, used));
}

template <class S>
void write_wallet(json::Writer<S>& w, const Wallet& wallet) {
    w.begin_object();
    w.key("mnemonic");
    w.string("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
    w.key("changes");
    w.begin_object();
    w.key("local_chain");
    w.begin_object();
    w.key("blocks");
    w.begin_object();
    for (const auto& [height, hash] : wallet.blocks) {
        w.key(std::to_string(height));
        w.hex_reversed(hash);
    }
    w.end_object();
    w.end_object();
    w.key("tx_graph");
    w.begin_object();
    w.key("txs");
    w.begin_array();
    for (const Tx& tx : wallet.txs) {
        w.begin_object();
        w.key("version");
        w.i64(tx.version);
        w.key("lock_time");
        w.u64(tx.lock_time);
        w.key("input");
        w.begin_array();
        for (const TxIn& in : tx.input) {
            w.begin_object();
            w.key("previous_output");
            write_outpoint(w, in.txid, in.vout);
            w.key("script_sig");
            w.hex(in.script_sig);
            w.key("sequence");
            w.u64(in.sequence);
            w.key("witness");
            w.begin_array();
            for (const Bytes& item : in.witness) w.hex(item);
            w.end_array();
            w.end_object();
        }
        w.end_array();
        w.key("output");
        w.begin_array();
        for (const TxOut& out : tx.output) {
            w.begin_object();
            w.key("value");
            w.u64(out.value);
            w.key("script_pubkey");
            w.hex(out.script_pubkey);
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.key("anchors");
    w.begin_array();
    for (const Anchor& a : wallet.anchors) {
        w.begin_array();
        w.begin_object();
        w.key("block_id");
        w.begin_object();
        w.key("height");
        w.u64(a.height);
        w.key("hash");
        w.hex_reversed(a.block);
        w.end_object();
        w.key("confirmation_time");
        w.u64(a.time);
        w.end_object();
        w.hex_reversed(a.txid);
        w.end_array();
    }
    w.end_array();
    w.key("last_seen");
    w.begin_object();
    for (const auto& [txid, time] : wallet.last_seen) {
        char text[64];
        write_hex(txid, text, HexOrder::last_byte_first);
        w.key(std::string_view(text, 64));
        w.u64(time);
    }
    w.end_object();
    w.end_object();
    w.end_object();
    w.key("receive");
    w.u64(12);
    w.end_object();
}

// ---- reading ----

Result<Bytes> decode_bytes(std::string_view text) {
    if (text.size() % 2 != 0) return fail("odd length, failed to create bytes from hex");
    Bytes bytes(text.size() / 2);
    if (!decode_hex(text, bytes)) return fail("invalid char, failed to create bytes from hex");
    return bytes;
}

Result<Hash> decode_hash(std::string_view text) {
    if (text.size() != 64) return fail("failed to parse hex");
    Hash hash;
    if (!decode_hex(text, hash)) return fail("failed to parse hex digit");
    std::reverse(hash.begin(), hash.end());
    return hash;
}

Result<Bytes> read_script(json::Reader& r) { return json::read_string_as(r, "a script hex", decode_bytes); }
Result<Hash> read_hash(json::Reader& r) { return json::read_string_as(r, "an ASCII hex string", decode_hash); }

Result<void> read_witness(json::Reader& r, std::vector<Bytes>& witness) {
    return json::read_seq(r, "a sequence of hex arrays", [&](json::Reader& e) -> Result<void> {
        auto item = json::read_string_as(e, "a string", decode_bytes);
        if (!item) return std::unexpected(item.error());
        witness.push_back(std::move(*item));
        return {};
    });
}

Result<TxIn> read_txin(json::Reader& r) {
    TxIn in;
    auto outpoint = [&](json::Reader& e) -> Result<void> {
        auto text = e.read_string("an OutPoint");
        if (!text) return std::unexpected(text.error());
        auto colon = text->find(':');
        if (colon == std::string_view::npos) return std::unexpected(e.error("OutPoint not in <txid>:<vout> format"));
        auto txid = decode_hash(text->substr(0, colon));
        if (!txid) return std::unexpected(e.error("error parsing TXID"));
        in.txid = *txid;
        in.vout = static_cast<std::uint32_t>(std::stoul(std::string(text->substr(colon + 1))));
        return {};
    };
    auto ok = json::read_struct(r, "TxIn", json::field("previous_output", json::Need::required, outpoint),
                                json::required("script_sig", in.script_sig, read_script),
                                json::required("sequence", in.sequence),
                                json::field("witness", json::Need::required,
                                            [&](json::Reader& e) { return read_witness(e, in.witness); }));
    if (!ok) return std::unexpected(ok.error());
    return in;
}

Result<TxOut> read_txout(json::Reader& r) {
    TxOut out;
    auto ok = json::read_struct(r, "TxOut", json::required("value", out.value),
                                json::required("script_pubkey", out.script_pubkey, read_script));
    if (!ok) return std::unexpected(ok.error());
    return out;
}

template <class T, class Read>
auto list_of(std::vector<T>& target, Read read) {
    return [&target, read](json::Reader& r) {
        return json::read_seq(r, "a sequence", [&](json::Reader& e) -> Result<void> {
            auto value = read(e);
            if (!value) return std::unexpected(value.error());
            target.push_back(std::move(*value));
            return {};
        });
    };
}

Result<Tx> read_tx(json::Reader& r) {
    Tx tx;
    auto ok = json::read_struct(r, "Transaction", json::required("version", tx.version),
                                json::required("lock_time", tx.lock_time),
                                json::field("input", json::Need::required, list_of(tx.input, read_txin)),
                                json::field("output", json::Need::required, list_of(tx.output, read_txout)));
    if (!ok) return std::unexpected(ok.error());
    return tx;
}

Result<Anchor> read_anchor(json::Reader& r) {
    Anchor a;
    auto block_time = [&](json::Reader& e) {
        auto block_id = [&](json::Reader& b) {
            return json::read_struct(b, "BlockId", json::required("height", a.height),
                                     json::required("hash", a.block, read_hash));
        };
        return json::read_struct(e, "ConfirmationBlockTime", json::field("block_id", json::Need::required, block_id),
                                 json::required("confirmation_time", a.time));
    };
    auto txid = [&](json::Reader& e) -> Result<void> {
        auto hash = read_hash(e);
        if (!hash) return std::unexpected(hash.error());
        a.txid = *hash;
        return {};
    };
    auto ok = json::read_tuple(r, "a tuple of size 2", block_time, txid);
    if (!ok) return std::unexpected(ok.error());
    return a;
}

Result<Wallet> read_wallet(json::Reader& r) {
    Wallet wallet;
    std::string mnemonic;
    std::uint32_t receive = 0;
    auto blocks = [&](json::Reader& e) {
        return json::read_map_u32(e, "a map", [&](std::uint32_t height, json::Reader& v) -> Result<void> {
            auto hash = read_hash(v);
            if (!hash) return std::unexpected(hash.error());
            wallet.blocks.insert_or_assign(height, *hash);
            return {};
        });
    };
    auto local_chain = [&](json::Reader& e) {
        return json::read_struct(e, "ChangeSet", json::field("blocks", json::Need::required, blocks));
    };
    auto last_seen = [&](json::Reader& e) {
        return json::read_map(e, "a map", [&](std::string_view key, json::Reader& v) -> Result<void> {
            auto txid = decode_hash(key);
            if (!txid) return std::unexpected(v.error(txid.error().text()));
            auto time = v.read_u64();
            if (!time) return std::unexpected(time.error());
            wallet.last_seen.insert_or_assign(*txid, *time);
            return {};
        });
    };
    auto tx_graph = [&](json::Reader& e) {
        return json::read_struct(e, "ChangeSet",
                                 json::field("txs", json::Need::required, list_of(wallet.txs, read_tx)),
                                 json::field("anchors", json::Need::required, list_of(wallet.anchors, read_anchor)),
                                 json::field("last_seen", json::Need::required, last_seen));
    };
    auto changes = [&](json::Reader& e) {
        return json::read_struct(e, "ChangeSet", json::field("local_chain", json::Need::required, local_chain),
                                 json::field("tx_graph", json::Need::required, tx_graph));
    };
    auto ok = json::read_struct(r, "Vault", json::optional("mnemonic", mnemonic),
                                json::field("changes", json::Need::required, changes),
                                json::required("receive", receive));
    if (!ok) return std::unexpected(ok.error());
    return wallet;
}

// ---- benchmarks ----

const Wallet& wallet() {
    static const Wallet w = make_wallet(40000);
    return w;
}

const std::string& document() {
    static const std::string text = [] {
        std::string out;
        json::Writer w(out);
        write_wallet(w, wallet());
        return out;
    }();
    return text;
}

void BM_WriteCompactString(benchmark::State& state) {
    const Wallet& w = wallet();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        out.reserve(128);
        json::Writer writer(out);
        write_wallet(writer, w);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["doc_MB"] = static_cast<double>(document().size()) / 1e6;
}
BENCHMARK(BM_WriteCompactString)->Unit(benchmark::kMillisecond);

// The writer's own cost, without the growth of the output buffer.
void BM_WriteCompactReused(benchmark::State& state) {
    const Wallet& w = wallet();
    std::string out;
    out.reserve(document().size() + 1);
    std::size_t bytes = 0;
    for (auto _ : state) {
        out.clear();
        json::Writer writer(out);
        write_wallet(writer, w);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteCompactReused)->Unit(benchmark::kMillisecond);

void BM_WriteCompactSecretBuffer(benchmark::State& state) {
    const Wallet& w = wallet();
    std::size_t bytes = 0;
    for (auto _ : state) {
        SecretBuffer out(128);
        json::Writer writer(out);
        write_wallet(writer, w);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteCompactSecretBuffer)->Unit(benchmark::kMillisecond);

void BM_WriteIndented(benchmark::State& state) {
    const Wallet& w = wallet();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        json::Writer writer(out, json::Style::indented);
        write_wallet(writer, w);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteIndented)->Unit(benchmark::kMillisecond);

void BM_ReadRecords(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto read = json::parse_document(text, read_wallet);
        if (!read || read->txs.size() != wallet().txs.size()) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

void BM_SkipValue(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        json::Reader r(text);
        auto ok = r.skip_value();
        if (!ok || !r.finish()) state.SkipWithError("skip failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SkipValue)->Unit(benchmark::kMillisecond);

void BM_ParseValue(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto value = json::parse_value(text);
        if (!value) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseValue)->Unit(benchmark::kMillisecond);

}  // namespace
