// An index over the rules: a trie of their source texts, so that the longest
// match at a position is found with work that grows with the match's length, not
// with the number of rules, and with few branches that depend on the text.
//
// The block is an array of 32-bit words. It begins with the unit table, one word
// for each of the 65,536 units: in its low RECORD_BITS bits the record of the
// unit's one-unit prefix (0 when no source begins with it), in its top 6 bits the
// unit's code as a later unit of a source: 1 to 61 for the 61 units most used
// after the first unit of a source, CODE_OTHER for the other units used there, 0
// for a unit used there by no source.
//
// Then come records of four words, numbered by their place in the block in steps
// of 16 bytes. A node record stands for a distinct prefix of the sources:
//   words 0-1  children: bit c (1 to 61) set when the prefix followed by the unit
//              of code c is a prefix too, bit CODE_OTHER set when some prefix
//              goes on with a unit of CODE_OTHER, CHILD_TERMINAL set when the
//              prefix is the source of some rule; CHILD_TAIL is clear;
//   word 2     first: the record of its first child;
//   word 3     the prefix's last unit in the low 16 bits, and in the high 16 bits
//              how many of its children go on with a unit of CODE_OTHER.
// Its children follow one another from first on: those of a coded unit in code
// order (so the child of code c is first plus the number of lower bits set),
// then the others in unit order. A node below which one source only goes on, by
// two units or more, is a tail instead: it has no children, CHILD_TAIL is set,
// bits 1 to 31 hold where a copy of the rest of the source begins, counted in
// units from the start of the block, and bits 32 to 62 its length; its rule
// records are that source's.
//
// Right before first lie the node's rule records, one for each rule whose source
// is the prefix, in table order:
//   word 0     where the replacement's encoded bytes begin, in bytes from the
//              start of the block;
//   word 1     their number, with OUTPUT_PLAIN set when the replacement ends
//              on a high surrogate, whose bytes depend on what follows: it is
//              then encoded from the rule text at each match;
//   word 2     the rule's number;
//   word 3     in the last of them only, how many they are.
// After the records comes the word table, when some source has 2 to WORD_UNITS
// units: a power of two of slots of SLOT_WORDS words, at least four times as many as
// such sources, each in the slot WordSlot gives or, when that one is taken, the
// first free one after it (from the last slot on to the first). A slot holds:
//   words 0-3  the source's units, two a word, the first in the low half, and
//              zeros after the last (a free slot is all zeros: no source
//              begins with unit 0);
//   words 4-5  words 0 and 1 of its first rule record;
//   word 6     the record whose rule records are the source's: its node, or
//              the tail it ends in;
//   word 7     how many rules it has.
// It finds a run of units that is a source with one probe and without a walk.
//
// Then come the copies of the tails' rests, one after another, and
// TAIL_PADDING units more that a walk may read but never uses; then the encoded
// replacements, one after another, and OUTPUT_PADDING bytes more, so that a
// replacement can be copied as OUTPUT_FIRST bytes, whatever its length, and then
// in steps of OUTPUT_STEP bytes.
//
// Record 0 is the first four words of the unit table, those of the units 0 to 3,
// which no source holds: a node with no children and no rule, where every walk
// that has nowhere to go ends.
#ifndef INDEX_H
#define INDEX_H

#include <cstdint>
#include <cstring>

enum {
    INDEX_UNITS = 65536,
    RECORD_WORDS = 4,
    RECORD_BITS = 26,  // a record's number in the unit table
    CODE_OTHER = 62,
    CODED_UNITS = CODE_OTHER - 1,    // the codes 1 to 61
    TAIL_PADDING = 3,                // units after the last tail's
    OUTPUT_STEP = 16,                // bytes a replacement is copied at a time
    OUTPUT_FIRST = 4 * OUTPUT_STEP,  // bytes copied of every replacement
    OUTPUT_PADDING = OUTPUT_FIRST,   // bytes after the last replacement's
    WORD_UNITS = 8,                  // the longest source in the word table
    SLOT_WORDS = 8                   // the words of a slot of the word table
};

constexpr std::uint64_t CHILD_TAIL = 1, CHILD_TERMINAL = 1ull << 63;
constexpr std::uint32_t OUTPUT_PLAIN = 1u << 31;

struct RuleIndex {
    const std::uint32_t *words;  // the block, or null when there are no rules
    std::uint32_t longest;       // the length of the longest source
    std::uint32_t wordTable;     // where the word table begins, in words; 0 for none
    std::uint32_t wordShift;     // 32 less the log2 of its number of slots
};

// The word table's slot of a text of 2 to WORD_UNITS units, given as its units
// in two 8-byte words with zeros after the last: the top bits of a sum of
// products, which depend on every bit of the key, in 64-bit arithmetic where
// the registers hold it, else in 32-bit.
inline std::uint32_t WordSlot(const std::uint64_t *key, std::uint32_t shift) {
    if (sizeof(void *) == 8)
        return static_cast<std::uint32_t>(
            (key[0] * 0x9E3779B97F4A7C15ull + key[1] * 0xC2B2AE3D27D4EB4Full) >> (32 + shift));
    std::uint32_t low0 = static_cast<std::uint32_t>(key[0]),
                  high0 = static_cast<std::uint32_t>(key[0] >> 32);
    std::uint32_t low1 = static_cast<std::uint32_t>(key[1]),
                  high1 = static_cast<std::uint32_t>(key[1] >> 32);
    std::uint32_t mixed =
        (low0 * 0x9E3779B1u + high0 * 0x85EBCA77u) ^ (low1 * 0xC2B2AE3Du + high1 * 0x27D4EB2Fu);
    return (mixed * 0x2C1B3C6Du) >> shift;
}

// The slot after slot, from the last on to the first.
inline std::uint32_t NextWordSlot(std::uint32_t slot, std::uint32_t shift) {
    return (slot + 1) & (~0u >> shift);
}

// The masks that keep the first n units (0 to WORD_UNITS) of a word table key.
struct WordMaskTable {
    std::uint64_t masks[WORD_UNITS + 1][2];
};

constexpr WordMaskTable MakeWordMasks() {
    WordMaskTable table{};
    for (std::uint32_t n = 0; n <= WORD_UNITS; ++n)
        for (std::uint32_t i = 0; i < WORD_UNITS; ++i)
            if (i < n) table.masks[n][i / 4] |= 0xFFFFull << (16 * (i % 4));
    return table;
}

inline constexpr WordMaskTable WordMasks = MakeWordMasks();

// The word table's key of the first count units (2 to WORD_UNITS) at units, of
// which WORD_UNITS must be readable: the units, two bytes each, low byte
// first, and zeros after the last, in two 8-byte words (written to key). The
// builder and the walk both make keys here, so that they always agree.
inline void MakeWordKey(const std::uint16_t *units, std::uint32_t count, std::uint64_t *key) {
    std::memcpy(key, units, 2 * sizeof *key);
    key[0] &= WordMasks.masks[count][0];
    key[1] &= WordMasks.masks[count][1];
}

// A word table slot's parts: its key (words 0-3), free when its first word is
// 0; its first rule, in the layout of a rule record (output and length, the
// rest unused); the record that holds its rules, and how many they are.
enum { SLOT_RULE = 4, SLOT_RECORD = 6, SLOT_RULE_COUNT = 7 };
inline bool WordIsFree(const std::uint32_t *slot) { return slot[0] == 0; }
inline const std::uint32_t *WordRule(const std::uint32_t *slot) { return slot + SLOT_RULE; }
inline std::uint32_t WordRecord(const std::uint32_t *slot) { return slot[SLOT_RECORD]; }
inline std::uint32_t WordRuleCount(const std::uint32_t *slot) { return slot[SLOT_RULE_COUNT]; }

// The unit table's entry of a unit, and its two parts.
inline std::uint32_t UnitEntry(const std::uint32_t *words, std::uint16_t unit) {
    return words[unit];
}
inline std::uint32_t EntryRecord(std::uint32_t entry) { return entry & ((1u << RECORD_BITS) - 1); }
inline std::uint32_t EntryCode(std::uint32_t entry) { return entry >> RECORD_BITS; }
inline std::uint32_t CodeEntry(std::uint32_t code) { return code << RECORD_BITS; }

// A record by its number.
inline const std::uint32_t *Record(const std::uint32_t *words, std::uint32_t record) {
    return words + RECORD_WORDS * record;
}

// A node's parts, read a word at a time so that a 32-bit processor needs no
// 64-bit arithmetic for them.
inline std::uint32_t NodeFirst(const std::uint32_t *node) { return node[2]; }
inline std::uint16_t NodeUnit(const std::uint32_t *node) {
    return static_cast<std::uint16_t>(node[3]);
}
inline std::uint32_t NodeOthers(const std::uint32_t *node) { return node[3] >> 16; }
inline std::uint32_t NodeUnitWord(std::uint16_t unit, std::uint32_t others) {
    return unit | others << 16;
}
inline bool NodeHasChild(const std::uint32_t *node, std::uint32_t code) {
    return (node[code >> 5] >> (code & 31) & 1) != 0;
}
inline bool NodeIsTerminal(const std::uint32_t *node) { return (node[1] >> 31) != 0; }
inline bool NodeIsTail(const std::uint32_t *node) { return (node[0] & 1) != 0; }
// A tail's rest: where its copy begins, in units from the start of the block,
// and how many units it holds.
inline std::uint32_t TailAt(const std::uint32_t *node) { return node[0] >> 1; }
inline std::uint32_t TailLength(const std::uint32_t *node) { return node[1]; }
inline std::uint64_t MakeTail(std::uint32_t at, std::uint32_t length) {
    return CHILD_TAIL | static_cast<std::uint64_t>(at) << 1 |
           static_cast<std::uint64_t>(length) << 32;
}

// The number of bits set in a word, counted without the processor's instruction
// for it (hardware false) or with it (true, where the processor has it).
template <bool hardware>
inline std::uint32_t BitsSet(std::uint32_t bits) {
    if (hardware) return static_cast<std::uint32_t>(__builtin_popcount(bits));
    bits -= (bits >> 1) & 0x55555555u;
    bits = (bits & 0x33333333u) + ((bits >> 2) & 0x33333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0Fu;
    return (bits * 0x01010101u) >> 24;
}

// How many children of a node go on with a unit of a lower code than code (1 to
// CODE_OTHER): the place of the child of that code among them. Both words are
// counted, without a branch on which of them holds the code.
template <bool hardware>
inline std::uint32_t NodeChildRank(const std::uint32_t *node, std::uint32_t code) {
    std::uint64_t below = (1ull << code) - 1;
    if (hardware && sizeof(void *) == 8) {
        std::uint64_t children;
        std::memcpy(&children, node, sizeof children);
        return static_cast<std::uint32_t>(__builtin_popcountll(children & below));
    }
    return BitsSet<hardware>(node[0] & static_cast<std::uint32_t>(below)) +
           BitsSet<hardware>(node[1] & static_cast<std::uint32_t>(below >> 32));
}

// The same parts of a node from its children word, read whole: with 64-bit
// registers a walk then tests and counts its bits without loading them again.
inline std::uint64_t NodeChildren(const std::uint32_t *node) {
    std::uint64_t children;
    std::memcpy(&children, node, sizeof children);
    return children;
}
inline bool ChildrenHave(std::uint64_t children, std::uint32_t code) {
    return (children >> code & 1) != 0;
}
inline bool ChildrenTerminal(std::uint64_t children) { return (children & CHILD_TERMINAL) != 0; }
inline bool ChildrenTail(std::uint64_t children) { return (children & CHILD_TAIL) != 0; }
// The place of the child of code (1 to CODE_OTHER) among a node's children: the
// bits below code, shifted out at the top, counted; bit 0, CHILD_TAIL, is clear.
inline std::uint32_t ChildrenRank(std::uint64_t children, std::uint32_t code) {
    return static_cast<std::uint32_t>(__builtin_popcountll(children << (64 - code)));
}

// The rule records of a node: the last of them lies right before its first
// child and holds how many there are.
inline std::uint32_t NodeRuleCount(const std::uint32_t *words, const std::uint32_t *node) {
    return Record(words, NodeFirst(node) - 1)[3];
}
inline const std::uint32_t *NodeRule(const std::uint32_t *words, const std::uint32_t *node,
                                     std::uint32_t count, std::uint32_t choice) {
    return Record(words, NodeFirst(node) - count + choice);
}
inline std::uint32_t RuleOutputAt(const std::uint32_t *rule) { return rule[0]; }
inline std::uint32_t RuleOutputLength(const std::uint32_t *rule) { return rule[1]; }
inline std::uint32_t RuleNumber(const std::uint32_t *rule) { return rule[2]; }

// The counting pass: sorts the rule numbers by source text into sorted (written,
// ruleCount entries; the table's candidates serve) and returns the size in bytes
// of the index, or 0 when it would be too large: more records than RECORD_BITS
// can number, or a block of 2 GiB or more.
std::uint32_t MeasureRuleIndex(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                               const std::int32_t *fromLength, const std::int32_t *toStart,
                               const std::int32_t *toLength, std::int32_t ruleCount,
                               std::int32_t *sorted);

// The filling pass: builds the index in block (written), which has the measured
// size and 4-byte alignment, with the replacements encoded in the built-in form,
// and points *index (written) into it. sorted (read and written) is what the
// counting pass left; it is sorted again. Allocates nothing.
void BuildRuleIndex(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                    const std::int32_t *fromLength, const std::int32_t *toStart,
                    const std::int32_t *toLength, std::int32_t ruleCount, std::int32_t *sorted,
                    void *block, RuleIndex *index);

#endif
