// The one place that chooses a conversion's matcher.
//
// The walk costs nothing to start and is fast where its runs end soon in the
// trie; the automaton reads each unit once whatever the table, but it must be
// built first: its measuring pass sorts the sources and its filling pass writes
// its cells. A sample of the text tells how much the walk would have to do: at
// each sampled position, how far the index's trie follows the text. So:
//   - a short text takes the walk: the few kilobytes from a shortcut key build
//     nothing, and their time stays the start-up's and the load's;
//   - so does a text where the walk has almost nothing to do: where hardly a
//     sampled position leads past its first unit, the walk passes the text at
//     the speed of its loop of one-unit positions, which the automaton's pass
//     up a block does not reach;
//   - and a text too short to repay the build: shorter than the sources'
//     units, which the measuring pass reads, or than a CELLS_PER_UNIT-th of the
//     automaton's cells;
//   - but where the walk's work at worst, the text times the longest source,
//     could pass WALK_RISK steps and the sample shows it going deep (a text
//     made of long partial matches), the automaton is built whatever else
//     holds, so that no text of any table takes more than a few times its
//     linear time.
// docs/performance.md gives the figures behind the numbers.
#include "substitute.h"

enum : std::uint32_t {
    SHORT_TEXT = 1u << 16,  // units below which the walk runs unless at risk
    SAMPLE_PIECES = 8,      // pieces of the text sampled, spread over it
    SAMPLE_UNITS = 512,     // positions of each piece
    SAMPLE_DEPTH = 256,     // units followed at most from a sampled position
    SPARSE_WALKS = 16,      // the walk when fewer than one position in so many leads on
    DEEP_WALKS = 16,        // at risk when the walks follow so many units a position
    CELLS_PER_UNIT = 2      // cells of the automaton a unit of text repays
};
constexpr std::uint64_t WALK_RISK = 1ull << 27;

// What the sample of a text shows of the walk's work.
struct WalkSample {
    std::uint32_t positions;  // sampled
    std::uint32_t walks;      // of them, those whose prefix leads past their first unit
    std::uint32_t followed;   // the units the trie follows from them, all together
};

static WalkSample SampleWalks(const std::uint32_t *words, const std::uint16_t *text,
                              std::uint32_t textUnits) {
    WalkSample sample = {0, 0, 0};
    for (std::uint32_t piece = 0; piece < SAMPLE_PIECES; ++piece) {
        std::uint32_t from = static_cast<std::uint32_t>(static_cast<std::uint64_t>(textUnits) *
                                                        piece / SAMPLE_PIECES);
        std::uint32_t end = textUnits - from > SAMPLE_UNITS ? from + SAMPLE_UNITS : textUnits;
        for (std::uint32_t p = from; p < end; ++p) {
            std::uint32_t left = textUnits - p;
            std::uint32_t record;
            std::uint32_t depth =
                FollowIndex(words, text + p, left < SAMPLE_DEPTH ? left : SAMPLE_DEPTH, &record);
            ++sample.positions;
            sample.walks += depth > 1;
            sample.followed += depth;
        }
    }
    return sample;
}

std::uint32_t ChooseMatcherFor(const RuleSet *rules, const std::uint16_t *text,
                               std::uint32_t sampleUnits, std::uint32_t textUnits,
                               MatcherChoice choice, std::int32_t *sorted, AutomatonShape *shape) {
    const RuleTable &table = rules->table;
    if (choice == MATCHER_WALK || table.ruleCount == 0 || !rules->index.words) return 0;
    bool chosen = choice == MATCHER_CHOSEN;
    bool risky = false;
    if (chosen) {
        // A short text that cannot be at risk is not even sampled.
        bool atRisk = static_cast<std::uint64_t>(textUnits) * rules->index.longest >= WALK_RISK;
        if (textUnits < SHORT_TEXT && !atRisk) return 0;
        WalkSample sample = SampleWalks(rules->index.words, text, sampleUnits);
        risky = atRisk && sample.followed >= sample.positions * DEEP_WALKS;
        if (!risky) {
            if (textUnits < SHORT_TEXT) return 0;
            if (sample.walks * SPARSE_WALKS < sample.positions) return 0;
            std::uint64_t sourceUnits = 0;
            for (std::int32_t r = 0; r < table.ruleCount; ++r)
                sourceUnits += static_cast<std::uint32_t>(table.fromLength[r]);
            if (textUnits < sourceUnits) return 0;
        }
    }
    std::uint32_t bytes =
        MeasureAutomaton(table.ruleText, table.fromStart, table.fromLength, table.ruleCount, sorted,
                         shape, choice == MATCHER_AUTOMATON_WIDE ? AUTOMATON_WIDE : AUTOMATON_NONE);
    if (chosen && !risky &&
        static_cast<std::uint64_t>(shape->states) * shape->classes >
            static_cast<std::uint64_t>(textUnits) * CELLS_PER_UNIT)
        return 0;
    return bytes;
}
