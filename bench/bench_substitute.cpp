// Throughput of one conversion (the measuring pass and the filling pass), in MiB
// of input text per second, for prose texts of several sizes and rule tables of
// several kinds, through the index and, where it finishes soon, the reference
// walk that tries every rule at every position. Small texts are many distinct
// texts of the size, converted in turn.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench_data.h"
#include "reference.h"

namespace {

// Texts smaller than this are benchmarked as many distinct texts of the size,
// taken in turn, so that the processor's branch predictor cannot learn one text
// as it would if the same text were converted again and again; together they
// are at least this large.
const std::size_t DISTINCT_BYTES = 4 << 20;

// The prose texts of a size: one, or for a small size enough distinct ones.
const std::vector<std::vector<std::uint16_t>> &Prose(std::size_t bytes) {
    static std::map<std::size_t, std::vector<std::vector<std::uint16_t>>> texts;
    auto found = texts.find(bytes);
    if (found == texts.end()) {
        std::vector<std::vector<std::uint16_t>> made;
        std::size_t count = bytes < DISTINCT_BYTES ? DISTINCT_BYTES / bytes : 1;
        for (std::size_t i = 0; i < count; ++i)
            made.push_back(MakeProse(bytes, static_cast<std::uint32_t>(i)));
        found = texts.emplace(bytes, std::move(made)).first;
    }
    return found->second;
}

void Convert(benchmark::State &state, const std::string &kind, int rules, bool indexed) {
    const std::vector<std::vector<std::uint16_t>> &texts =
        Prose(static_cast<std::size_t>(state.range(0)));
    BenchTable &table = SharedTable(kind, rules);
    const std::uint16_t *ruleText = reinterpret_cast<const std::uint16_t *>(table.text.data());
    std::vector<unsigned char> out;
    std::size_t next = 0;
    std::int64_t bytes = 0;
    std::uint32_t resultBytes = 0;
    for (auto _ : state) {
        (void)_;
        const std::vector<std::uint16_t> &text = texts[next];
        next = next + 1 == texts.size() ? 0 : next + 1;
        std::uint32_t units = static_cast<std::uint32_t>(text.size());
        auto pass = [&](unsigned char *output) {
            if (!indexed)
                return ReferenceSubstitute(text.data(), units, output, ruleText, table.fromStart,
                                           table.fromLength, table.toStart, table.toLength,
                                           table.ruleCount);
            return ConvertPass(table, text.data(), units, output);
        };
        std::uint32_t size = pass(nullptr);
        // The block the driver would allocate; not counted as part of the walk,
        // and grown only when a text needs more, since pausing the timer costs
        // about as much as converting a small text.
        if (out.size() < size) {
            state.PauseTiming();
            out.resize(size);
            state.ResumeTiming();
        }
        resultBytes = size;
        pass(out.data());
        benchmark::DoNotOptimize(out.data());
        bytes += static_cast<std::int64_t>(units) * 2;
    }
    state.SetBytesProcessed(bytes);
    state.counters["result_bytes"] = static_cast<double>(resultBytes);
}

const std::int64_t KiB4 = 4 << 10, KiB64 = 64 << 10, MiB1 = 1 << 20, MiB16 = 16 << 20;

}  // namespace

#define SIZES ->Arg(KiB4)->Arg(KiB64)->Arg(MiB1)->Arg(MiB16)->Unit(benchmark::kMillisecond)

// Through the index, every size.
BENCHMARK_CAPTURE(Convert, rules_0, std::string("none"), 0, true) SIZES;
BENCHMARK_CAPTURE(Convert, rules_66_translit, std::string("translit"), 0, true) SIZES;
BENCHMARK_CAPTURE(Convert, rules_1000, std::string("terms"), 1000, true) SIZES;
BENCHMARK_CAPTURE(Convert, rules_10000, std::string("terms"), 10000, true) SIZES;
BENCHMARK_CAPTURE(Convert, dense_1000, std::string("dense"), 1000, true) SIZES;
BENCHMARK_CAPTURE(Convert, dense_10000, std::string("dense"), 10000, true) SIZES;
BENCHMARK_CAPTURE(Convert, glossary_1000, std::string("glossary"), 1000, true) SIZES;
BENCHMARK_CAPTURE(Convert, glossary_10000, std::string("glossary"), 10000, true) SIZES;
// Tables of other shapes.
BENCHMARK_CAPTURE(Convert, prefixes_1000, std::string("prefixes"), 1000, true) SIZES;
BENCHMARK_CAPTURE(Convert, prefixes_10000, std::string("prefixes"), 10000, true) SIZES;
BENCHMARK_CAPTURE(Convert, units_1000, std::string("units"), 1000, true) SIZES;
BENCHMARK_CAPTURE(Convert, units_10000, std::string("units"), 10000, true) SIZES;
BENCHMARK_CAPTURE(Convert, symbols_1000, std::string("symbols"), 1000, true) SIZES;
BENCHMARK_CAPTURE(Convert, symbols_10000, std::string("symbols"), 10000, true) SIZES;
BENCHMARK_CAPTURE(Convert, emoji_1000, std::string("emoji"), 1000, true) SIZES;
BENCHMARK_CAPTURE(Convert, emoji_10000, std::string("emoji"), 10000, true) SIZES;
BENCHMARK_CAPTURE(Convert, absent_1000, std::string("absent"), 1000, true) SIZES;
BENCHMARK_CAPTURE(Convert, absent_10000, std::string("absent"), 10000, true) SIZES;
BENCHMARK_CAPTURE(Convert, ties_1000, std::string("ties"), 1000, true) SIZES;
BENCHMARK_CAPTURE(Convert, ties_10000, std::string("ties"), 10000, true) SIZES;
BENCHMARK_CAPTURE(Convert, mix_1000, std::string("mix"), 1000, true) SIZES;
BENCHMARK_CAPTURE(Convert, mix_10000, std::string("mix"), 10000, true) SIZES;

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
