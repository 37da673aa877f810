// The reference the tests, the fuzz targets and the benchmarks hold the walk
// against: the substitution done the plain way, every rule tried at every
// position in table order, and the index built in ordinary memory.
#ifndef REFERENCE_H
#define REFERENCE_H

#include <cstdint>
#include <vector>

#include "index.h"
#include "substitute.h"

// The same contract as SubstituteText, over the rule table's ruleCount rules
// without an index: at every position whose unit is above 0x20 each rule is
// compared in table order, a rule shorter than the best length so far skipped,
// and the tied rules of the longest are counted and then passed again up to the
// one taken. Allocates nothing.
std::uint32_t ReferenceSubstitute(const std::uint16_t *inputText, std::uint32_t inputLength,
                                  unsigned char *output, const std::uint16_t *ruleText,
                                  const std::int32_t *fromStart, const std::int32_t *fromLength,
                                  const std::int32_t *toStart, const std::int32_t *toLength,
                                  std::int32_t ruleCount);

// Builds the index over the rules into *block (written: exactly the measured
// size, rounded up to whole words) and *index (written), as the loader does.
// Returns the measured size in bytes. sorted (written) is scratch of ruleCount
// entries. When the filling pass builds another size than the counting pass
// measured, it says so on the standard error and aborts the program.
std::uint32_t BuildIndexIn(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                           const std::int32_t *fromLength, const std::int32_t *toStart,
                           const std::int32_t *toLength, std::int32_t ruleCount,
                           std::int32_t *sorted, std::vector<std::uint32_t> *block,
                           RuleIndex *index);

// A rule set over the ruleCount rules of the given arrays, as the loader and
// the driver make one, in ordinary memory: the index built into its block, and
// the automaton into its own when ChooseMatcher, given choice, builds one for
// text, of textUnits units. sorted is scratch of ruleCount entries, which the
// set keeps as its candidates. Each block is exactly its measured size, so
// that a read or write past it is caught; the automaton's filling pass must
// lay out what its counting pass measured, or the automaton is not used and
// *built (written, when given) says so.
struct BuiltRuleSet {
    RuleSet rules;
    std::vector<std::uint32_t> indexBlock, automatonBlock;
};
void BuildRuleSetIn(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                    const std::int32_t *fromLength, const std::int32_t *toStart,
                    const std::int32_t *toLength, std::int32_t ruleCount, std::int32_t *sorted,
                    const std::uint16_t *text, std::uint32_t textUnits, MatcherChoice choice,
                    BuiltRuleSet *set, bool *built = nullptr);

// The automaton of set, whose index is built, made again for a text of
// text, of textUnits units, as choice (or the chooser) asks: into its block, whose
// size changes only when the automaton's does.
void PrepareAutomatonIn(BuiltRuleSet *set, const std::uint16_t *text, std::uint32_t textUnits,
                        MatcherChoice choice, bool *built = nullptr);

#endif
