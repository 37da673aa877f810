// The plain substitution walk, and the index built in ordinary memory.
#include "reference.h"

#include <cstdio>
#include <cstdlib>

#include "encode.h"

// Whether the source of rule r is found at inputText[p]. A source that would run
// past the end of the input never is.
static bool SourceAt(const std::uint16_t *inputText, std::uint32_t inputLength, std::uint32_t p,
                     const std::uint16_t *ruleText, const std::int32_t *fromStart,
                     const std::int32_t *fromLength, std::int32_t r) {
    std::uint32_t length = static_cast<std::uint32_t>(fromLength[r]);
    if (length > inputLength - p) return false;
    const std::uint16_t *source = ruleText + fromStart[r];
    std::uint32_t i = 0;
    while (i < length && source[i] == inputText[p + i]) ++i;
    return i == length;
}

// The rule taken at inputText[p]: of the rules whose source text is the longest
// match there, the one at p mod their number in table order; -1 when none
// matches. *matchLength (written) gets their source length, or 1 when none
// matches.
static std::int32_t ChooseRuleAt(const std::uint16_t *inputText, std::uint32_t inputLength,
                                 std::uint32_t p, const std::uint16_t *ruleText,
                                 const std::int32_t *fromStart, const std::int32_t *fromLength,
                                 std::int32_t ruleCount, std::uint32_t *matchLength) {
    std::uint32_t best = 1, tied = 0;
    for (std::int32_t r = 0; r < ruleCount; ++r) {
        std::uint32_t length = static_cast<std::uint32_t>(fromLength[r]);
        if (length < best ||
            !SourceAt(inputText, inputLength, p, ruleText, fromStart, fromLength, r))
            continue;
        if (length > best) {
            best = length;
            tied = 0;
        }
        ++tied;
    }
    *matchLength = best;
    if (tied == 0) return -1;
    // The same rules again, in table order, counted up to the one taken.
    std::uint32_t choice = p % tied;
    for (std::int32_t r = 0; r < ruleCount; ++r) {
        if (static_cast<std::uint32_t>(fromLength[r]) != best ||
            !SourceAt(inputText, inputLength, p, ruleText, fromStart, fromLength, r))
            continue;
        if (choice == 0) return r;
        --choice;
    }
    return -1;
}

std::uint32_t ReferenceSubstitute(const std::uint16_t *inputText, std::uint32_t inputLength,
                                  unsigned char *output, const std::uint16_t *ruleText,
                                  const std::int32_t *fromStart, const std::int32_t *fromLength,
                                  const std::int32_t *toStart, const std::int32_t *toLength,
                                  std::int32_t ruleCount) {
    std::uint64_t size = 0;
    std::uint16_t pendingHigh = 0;
    auto emit = [&](std::uint16_t unit) {
        size += EncodeUnit(unit, &pendingHigh, output ? output + size : nullptr);
    };
    for (std::uint32_t p = 0; p < inputLength;) {
        std::uint16_t unit = inputText[p];
        std::uint32_t matchLength = 1;
        std::int32_t rule = -1;
        if (unit > 0x20)
            rule = ChooseRuleAt(inputText, inputLength, p, ruleText, fromStart, fromLength,
                                ruleCount, &matchLength);
        if (rule < 0) {
            emit(unit);
        } else {
            for (std::int32_t i = 0; i < toLength[rule]; ++i) emit(ruleText[toStart[rule] + i]);
            if (size > 0xFFFFFFFFu) return 0;
        }
        p += matchLength;
    }
    size += FinishText(&pendingHigh, output ? output + size : nullptr);
    return size > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(size);
}

std::uint32_t BuildIndexIn(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                           const std::int32_t *fromLength, const std::int32_t *toStart,
                           const std::int32_t *toLength, std::int32_t ruleCount,
                           std::int32_t *sorted, std::vector<std::uint32_t> *block,
                           RuleIndex *index) {
    if (ruleCount == 0) {
        block->clear();
        *index = RuleIndex{};
        return 0;
    }
    IndexShape shape;
    std::uint32_t bytes = MeasureRuleIndex(ruleText, fromStart, fromLength, toStart, toLength,
                                           ruleCount, sorted, &shape);
    block->assign(bytes / 4 + (bytes % 4 ? 1 : 0), 0);
    std::uint32_t built = BuildRuleIndex(ruleText, fromStart, fromLength, toStart, toLength,
                                         ruleCount, sorted, &shape, block->data(), index);
    // The two passes disagree: the filling pass may have written past the
    // block already, and nothing after it can be trusted.
    if (built != bytes) {
        (void)std::fprintf(
            stderr, "the index's filling pass built %u bytes, its counting pass measured %u\n",
            built, bytes);
        std::abort();
    }
    return bytes;
}

void BuildRuleSetIn(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                    const std::int32_t *fromLength, const std::int32_t *toStart,
                    const std::int32_t *toLength, std::int32_t ruleCount, std::int32_t *sorted,
                    const std::uint16_t *text, std::uint32_t textUnits, MatcherChoice choice,
                    BuiltRuleSet *set, bool *built) {
    RuleTable &table = set->rules.table;
    table.ruleText = ruleText;
    table.unitCount = 0;
    table.ruleCount = ruleCount;
    // The engine reads the arrays only: the table's pointers are not const.
    table.fromStart = const_cast<std::int32_t *>(fromStart);
    table.fromLength = const_cast<std::int32_t *>(fromLength);
    table.toStart = const_cast<std::int32_t *>(toStart);
    table.toLength = const_cast<std::int32_t *>(toLength);
    table.candidates = sorted;
    BuildIndexIn(ruleText, fromStart, fromLength, toStart, toLength, ruleCount, sorted,
                 &set->indexBlock, &set->rules.index);
    set->automatonBlock.clear();
    PrepareAutomatonIn(set, text, textUnits, choice, built);
}

void PrepareAutomatonIn(BuiltRuleSet *set, const std::uint16_t *text, std::uint32_t textUnits,
                        MatcherChoice choice, bool *built) {
    const RuleTable &table = set->rules.table;
    set->rules.automaton.form = AUTOMATON_NONE;
    if (built) *built = true;
    AutomatonShape shape;
    std::uint32_t bytes =
        ChooseMatcher(&set->rules, text, textUnits, choice, table.candidates, &shape);
    if (!bytes) return;
    set->automatonBlock.resize(bytes / 4);
    if (BuildAutomaton(table.ruleText, table.fromStart, table.fromLength, table.ruleCount,
                       table.candidates, &shape, &set->rules.index, set->automatonBlock.data(),
                       &set->rules.automaton) != bytes) {
        set->rules.automaton.form = AUTOMATON_NONE;
        if (built) *built = false;
    }
}
