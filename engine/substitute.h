// The substitution walk and the two output forms.
//
// At each position of the input the longest matching source text wins. When k
// rules share that longest source text, the rule taken is the one at index
// p mod k among them in table order, p being the position in units from the
// start of the input. The walk then goes on after the matched text, so no
// replacement is examined again. Units of 0x20 and below never start a match.
//
// Entity text: units below 0x80 are one byte each; every other character is a
// decimal character reference "&#N;". A high surrogate followed by a low one in
// the emitted stream is one reference to the character they encode; a surrogate
// half without its partner is "&#65533;". One zero byte ends the text.
// Wide text: every emitted unit as two bytes, low byte first, then two zero bytes.
#ifndef SUBSTITUTE_H
#define SUBSTITUTE_H

#include <cstdint>

#include "index.h"

#ifndef ENTITY_OUTPUT
#define ENTITY_OUTPUT 1
#endif

// The output form, fixed when the program is built: entity text when true, wide
// text when false.
constexpr bool EntityOutput = ENTITY_OUTPUT != 0;

// Converts inputLength units of inputText by the rules and returns the size of
// the result in bytes, terminator included; 0 when that size would not fit in 32
// bits. With output null (the measuring pass) nothing is written but candidates.
// Otherwise (the filling pass) exactly the returned number of bytes is written
// from output on, and nothing after them; output must hold the measured size.
// candidates (written) is scratch with room for ruleCount entries. index, when
// not null, is the index over these rules and finds the matches; null tries
// every rule at every position. Both give the same result. Reads no input unit
// at or past inputLength. Allocates nothing.
std::uint32_t SubstituteText(const std::uint16_t *inputText, std::uint32_t inputLength,
                             unsigned char *output, const std::uint16_t *ruleText,
                             const std::int32_t *fromStart, const std::int32_t *fromLength,
                             const std::int32_t *toStart, const std::int32_t *toLength,
                             std::int32_t ruleCount, std::int32_t *candidates,
                             const RuleIndex *index);

// The same walk in the form given (entity text when entityText is nonzero),
// whatever EntityOutput says.
std::uint32_t SubstituteTextInForm(int entityText, const std::uint16_t *inputText,
                                   std::uint32_t inputLength, unsigned char *output,
                                   const std::uint16_t *ruleText, const std::int32_t *fromStart,
                                   const std::int32_t *fromLength, const std::int32_t *toStart,
                                   const std::int32_t *toLength, std::int32_t ruleCount,
                                   std::int32_t *candidates, const RuleIndex *index);

// Entity text, one unit at a time. *pendingHigh (read and written) holds a high
// surrogate waiting for its partner, or 0. Each call writes its bytes at out
// unless out is null, and returns their number.
std::uint32_t EncodeEntityUnit(std::uint16_t unit, std::uint16_t *pendingHigh, unsigned char *out);
// Ends entity text: a waiting high surrogate, then the zero byte.
std::uint32_t FinishEntityText(std::uint16_t *pendingHigh, unsigned char *out);

// Wide text, one unit at a time, and its end (two zero bytes).
std::uint32_t EncodeWideUnit(std::uint16_t unit, unsigned char *out);
std::uint32_t FinishWideText(unsigned char *out);

// "&#N;" for a character value N from 0x80 to 0x10FFFF, written at out unless out
// is null; returns its length (6 to 10 bytes).
std::uint32_t EncodeReference(std::uint32_t value, unsigned char *out);

#endif
