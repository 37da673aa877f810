// The one place that chooses a conversion's matcher.
//
// The walk costs nothing to start and is fast where its runs end soon in the
// trie; the automaton reads each unit once whatever the table, but it must be
// built first, its measuring pass sorting the sources and its filling pass
// writing its cells. So:
//   - a short text takes the walk: the few kilobytes from a shortcut key build
//     nothing, and their time stays the start-up's and the load's;
//   - so does a text where the walk has almost nothing to do: where, in a
//     sample of it, hardly a position starts a source that goes on past its
//     first unit, the walk passes it at the speed of its loop of one-unit
//     positions, which the automaton's pass up a block does not reach;
//   - and a text too short to repay the build: shorter than the sources'
//     units, which the measuring pass reads, or than a CELLS_PER_UNIT-th of the
//     automaton's cells;
//   - but the walk's work at worst is the text times its longest partial
//     match, which the longest source bounds: where that could pass WALK_RISK
//     steps the automaton is built whatever else holds, so that no text of any
//     table takes more than a few times its linear time.
// docs/performance.md gives the figures behind the numbers.
#include "substitute.h"

enum : std::uint32_t {
    SHORT_TEXT = 1u << 16,  // units below which the walk runs unless at risk
    SAMPLE_PIECES = 8,      // pieces of the text sampled, spread over it
    SAMPLE_UNITS = 512,     // positions of each piece
    SPARSE_WALKS = 16,      // the walk when fewer than one sampled position in so many walks
    CELLS_PER_UNIT = 8      // cells of the automaton a unit of text repays
};
constexpr std::uint64_t WALK_RISK = 1ull << 27;

// How many of the sampled positions of text start a walk through the trie: a
// unit that starts a source followed by one that some source holds after its
// first. Puts the number of positions sampled in *sampled (written).
static std::uint32_t SampleWalks(const std::uint32_t *words, const std::uint16_t *text,
                                 std::uint32_t textUnits, std::uint32_t *sampled) {
    std::uint32_t walks = 0, seen = 0;
    for (std::uint32_t piece = 0; piece < SAMPLE_PIECES; ++piece) {
        std::uint32_t from = static_cast<std::uint32_t>(static_cast<std::uint64_t>(textUnits) *
                                                        piece / SAMPLE_PIECES);
        std::uint32_t end =
            textUnits - 1 - from > SAMPLE_UNITS ? from + SAMPLE_UNITS : textUnits - 1;
        for (std::uint32_t p = from; p < end; ++p, ++seen)
            walks += EntryRecord(UnitEntry(words, text[p])) != 0 &&
                     EntryCode(UnitEntry(words, text[p + 1])) != 0;
    }
    *sampled = seen;
    return walks;
}

std::uint32_t ChooseMatcher(const RuleSet *rules, const std::uint16_t *text,
                            std::uint32_t textUnits, MatcherChoice choice, std::int32_t *sorted,
                            AutomatonShape *shape) {
    const RuleTable &table = rules->table;
    if (choice == MATCHER_WALK || table.ruleCount == 0 || !rules->index.words) return 0;
    bool chosen = choice == MATCHER_CHOSEN;
    bool risky = static_cast<std::uint64_t>(textUnits) * rules->index.longest >= WALK_RISK;
    if (chosen && !risky) {
        if (textUnits < SHORT_TEXT) return 0;
        std::uint32_t sampled;
        std::uint32_t walks = SampleWalks(rules->index.words, text, textUnits, &sampled);
        if (walks * SPARSE_WALKS < sampled) return 0;
        std::uint64_t sourceUnits = 0;
        for (std::int32_t r = 0; r < table.ruleCount; ++r)
            sourceUnits += static_cast<std::uint32_t>(table.fromLength[r]);
        if (textUnits < sourceUnits) return 0;
    }
    std::uint32_t bytes =
        MeasureAutomaton(table.ruleText, table.fromStart, table.fromLength, table.ruleCount, sorted,
                         shape, choice == MATCHER_AUTOMATON_ROWS ? AUTOMATON_ROWS : AUTOMATON_NONE);
    if (chosen && !risky &&
        static_cast<std::uint64_t>(shape->states) * shape->classes >
            static_cast<std::uint64_t>(textUnits) * CELLS_PER_UNIT)
        return 0;
    return bytes;
}
