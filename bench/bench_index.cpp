// Time of the index build alone: the counting pass and the filling pass
// (MeasureRuleIndex and BuildRuleIndex) on rule tables already parsed, with the
// block allocated once outside the timing, as the loader allocates it between
// the two passes. The label holds a hash of the built block, so that
// two builds of the code can be checked to build the same index.
//
// Besides the usual tables, tables of the shapes whose sources share long
// runs of units, each beside a random table of the same sources' lengths (and
// so of the same bytes), whose sources share next to nothing: the build should
// take about as long on either. The file of two long sources is also set
// beside a random table of as many bytes in short sources, as most rule files
// are.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "bench_data.h"
#include "rules.h"

namespace {

// FNV-1a over the block's words.
std::uint64_t BlockHash(const std::vector<std::uint32_t> &block) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (std::uint32_t word : block) hash = (hash ^ word) * 0x100000001B3ull;
    return hash;
}

// A rule table parsed from a rule file's text, without its index, which the
// benchmark builds.
struct ShapeTable {
    std::u16string text;
    std::vector<std::int32_t> arrays;
    std::int32_t ruleCount;
    std::int32_t *fromStart, *fromLength, *toStart, *toLength, *candidates;
};

std::uint32_t shapeSeed = 1;
std::uint32_t NextRandom() {
    shapeSeed = shapeSeed * 1664525u + 1013904223u;
    return shapeSeed >> 8;
}

// A unit of a wide range, so that random texts share next to nothing.
char16_t RandomUnit() { return static_cast<char16_t>(0x4E00 + NextRandom() % 20000); }

std::u16string RandomUnits(std::size_t count) {
    std::u16string units(count, u'a');
    for (char16_t &unit : units) unit = RandomUnit();
    return units;
}

// The sources of a shape, in file order.
std::vector<std::u16string> ShapeSources(const std::string &shape, std::int32_t size) {
    std::vector<std::u16string> sources;
    std::size_t n = static_cast<std::size_t>(size);
    if (shape == "shared") {
        // n sources that share their first 500 units, then 6 of their own.
        std::u16string prefix = RandomUnits(500);
        for (std::size_t i = 0; i < n; ++i) sources.push_back(prefix + RandomUnits(6));
    } else if (shape == "nested") {
        // The n prefixes of one text of n units, in no order.
        std::u16string whole = RandomUnits(n);
        for (std::size_t i = 1; i <= n; ++i) sources.push_back(whole.substr(0, i));
    } else if (shape == "tied") {
        // The 1,000 prefixes of one text of 1,000 units, n / 1,000 copies of
        // each, in no order.
        std::u16string whole = RandomUnits(1000);
        for (std::size_t i = 0; i < n; ++i) sources.push_back(whole.substr(0, 1 + i % 1000));
    } else if (shape == "comb") {
        // n sources that leave one text of n units each at another unit, by
        // a unit below or above it.
        std::u16string whole = RandomUnits(n);
        for (std::size_t i = 0; i < n; ++i)
            sources.push_back(whole.substr(0, i) +
                              static_cast<char16_t>(whole[i] + (i % 2 ? 1 : -1)));
    } else if (shape == "pair") {
        // Two sources of n units alike but for their last, among 26 short ones.
        std::u16string whole = RandomUnits(n);
        sources.push_back(whole);
        whole.back() = static_cast<char16_t>(whole.back() + 1);
        sources.push_back(whole);
        for (char16_t letter = u'a'; letter <= u'z'; ++letter) sources.push_back({letter, letter});
    }
    for (std::size_t i = sources.size(); i > 1; --i)
        std::swap(sources[i - 1], sources[NextRandom() % i]);
    return sources;
}

// What a shape's table holds: its sources, random sources of the same
// lengths, or random sources of two to eight units, as many as make a file of
// the same size.
enum Variant { SHAPED, SAME_LENGTHS, SHORT_SOURCES };

// A rule line of that source, with a replacement of one to three letters.
void AddRule(std::u16string *text, const std::u16string &source) {
    *text += u"+" + source + u" ";
    for (std::uint32_t k = NextRandom() % 3; k < 3; ++k)
        *text += static_cast<char16_t>(u'a' + NextRandom() % 26);
    *text += u"\n";
}

ShapeTable &SharedShape(const std::string &shape, std::int32_t size, Variant variant) {
    static std::map<std::string, std::unique_ptr<ShapeTable>> tables;
    std::string key = shape + std::to_string(size) + "/" + std::to_string(variant);
    auto found = tables.find(key);
    if (found != tables.end()) return *found->second;
    ShapeTable &table = *tables.emplace(key, std::make_unique<ShapeTable>()).first->second;
    shapeSeed = 7;
    std::u16string shaped;
    for (std::u16string &source : ShapeSources(shape, size)) {
        if (variant == SAME_LENGTHS) source = RandomUnits(source.size());
        AddRule(variant == SHORT_SOURCES ? &shaped : &table.text, source);
    }
    while (table.text.size() < shaped.size())
        AddRule(&table.text, RandomUnits(2 + NextRandom() % 7));
    const std::uint16_t *text = reinterpret_cast<const std::uint16_t *>(table.text.data());
    std::int32_t units = static_cast<std::int32_t>(table.text.size());
    table.ruleCount = ParseRules(text, units, nullptr, nullptr, nullptr, nullptr);
    table.arrays.assign(RuleTableBytes(table.ruleCount) / sizeof(std::int32_t), 0);
    RuleTable laidOut;
    LayOutRuleTable(table.arrays.data(), table.ruleCount, &laidOut);
    table.fromStart = laidOut.fromStart;
    table.fromLength = laidOut.fromLength;
    table.toStart = laidOut.toStart;
    table.toLength = laidOut.toLength;
    table.candidates = laidOut.candidates;
    ParseRules(text, units, table.fromStart, table.fromLength, table.toStart, table.toLength);
    return table;
}

template <typename Table>
void BuildTable(benchmark::State &state, Table &table) {
    const std::uint16_t *ruleText = reinterpret_cast<const std::uint16_t *>(table.text.data());
    IndexShape shape;
    std::uint32_t bytes =
        MeasureRuleIndex(ruleText, table.fromStart, table.fromLength, table.toStart, table.toLength,
                         table.ruleCount, table.candidates, &shape);
    std::vector<std::uint32_t> block(bytes / 4 + 1, 0);
    RuleIndex index;
    std::uint32_t built = 0;
    for (auto _ : state) {
        (void)_;
        MeasureRuleIndex(ruleText, table.fromStart, table.fromLength, table.toStart, table.toLength,
                         table.ruleCount, table.candidates, &shape);
        built = BuildRuleIndex(ruleText, table.fromStart, table.fromLength, table.toStart,
                               table.toLength, table.ruleCount, table.candidates, &shape,
                               block.data(), &index);
        benchmark::DoNotOptimize(block.data());
    }
    if (built != bytes) state.SkipWithError("the filling pass built another size than measured");
    state.counters["rules"] = table.ruleCount;
    state.counters["block_bytes"] = bytes;
    char hash[24];
    (void)std::snprintf(hash, sizeof hash, "hash %016llx",
                        static_cast<unsigned long long>(BlockHash(block)));
    state.counters["file_bytes"] = static_cast<double>(2 * table.text.size());
    state.SetLabel(hash);
}

void Build(benchmark::State &state, const std::string &kind, int rules) {
    BuildTable(state, SharedTable(kind, rules));
}

void BuildShape(benchmark::State &state, const std::string &shape, int size, Variant variant) {
    BuildTable(state, SharedShape(shape, size, variant));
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

// The shapes, each beside its random table.
#define SHAPE(name, shape, size)                                              \
    BENCHMARK_CAPTURE(BuildShape, name, std::string(shape), size, SHAPED) MS; \
    BENCHMARK_CAPTURE(BuildShape, name##_random, std::string(shape), size, SAME_LENGTHS) MS;

SHAPE(shared_200000, "shared", 200000)
SHAPE(nested_10000, "nested", 10000)
SHAPE(tied_100000, "tied", 100000)
SHAPE(comb_10000, "comb", 10000)
SHAPE(pair_65536, "pair", 65536)
SHAPE(pair_1000000, "pair", 1000000)
BENCHMARK_CAPTURE(BuildShape, pair_1000000_short, std::string("pair"), 1000000, SHORT_SOURCES) MS;

BENCHMARK_MAIN();
