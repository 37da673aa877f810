// The index over the rules: the walk through it gives the same bytes as the walk
// that tries every rule, on random tables made to collide (duplicate sources,
// shared prefixes, one-unit sources, surrogate halves), and it keeps within its
// memory bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "encode.h"
#include "index.h"
#include "reference.h"
#include "test_support.h"

namespace {

// A small alphabet, so that sources share prefixes and texts hold them often.
const char16_t alphabet[] = {u'a', u'b', u'c', u'\u0444', u'\xD83D', u'\xDE00', u'+', u' '};

std::u16string RandomText(std::uint32_t *seed, std::size_t length, bool blanks) {
    std::u16string text;
    for (std::size_t i = 0; i < length; ++i) {
        *seed = *seed * 1103515245u + 12345u;
        text += alphabet[(*seed >> 16) % (blanks ? 8 : 7)];
    }
    return text;
}

// Units from a wide range, more than the index gives codes of their own, so
// that some follow the others' way; a blank now and then in a text.
std::u16string WideText(std::uint32_t *seed, std::size_t length, bool blanks) {
    std::u16string text;
    for (std::size_t i = 0; i < length; ++i) {
        *seed = *seed * 1103515245u + 12345u;
        std::uint32_t roll = *seed >> 16;
        text += blanks && roll % 9 == 0 ? u' ' : static_cast<char16_t>(0x400 + roll % 150);
    }
    return text;
}

// Every other unit 'a', the others from a wide range: the node of "a" has a
// child for each of them, and a child's place among them takes counting many
// bits in both words of the node.
std::u16string FanText(std::uint32_t *seed, std::size_t length, bool blanks) {
    std::u16string text;
    for (std::size_t i = 0; i < length; ++i) {
        *seed = *seed * 1103515245u + 12345u;
        std::uint32_t roll = *seed >> 16;
        if (blanks && roll % 9 == 0)
            text += u' ';
        else
            text += i % 2 ? static_cast<char16_t>(0x400 + roll % 150) : u'a';
    }
    return text;
}

struct RandomTables {
    const char *shows;
    std::u16string (*text)(std::uint32_t *, std::size_t, bool);
    std::uint32_t longestSource, rules, rounds;
};

TEST(RuleIndex, MatchesThePlainWalkOnRandomTables) {
    const RandomTables kinds[] = {
        {"short sources over a few units", RandomText, 4, 12, 3000},
        // Tails whose rest is compared in one, two or more steps.
        {"long sources over a few units", RandomText, 20, 12, 1500},
        // Units beyond the coded ones, and nodes with many children of them.
        {"sources over many units", WideText, 3, 400, 200},
        {"a node with a child for each of many units", FanText, 3, 400, 100},
    };
    for (const RandomTables &kind : kinds) {
        std::uint32_t seed = 99;
        for (std::uint32_t round = 0; round < kind.rounds; ++round) {
            std::vector<std::pair<std::u16string, std::u16string>> rules;
            std::uint32_t count = seed % kind.rules;
            for (std::uint32_t r = 0; r < count; ++r) {
                seed = seed * 1103515245u + 12345u;
                // Now and then the same source again, as an alternative.
                if (r > 0 && (seed >> 16) % 4 == 0) {
                    rules.push_back(
                        {rules[(seed >> 20) % rules.size()].first, kind.text(&seed, r % 3, false)});
                    continue;
                }
                std::size_t length = 1 + (seed >> 18) % kind.longestSource;
                rules.push_back(
                    {kind.text(&seed, length, false), kind.text(&seed, (seed >> 22) % 4, false)});
            }
            std::u16string input = kind.text(&seed, (seed >> 16) % 60, true);
            // Now and then a text made of the sources, so that long ones match.
            for (std::uint32_t i = 0; i < 6 && !rules.empty() && round % 2; ++i)
                input += rules[(seed >> (i + 3)) % rules.size()].first;
            std::string failure;
            Convert(MakeTable(rules), U(input), &failure);
            ASSERT_EQ(failure, "") << kind.shows << ", round " << round;
        }
    }
}

// Texts of whole words of a table, where the walk finds most runs in the word
// table, and stretches where it finds none there, so that it goes over to the
// trie alone and back: every way gives the reference walk's bytes.
TEST(RuleIndex, WordTableMatchesThePlainWalk) {
    const std::vector<std::pair<std::u16string, std::u16string>> rules = {
        {u"ab", u"2"},
        {u"abc", u"3"},
        {u"abcd", u"\u0444"},
        {u"abcde", u"5"},
        {u"abcdef", u"6"},
        {u"abcdefg", u"7"},
        {u"abcdefgh", u"8"},
        {u"abcdefghi", u"9"},
        {u"xy", u"first"},
        {u"xy", u"second"},
        {u"xy", u"third"},
        {u"\u0444\u0445", u""},
        {u"pq", std::u16string(300, u'L')},
        {u"hi", u"\xD83D"},
        {u"uv", u"\xDE00"},
        {u"mn", u"\xD83D\xDE00"},
        {u"ab\xD83D", u"s"},
    };
    struct Case {
        const char *shows;
        std::vector<std::u16string> words;  // a text of these, each after a blank
        std::size_t times;
        std::size_t sourcesAfter;  // then " abcd" as many times
    };
    const Case cases[] = {
        {"runs of every length the word table holds, and one longer",
         {u"ab", u"abc", u"abcd", u"abcde", u"abcdef", u"abcdefg", u"abcdefgh", u"abcdefghi"},
         300,
         0},
        {"tied rules rotate, a deletion, a long replacement",
         {u"xy", u"\u0444\u0445", u"xy", u"pq", u"xy", u"abc"},
         300,
         0},
        {"surrogate halves in replacements and around runs",
         {u"hi", u"uv", u"mn", u"hiuv", u"\xDE00\u0061\u0062", u"ab\xD83D", u"ab\xDE00"},
         300,
         0},
        // Runs that are no source: after them the trie alone, then words again.
        {"runs that are no source, then sources",
         {u"abx", u"abz", u"abcdx", u"xyz", u"abq"},
         900,
         2000},
    };
    for (const Case &one : cases) {
        std::u16string input;
        for (std::size_t i = 0; i < one.times; ++i) input += u" " + one.words[i % one.words.size()];
        for (std::size_t i = 0; i < one.sourcesAfter; ++i) input += u" abcd";
        std::string failure;
        Convert(MakeTable(rules), U(input), &failure);
        EXPECT_EQ(failure, "") << one.shows;
    }
}

// The word table of the index built over a table: its slots and their number.
struct BuiltWords {
    std::vector<std::uint32_t> block;
    RuleIndex index;
    std::uint32_t slots;
};
BuiltWords BuildWords(const std::vector<std::pair<std::u16string, std::u16string>> &rules) {
    HandTable table = MakeTable(rules);
    BuiltWords built;
    std::vector<std::int32_t> sorted(rules.size());
    BuildIndexIn(table.ruleText.data(), table.fromStart.data(), table.fromLength.data(),
                 table.toStart.data(), table.toLength.data(),
                 static_cast<std::int32_t>(rules.size()), sorted.data(), &built.block,
                 &built.index);
    built.slots = built.index.wordTable ? ~0u >> built.index.wordShift : 0;
    built.slots += built.index.wordTable ? 1 : 0;
    return built;
}

// Two-unit sources whose keys all have their home among the first few slots of
// a word table of as many sources: the keys that would make inserting them
// probe further and further. The table's size is asked of the builder.
std::vector<std::pair<std::u16string, std::u16string>> CraftedRules(std::uint32_t count) {
    std::vector<std::pair<std::u16string, std::u16string>> rules;
    for (std::uint32_t r = 0; r < count; ++r)
        rules.push_back({{static_cast<char16_t>(0x4E00 + r), u'x'}, u"y"});
    std::uint32_t shift = BuildWords(rules).index.wordShift;
    rules.clear();
    for (std::uint32_t first = 0x100; rules.size() < count && first < 0xD800; ++first)
        for (std::uint32_t second = 0x21; rules.size() < count && second < 0x2000; ++second) {
            std::uint16_t units[WORD_UNITS] = {static_cast<std::uint16_t>(first),
                                               static_cast<std::uint16_t>(second)};
            std::uint64_t key[2];
            MakeWordKey(units, 2, key);
            if (WordSlot(key, shift) < 4)
                rules.push_back({{static_cast<char16_t>(first), static_cast<char16_t>(second)},
                                 {static_cast<char16_t>(u'a' + rules.size() % 26)}});
        }
    return rules;
}

// Sources made to share their home slots: the word table holds no run of taken
// slots longer than WORD_RUN, so that an insert and a probe stay short whatever
// the keys, and keeps a slot free; the sources it does not hold are found
// through the trie, on texts where the walk asks the table for each of them.
TEST(RuleIndex, WordTableStaysShortOnKeysMadeToCollide) {
    const std::uint32_t count = 3000;
    std::vector<std::pair<std::u16string, std::u16string>> rules = CraftedRules(count);
    ASSERT_EQ(rules.size(), count);
    BuiltWords built = BuildWords(rules);
    ASSERT_NE(built.index.wordTable, 0u);
    const std::uint32_t *slots = built.index.words + built.index.wordTable;
    std::vector<std::u16string> held;
    std::uint32_t run = 0, longest = 0, free = 0;
    // Twice around, so that a run that goes on from the last slot to the first
    // is counted whole.
    for (std::uint32_t i = 0; i < 2 * built.slots; ++i) {
        bool taken = !WordIsFree(WordSlotAt(slots, i % built.slots));
        run = taken ? run + 1 : 0;
        longest = std::max(longest, run);
        if (i >= built.slots) continue;
        free += !taken;
        if (taken) {
            const std::uint32_t *key = WordSlotAt(slots, i) + SLOT_KEY;
            held.push_back(
                {static_cast<char16_t>(key[0] & 0xFFFF), static_cast<char16_t>(key[0] >> 16)});
        }
    }
    EXPECT_LE(longest, static_cast<std::uint32_t>(WORD_RUN));
    ASSERT_GE(held.size(), 1u);
    EXPECT_GE(free, 1u);
    // Texts of the sources, each after one the table holds.
    HandTable table = MakeTable(rules);
    for (std::uint32_t from = 0; from < count; from += 500) {
        std::u16string input;
        for (std::uint32_t r = from; r < from + 500; ++r)
            input +=
                held[r % held.size()] + u" " + rules[r].first + held[r % 3 % held.size()] + u" ";
        std::string failure;
        Convert(table, U(input), &failure);
        EXPECT_EQ(failure, "") << "sources " << from << " on";
    }
}

// The bound: 16 bytes a unit of all sources, 16 a rule, 256 more a rule whose
// source has 2 to WORD_UNITS units (the word table's slots of 32 bytes, fewer
// than eight for each), 256 KiB, and the replacements as they are written, with
// OUTPUT_PADDING bytes after them.
std::uint64_t Bound(const std::vector<std::pair<std::u16string, std::u16string>> &rules) {
    std::uint64_t bound = 256 * 1024 + OUTPUT_PADDING;
    for (const auto &rule : rules) {
        bound += 16 * rule.first.size() + 16;
        if (rule.first.size() >= 2 && rule.first.size() <= WORD_UNITS) bound += 8 * 4 * SLOT_WORDS;
        std::uint16_t pendingHigh = 0;
        for (char16_t unit : rule.second) bound += EncodeUnit(unit, &pendingHigh, nullptr);
    }
    return (bound + 3) / 4 * 4;
}

std::uint32_t IndexBytes(const std::vector<std::pair<std::u16string, std::u16string>> &rules) {
    HandTable table = MakeTable(rules);
    std::vector<std::int32_t> sorted(rules.size());
    IndexShape shape;
    return MeasureRuleIndex(table.ruleText.data(), table.fromStart.data(), table.fromLength.data(),
                            table.toStart.data(), table.toLength.data(),
                            static_cast<std::int32_t>(rules.size()), sorted.data(), &shape);
}

TEST(RuleIndex, StaysWithinItsMemoryBound) {
    const RandomTables kinds[] = {
        {"sources over a few units", RandomText, 12, 300, 200},
        {"sources over many units", WideText, 12, 300, 100},
    };
    for (const RandomTables &kind : kinds) {
        std::uint32_t seed = 5;
        for (std::uint32_t round = 0; round < kind.rounds; ++round) {
            std::vector<std::pair<std::u16string, std::u16string>> rules;
            std::uint32_t count = 1 + seed % kind.rules;
            for (std::uint32_t r = 0; r < count; ++r) {
                seed = seed * 1103515245u + 12345u;
                rules.push_back(
                    {kind.text(&seed, 1 + (seed >> 16) % kind.longestSource, false), u"x"});
            }
            std::uint32_t bytes = IndexBytes(rules);
            EXPECT_GT(bytes, 0u);
            EXPECT_LE(bytes, Bound(rules)) << kind.shows << ", round " << round;
        }
    }
    // The largest for its sources: every source one unit, no two alike, so that
    // each unit is a node of its own.
    std::vector<std::pair<std::u16string, std::u16string>> apart;
    for (char16_t unit = 0x100; unit < 0x100 + 5000; ++unit) apart.push_back({{unit}, u"x"});
    EXPECT_EQ(IndexBytes(apart), Bound(apart));
}

// The index's block is the size its counting pass measures, the sum of the
// parts it counted; without the word table it is smaller by exactly the
// table's slots, which is the block the loader asks for when the first cannot
// be had; and the filling pass writes within a block of that size.
TEST(RuleIndex, MeasuresWhatItsPartsTake) {
    const struct {
        const char *shows;
        std::vector<std::pair<std::u16string, std::u16string>> rules;
        bool wordTable;
    } cases[] = {
        {"one node with two alternatives", {{u"a", u"X"}, {u"a", u"Y"}}, false},
        {"three nodes, a word table for the two-unit source, a deletion",
         {{u"ab", u"X"}, {u"a", u"Y"}, {u"q", u""}},
         true},
        {"a tail of three units below the first, in the word table", {{u"abcd", u"X"}}, true},
        {"a source of nine units: a tail, and no word table", {{u"abcdefghi", u""}}, false},
    };
    for (const auto &one : cases) {
        SCOPED_TRACE(one.shows);
        HandTable table = MakeTable(one.rules);
        std::int32_t count = static_cast<std::int32_t>(one.rules.size());
        std::vector<std::int32_t> sorted(one.rules.size());
        IndexShape shape;
        std::uint32_t bytes = MeasureRuleIndex(table.ruleText.data(), table.fromStart.data(),
                                               table.fromLength.data(), table.toStart.data(),
                                               table.toLength.data(), count, sorted.data(), &shape);
        EXPECT_EQ(bytes, IndexBytes(&shape));
        EXPECT_EQ(bytes, 4 * (INDEX_UNITS + RECORD_WORDS * shape.records +
                              SLOT_WORDS * std::uint64_t{shape.wordSlots} + shape.tailWords +
                              shape.outputWords));
        ASSERT_EQ(shape.wordSlots != 0, one.wordTable);
        IndexShape smaller = shape;
        smaller.wordSlots = 0;
        EXPECT_EQ(IndexBytes(&smaller), bytes - 4 * SLOT_WORDS * shape.wordSlots);

        // Built in a block of that size, with guard words after it, for each shape.
        for (const IndexShape *built : {&shape, &smaller}) {
            const std::uint32_t guard = 0xA5A5A5A5u, size = IndexBytes(built);
            std::vector<std::uint32_t> block(size / 4 + 8, guard);
            RuleIndex index;
            BuildRuleIndex(table.ruleText.data(), table.fromStart.data(), table.fromLength.data(),
                           table.toStart.data(), table.toLength.data(), count, sorted.data(), built,
                           block.data(), &index);
            EXPECT_TRUE(std::all_of(block.begin() + size / 4, block.end(),
                                    [&](std::uint32_t word) { return word == guard; }));
        }
    }
}

// A source of many distinct units, each met once after its first: listing
// them as they are met takes as much room as its tail's copy gives, and the
// index still matches the plain walk.
TEST(RuleIndex, MatchesThePlainWalkOnASourceOfDistinctUnits) {
    std::u16string source;
    for (char16_t unit = 0x4E00; unit < 0x4E00 + 20000; ++unit) source += unit;
    const std::vector<std::pair<std::u16string, std::u16string>> rules = {
        {source, u""}, {source.substr(0, 2), u"ab"}};
    std::string failure;
    Convert(MakeTable(rules), U(source + u" " + source.substr(0, 300) + u" " + source), &failure);
    EXPECT_EQ(failure, "");
}

// The counting pass's order of the rules: by source, unit by unit, a text
// before its extensions, equal texts in table order. The table is large enough
// that the sort's first runs are larger than the caches and its last ones
// small, and of few units, so that sources share long prefixes and many are
// equal.
TEST(RuleIndex, SortsTheRulesBySource) {
    const char16_t units[] = {u'a', u'b', u'c', u'\u0444', u'\uFFFF'};
    std::vector<std::pair<std::u16string, std::u16string>> rules;
    std::uint32_t seed = 7;
    for (std::uint32_t r = 0; r < 60000; ++r) {
        seed = seed * 1103515245u + 12345u;
        std::u16string source(1 + (seed >> 16) % 10, u'a');
        for (char16_t &unit : source) {
            seed = seed * 1103515245u + 12345u;
            unit = units[(seed >> 16) % 5];
        }
        rules.push_back({source, u"x"});
    }
    HandTable table = MakeTable(rules);
    std::vector<std::int32_t> sorted(rules.size());
    IndexShape shape;
    ASSERT_NE(MeasureRuleIndex(table.ruleText.data(), table.fromStart.data(),
                               table.fromLength.data(), table.toStart.data(), table.toLength.data(),
                               static_cast<std::int32_t>(rules.size()), sorted.data(), &shape),
              0u);
    std::vector<std::int32_t> expected(rules.size());
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(), [&](std::int32_t a, std::int32_t b) {
        return rules[static_cast<std::size_t>(a)].first < rules[static_cast<std::size_t>(b)].first;
    });
    EXPECT_TRUE(sorted == expected);
}

// The counting pass's order of the rules is the plain one: by source, unit by
// unit, a text before its extensions, equal texts in table order.
void ExpectSortedBySource(const std::vector<std::pair<std::u16string, std::u16string>> &rules,
                          const char *shows) {
    HandTable table = MakeTable(rules);
    std::vector<std::int32_t> sorted(rules.size());
    IndexShape shape;
    ASSERT_NE(MeasureRuleIndex(table.ruleText.data(), table.fromStart.data(),
                               table.fromLength.data(), table.toStart.data(), table.toLength.data(),
                               static_cast<std::int32_t>(rules.size()), sorted.data(), &shape),
              0u)
        << shows;
    std::vector<std::int32_t> expected(rules.size());
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(), [&](std::int32_t a, std::int32_t b) {
        return rules[static_cast<std::size_t>(a)].first < rules[static_cast<std::size_t>(b)].first;
    });
    EXPECT_TRUE(sorted == expected) << shows;
}

// Units of a wide range, so that texts made of them part at once.
std::u16string WideUnits(std::uint32_t *seed, std::size_t length) {
    std::u16string units;
    for (std::size_t i = 0; i < length; ++i) {
        *seed = *seed * 1103515245u + 12345u;
        units += static_cast<char16_t>(0x4E00 + (*seed >> 16) % 5000);
    }
    return units;
}

// One of a few letters, so that short ends make duplicates and prefixes.
char16_t Letter(std::uint32_t *seed) {
    *seed = *seed * 1103515245u + 12345u;
    return static_cast<char16_t>(u'a' + (*seed >> 16) % 3);
}

typedef std::vector<std::pair<std::u16string, std::u16string>> Rules;

// Rules of these sources, in an order of the seed's, with replacements of a
// letter or two.
Rules Shuffled(std::vector<std::u16string> sources, std::uint32_t seed) {
    for (std::size_t i = sources.size(); i > 1; --i) {
        seed = seed * 1103515245u + 12345u;
        std::swap(sources[i - 1], sources[(seed >> 8) % i]);
    }
    Rules rules;
    for (const std::u16string &source : sources)
        rules.push_back({source, std::u16string(1 + rules.size() % 2, Letter(&seed))});
    return rules;
}

// Sources that share long runs of units, in the shapes that make the sort go
// along a pivot rather than a unit at a time, and the build go down long runs
// of nodes of one child: many sources sharing a long prefix; the prefixes of
// one text, some twice; a comb, one source leaving a long text at each of its
// units, below or above it; a few long texts cut anywhere, some with a short
// end; two long sources that differ in their last unit only.
std::vector<std::pair<const char *, Rules>> LongPrefixTables() {
    std::uint32_t seed = 11;
    std::vector<std::pair<const char *, Rules>> tables;
    std::vector<std::u16string> sources;
    std::u16string prefix = WideUnits(&seed, 300);
    for (std::size_t i = 0; i < 2000; ++i) {
        std::u16string source = prefix;
        for (std::size_t k = i % 4; k > 0; --k) source += Letter(&seed);
        sources.push_back(source);
    }
    tables.push_back({"sources sharing a prefix of 300 units", Shuffled(sources, 1)});
    sources.clear();
    std::u16string whole = WideUnits(&seed, 700);
    for (std::size_t length = 1; length <= whole.size(); ++length) {
        sources.push_back(whole.substr(0, length));
        if (length % 3 == 0) sources.push_back(whole.substr(0, length));
    }
    tables.push_back({"the prefixes of one text, some twice", Shuffled(sources, 2)});
    sources.clear();
    whole = WideUnits(&seed, 600);
    for (std::size_t at = 0; at < whole.size(); ++at)
        sources.push_back(whole.substr(0, at) +
                          static_cast<char16_t>(whole[at] + (at % 2 ? 1 : -1)));
    sources.push_back(whole);
    tables.push_back({"a comb", Shuffled(sources, 3)});
    sources.clear();
    std::u16string stem = WideUnits(&seed, 100), texts[4];
    for (std::u16string &text : texts) text = stem + WideUnits(&seed, 300);
    for (std::size_t i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::u16string source = texts[i % 4].substr(0, 1 + (seed >> 8) % 400);
        for (std::size_t k = (seed >> 4) % 3; k > 0; --k) source += Letter(&seed);
        sources.push_back(source);
    }
    tables.push_back({"long texts cut anywhere, some with a short end", Shuffled(sources, 4)});
    sources.clear();
    whole = WideUnits(&seed, 3000);
    sources.push_back(whole);
    whole.back() = static_cast<char16_t>(whole.back() + 1);
    sources.push_back(whole);
    for (char16_t letter = u'a'; letter <= u'z'; ++letter) sources.push_back({letter, letter});
    tables.push_back({"two long sources alike but for their last unit", Shuffled(sources, 5)});
    return tables;
}

TEST(RuleIndex, SortsSourcesThatShareLongPrefixes) {
    for (const auto &table : LongPrefixTables()) ExpectSortedBySource(table.second, table.first);
}

// The index of those tables against the plain walk, on a text of some of their
// sources whole, and cut one unit short.
TEST(RuleIndex, MatchesThePlainWalkOnSourcesThatShareLongPrefixes) {
    for (const auto &table : LongPrefixTables()) {
        const Rules &rules = table.second;
        std::u16string input;
        for (std::size_t i = 0; i < 12; ++i) {
            const std::u16string &source = rules[i * 7919 % rules.size()].first;
            input += source + u" " + source.substr(0, source.size() - 1) + u" ";
        }
        std::string failure;
        Convert(MakeTable(rules), U(input), &failure);
        EXPECT_EQ(failure, "") << table.first;
    }
}

// The filling pass builds the size the counting pass measured, with its word
// table and without, and writes nothing past it, for replacements of the units
// whose written form changes length (the last unit written as itself and the
// first escaped; the last of three, four and five digits and the first of the
// next, through surrogate pairs past U+FFFF; lone surrogate halves; a high half
// at the end, whose bytes are left to the walk). Each unit is there four times,
// so that one byte too many or too few for it cannot hide in the rounding of
// the block to whole words. Sources of one unit, of a few and a long one give
// nodes, word table slots and a tail.
TEST(RuleIndex, FillsWhatItsCountMeasured) {
    const struct {
        const char *shows;
        std::u16string units;
    } cases[] = {
        {"U+007F and U+0080", u"\u007F\u0080"},
        {"999 and 1,000", u"\u03E7\u03E8"},
        {"9,999 and 10,000", u"\u270F\u2710"},
        {"U+FFFF", u"\uFFFF"},
        {"99,999 and 100,000", u"\U0001869F\U000186A0"},
        {"lone halves",
         u"\xD800"
         u"a\xDBFF"
         u"b\xDC00\xDFFF"},
        {"a high half at the end", u"x\xD83D"},
    };
    for (const auto &one : cases) {
        std::u16string four = one.units + one.units + one.units + one.units;
        const Rules rules = {{u"a", four},
                             {u"ab", one.units + u"y" + one.units},
                             {u"ab", four + four},
                             {u"abcdefghijk", one.units},
                             {u"\u0444", u"z" + four},
                             {u"q", one.units + one.units}};
        HandTable table = MakeTable(rules);
        std::int32_t count = static_cast<std::int32_t>(rules.size());
        for (bool words : {true, false}) {
            std::vector<std::int32_t> sorted(rules.size());
            IndexShape shape;
            std::uint32_t bytes = MeasureRuleIndex(
                table.ruleText.data(), table.fromStart.data(), table.fromLength.data(),
                table.toStart.data(), table.toLength.data(), count, sorted.data(), &shape);
            if (!words) {
                shape.wordSlots = 0;
                bytes = IndexBytes(&shape);
            }
            ASSERT_NE(bytes, 0u) << one.shows;
            // Guard words after the block, which the filling pass must leave.
            const std::uint32_t guard = 0xEEEEEEEEu, guardWords = 64;
            std::vector<std::uint32_t> block((bytes + 3) / 4 + guardWords, guard);
            RuleIndex index;
            EXPECT_EQ(
                BuildRuleIndex(table.ruleText.data(), table.fromStart.data(),
                               table.fromLength.data(), table.toStart.data(), table.toLength.data(),
                               count, sorted.data(), &shape, block.data(), &index),
                bytes)
                << one.shows << (words ? "" : ", without the word table");
            EXPECT_TRUE(std::all_of(block.end() - guardWords, block.end(),
                                    [&](std::uint32_t word) { return word == guard; }))
                << one.shows << (words ? "" : ", without the word table");
        }
    }
}

}  // namespace
