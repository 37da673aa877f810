// Throughput of one conversion (the measuring pass and the filling pass), in MiB
// of input text per second, for prose texts of several sizes and rule tables of
// several kinds, through the index and, where it finishes soon, the reference
// walk that tries every rule at every position.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench_data.h"
#include "reference.h"
#include "substitute.h"

namespace {

const std::vector<std::uint16_t> &Prose(std::size_t bytes) {
    static std::map<std::size_t, std::vector<std::uint16_t>> texts;
    auto found = texts.find(bytes);
    if (found == texts.end()) found = texts.emplace(bytes, MakeProse(bytes)).first;
    return found->second;
}

BenchTable &Table(const std::string &kind, int rules) {
    static std::map<std::string, std::unique_ptr<BenchTable>> tables;
    std::string key = kind + std::to_string(rules);
    auto found = tables.find(key);
    if (found == tables.end()) {
        found = tables.emplace(key, std::make_unique<BenchTable>()).first;
        MakeTable(MakeRuleFile(kind, rules), found->second.get());
    }
    return *found->second;
}

void Convert(benchmark::State &state, const std::string &kind, int rules, bool indexed) {
    const std::vector<std::uint16_t> &text = Prose(static_cast<std::size_t>(state.range(0)));
    BenchTable &table = Table(kind, rules);
    const std::uint16_t *ruleText = reinterpret_cast<const std::uint16_t *>(table.text.data());
    std::uint32_t units = static_cast<std::uint32_t>(text.size());
    std::vector<unsigned char> out;
    auto pass = [&](unsigned char *output) {
        if (!indexed)
            return ReferenceSubstitute(text.data(), units, output, ruleText, table.fromStart,
                                       table.fromLength, table.toStart, table.toLength,
                                       table.ruleCount);
        return SubstituteText(text.data(), units, output, ruleText, table.toStart, table.toLength,
                              &table.index);
    };
    for (auto _ : state) {
        std::uint32_t size = pass(nullptr);
        // The block the driver would allocate; not counted as part of the walk.
        state.PauseTiming();
        out.resize(size);
        state.ResumeTiming();
        pass(out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(units) * 2);
    state.counters["result_bytes"] = static_cast<double>(out.size());
}

const std::int64_t KiB64 = 64 << 10, MiB1 = 1 << 20, MiB16 = 16 << 20;

}  // namespace

#define SIZES ->Arg(KiB64)->Arg(MiB1)->Arg(MiB16)->Unit(benchmark::kMillisecond)

// Through the index, every size.
BENCHMARK_CAPTURE(Convert, rules_0, std::string("none"), 0, true) SIZES;
BENCHMARK_CAPTURE(Convert, rules_66_translit, std::string("translit"), 0, true) SIZES;
BENCHMARK_CAPTURE(Convert, rules_1000, std::string("terms"), 1000, true) SIZES;
BENCHMARK_CAPTURE(Convert, rules_10000, std::string("terms"), 10000, true) SIZES;
BENCHMARK_CAPTURE(Convert, dense_1000, std::string("dense"), 1000, true) SIZES;
BENCHMARK_CAPTURE(Convert, dense_10000, std::string("dense"), 10000, true) SIZES;
BENCHMARK_CAPTURE(Convert, glossary_1000, std::string("glossary"), 1000, true) SIZES;
BENCHMARK_CAPTURE(Convert, glossary_10000, std::string("glossary"), 10000, true) SIZES;

// The plain walk, which tries every rule at every position, where it ends soon.
BENCHMARK_CAPTURE(Convert, plain_rules_0, std::string("none"), 0, false) SIZES;
BENCHMARK_CAPTURE(Convert, plain_rules_66_translit, std::string("translit"), 0, false)
    ->Arg(KiB64)
    ->Arg(MiB1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, plain_rules_1000, std::string("terms"), 1000, false)
    ->Arg(KiB64)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, plain_rules_10000, std::string("terms"), 10000, false)
    ->Arg(KiB64)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, plain_dense_1000, std::string("dense"), 1000, false)
    ->Arg(KiB64)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
