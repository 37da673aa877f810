// Building the trie over the rules' source texts.
#include "index.h"

#include <algorithm>
#include <cstring>

#include "encode.h"

enum {
    FIRST_RECORD = INDEX_UNITS / RECORD_WORDS,  // the first record after the unit table
    PENDING = -1                                // the first child of a node not built yet
};

// How many units two sources share from their start.
static std::int32_t CommonPrefix(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                                 const std::int32_t *fromLength, std::int32_t a, std::int32_t b) {
    const std::uint16_t *left = ruleText + fromStart[a];
    const std::uint16_t *right = ruleText + fromStart[b];
    std::int32_t common = std::min(fromLength[a], fromLength[b]);
    std::int32_t i = 0;
    while (i < common && left[i] == right[i]) ++i;
    return i;
}

// A source that shares at most its first shared units with any other source has
// a node of its own at depth shared + 1, below which it is the only source. When
// two or more of its units follow, that node is a tail: it holds a copy of the
// rest of the source, the walk compares the rest with it, and the nodes below it
// are not made. Returns the number of units after the tail's, or 0 when the
// source has no tail.
static std::int32_t TailUnits(std::int32_t length, std::int32_t shared) {
    std::int32_t rest = length - (shared + 1);
    return rest >= 2 ? rest : 0;
}

struct Shape {
    std::uint64_t records, tailWords;
    std::uint32_t wordSlots;  // the slots of the word table
};

// The slots of a word table for sources distinct sources of 2 to WORD_UNITS
// units: a power of two, at least four times as many, so that most sources lie
// in the slot their text gives and a text that is no source finds a free slot
// at once. So many sources that the slots would pass 2^28 get 2^28, too many
// for the index to be measured at all.
static std::uint32_t WordSlots(std::uint64_t sources) {
    if (!sources) return 0;
    std::uint32_t slots = 2;
    while (slots < 4 * sources && slots < 1u << 28) slots *= 2;
    return slots;
}

// The bytes of rule r's replacement in the built-in form, written at out unless
// out is null; *plain (written) says whether it ends on a high surrogate, whose
// bytes depend on the unit after it.
static std::uint64_t EncodeOutput(const std::uint16_t *ruleText, const std::int32_t *toStart,
                                  const std::int32_t *toLength, std::int32_t r, unsigned char *out,
                                  bool *plain) {
    std::uint64_t length = 0;
    std::uint16_t pendingHigh = 0;
    for (std::int32_t i = 0; i < toLength[r]; ++i)
        length += EncodeUnit(ruleText[toStart[r] + i], &pendingHigh, out ? out + length : nullptr);
    *plain = pendingHigh != 0;
    return length;
}

// The bytes of all replacements, and the padding after them.
static std::uint64_t OutputBytes(const std::uint16_t *ruleText, const std::int32_t *toStart,
                                 const std::int32_t *toLength, std::int32_t ruleCount) {
    std::uint64_t bytes = OUTPUT_PADDING;
    bool plain;
    for (std::int32_t r = 0; r < ruleCount; ++r)
        bytes += EncodeOutput(ruleText, toStart, toLength, r, nullptr, &plain);
    return bytes;
}

static Shape CountShape(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                        const std::int32_t *fromLength, std::int32_t ruleCount,
                        const std::int32_t *sorted);

// The order of units among the children of a node: with codes (the unit table
// once they are given), by code, then by unit for the units of CODE_OTHER;
// without, by unit.
static std::uint32_t SortKey(const std::uint32_t *codes, std::uint16_t unit) {
    if (!codes) return unit;
    std::uint32_t code = EntryCode(codes[unit]);
    return code && code < CODE_OTHER ? code : CODE_OTHER + static_cast<std::uint32_t>(unit);
}

// Sorts the rule numbers by source text, unit by unit in the order SortKey
// gives, a text before its own extensions, and equal texts in table order.
static void SortBySource(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                         const std::int32_t *fromLength, std::int32_t ruleCount,
                         std::int32_t *sorted, const std::uint32_t *codes) {
    std::sort(sorted, sorted + ruleCount, [=](std::int32_t a, std::int32_t b) {
        std::int32_t common = CommonPrefix(ruleText, fromStart, fromLength, a, b);
        if (common < fromLength[a] && common < fromLength[b])
            return SortKey(codes, ruleText[fromStart[a] + common]) <
                   SortKey(codes, ruleText[fromStart[b] + common]);
        if (fromLength[a] != fromLength[b]) return fromLength[a] < fromLength[b];
        return a < b;
    });
}

std::uint32_t MeasureRuleIndex(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                               const std::int32_t *fromLength, const std::int32_t *toStart,
                               const std::int32_t *toLength, std::int32_t ruleCount,
                               std::int32_t *sorted) {
    for (std::int32_t r = 0; r < ruleCount; ++r) sorted[r] = r;
    SortBySource(ruleText, fromStart, fromLength, ruleCount, sorted, nullptr);
    Shape shape = CountShape(ruleText, fromStart, fromLength, ruleCount, sorted);
    if (FIRST_RECORD + shape.records >= 1ull << RECORD_BITS) return 0;
    std::uint64_t outputWords = (OutputBytes(ruleText, toStart, toLength, ruleCount) + 3) / 4;
    std::uint64_t words = INDEX_UNITS + RECORD_WORDS * shape.records +
                          SLOT_WORDS * static_cast<std::uint64_t>(shape.wordSlots) +
                          shape.tailWords + outputWords;
    if (words >= INDEX_WORDS_LIMIT) return 0;
    return static_cast<std::uint32_t>(4 * words);
}

// The size of the index for rules in an order sorted by source text (whatever
// the order of units): records, node and rule, and the words of the tails' units
// after them, with room to read a few units past the last.
static Shape CountShape(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                        const std::int32_t *fromLength, std::int32_t ruleCount,
                        const std::int32_t *sorted) {
    // Each distinct source adds the prefixes it does not share with the one
    // before it, but for those below its tail, whose units it adds instead.
    std::uint64_t nodes = 0, tailUnits = 0, wordSources = 0;
    std::int32_t before = 0;  // what it shares with the distinct source before it
    for (std::int32_t i = 0; i < ruleCount;) {
        std::int32_t source = sorted[i];
        std::int32_t length = fromLength[source];
        std::int32_t end = i + 1;
        while (end < ruleCount &&
               CommonPrefix(ruleText, fromStart, fromLength, source, sorted[end]) == length &&
               fromLength[sorted[end]] == length)
            ++end;
        std::int32_t after =
            end < ruleCount ? CommonPrefix(ruleText, fromStart, fromLength, source, sorted[end])
                            : 0;
        std::int32_t tail = TailUnits(length, std::max(before, after));
        nodes += static_cast<std::uint64_t>(length - before - tail);
        tailUnits += static_cast<std::uint64_t>(tail);
        if (length >= 2 && length <= WORD_UNITS) ++wordSources;
        before = after;
        i = end;
    }
    Shape shape;
    shape.records = nodes + static_cast<std::uint64_t>(ruleCount);
    shape.tailWords = tailUnits ? (tailUnits + TAIL_PADDING + 1) / 2 : 0;
    shape.wordSlots = WordSlots(wordSources);
    return shape;
}

// Gives the units used after the first unit of a source their codes in the unit
// table (which is otherwise empty): the CODED_UNITS most used get 1 on, the
// others CODE_OTHER. Its work grows with the sources, not with the table.
static void AssignCodes(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                        const std::int32_t *fromLength, std::int32_t ruleCount,
                        std::uint32_t *units) {
    std::memset(units, 0, sizeof *units * INDEX_UNITS);
    for (std::int32_t r = 0; r < ruleCount; ++r)
        for (std::int32_t i = 1; i < fromLength[r]; ++i) ++units[ruleText[fromStart[r] + i]];
    // The most used, most used first and the lower unit first among equals. The
    // counts are below 2^31, which leaves the top bit to mark a unit seen.
    const std::uint32_t seen = 1u << 31;
    auto before = [&](std::uint32_t unit, std::uint32_t other) {
        std::uint32_t uses = units[unit] & ~seen, otherUses = units[other] & ~seen;
        return uses > otherUses || (uses == otherUses && unit < other);
    };
    std::uint32_t top[CODED_UNITS];
    std::int32_t picked = 0;
    for (std::int32_t r = 0; r < ruleCount; ++r)
        for (std::int32_t i = 1; i < fromLength[r]; ++i) {
            std::uint16_t unit = ruleText[fromStart[r] + i];
            if (units[unit] & seen) continue;
            units[unit] |= seen;
            if (picked == CODED_UNITS && !before(unit, top[picked - 1])) continue;
            std::int32_t at = picked < CODED_UNITS ? picked++ : picked - 1;
            while (at > 0 && before(unit, top[at - 1])) {
                top[at] = top[at - 1];
                --at;
            }
            top[at] = unit;
        }
    for (std::int32_t r = 0; r < ruleCount; ++r)
        for (std::int32_t i = 1; i < fromLength[r]; ++i)
            units[ruleText[fromStart[r] + i]] = CodeEntry(CODE_OTHER);
    for (std::int32_t k = 0; k < picked; ++k)
        units[top[k]] = CodeEntry(static_cast<std::uint32_t>(k + 1));
}

// The filling pass's state: the rules, sorted by source, and where the next
// record, tail copy and replacement go in the block.
struct Builder {
    const std::uint16_t *ruleText;
    const std::int32_t *fromStart, *fromLength, *toStart, *toLength, *sorted;
    std::int32_t ruleCount;
    std::uint32_t *words;     // the block
    unsigned char *bytes;     // the same block as bytes
    std::uint32_t made;       // the records made so far
    std::uint32_t wordTable;  // where the word table begins, in words
    std::uint32_t wordShift;  // 32 less the log2 of its number of slots
    std::uint32_t wordSlots;  // its number of slots, 0 for none
    std::uint32_t tailStart;  // where the tails' copies begin, in units
    std::uint32_t tailAt;     // where the next one goes, in units
    std::uint32_t outputAt;   // where the next replacement goes, in bytes
};

// A node waiting to be built holds the run of sorted rules below it (its
// sources and their extensions) in the two words of its children word,
// PENDING as its first child, and its unit. A rule record is never taken for
// one: the word that would hold PENDING holds its number, which is lower.
enum { PENDING_LO = NODE_CHILDREN, PENDING_HI = NODE_CHILDREN + 1 };
static_assert(NODE_FIRST == RULE_NUMBER, "a rule record's number lies where PENDING would");
static std::uint32_t AddPendingNode(Builder *b, std::int32_t lo, std::int32_t hi,
                                    std::uint16_t unit) {
    std::uint32_t *node = Record(b->words, b->made);
    PutNode(node, 0, static_cast<std::uint32_t>(PENDING), unit, 0);
    node[PENDING_LO] = static_cast<std::uint32_t>(lo);
    node[PENDING_HI] = static_cast<std::uint32_t>(hi);
    return b->made++;
}
static bool IsPending(const std::uint32_t *node) {
    return NodeFirst(node) == static_cast<std::uint32_t>(PENDING);
}
static std::int32_t PendingLo(const std::uint32_t *node) {
    return static_cast<std::int32_t>(node[PENDING_LO]);
}
static std::int32_t PendingHi(const std::uint32_t *node) {
    return static_cast<std::int32_t>(node[PENDING_HI]);
}

// Places the parts of the index in the block by the shape counted: the records
// after the unit table, then the word table (cleared), the tails' copies and
// the replacements.
static void PlaceParts(Builder *b, const Shape &shape) {
    b->made = FIRST_RECORD;
    b->wordTable = INDEX_UNITS + RECORD_WORDS * static_cast<std::uint32_t>(shape.records);
    b->wordSlots = shape.wordSlots;
    b->wordShift = 32;
    for (std::uint32_t slots = shape.wordSlots; slots > 1; slots /= 2) --b->wordShift;
    std::memset(b->words + b->wordTable, 0,
                sizeof *b->words * SLOT_WORDS * static_cast<std::size_t>(shape.wordSlots));
    b->tailStart = 2 * (b->wordTable + SLOT_WORDS * shape.wordSlots);
    b->tailAt = b->tailStart;
    b->outputAt = 2 * b->tailStart + 4 * static_cast<std::uint32_t>(shape.tailWords);
}

// The one-unit prefixes, one for each first unit, in the unit table and as the
// first pending nodes.
static void AddFirstNodes(Builder *b) {
    for (std::int32_t i = 0; i < b->ruleCount;) {
        std::uint16_t unit = b->ruleText[b->fromStart[b->sorted[i]]];
        std::int32_t end = i;
        while (end < b->ruleCount && b->ruleText[b->fromStart[b->sorted[end]]] == unit) ++end;
        PutEntryRecord(b->words, unit, AddPendingNode(b, i, end, unit));
        i = end;
    }
}

// The rule records of the sorted rules lo to rest (before rest), one after
// another, with their replacements encoded; the last holds their number.
static void AddRules(Builder *b, std::int32_t lo, std::int32_t rest) {
    // Kept in locals: the encoder's stores may touch any memory, the builder's
    // state included, as far as the compiler knows.
    std::uint32_t made = b->made, outputAt = b->outputAt;
    for (std::int32_t i = lo; i < rest; ++i) {
        bool plain;
        std::int32_t rule = b->sorted[i];
        std::uint32_t length = static_cast<std::uint32_t>(
            EncodeOutput(b->ruleText, b->toStart, b->toLength, rule, b->bytes + outputAt, &plain));
        std::uint32_t count = i + 1 == rest ? static_cast<std::uint32_t>(rest - lo) : 0;
        PutRule(Record(b->words, made++), outputAt, length, plain, static_cast<std::uint32_t>(rule),
                count);
        outputAt += length;
    }
    b->made = made;
    b->outputAt = outputAt;
}

// Puts a source of 2 to WORD_UNITS units into the word table: its key, its
// first rule's output, the record that holds its rules and their number.
static void AddWord(Builder *b, std::int32_t source, const std::uint32_t *rule,
                    std::uint32_t record, std::uint32_t count) {
    std::int32_t length = b->fromLength[source];
    std::uint16_t padded[WORD_UNITS] = {};
    std::memcpy(padded, b->ruleText + b->fromStart[source], 2 * static_cast<std::size_t>(length));
    std::uint64_t key[2];
    MakeWordKey(padded, static_cast<std::uint32_t>(length), key);
    std::uint32_t *slots = b->words + b->wordTable;
    std::uint32_t slot = WordSlot(key, b->wordShift);
    while (!WordIsFree(WordSlotAt(slots, slot))) slot = NextWordSlot(slot, b->wordShift);
    PutWord(WordSlotAt(slots, slot), key, rule, record, count);
}

// The pending nodes below node n for the sorted rules rest to hi (before hi),
// longer than depth and grouped by their unit at depth; returns node n's
// children word and puts in *others (written) how many are of CODE_OTHER.
static std::uint64_t AddChildren(Builder *b, std::int32_t rest, std::int32_t hi, std::int32_t depth,
                                 std::uint32_t *others) {
    const std::uint16_t *ruleText = b->ruleText;
    const std::int32_t *fromStart = b->fromStart, *sorted = b->sorted;
    std::uint64_t children = 0;
    std::uint32_t otherChildren = 0;
    for (std::int32_t i = rest; i < hi;) {
        std::uint16_t unit = ruleText[fromStart[sorted[i]] + depth];
        std::int32_t end = i;
        while (end < hi && ruleText[fromStart[sorted[end]] + depth] == unit) ++end;
        std::uint32_t code = EntryCode(UnitEntry(b->words, unit));
        children |= 1ull << code;
        if (code == CODE_OTHER) ++otherChildren;
        AddPendingNode(b, i, end, unit);
        i = end;
    }
    *others = otherChildren;
    return children;
}

// Builds pending node n of the given depth: its rule records, its word table
// slot, and then either its tail, when one source only goes on below it and
// no rule ends at it, or its pending children.
static void BuildNode(Builder *b, std::uint32_t n, std::int32_t depth) {
    const std::uint16_t *ruleText = b->ruleText;
    const std::int32_t *fromStart = b->fromStart, *fromLength = b->fromLength, *sorted = b->sorted;
    std::uint32_t *node = Record(b->words, n);
    std::int32_t lo = PendingLo(node), hi = PendingHi(node);
    std::uint16_t unit = NodeUnit(node);
    std::int32_t rest = lo;
    while (rest < hi && fromLength[sorted[rest]] == depth) ++rest;
    std::int32_t source = sorted[lo];
    std::int32_t sourceLength = fromLength[source];
    bool tail =
        rest == lo && fromLength[sorted[hi - 1]] == sourceLength &&
        CommonPrefix(ruleText, fromStart, fromLength, source, sorted[hi - 1]) == sourceLength &&
        TailUnits(sourceLength, depth - 1) > 0;
    // A tail's rules are its one source's.
    if (tail) rest = hi;
    AddRules(b, lo, rest);
    std::uint32_t first = b->made;
    std::uint32_t ruleRecords = static_cast<std::uint32_t>(rest - lo);
    if (rest > lo && sourceLength >= 2 && sourceLength <= WORD_UNITS)
        AddWord(b, source, Record(b->words, first - ruleRecords), n, ruleRecords);
    if (tail) {
        std::uint32_t length = static_cast<std::uint32_t>(sourceLength - depth);
        std::memcpy(b->bytes + 2 * b->tailAt, ruleText + fromStart[source] + depth, 2 * length);
        PutTail(node, b->tailAt, length, first, unit);
        b->tailAt += length;
        return;
    }
    std::uint32_t others;
    std::uint64_t children = AddChildren(b, rest, hi, depth, &others);
    if (rest > lo) children |= CHILD_TERMINAL;
    PutNode(node, children, first, unit, others);
}

void BuildRuleIndex(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                    const std::int32_t *fromLength, const std::int32_t *toStart,
                    const std::int32_t *toLength, std::int32_t ruleCount, std::int32_t *sorted,
                    void *block, RuleIndex *index) {
    std::uint32_t *words = static_cast<std::uint32_t *>(block);
    AssignCodes(ruleText, fromStart, fromLength, ruleCount, words);
    // Sorted by code, then by unit for the others, the children of each node
    // come out in the order of their record.
    SortBySource(ruleText, fromStart, fromLength, ruleCount, sorted, words);
    Builder b = {ruleText,  fromStart, fromLength,
                 toStart,   toLength,  sorted,
                 ruleCount, words,     static_cast<unsigned char *>(block),
                 0,         0,         0,
                 0,         0,         0,
                 0};
    PlaceParts(&b, CountShape(ruleText, fromStart, fromLength, ruleCount, sorted));
    AddFirstNodes(&b);
    // Breadth first: the records made while the nodes of one depth are built are
    // their rules and the nodes of the next depth.
    std::int32_t depth = 1;
    std::uint32_t depthEnd = b.made;
    for (std::uint32_t n = FIRST_RECORD; n < b.made; ++n) {
        if (!IsPending(Record(words, n))) continue;
        if (n >= depthEnd) {
            ++depth;
            depthEnd = b.made;
        }
        BuildNode(&b, n, depth);
    }
    // What lies after the last tail and the last replacement is read, never used.
    if (b.tailAt != b.tailStart) std::memset(b.bytes + 2 * b.tailAt, 0, 2 * TAIL_PADDING);
    std::memset(b.bytes + b.outputAt, 0, OUTPUT_PADDING);
    index->words = words;
    index->wordTable = b.wordSlots ? b.wordTable : 0;
    index->wordShift = b.wordShift;
    index->longest = 0;
    for (std::int32_t r = 0; r < ruleCount; ++r)
        index->longest = std::max(index->longest, static_cast<std::uint32_t>(fromLength[r]));
}
