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
// such sources where that is small against the trie, each source in the slot
// WordSlot gives or, when that one is taken, the first free one after it (from
// the last slot on to the first), or in none: no run of taken slots is longer
// than WORD_RUN, and one slot at least is free, so that every probe for a text
// ends within WORD_RUN + 1 slots; a source the table does not hold is found in
// the trie. A slot holds:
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

// The layout's constants, in one enum so that the checks below can compare them.
enum {
    INDEX_UNITS = 65536,
    RECORD_WORDS = 4,
    RECORD_BITS = 26,  // a unit table entry's record number, in its low bits
    CODE_BITS = 6,     // a unit table entry's code, in its high bits
    CODE_OTHER = 62,
    CODED_UNITS = CODE_OTHER - 1,    // the codes 1 to 61
    LOWEST_SOURCE_UNIT = 0x21,       // sources hold no blank and no line break
    TAIL_PADDING = 3,                // units after the last tail's
    OUTPUT_STEP = 16,                // bytes a replacement is copied at a time
    OUTPUT_FIRST = 4 * OUTPUT_STEP,  // bytes copied of every replacement
    OUTPUT_PADDING = OUTPUT_FIRST,   // bytes after the last replacement's
    WORD_UNITS = 8,                  // the longest source in the word table
    SLOT_WORDS = 8,                  // the words of a slot of the word table
    WORD_RUN = 16,                   // the most taken slots of the word table in a run
    INDEX_WORDS_LIMIT = 1 << 29,     // every index is smaller: under 2 GiB

    // A node's children word, its words 0 and 1 read as one 64-bit word: bit c
    // for the child of code c (1 to CODE_OTHER), and a flag at either end.
    CHILD_TAIL_BIT = 0,
    CHILD_TERMINAL_BIT = 63,

    // The words of a node record: its children word (two words), the record of
    // its first child, and its unit with the number of its children of
    // CODE_OTHER above it.
    NODE_CHILDREN = 0,
    NODE_FIRST = NODE_CHILDREN + 2,
    NODE_UNIT = NODE_FIRST + 1,
    NODE_OTHERS_SHIFT = 16,

    // A tail keeps its first and its unit there, and in its children word, above
    // CHILD_TAIL, where its copy begins and then its length.
    TAIL_AT = NODE_CHILDREN,
    TAIL_LENGTH = NODE_CHILDREN + 1,
    TAIL_AT_SHIFT = CHILD_TAIL_BIT + 1,

    // The words of a rule record.
    RULE_OUTPUT_AT = 0,
    RULE_OUTPUT_LENGTH = 1,
    RULE_NUMBER = 2,
    RULE_COUNT = 3,

    // The words of a word table slot: its key (WORD_UNITS units, two a word),
    // free when its first word is 0; its first rule, in the layout of a rule
    // record (output and length, the rest left out); the record that holds its
    // rules, and how many they are.
    SLOT_KEY = 0,
    SLOT_RULE = SLOT_KEY + WORD_UNITS / 2,
    SLOT_RECORD = SLOT_RULE + 2,
    SLOT_RULE_COUNT = SLOT_RECORD + 1
};

constexpr std::uint64_t CHILD_TAIL = 1ull << CHILD_TAIL_BIT,
                        CHILD_TERMINAL = 1ull << CHILD_TERMINAL_BIT;
constexpr std::uint32_t OUTPUT_PLAIN = 1u << 31;

// What the layout relies on.
static_assert(RECORD_BITS + CODE_BITS == 32, "a unit table entry is one word");
static_assert(CODE_OTHER < 1 << CODE_BITS, "every code fits in its bits");
static_assert(CHILD_TAIL_BIT < 1 && CODE_OTHER < CHILD_TERMINAL_BIT && CHILD_TERMINAL_BIT < 64,
              "the codes lie between the two flags of the children word");
static_assert(CHILD_TAIL_BIT < 32 && TAIL_AT == NODE_CHILDREN,
              "CHILD_TAIL lies in the word that holds where a tail's copy begins");
static_assert(INDEX_UNITS % RECORD_WORDS == 0, "the records begin right after the unit table");
static_assert(RECORD_WORDS <= LOWEST_SOURCE_UNIT,
              "record 0 is the entries of units no source holds, all zero");
static_assert(NODE_UNIT < RECORD_WORDS && RULE_COUNT < RECORD_WORDS, "a record's words");
static_assert(INDEX_UNITS - CODED_UNITS < 1 << (32 - NODE_OTHERS_SHIFT),
              "a node's children of CODE_OTHER are counted above its unit");
static_assert(2ull * INDEX_WORDS_LIMIT <= 1ull << (32 - TAIL_AT_SHIFT),
              "where a tail's copy begins, in units, fits above CHILD_TAIL");
static_assert(2ull * INDEX_WORDS_LIMIT <= 1ull << (CHILD_TERMINAL_BIT - 32),
              "a tail's length leaves CHILD_TERMINAL clear");
static_assert(4ull * INDEX_WORDS_LIMIT <= OUTPUT_PLAIN,
              "OUTPUT_PLAIN lies above any output's place and length in bytes");
static_assert(WORD_UNITS * sizeof(std::uint16_t) == 2 * sizeof(std::uint64_t),
              "a word table key is two 8-byte words");
static_assert(RULE_OUTPUT_AT < 2 && RULE_OUTPUT_LENGTH < 2 && SLOT_RULE_COUNT < SLOT_WORDS,
              "a slot holds the first two words of a rule record, then its record and count");
static_assert(OUTPUT_FIRST % OUTPUT_STEP == 0 && OUTPUT_PADDING >= OUTPUT_FIRST,
              "a replacement is copied in whole steps within the padding");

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

// A word table slot by its number, among the slots from slots on.
inline const std::uint32_t *WordSlotAt(const std::uint32_t *slots, std::uint32_t slot) {
    return slots + SLOT_WORDS * slot;
}
inline std::uint32_t *WordSlotAt(std::uint32_t *slots, std::uint32_t slot) {
    return slots + SLOT_WORDS * slot;
}

// A word table slot's parts.
inline bool WordIsFree(const std::uint32_t *slot) { return slot[SLOT_KEY] == 0; }
inline bool WordHasKey(const std::uint32_t *slot, const std::uint64_t *key) {
    std::uint64_t held[2];
    std::memcpy(held, slot + SLOT_KEY, sizeof held);
    return held[0] == key[0] && held[1] == key[1];
}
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

// A record by its number, to read or, while the index is built, to write.
inline const std::uint32_t *Record(const std::uint32_t *words, std::uint32_t record) {
    return words + RECORD_WORDS * record;
}
inline std::uint32_t *Record(std::uint32_t *words, std::uint32_t record) {
    return words + RECORD_WORDS * record;
}

// A node's parts, read a word at a time so that a 32-bit processor needs no
// 64-bit arithmetic for them.
inline std::uint32_t NodeFirst(const std::uint32_t *node) { return node[NODE_FIRST]; }
inline std::uint16_t NodeUnit(const std::uint32_t *node) {
    return static_cast<std::uint16_t>(node[NODE_UNIT]);
}
inline std::uint32_t NodeOthers(const std::uint32_t *node) {
    return node[NODE_UNIT] >> NODE_OTHERS_SHIFT;
}
// Whether bit (a code, or one of the two flags) of the children word is set.
inline bool NodeHasChild(const std::uint32_t *node, std::uint32_t bit) {
    return (node[NODE_CHILDREN + (bit >> 5)] >> (bit & 31) & 1) != 0;
}
// CHILD_TERMINAL is the top bit of its word: nothing above it need be masked.
static_assert(CHILD_TERMINAL_BIT % 32 == 31, "CHILD_TERMINAL is the top bit of its word");
inline bool NodeIsTerminal(const std::uint32_t *node) {
    return (node[NODE_CHILDREN + CHILD_TERMINAL_BIT / 32] >> CHILD_TERMINAL_BIT % 32) != 0;
}
inline bool NodeIsTail(const std::uint32_t *node) { return NodeHasChild(node, CHILD_TAIL_BIT); }
// A tail's rest: where its copy begins, in units from the start of the block,
// and how many units it holds.
inline std::uint32_t TailAt(const std::uint32_t *node) { return node[TAIL_AT] >> TAIL_AT_SHIFT; }
inline std::uint32_t TailLength(const std::uint32_t *node) { return node[TAIL_LENGTH]; }
// The copy itself, in the block that begins with words.
inline const unsigned char *TailCopy(const std::uint32_t *words, const std::uint32_t *node) {
    return reinterpret_cast<const unsigned char *>(words) + sizeof(std::uint16_t) * TailAt(node);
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

// The children word of a node, read whole: with 64-bit registers a walk then
// tests and counts its bits without loading them again.
inline std::uint64_t NodeChildren(const std::uint32_t *node) {
    std::uint64_t children;
    std::memcpy(&children, node + NODE_CHILDREN, sizeof children);
    return children;
}

// How many children of a node go on with a unit of a lower code than code (1 to
// CODE_OTHER): the place of the child of that code among them. Both words are
// counted, without a branch on which of them holds the code.
template <bool hardware>
inline std::uint32_t NodeChildRank(const std::uint32_t *node, std::uint32_t code) {
    std::uint64_t below = (1ull << code) - 1;
    if (hardware && sizeof(void *) == 8)
        return static_cast<std::uint32_t>(__builtin_popcountll(NodeChildren(node) & below));
    return BitsSet<hardware>(node[NODE_CHILDREN] & static_cast<std::uint32_t>(below)) +
           BitsSet<hardware>(node[NODE_CHILDREN + 1] & static_cast<std::uint32_t>(below >> 32));
}

// The same parts of a node from its children word.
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
    return Record(words, NodeFirst(node) - 1)[RULE_COUNT];
}
inline const std::uint32_t *NodeRule(const std::uint32_t *words, const std::uint32_t *node,
                                     std::uint32_t count, std::uint32_t choice) {
    return Record(words, NodeFirst(node) - count + choice);
}
inline std::uint32_t RuleOutputAt(const std::uint32_t *rule) { return rule[RULE_OUTPUT_AT]; }
inline std::uint32_t RuleOutputLength(const std::uint32_t *rule) {
    return rule[RULE_OUTPUT_LENGTH];
}
inline std::uint32_t RuleNumber(const std::uint32_t *rule) { return rule[RULE_NUMBER]; }

// The writers, for the builder: each puts every word of its record or slot.
//
// A node of children (its children word, CHILD_TAIL clear), the record of its
// first child, its unit and how many of its children are of CODE_OTHER.
inline void PutNode(std::uint32_t *node, std::uint64_t children, std::uint32_t first,
                    std::uint16_t unit, std::uint32_t others) {
    node[NODE_CHILDREN] = static_cast<std::uint32_t>(children);
    node[NODE_CHILDREN + 1] = static_cast<std::uint32_t>(children >> 32);
    node[NODE_FIRST] = first;
    node[NODE_UNIT] = unit | others << NODE_OTHERS_SHIFT;
}
// A tail whose copy of length units begins at at (in units from the start of
// the block), with the record after its rule records and its unit.
inline void PutTail(std::uint32_t *node, std::uint32_t at, std::uint32_t length,
                    std::uint32_t first, std::uint16_t unit) {
    node[TAIL_AT] = static_cast<std::uint32_t>(CHILD_TAIL) | at << TAIL_AT_SHIFT;
    node[TAIL_LENGTH] = length;
    node[NODE_FIRST] = first;
    node[NODE_UNIT] = unit;
}
// A rule record: where its replacement's bytes begin and their number, whether
// it needs the plain encoder (OUTPUT_PLAIN), the rule's number, and count: how
// many rule records its node has in the last of them, 0 in the others.
inline void PutRule(std::uint32_t *rule, std::uint32_t outputAt, std::uint32_t outputLength,
                    bool plain, std::uint32_t number, std::uint32_t count) {
    rule[RULE_OUTPUT_AT] = outputAt;
    rule[RULE_OUTPUT_LENGTH] = outputLength | (plain ? OUTPUT_PLAIN : 0);
    rule[RULE_NUMBER] = number;
    rule[RULE_COUNT] = count;
}
// A word table slot: the key, the first of the source's rule records, the record
// that holds them and their number.
inline void PutWord(std::uint32_t *slot, const std::uint64_t *key, const std::uint32_t *rule,
                    std::uint32_t record, std::uint32_t count) {
    std::memcpy(slot + SLOT_KEY, key, 2 * sizeof *key);
    slot[SLOT_RULE + RULE_OUTPUT_AT] = rule[RULE_OUTPUT_AT];
    slot[SLOT_RULE + RULE_OUTPUT_LENGTH] = rule[RULE_OUTPUT_LENGTH];
    slot[SLOT_RECORD] = record;
    slot[SLOT_RULE_COUNT] = count;
}
// The record of a unit's one-unit prefix, into its entry of the unit table,
// whose code is already there.
inline void PutEntryRecord(std::uint32_t *words, std::uint16_t unit, std::uint32_t record) {
    words[unit] |= record;
}

// The parts of an index as its counting pass finds them, which its filling
// pass builds by: the caller keeps them between the two.
struct IndexShape {
    std::uint64_t records;      // node and rule records
    std::uint64_t tailWords;    // the words of the tails' copies, their padding included
    std::uint64_t outputWords;  // the words of the replacements, their padding included
    std::uint32_t wordSlots;    // the slots of the word table, 0 for none
};

// The size in bytes of an index of that shape, or 0 when it would be too
// large: more records than RECORD_BITS can number, or INDEX_WORDS_LIMIT words
// or more. A caller that cannot have the block may set wordSlots to 0 and ask
// again: the index is built without a word table then, and only its walk is
// slower.
std::uint32_t IndexBytes(const IndexShape *shape);

// The counting pass: sorts the rule numbers by source text into sorted
// (written, ruleCount entries of scratch: the loader lends the table's
// candidates), puts the index's parts in *shape (written) and returns its size
// in bytes (IndexBytes); when it would be too large only because of its word
// table, the shape and the size are those without one.
std::uint32_t MeasureRuleIndex(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                               const std::int32_t *fromLength, const std::int32_t *toStart,
                               const std::int32_t *toLength, std::int32_t ruleCount,
                               std::int32_t *sorted, IndexShape *shape);

// The filling pass: builds the index of the given shape in block (written),
// which has its size (IndexBytes) and 4-byte alignment, with the replacements
// encoded in the built-in form, and points *index (written) into it. sorted
// and shape are what the counting pass left (wordSlots perhaps set to 0).
// Returns the size in bytes of what it built, counted as the counting pass
// counts it: the block's size, unless the two passes disagree, which is a
// fault of the program and means that the filling pass has written past the
// block or left part of it unwritten; the caller compares the two. Allocates
// nothing.
std::uint32_t BuildRuleIndex(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                             const std::int32_t *fromLength, const std::int32_t *toStart,
                             const std::int32_t *toLength, std::int32_t ruleCount,
                             const std::int32_t *sorted, const IndexShape *shape, void *block,
                             RuleIndex *index);

#endif
