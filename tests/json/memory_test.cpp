// Memory use of reading: the reader allocates nothing to walk a document
// (its string buffers are secret buffers, allocated with malloc only for
// escaped strings), and a generic value stays a small multiple of its text.

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "orvane/json/reader.hpp"
#include "orvane/json/value.hpp"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void note_allocation(void* p) {
    if (p == nullptr) return;
    std::size_t now = live_bytes += malloc_usable_size(p);
    std::size_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {}
}

// Peak of the bytes allocated with new while `work` runs, beyond what was
// allocated before.
template <class Work>
std::size_t peak_during(Work work) {
    std::size_t before = live_bytes.load();
    peak_bytes = before;
    work();
    return peak_bytes.load() - before;
}

std::string wallet_like_document(std::size_t transactions) {
    std::string text = R"({"txs":[)";
    for (std::size_t i = 0; i < transactions; ++i) {
        if (i != 0) text += ',';
        text += R"({"version":2,"lock_time":)" + std::to_string(800000 + i) + R"(,"input":[{"previous_output":")" +
                std::string(64, 'a') +
                R"(:1","script_sig":"","sequence":4294967293,)"
                R"("witness":[")" +
                std::string(144, 'b') + R"(",")" + std::string(66, 'c') +
                R"("]}],)"
                R"("output":[{"value":)" +
                std::to_string(i * 1000) + R"(,"script_pubkey":")" + std::string(44, 'd') + R"("}]})";
    }
    return text + "]}";
}

TEST(ReaderMemory, SkippingAllocatesOnlyFixedBuffers) {
    const std::string text = wallet_like_document(2000);
    ASSERT_GT(text.size(), 500000u);
    std::size_t peak = peak_during([&] {
        orvane::json::Reader r(text);
        ASSERT_TRUE(r.skip_value());
        ASSERT_TRUE(r.finish());
    });
    EXPECT_LT(peak, 1024u);
}

TEST(ReaderMemory, ValueStaysASmallMultipleOfItsText) {
    const std::string text = wallet_like_document(2000);
    std::size_t peak = peak_during([&] { ASSERT_TRUE(orvane::json::parse_value(text)); });
    EXPECT_LT(peak, 4 * text.size()) << "peak " << peak << " for " << text.size() << " bytes";
}

}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    note_allocation(p);
    return p;
}

void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    live_bytes -= malloc_usable_size(p);
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
