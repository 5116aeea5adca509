/*
 * Times decoding, encoding and txid hashing of transactions over one fixed byte stream of 2,000
 * transactions. Mix, a seeded 64-bit generator, builds the transactions in four shapes.
 * realistic_stream serialises them back to back with append_transaction and reports their count.
 * The decode benchmark reads that many back from the stream in each iteration. Encode and txid
 * first decode the stream once, outside the timing, and then work on the parsed transactions, so
 * all three measure the same mix.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "orvane/btc/transaction.hpp"

namespace orvane::btc {
namespace {

// A deterministic stand-in for a block's worth of wallet-relevant traffic:
// mostly P2WPKH payments, some batched payouts, legacy P2PKH spends and
// 2-of-3 P2WSH multisig spends.
class Mix {
public:
    // A 64-bit linear congruential step that returns the top 31 bits of the state, since the low
    // bits of such a generator repeat soonest. The same seed gives the same sequence, so every run
    // builds identical transactions.
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    Bytes bytes(std::size_t size) {
        Bytes out(size);
        for (auto& b : out) b = static_cast<std::uint8_t>(next());
        return out;
    }
    // A random previous txid and an output index from 0 to 3. The input has no script_sig or
    // witness until the caller adds one.
    TxIn input() {
        TxIn in;
        for (auto& b : in.previous_output.txid.bytes) b = static_cast<std::uint8_t>(next());
        in.previous_output.vout = next() % 4;
        in.sequence = 0xFFFFFFFD;
        return in;
    }
    TxOut output(std::size_t script_size) { return TxOut{next() % 100'000'000u, bytes(script_size)}; }

    // Each input gets two witness items of 71 and 33 bytes, and each output a 22-byte script.
    Transaction p2wpkh(std::size_t inputs, std::size_t outputs) {
        Transaction tx;
        for (std::size_t i = 0; i < inputs; ++i) {
            TxIn in = input();
            in.witness = {bytes(71), bytes(33)};
            tx.input.push_back(std::move(in));
        }
        for (std::size_t i = 0; i < outputs; ++i) tx.output.push_back(output(22));
        return tx;
    }
    // Version 1, a 107-byte script_sig on each input and no witness, with always two 25-byte
    // outputs.
    Transaction legacy(std::size_t inputs) {
        Transaction tx;
        tx.version = 1;
        for (std::size_t i = 0; i < inputs; ++i) {
            TxIn in = input();
            in.script_sig = bytes(107);
            tx.input.push_back(std::move(in));
        }
        tx.output.push_back(output(25));
        tx.output.push_back(output(25));
        return tx;
    }
    // One input whose witness starts with an empty item, then two 72-byte items and one of 105
    // bytes; the outputs are 34 and 22 bytes.
    Transaction multisig() {
        Transaction tx;
        TxIn in = input();
        in.witness = {{}, bytes(72), bytes(72), bytes(105)};
        tx.input.push_back(std::move(in));
        tx.output.push_back(output(34));
        tx.output.push_back(output(22));
        return tx;
    }

private:
    std::uint64_t state_ = 0x0123456789ABCDEFull;
};

Bytes realistic_stream(std::size_t& count) {
    Mix mix;
    Bytes stream;
    count = 0;
    for (int i = 0; i < 2000; ++i) {
        // Kinds 0 to 5 (six in ten) give 1 to 3 inputs and 2 outputs, 6 a 20-output payout, 7 and
        // 8 a legacy spend of 1 to 3 inputs, and 9 a multisig spend.
        std::uint32_t kind = mix.next() % 10;
        Transaction tx = kind < 6   ? mix.p2wpkh(1 + mix.next() % 3, 2)
                         : kind < 7 ? mix.p2wpkh(1, 20)
                         : kind < 9 ? mix.legacy(1 + mix.next() % 3)
                                    : mix.multisig();
        append_transaction(stream, tx);
        ++count;
    }
    return stream;
}

void BM_DecodeTransactions(benchmark::State& state) {
    std::size_t count = 0;
    const Bytes stream = realistic_stream(count);
    for (auto _ : state) {
        ByteReader reader(stream);
        // count comes from realistic_stream, so the loop stops after the last transaction
        // appended.
        for (std::size_t i = 0; i < count; ++i) {
            auto tx = read_transaction(reader);
            benchmark::DoNotOptimize(tx);
        }
    }
    // Every iteration reads the whole stream, so its size counts once per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_DecodeTransactions);

void BM_EncodeTransactions(benchmark::State& state) {
    std::size_t count = 0;
    const Bytes stream = realistic_stream(count);
    std::vector<Transaction> txs;
    ByteReader reader(stream);
    // The stream is decoded once before the timed loop, so the loop only encodes.
    for (std::size_t i = 0; i < count; ++i) txs.push_back(read_transaction(reader).value());
    Bytes out;
    // Reserved once; each iteration clears and refills the same buffer.
    out.reserve(stream.size());
    for (auto _ : state) {
        out.clear();
        for (const auto& tx : txs) append_transaction(out, tx);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_EncodeTransactions);

void BM_Txid(benchmark::State& state) {
    std::size_t count = 0;
    const Bytes stream = realistic_stream(count);
    std::vector<Transaction> txs;
    ByteReader reader(stream);
    for (std::size_t i = 0; i < count; ++i) txs.push_back(read_transaction(reader).value());
    for (auto _ : state) {
        for (const auto& tx : txs) benchmark::DoNotOptimize(txid(tx));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_Txid);

}  // namespace
}  // namespace orvane::btc
