// The rule file, its parser and the loaded rule table.
//
// A rule file is text in any encoding Notepad saves: UTF-16 of either byte
// order, UTF-8, or the system's 8-bit code page, told from its bytes (decode.h)
// and decoded into UTF-16 units, the rule text. A line whose first unit is '+'
// is a rule line: after the '+' and any blanks comes the source token, then
// optionally blanks and the replacement token; the rest of the line is ignored.
// Tokens are maximal runs of units above 0x20; blanks are the units 0x00-0x20
// but CR and LF, and every CR and every LF ends a line. A leading 0xFEFF is
// passed over. A rule line without a replacement deletes its source. All other
// lines are ignored.
#ifndef RULES_H
#define RULES_H

#include <cstdint>

#include "index.h"

// The loaded rules. Tokens are not copied: every rule refers to its source and
// replacement by position and length in ruleText, the rule file's whole text.
// The five arrays are parallel, one entry a rule, and lie one after another in
// one block. candidates is scratch for SubstituteText. index is the index over
// the rules, in a block of its own; its pointers are null when there are no rules.
struct RuleTable {
    const std::uint16_t *ruleText;
    std::int32_t unitCount;
    std::int32_t ruleCount;
    std::int32_t *fromStart;
    std::int32_t *fromLength;
    std::int32_t *toStart;   // 0 for a deletion rule
    std::int32_t *toLength;  // 0 for a deletion rule
    std::int32_t *candidates;
    RuleIndex index;
};

// Finds the rules in unitCount units of ruleText and returns how many there are.
// Without arrays (fromStart null) it only counts. With them it also writes entry
// r of fromStart, fromLength, toStart and toLength for rule r; each must have room
// for the count the counting call returned. Never fails; reads no unit at or past
// unitCount.
std::int32_t ParseRules(const std::uint16_t *ruleText, std::int32_t unitCount,
                        std::int32_t *fromStart, std::int32_t *fromLength, std::int32_t *toStart,
                        std::int32_t *toLength);

// Reads the rule file at path (ANSI text) whole into one block, decodes it into
// the rule text (UTF-16 in place, other encodings into a block of their own, the
// file's block then freed), parses it into *table (written) and builds the index
// over the rules. Returns 1 on success. On failure it
// has shown one message ("file read error" with the path, or "not enough memory") and returns 0.
// What it allocated is kept until the process ends, on success or failure.
int LoadRules(const char *path, RuleTable *table);

#endif
