// An index over the rules: a trie of their source texts, so that the longest
// match at a position is found with work that grows with the match's length, not
// with the number of rules.
//
// The rules are first sorted by source text (unit by unit, a text before its own
// extensions) and, for equal sources, by table order; each distinct source then
// owns one run of that order, in which its rules are listed in table order. The
// trie's nodes are the distinct prefixes of the sources, numbered breadth first,
// so the children of every node are consecutive, sorted by unit, and follow the
// children of the node before it. A unit leads to the node of its one-unit
// prefix through a table by its high byte of pages of 256 entries, one page for
// each high byte that begins a source and one empty page for all the others.
#ifndef INDEX_H
#define INDEX_H

#include <cstdint>

struct RuleIndex {
    const std::int32_t *pageStart;  // by a unit's high byte: where its page begins in pages
    const std::int32_t *pages;      // by the low byte within it: the one-unit prefix's node, or -1
    const std::int32_t *sortedRules;  // the rule numbers by source text, then table order
    const std::int32_t *childStart;  // node n's children are childStart[n] to childStart[n + 1] - 1
    const std::int32_t *ruleStart;   // where node n's rules begin in sortedRules
    const std::int32_t *ruleCount;   // how many rules have node n's prefix as their source
    const std::uint16_t *nodeUnit;   // the last unit of node n's prefix
};

// The counting pass: sorts the rule numbers by source text into sorted (written,
// ruleCount entries; the table's candidates serve) and returns the size in bytes
// of the index, or 0 when it would not fit in 32 bits.
std::uint32_t MeasureRuleIndex(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                               const std::int32_t *fromLength, std::int32_t ruleCount,
                               std::int32_t *sorted);

// The filling pass: builds the index in block (written), which has the measured
// size and 4-byte alignment, from the order that the counting pass left in
// sorted, and points *index (written) into it. Allocates nothing.
void BuildRuleIndex(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                    const std::int32_t *fromLength, std::int32_t ruleCount,
                    const std::int32_t *sorted, void *block, RuleIndex *index);

#endif
