// The rule text's parser and the rule table.
//
// The rule text is a rule file's text as UTF-16 units, which the loader
// decodes the file into. A line whose first unit is '+' is a rule line: after
// the '+' and any blanks comes the source token, then optionally blanks and the
// replacement token; the rest of the line is ignored. Tokens are maximal runs of units above 0x20;
// blanks are the units 0x00-0x20 but CR and LF, and every CR and every LF ends a line. A leading
// 0xFEFF is passed over. A rule line without a replacement deletes its source. All other lines are
// ignored.
#ifndef RULES_H
#define RULES_H

#include <cstdint>

// The rule table's block holds five arrays of 4-byte entries.
enum { RULE_TABLE_ARRAYS = 5 };

// The loaded rules. Tokens are not copied: every rule refers to its source and
// replacement by position and length in ruleText, the rule file's whole text.
// The five arrays are parallel, one entry a rule, and lie one after another in
// one block (LayOutRuleTable). candidates is the index's sort scratch: building
// the index sorts the rule numbers in it, and nothing reads it afterwards.
// index is the index over the rules, in a block of its own; its pointers are
// null when there are no rules.
struct RuleTable {
    const std::uint16_t *ruleText;
    std::int32_t unitCount;
    std::int32_t ruleCount;
    std::int32_t *fromStart;
    std::int32_t *fromLength;
    std::int32_t *toStart;   // 0 for a deletion rule
    std::int32_t *toLength;  // 0 for a deletion rule
    std::int32_t *candidates;
};

// One line of the rule text as the parser reads it. A line begins at the unit
// the parser looks at for a '+', and ends at its first line break or at the end
// of the text. After a line the parser passes over its line break, and one more
// (CR LF, LF CR, or an empty line's), so a line begins at the text's start (past
// a leading 0xFEFF) or right after a line break; an empty one gives no rule.
struct RuleLine {
    std::int32_t start;   // the line's first unit
    std::int32_t end;     // its first line break, or unitCount
    std::int32_t next;    // where the parser looks next, the next line's start
    std::int32_t isRule;  // 1 when the line gives a rule, 0 otherwise
    // The rule's tokens, when it gives one (the replacement's 0 and 0 for a
    // deletion rule), and where the ignored rest of the line begins: right past
    // the last token (a blank or the line's end), or after the source's blanks
    // for a deletion rule.
    std::int32_t fromStart, fromLength, toStart, toLength;
    std::int32_t restStart;
};

// Where the parser begins: past a leading 0xFEFF.
std::int32_t FirstRuleLine(const std::uint16_t *ruleText, std::int32_t unitCount);

// Reads the line that begins at start (start < unitCount) into *line (written)
// and returns where the next one begins (line->next). ParseRules reads the text
// by it, line after line from FirstRuleLine up to unitCount, so that whoever
// reads the lines so sees exactly the rules it finds. Reads no unit at or past
// unitCount.
std::int32_t ReadRuleLine(const std::uint16_t *ruleText, std::int32_t unitCount, std::int32_t start,
                          RuleLine *line);

// Finds the rules in unitCount units of ruleText and returns how many there are.
// Without arrays (fromStart null) it only counts. With them it also writes entry
// r of fromStart, fromLength, toStart and toLength for rule r; each must have room
// for the count the counting call returned. Never fails; reads no unit at or past
// unitCount.
std::int32_t ParseRules(const std::uint16_t *ruleText, std::int32_t unitCount,
                        std::int32_t *fromStart, std::int32_t *fromLength, std::int32_t *toStart,
                        std::int32_t *toLength);

// The size in bytes of the block of a table of ruleCount rules (0 or more): one
// 4-byte entry a rule in each of the five arrays. It can pass 32 bits.
std::uint64_t RuleTableBytes(std::int32_t ruleCount);

// Sets table->ruleCount (written) and points the five arrays of *table into
// block, which holds RuleTableBytes(ruleCount) bytes: fromStart at its start,
// and each of fromLength, toStart, toLength and candidates ruleCount entries
// after the one before. Writes nothing into the block.
void LayOutRuleTable(std::int32_t *block, std::int32_t ruleCount, RuleTable *table);

#endif
