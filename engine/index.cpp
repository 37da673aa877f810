// Building the trie over the rules' source texts.
#include "index.h"

#include <algorithm>
#include <cstring>

#include "encode.h"

enum {
    FIRST_RECORD = INDEX_UNITS / RECORD_WORDS,  // the first record after the unit table
    PENDING = -1                                // word 2 of a node not built yet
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
    if (words >= 1ull << 29) return 0;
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

static void PutWide(std::uint32_t *record, std::uint64_t value) {
    record[0] = static_cast<std::uint32_t>(value);
    record[1] = static_cast<std::uint32_t>(value >> 32);
}

// Gives the units used after the first unit of a source their codes in the unit
// table (which is otherwise empty): the CODED_UNITS most used get 1 on, the
// others CODE_OTHER. Its work grows with the
// sources, not with the table.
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

// Puts a source into the word table: its key, its first rule's output, the
// record that holds its rules and their number.
static void AddWord(std::uint32_t *table, std::uint32_t shift, const std::uint16_t *units,
                    std::int32_t length, const std::uint32_t *rule, std::uint32_t record,
                    std::uint32_t count) {
    std::uint16_t padded[WORD_UNITS] = {};
    std::memcpy(padded, units, 2 * static_cast<std::size_t>(length));
    std::uint64_t key[2];
    MakeWordKey(padded, static_cast<std::uint32_t>(length), key);
    std::uint32_t slot = WordSlot(key, shift);
    while (!WordIsFree(table + SLOT_WORDS * slot)) slot = NextWordSlot(slot, shift);
    std::uint32_t *at = table + SLOT_WORDS * slot;
    std::memcpy(at, key, sizeof key);
    std::memcpy(at + SLOT_RULE, rule, 2 * sizeof *rule);
    at[SLOT_RECORD] = record;
    at[SLOT_RULE_COUNT] = count;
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

    // A node waiting to be built holds the run of sorted rules below it (its
    // sources and their extensions) in words 0 and 1. The one-unit prefixes come
    // first, one for each first unit.
    std::uint32_t made = FIRST_RECORD;
    // The tails' units, counted in units from the start of the block.
    Shape shape = CountShape(ruleText, fromStart, fromLength, ruleCount, sorted);
    std::uint32_t wordTable =
        INDEX_UNITS + RECORD_WORDS * static_cast<std::uint32_t>(shape.records);
    std::uint32_t wordShift = 32;
    for (std::uint32_t slots = shape.wordSlots; slots > 1; slots /= 2) --wordShift;
    std::memset(words + wordTable, 0, 4 * SLOT_WORDS * static_cast<std::size_t>(shape.wordSlots));
    std::uint32_t tailAt = 2 * (wordTable + SLOT_WORDS * shape.wordSlots);
    const std::uint32_t tailStart = tailAt;
    unsigned char *bytes = static_cast<unsigned char *>(block);
    // The encoded replacements, counted in bytes from the start of the block.
    std::uint32_t outputAt = 2 * tailStart + 4 * static_cast<std::uint32_t>(shape.tailWords);
    auto addNode = [&](std::int32_t lo, std::int32_t hi, std::uint16_t unit) {
        std::uint32_t *record = words + RECORD_WORDS * made;
        record[0] = static_cast<std::uint32_t>(lo);
        record[1] = static_cast<std::uint32_t>(hi);
        record[2] = static_cast<std::uint32_t>(PENDING);
        record[3] = NodeUnitWord(unit, 0);
        return made++;
    };
    for (std::int32_t i = 0; i < ruleCount;) {
        std::uint16_t unit = ruleText[fromStart[sorted[i]]];
        std::int32_t end = i;
        while (end < ruleCount && ruleText[fromStart[sorted[end]]] == unit) ++end;
        words[unit] |= addNode(i, end, unit);
        i = end;
    }
    // Breadth first: the records made while the nodes of one depth are built are
    // their rules and the nodes of the next depth.
    std::int32_t depth = 1;
    std::uint32_t depthEnd = made;
    for (std::uint32_t n = FIRST_RECORD; n < made; ++n) {
        std::uint32_t *node = words + RECORD_WORDS * n;
        if (node[2] != static_cast<std::uint32_t>(PENDING)) continue;
        if (n >= depthEnd) {
            ++depth;
            depthEnd = made;
        }
        std::int32_t lo = static_cast<std::int32_t>(node[0]);
        std::int32_t hi = static_cast<std::int32_t>(node[1]);
        std::int32_t rest = lo;
        while (rest < hi && fromLength[sorted[rest]] == depth) ++rest;
        // A run of one source only, and no rule ends here: a tail, whose
        // rules are this node's.
        std::int32_t source = sorted[lo];
        bool tail = rest == lo && fromLength[sorted[hi - 1]] == fromLength[source] &&
                    CommonPrefix(ruleText, fromStart, fromLength, source, sorted[hi - 1]) ==
                        fromLength[source] &&
                    TailUnits(fromLength[source], depth - 1) > 0;
        if (tail) rest = hi;
        std::uint64_t children = rest > lo ? CHILD_TERMINAL : 0;
        for (std::int32_t i = lo; i < rest; ++i) {
            std::uint32_t *rule = words + RECORD_WORDS * made++;
            bool plain;
            std::uint32_t length = static_cast<std::uint32_t>(
                EncodeOutput(ruleText, toStart, toLength, sorted[i], bytes + outputAt, &plain));
            rule[0] = outputAt;
            rule[1] = length | (plain ? OUTPUT_PLAIN : 0);
            outputAt += length;
            rule[2] = static_cast<std::uint32_t>(sorted[i]);
            rule[3] = i + 1 == rest ? static_cast<std::uint32_t>(rest - lo) : 0;
        }
        std::uint32_t first = made;
        std::int32_t sourceLength = fromLength[source];
        if (rest > lo && sourceLength >= 2 && sourceLength <= WORD_UNITS)
            AddWord(words + wordTable, wordShift, ruleText + fromStart[source], sourceLength,
                    words + RECORD_WORDS * (first - static_cast<std::uint32_t>(rest - lo)), n,
                    static_cast<std::uint32_t>(rest - lo));
        node = words + RECORD_WORDS * n;
        if (tail) {
            std::uint32_t length = static_cast<std::uint32_t>(fromLength[source] - depth);
            std::memcpy(bytes + 2 * tailAt, ruleText + fromStart[source] + depth, 2 * length);
            PutWide(node, MakeTail(tailAt, length));
            node[2] = first;
            tailAt += length;
            continue;
        }
        std::uint32_t others = 0;
        // The longer sources below this node, grouped by their unit at depth.
        for (std::int32_t i = rest; i < hi;) {
            std::uint16_t unit = ruleText[fromStart[sorted[i]] + depth];
            std::int32_t end = i;
            while (end < hi && ruleText[fromStart[sorted[end]] + depth] == unit) ++end;
            std::uint32_t code = EntryCode(words[unit]);
            children |= 1ull << code;
            if (code == CODE_OTHER) ++others;
            addNode(i, end, unit);
            i = end;
        }
        node = words + RECORD_WORDS * n;
        PutWide(node, children);
        node[2] = first;
        node[3] = NodeUnitWord(NodeUnit(node), others);
    }
    // What lies after the last tail and the last replacement is read, never used.
    if (tailAt != tailStart) std::memset(bytes + 2 * tailAt, 0, 2 * TAIL_PADDING);
    std::memset(bytes + outputAt, 0, OUTPUT_PADDING);
    index->words = words;
    index->wordTable = shape.wordSlots ? wordTable : 0;
    index->wordShift = wordShift;
    index->longest = 0;
    for (std::int32_t r = 0; r < ruleCount; ++r)
        index->longest = std::max(index->longest, static_cast<std::uint32_t>(fromLength[r]));
}
