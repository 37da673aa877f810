// The conversion: the matcher the rule set has, and the one place that chooses
// it.
#include "substitute.h"

#include "matchers.h"

std::uint32_t SubstituteText(const std::uint16_t *inputText, std::uint32_t inputLength,
                             unsigned char *output, const RuleSet *rules) {
    if (rules->automaton.form != AUTOMATON_NONE)
        return ScanText(inputText, inputLength, output, rules);
    return WalkText(inputText, inputLength, output, rules);
}
