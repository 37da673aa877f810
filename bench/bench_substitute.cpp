// Throughput of one conversion (the measuring pass and the filling pass), in MiB
// of input text per second, for prose texts of several sizes and rule tables of
// several kinds, through the index and, where it finishes soon, the reference
// walk that tries every rule at every position; through the index also the
// prose of a natural text's vocabulary (ConvertWide), and on that prose each
// matcher forced (WideByWalk, WideByAutomaton). The engine's matcher is
// readied in the timed loop as the driver readies it, so that the
// automaton's build counts where one is built. Small texts are many
// distinct texts of the size, converted in turn.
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

// The prose texts of a size, of the usual prose or (wide) of a natural text's
// vocabulary: one, or for a small size enough distinct ones.
const std::vector<std::vector<std::uint16_t>> &Prose(std::size_t bytes, bool wide) {
    static std::map<std::pair<std::size_t, bool>, std::vector<std::vector<std::uint16_t>>> texts;
    auto found = texts.find({bytes, wide});
    if (found == texts.end()) {
        std::vector<std::vector<std::uint16_t>> made;
        std::size_t count = bytes < DISTINCT_BYTES ? DISTINCT_BYTES / bytes : 1;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t variant = static_cast<std::uint32_t>(i);
            made.push_back(wide ? MakeWideProse(bytes, variant) : MakeProse(bytes, variant));
        }
        found = texts.emplace(std::make_pair(bytes, wide), std::move(made)).first;
    }
    return found->second;
}

void ConvertText(benchmark::State &state, const std::string &kind, int rules, bool indexed,
                 bool wide, MatcherChoice choice = MATCHER_CHOSEN) {
    const std::vector<std::vector<std::uint16_t>> &texts =
        Prose(static_cast<std::size_t>(state.range(0)), wide);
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
        // The matcher readied as the driver readies it, the automaton's build
        // counted where one is built.
        if (indexed) PrepareAutomatonIn(&table.set, text.data(), units, choice);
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
    state.counters["automaton"] = table.set.rules.automaton.form;
    state.counters["states"] = table.set.rules.automaton.states;
    state.counters["classes"] = table.set.rules.automaton.classes;
    // The next benchmark of the table starts from the walk.
    PrepareAutomatonIn(&table.set, nullptr, 0, MATCHER_WALK);
}

// The usual prose, and the prose of a natural text's vocabulary.
void Convert(benchmark::State &state, const std::string &kind, int rules, bool indexed) {
    ConvertText(state, kind, rules, indexed, false);
}
void ConvertWide(benchmark::State &state, const std::string &kind, int rules) {
    ConvertText(state, kind, rules, true, true);
}
// Each matcher forced, on the prose of a natural text's vocabulary.
void WideByWalk(benchmark::State &state, const std::string &kind, int rules) {
    ConvertText(state, kind, rules, true, true, MATCHER_WALK);
}
void WideByAutomaton(benchmark::State &state, const std::string &kind, int rules) {
    ConvertText(state, kind, rules, true, true, MATCHER_AUTOMATON);
}

const std::int64_t KiB4 = 4 << 10, KiB64 = 64 << 10, MiB1 = 1 << 20, MiB16 = 16 << 20;

}  // namespace

#define SIZES ->Arg(KiB4)->Arg(KiB64)->Arg(MiB1)->Arg(MiB16)->Unit(benchmark::kMillisecond)

// The tables through the index: benchmark name, kind and number of rules.
#define TABLES(X)                        \
    X(rules_0, "none", 0)                \
    X(rules_66_translit, "translit", 0)  \
    X(rules_1000, "terms", 1000)         \
    X(rules_10000, "terms", 10000)       \
    X(dense_1000, "dense", 1000)         \
    X(dense_10000, "dense", 10000)       \
    X(glossary_1000, "glossary", 1000)   \
    X(glossary_10000, "glossary", 10000) \
    X(prefixes_1000, "prefixes", 1000)   \
    X(prefixes_10000, "prefixes", 10000) \
    X(units_1000, "units", 1000)         \
    X(units_10000, "units", 10000)       \
    X(symbols_1000, "symbols", 1000)     \
    X(symbols_10000, "symbols", 10000)   \
    X(emoji_1000, "emoji", 1000)         \
    X(emoji_10000, "emoji", 10000)       \
    X(absent_1000, "absent", 1000)       \
    X(absent_10000, "absent", 10000)     \
    X(ties_1000, "ties", 1000)           \
    X(ties_10000, "ties", 10000)         \
    X(mix_1000, "mix", 1000)             \
    X(mix_10000, "mix", 10000)

// Every table on the usual prose at every size, and on the prose of a natural
// text's vocabulary at 64 KiB and 16 MiB.
#define BY_INDEX(name, kind, count) \
    BENCHMARK_CAPTURE(Convert, name, std::string(kind), count, true) SIZES;
#define WIDE(name, kind, count)                                    \
    BENCHMARK_CAPTURE(ConvertWide, name, std::string(kind), count) \
        ->Arg(KiB64)                                               \
        ->Arg(MiB16)                                               \
        ->Unit(benchmark::kMillisecond);
#define FORCED(name, kind, count)                                      \
    BENCHMARK_CAPTURE(WideByWalk, name, std::string(kind), count)      \
        ->Arg(MiB16)                                                   \
        ->Unit(benchmark::kMillisecond);                               \
    BENCHMARK_CAPTURE(WideByAutomaton, name, std::string(kind), count) \
        ->Arg(MiB16)                                                   \
        ->Unit(benchmark::kMillisecond);
TABLES(BY_INDEX)
TABLES(WIDE)
TABLES(FORCED)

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
