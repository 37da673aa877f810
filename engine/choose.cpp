// The one place that chooses a conversion's matcher.
//
// The walk costs nothing to start and is fast where the text's runs end soon
// in the trie; the automaton reads each unit once whatever the table, but its
// build costs about as much as converting a text of a sixteenth of its cells
// by the walk, and its measuring pass sorts the sources. So the walk takes
// every short text (the few kilobytes from a shortcut key build nothing), and
// the automaton a text long enough to repay its build. The walk's work at worst
// is the text times its longest partial match, which the longest source
// bounds: where that could pass WALK_RISK steps the automaton is built
// whatever the text's length, so that no text of any table takes more than a
// few times its linear time. docs/performance.md gives the figures behind the
// numbers.
#include "substitute.h"

enum : std::uint32_t {
    SHORT_TEXT = 1u << 16,  // units below which the walk runs unless at risk
    CELLS_PER_UNIT = 8      // cells of the automaton a unit of text repays
};
constexpr std::uint64_t WALK_RISK = 1ull << 27;

std::uint32_t ChooseMatcher(const RuleSet *rules, std::uint32_t textUnits, MatcherChoice choice,
                            std::int32_t *sorted, AutomatonShape *shape) {
    const RuleTable &table = rules->table;
    if (choice == MATCHER_WALK || table.ruleCount == 0 || !rules->index.words) return 0;
    bool chosen = choice == MATCHER_CHOSEN;
    bool risky = static_cast<std::uint64_t>(textUnits) * rules->index.longest >= WALK_RISK;
    if (chosen && !risky) {
        if (textUnits < SHORT_TEXT) return 0;
        // The measuring pass reads the sources' units a few times over.
        std::uint64_t sourceUnits = 0;
        for (std::int32_t r = 0; r < table.ruleCount; ++r)
            sourceUnits += static_cast<std::uint32_t>(table.fromLength[r]);
        if (textUnits < sourceUnits) return 0;
    }
    std::uint32_t bytes = MeasureAutomaton(table.ruleText, table.fromStart, table.fromLength,
                                           table.ruleCount, sorted, shape);
    if (chosen && !risky &&
        static_cast<std::uint64_t>(shape->states) * shape->classes >
            static_cast<std::uint64_t>(textUnits) * CELLS_PER_UNIT)
        return 0;
    return bytes;
}
