// Loading a rule file: reading it, decoding it by its encoding, parsing it into
// the rule table and building the index over the rules, with a message for
// each failure.
#ifndef LOAD_H
#define LOAD_H

#include "platform.h"
#include "substitute.h"

// Reads the rule file at path (ANSI text) whole into one block, decodes it into
// the rule text (UTF-16 in place, other encodings into a block of their own, the
// file's block then freed), parses it into *table (written) and builds the index
// over the rules. Returns 1 on success. On failure it has shown one message
// ("file read error" with the path, or "not enough memory") and returns 0.
// What it allocated is kept until the process ends, on success or failure.
int LoadRules(const char *path, RuleSet *rules);

// The system's default ANSI code page, the one an 8-bit text file saved by the
// system's own programs is in (not the process's, which the program's manifest
// makes UTF-8), and which the loader decodes such a file by; 0 when the system
// does not tell.
UINT SystemCodePage();

// Readies the matcher for text, of textUnits units: builds the automaton into
// a block of its own when ChooseMatcher (given choice) asks for it. A block that
// cannot be had is no failure, and shows nothing: the walk runs, as it does
// without an automaton. The block is kept until the process ends.
// PrepareMatcherFor does it for a text of textUnits units of which text holds
// the first sampleUnits (a file converted in blocks).
void PrepareMatcherFor(RuleSet *rules, const std::uint16_t *text, std::uint32_t sampleUnits,
                       std::uint32_t textUnits, MatcherChoice choice);
inline void PrepareMatcher(RuleSet *rules, const std::uint16_t *text, std::uint32_t textUnits,
                           MatcherChoice choice) {
    PrepareMatcherFor(rules, text, textUnits, textUnits, choice);
}

#endif
