// Time of the index build alone: the counting pass and the filling pass
// (MeasureRuleIndex and BuildRuleIndex) on rule tables already parsed, with the
// block allocated once outside the timing, as the loader allocates it between
// the two passes. The label holds a hash of the built block, so that
// two builds of the code can be checked to build the same index.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_data.h"

namespace {

// FNV-1a over the block's words.
std::uint64_t BlockHash(const std::vector<std::uint32_t> &block) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (std::uint32_t word : block) hash = (hash ^ word) * 0x100000001B3ull;
    return hash;
}

void Build(benchmark::State &state, const std::string &kind, int rules) {
    BenchTable &table = SharedTable(kind, rules);
    const std::uint16_t *ruleText = reinterpret_cast<const std::uint16_t *>(table.text.data());
    IndexShape shape;
    std::uint32_t bytes =
        MeasureRuleIndex(ruleText, table.fromStart, table.fromLength, table.toStart, table.toLength,
                         table.ruleCount, table.candidates, &shape);
    std::vector<std::uint32_t> block(bytes / 4 + 1, 0);
    RuleIndex index;
    for (auto _ : state) {
        (void)_;
        MeasureRuleIndex(ruleText, table.fromStart, table.fromLength, table.toStart, table.toLength,
                         table.ruleCount, table.candidates, &shape);
        BuildRuleIndex(ruleText, table.fromStart, table.fromLength, table.toStart, table.toLength,
                       table.ruleCount, table.candidates, &shape, block.data(), &index);
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["rules"] = table.ruleCount;
    state.counters["block_bytes"] = bytes;
    char hash[24];
    (void)std::snprintf(hash, sizeof hash, "hash %016llx",
                        static_cast<unsigned long long>(BlockHash(block)));
    state.SetLabel(hash);
}

}  // namespace

#define MS ->Unit(benchmark::kMillisecond)

BENCHMARK_CAPTURE(Build, terms_10000, std::string("terms"), 10000) MS;
BENCHMARK_CAPTURE(Build, glossary_10000, std::string("glossary"), 10000) MS;
BENCHMARK_CAPTURE(Build, dense_10000, std::string("dense"), 10000) MS;
BENCHMARK_CAPTURE(Build, mix_10000, std::string("mix"), 10000) MS;
BENCHMARK_CAPTURE(Build, prefixes_10000, std::string("prefixes"), 10000) MS;
BENCHMARK_CAPTURE(Build, symbols_10000, std::string("symbols"), 10000) MS;
BENCHMARK_CAPTURE(Build, ties_10000, std::string("ties"), 10000) MS;
BENCHMARK_CAPTURE(Build, terms_100000, std::string("terms"), 100000) MS;
BENCHMARK_CAPTURE(Build, terms_1000000, std::string("terms"), 1000000) MS;

BENCHMARK_MAIN();
