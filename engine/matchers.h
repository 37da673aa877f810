// The two matchers, which SubstituteText chooses between: each converts a text
// by the rule set with SubstituteTextFrom's contract, base being the position
// of the text's first unit in the whole. Only the engine calls them.
#ifndef MATCHERS_H
#define MATCHERS_H

#include <cstdint>

#include "substitute.h"

// The walk through the index.
std::uint32_t WalkText(const std::uint16_t *text, std::uint32_t length, unsigned char *output,
                       const RuleSet *set, std::uint64_t base);

// The reverse scan by the automaton, which must be built.
std::uint32_t ScanText(const std::uint16_t *text, std::uint32_t length, unsigned char *output,
                       const RuleSet *rules, std::uint64_t base);

#endif
