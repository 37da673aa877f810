// The substitution walk.
//
// At each position of the input the longest matching source text wins. When k
// rules share that longest source text, the rule taken is the one at index
// p mod k among them in table order, p being the position in units from the
// start of the input. The walk then goes on after the matched text, so no
// replacement is examined again. Units of 0x20 and below never start a match.
// The result is written in the built-in output form (encode.h).
#ifndef SUBSTITUTE_H
#define SUBSTITUTE_H

#include <cstdint>

#include "index.h"

// Converts inputLength units of inputText by the rules and returns the size of
// the result in bytes, terminator included; 0 when that size would not fit in 32
// bits. With output null (the measuring pass) nothing is written. Otherwise (the
// filling pass) exactly the returned number of bytes is written from output on,
// and nothing after them; output must hold the measured size. The matches and
// the encoded replacements are found through index, the index over the rules,
// whose words are null when there are none; ruleText, toStart and toLength are
// the rule table's text and replacements, whose units are read only for a
// replacement that must be encoded next to a surrogate half. Reads no input unit
// at or past inputLength. Allocates nothing.
std::uint32_t SubstituteText(const std::uint16_t *inputText, std::uint32_t inputLength,
                             unsigned char *output, const std::uint16_t *ruleText,
                             const std::int32_t *toStart, const std::int32_t *toLength,
                             const RuleIndex *index);

#endif
