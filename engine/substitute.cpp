// The conversion: the matcher the rule set has, and the one place that chooses
// it.
#include "substitute.h"

#include "matchers.h"

#if !WHOLE_TEXTS_ONLY
std::uint32_t SubstituteTextFrom(const std::uint16_t *inputText, std::uint32_t inputLength,
                                 unsigned char *output, const RuleSet *rules,
                                 std::uint64_t firstPosition) {
    // The form must be set even when no automaton was built, since it alone picks the matcher.
    if (rules->automaton.form != AUTOMATON_NONE)
        return ScanText(inputText, inputLength, output, rules, firstPosition);
    // With no rules the index words are null, and the walk writes each unit's own bytes.
    return WalkText(inputText, inputLength, output, rules, firstPosition);
}
#endif

std::uint32_t SubstituteText(const std::uint16_t *inputText, std::uint32_t inputLength,
                             unsigned char *output, const RuleSet *rules) {
    // Both matchers must keep one signature, as the conditional yields a single function pointer.
    return (rules->automaton.form != AUTOMATON_NONE ? ScanText : WalkText)(inputText, inputLength,
                                                                           output, rules, 0);
}
