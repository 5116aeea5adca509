/*
 * Measures how fast tr and tr_view turn Russian source texts into shown text. It runs over every
 * key of the pair table and over texts with run-time parts, which are no key, in English and in
 * Russian. Each benchmark hands run a list of texts, a UI language, and whether to use the owning
 * tr or tr_view with a reused scratch string. run sets the global UI language for its loop and
 * puts Russian back afterwards, so the benchmarks do not depend on each other's order.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "texts/pair_table.hpp"
#include "texts/tr.hpp"
#include "texts/ui_language.hpp"

namespace {

using orvane::pair_table;

// The russian side of each pair is the key, so in English every lookup here finds a translation.
std::vector<std::string> table_keys() {
    std::vector<std::string> keys;
    for (const auto& pair : pair_table()) keys.emplace_back(pair.russian);
    return keys;
}

// Texts with run-time parts, as a frame draws them.
std::vector<std::string> composite_texts() {
    return {
        "Подтверждено: 0.00150000 BTC",
        "Последняя синхронизация: 2024-05-01 · 12:30 UTC",
        "Шаг 2 из 3",
        "12 неизрасходованных выходов",
        "Экономно · 3 sat/vB",
        "Неверный пароль или повреждённый файл: Permission denied (os error 13)",
        "Перевод опубликован: 4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b",
    };
}

void run(benchmark::State& state, const std::vector<std::string>& texts, std::uint8_t language, bool owned) {
    orvane::set_ui_language(language);
    // One buffer for every tr_view call of the run, kept for the whole loop.
    std::string scratch;
    for (auto _ : state) {
        for (const auto& text : texts) {
            if (owned) {
                auto shown = orvane::tr(text);
                benchmark::DoNotOptimize(shown);
            } else {
                auto shown = orvane::tr_view(text, scratch);
                benchmark::DoNotOptimize(shown);
            }
        }
    }
    // Each iteration looks up every text once, so 7 composite texts over 1,000 iterations count
    // 7,000 lookups against the measured time.
    const auto lookups = static_cast<double>(state.iterations() * texts.size());
    state.counters["lookups_per_second"] = benchmark::Counter(lookups, benchmark::Counter::kIsRate);
    orvane::set_ui_language(orvane::ui_language_russian);
}

// The whole table in English: every text a key.
void BM_TrWholeTableEnglish(benchmark::State& state) { run(state, table_keys(), orvane::ui_language_english, true); }
BENCHMARK(BM_TrWholeTableEnglish);

void BM_TrViewWholeTableEnglish(benchmark::State& state) {
    run(state, table_keys(), orvane::ui_language_english, false);
}
BENCHMARK(BM_TrViewWholeTableEnglish);

void BM_TrWholeTableRussian(benchmark::State& state) { run(state, table_keys(), orvane::ui_language_russian, true); }
BENCHMARK(BM_TrWholeTableRussian);

void BM_TrCompositeEnglish(benchmark::State& state) {
    run(state, composite_texts(), orvane::ui_language_english, true);
}
BENCHMARK(BM_TrCompositeEnglish);

void BM_TrViewCompositeEnglish(benchmark::State& state) {
    run(state, composite_texts(), orvane::ui_language_english, false);
}
BENCHMARK(BM_TrViewCompositeEnglish);

}  // namespace
