// An index over the rules: a trie of their source texts, so that the longest
// match at a position is found with work that grows with the match's length, not
// with the number of rules, and with few branches that depend on the text.
//
// The block is an array of 32-bit words. It begins with the unit table, one word
// for each of the 65,536 units: in its low 26 bits the record of the unit's
// one-unit prefix (0 when no source begins with it), in its top 6 bits the unit's
// code as a later unit of a source: 1 to 61 for the 61 units most used after the
// first unit of a source, CODE_OTHER for the other units used there, 0 for a unit
// used there by no source.
//
// Then come records of four words, numbered by their place in the block in steps
// of 16 bytes. A node record stands for a distinct prefix of the sources:
//   words 0-1  children: bit c (1 to 61) set when the prefix followed by the unit
//              of code c is a prefix too, bit CODE_OTHER set when some prefix
//              goes on with a unit of CODE_OTHER, bit 63 set when the prefix is
//              the source of some rule; bit 0 is clear;
//   word 2     first: the record of its first child;
//   word 3     the prefix's last unit in the low 16 bits, and in the high 16 bits
//              how many of its children go on with a unit of CODE_OTHER.
// Its children follow one another from first on: those of a coded unit in code
// order (so the child of code c is first plus the number of lower bits set),
// then the others in unit order. A node below which one source only goes on, by
// two units or more, is a tail instead: it has no children, bit 0 of words 0-1 is
// set, bits 1 to 31 hold where a copy of the rest of the source begins, counted in
// units from the start of the block, and bits 32 to 62 its length; its rule
// records are that source's.
// Right before first lie the node's rule records,
// one for each rule whose source is the prefix, in table order:
//   words 0-1  the replacement already encoded: its bytes, then in the top byte
//              their number, or OUTPUT_SLOW when it does not fit or depends on
//              what comes before it;
//   word 2     the rule's number;
//   word 3     in the last of them only, how many they are.
// After the records come the copies of the tails' rests, one after another, and
// three units more that a walk may read but never uses.
// Record 0 is the first four words of the unit table, those of the units 0 to 3,
// which no source holds: a node with no children and no rule, where every walk
// that has nowhere to go ends.
#ifndef INDEX_H
#define INDEX_H

#include <cstdint>

enum {
    INDEX_UNITS = 65536,
    RECORD_WORDS = 4,
    RECORD_BITS = 26,  // a record's number in the unit table
    CODE_OTHER = 62,
    OUTPUT_SLOW = 0xFF
};

struct RuleIndex {
    const std::uint32_t *words;  // the block
    int entityText;              // the form the replacements were encoded in
    std::uint32_t longest;       // the length of the longest source
    int others;                  // whether some unit has CODE_OTHER
};

// The counting pass: sorts the rule numbers by source text into sorted (written,
// ruleCount entries; the table's candidates serve) and returns the size in bytes
// of the index, or 0 when it would be too large: more records than 26 bits can
// number, or a block of 2 GiB or more.
std::uint32_t MeasureRuleIndex(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                               const std::int32_t *fromLength, std::int32_t ruleCount,
                               std::int32_t *sorted);

// The filling pass: builds the index in block (written), which has the measured
// size and 4-byte alignment, with the replacements encoded in the form given
// (entity text when entityText is nonzero), and points *index (written) into it.
// sorted (read and written) is what the counting pass left; it is sorted again.
// Allocates nothing.
void BuildRuleIndex(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                    const std::int32_t *fromLength, const std::int32_t *toStart,
                    const std::int32_t *toLength, std::int32_t ruleCount, std::int32_t *sorted,
                    int entityText, void *block, RuleIndex *index);

#endif
