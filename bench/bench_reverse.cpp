// bench-reverse [--limit MiB] [--only WAY] RULES TEXT...: times a reverse-scan automaton as
// the walk's matcher next to SubstituteText, and checks that both give the same
// bytes. A prototype for a decision, not part of the program.
//
// The automaton is the failure-function automaton over the reversed sources,
// with every transition in a full table (a row of one word a unit class for
// each state). Run from right to left over the text, after it has read a unit
// its state stands for the longest run from that unit on that ends some
// source, and the longest source that begins at that unit is known from the
// state alone. The state depends only on the next `longest` units, so the
// text is done in blocks: a scan down from the block's end (plus the longest
// source less one) stores each position's longest source, then a greedy pass
// up the block takes the matches. What is written comes from the index's rule
// records and encoded replacements and the engine's encoders, as in the walk,
// so that only the finding of the matches differs.
//
// It prints the automaton's shape, its size in bytes (the build's scratch
// included) and its build time (best of 7), or that it is over the limit (256
// MiB unless --limit says otherwise); then, for each TEXT (UTF-16LE, a leading
// byte-order mark passed over) and for a text made of the table's own sources
// (sources.txt, MakeSourcesText), the input converted per second, both passes,
// by SubstituteText and by each variant of the automaton (best of 5 each, run
// in turns; MiB of UTF-16 input), and whether all their results are identical
// to the walk's. The variants (Ways, below): the pass up a block branching on
// whether a source begins at a position (auto), or taking every position the
// same way through its entry (free), or measuring by the marks of where
// sources begin (jump); the scan in 1, 2, 4 or 8 interleaved lanes. Then the
// smaller forms of the same automaton (SmallAutomaton), each built and timed
// on its own after the full one, with their classes, size and build time:
// c32, the full table's cells built by rows copied; s16, 16-bit cells; r32 and
// r16, 32-bit and 16-bit cells with the units that only the root has as
// children in one class (root fallback); k32 and k16, those stored by columns.
// --only times those it lists (names joined by commas) alone next to the walk.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "encode.h"
#include "load.h"
#include "loader_message.h"
#include "substitute.h"

// A block of positions done by one scan; its matches' ids stand on the stack.
enum { BLOCK_POSITIONS = 4096 };

// The filling pass gathers its bytes in a scratch, as the walk does, so that a
// unit's bytes go as one 8-byte word and a replacement's in whole steps; a
// position writes at most SHORT_OUTPUT bytes rounded up to a step into it.
enum { SCRATCH_BYTES = 8192, SCRATCH_SLACK = 512, SHORT_OUTPUT = 256 };

// Automata larger than this are not built.
constexpr std::uint64_t AUTOMATON_LIMIT = 256ull << 20;

// What a position puts, as the automaton knows it: for each distinct source
// its replacement's encoded bytes (a single rule of it), and for each unit
// below BYTES_TABLE_UNITS its own bytes, with their number and the units the
// position takes. A position whose bytes the walk's quick path cannot copy (a
// source of tied rules, a replacement longer than SHORT_OUTPUT or one for the
// plain encoder, a unit past the bytes table) has a length above SHORT_OUTPUT
// and is taken by the slow path.
struct Match {
    const unsigned char *bytes;
    std::uint32_t outputLength;
    std::uint32_t length;
};

// Marks a position for the slow path, above any length the quick path copies.
constexpr std::uint32_t MATCH_SLOW = 1u << 30;

// A position's id, as the automaton's states hold it: the number of its entry
// in the matches above ID_SHIFT, and the units it takes below.
enum : std::uint32_t { ID_SHIFT = 8, ADVANCE_MASK = (1u << ID_SHIFT) - 1 };

// Unit bytes entries after the last, which a copy of two steps reads.
enum { UNIT_BYTES_PADDING = 4 };

// What the slow path needs of a source: the index record whose rule records
// are its rules, and how many they are.
struct SourceRules {
    std::uint32_t record;
    std::uint32_t count;
};

// The automaton. States are named by where their row begins in next (the
// state's number times width), so that a step is one add and one load. Column 0
// of a row holds the id of the state's longest source (its number above
// ID_SHIFT, its length below; 0 for none); the other
// columns are the unit classes: 1 for every unit no source holds, 2 on for the
// units the sources hold, in unit order. The ids of matches are 1 to sources;
// unitMatch + u is the one of unit u that no source covers (u below
// BYTES_TABLE_UNITS), unitMatch + BYTES_TABLE_UNITS the one of the others.
struct Automaton {
    const std::uint32_t *next;       // states * width words
    const std::uint16_t *unitClass;  // INDEX_UNITS entries
    const Match *matches;            // unitMatch + BYTES_TABLE_UNITS + 1 entries
    const SourceRules *sourceRules;  // sources + 1 entries, by match id
    std::uint32_t states;
    std::uint32_t width;      // columns a row: the classes and the match column
    std::uint32_t sources;    // distinct sources
    std::uint32_t longest;    // units of the longest source
    std::uint32_t unitMatch;  // the first unit's match id
    bool plainRules;          // whether some rule's replacement needs the plain encoder
};

// What the counting pass finds, and the filling pass builds by.
struct AutomatonShape {
    std::uint64_t states;
    std::uint32_t width;
    std::uint32_t sources;
    std::uint32_t longest;
};

// The parts of the automaton's one block, in bytes from its start, and its size:
// first those of 8-byte entries.
struct AutomatonLayout {
    std::uint64_t matches, unitBytes, next, sourceRules, fail, queue, path, unitClass, bytes;
};

static AutomatonLayout LayOutAutomaton(const AutomatonShape &shape) {
    AutomatonLayout layout;
    std::uint64_t matchCount = shape.sources + 1ull + BYTES_TABLE_UNITS + 1;
    layout.matches = 0;
    layout.unitBytes = layout.matches + matchCount * sizeof(Match);
    layout.next =
        layout.unitBytes + (BYTES_TABLE_UNITS + UNIT_BYTES_PADDING + 0ull) * sizeof(std::uint64_t);
    layout.sourceRules = layout.next + shape.states * shape.width * sizeof(std::uint32_t);
    layout.fail = layout.sourceRules + (shape.sources + 1ull) * sizeof(SourceRules);
    layout.queue = layout.fail + shape.states * sizeof(std::uint32_t);
    layout.path = layout.queue + shape.states * sizeof(std::uint32_t);
    layout.unitClass = layout.path + (shape.longest + 1ull) * sizeof(std::uint32_t);
    layout.bytes = layout.unitClass + INDEX_UNITS * sizeof(std::uint16_t);
    return layout;
}

// Compares the sources of rules a and b read from their last unit to their
// first: negative, zero or positive as a's reversed source sorts before, with
// or after b's. Ties by rule number, so that the order is total.
static int CompareReversed(const RuleTable &table, std::int32_t a, std::int32_t b) {
    const std::uint16_t *x = table.ruleText + table.fromStart[a];
    const std::uint16_t *y = table.ruleText + table.fromStart[b];
    std::int32_t m = table.fromLength[a], n = table.fromLength[b];
    for (std::int32_t i = 1; i <= m && i <= n; ++i)
        if (x[m - i] != y[n - i]) return x[m - i] < y[n - i] ? -1 : 1;
    if (m != n) return m < n ? -1 : 1;
    return a < b ? -1 : a > b;
}

// How many units the reversed sources of rules a and b share at their start.
static std::int32_t SharedReversed(const RuleTable &table, std::int32_t a, std::int32_t b) {
    const std::uint16_t *x = table.ruleText + table.fromStart[a];
    const std::uint16_t *y = table.ruleText + table.fromStart[b];
    std::int32_t m = table.fromLength[a], n = table.fromLength[b], i = 0;
    while (i < m && i < n && x[m - 1 - i] == y[n - 1 - i]) ++i;
    return i;
}

// The counting pass: sorts the rule numbers by reversed source into sorted
// (ruleCount entries, written) and puts the automaton's parts in *shape
// (written). Returns the size of its block in bytes (LayOutAutomaton). Out of
// line, as the filling pass is, so that the builder's code size can be read.
__attribute__((noinline)) static std::uint64_t MeasureAutomaton(const RuleTable &table,
                                                                std::int32_t *sorted,
                                                                AutomatonShape *shape) {
    std::int32_t count = table.ruleCount;
    for (std::int32_t r = 0; r < count; ++r) sorted[r] = r;
    std::sort(sorted, sorted + count, [&table](std::int32_t a, std::int32_t b) {
        return CompareReversed(table, a, b) < 0;
    });
    static bool used[INDEX_UNITS];
    std::memset(used, 0, sizeof used);
    std::uint32_t classes = 1;
    shape->states = 1;
    shape->sources = 0;
    shape->longest = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t r = sorted[i];
        std::int32_t length = table.fromLength[r];
        std::int32_t shared = i ? SharedReversed(table, sorted[i - 1], r) : 0;
        shape->states += static_cast<std::uint64_t>(length - shared);
        if (!i || shared != length || table.fromLength[sorted[i - 1]] != length) ++shape->sources;
        if (static_cast<std::uint32_t>(length) > shape->longest)
            shape->longest = static_cast<std::uint32_t>(length);
        const std::uint16_t *units = table.ruleText + table.fromStart[r];
        for (std::int32_t k = 0; k < length; ++k) {
            classes += used[units[k]] ? 0 : 1;
            used[units[k]] = true;
        }
    }
    shape->width = classes + 1;
    return LayOutAutomaton(*shape).bytes;
}

// The index record whose rule records are those of the source of length units
// (at least one) at units, which must be a source of the index: its trie
// walked unit by unit, to the source's node or to the tail it ends in.
static std::uint32_t FindSourceRecord(const std::uint32_t *words, const std::uint16_t *units,
                                      std::uint32_t length) {
    std::uint32_t node = EntryRecord(UnitEntry(words, units[0]));
    for (std::uint32_t i = 1; i < length; ++i) {
        const std::uint32_t *record = Record(words, node);
        if (NodeIsTail(record)) return node;
        std::uint32_t code = EntryCode(UnitEntry(words, units[i]));
        if (code != CODE_OTHER) {
            node = NodeFirst(record) + ChildrenRank(NodeChildren(record), code);
            continue;
        }
        std::uint32_t lo = NodeFirst(record) + NodeChildRank<false>(record, CODE_OTHER);
        std::uint32_t hi = lo + NodeOthers(record);
        while (lo < hi) {
            std::uint32_t mid = lo + (hi - lo) / 2;
            std::uint16_t at = NodeUnit(Record(words, mid));
            if (at == units[i]) {
                lo = hi = mid;
            } else if (at < units[i]) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        node = lo;
    }
    return node;
}

// The filling pass: builds the automaton of the given shape in block (written,
// of the measured size, 4-byte aligned) and fills *automaton (written). sorted
// is what the counting pass left.
__attribute__((noinline)) static void BuildAutomaton(const RuleTable &table,
                                                     const std::int32_t *sorted,
                                                     const AutomatonShape &shape, void *block,
                                                     Automaton *automaton) {
    AutomatonLayout layout = LayOutAutomaton(shape);
    unsigned char *base = static_cast<unsigned char *>(block);
    std::uint32_t *next = reinterpret_cast<std::uint32_t *>(base + layout.next);
    Match *matches = reinterpret_cast<Match *>(base + layout.matches);
    std::uint64_t *unitBytes = reinterpret_cast<std::uint64_t *>(base + layout.unitBytes);
    SourceRules *sourceRules = reinterpret_cast<SourceRules *>(base + layout.sourceRules);
    std::uint32_t *fail = reinterpret_cast<std::uint32_t *>(base + layout.fail);
    std::uint32_t *queue = reinterpret_cast<std::uint32_t *>(base + layout.queue);
    std::uint32_t *path = reinterpret_cast<std::uint32_t *>(base + layout.path);
    std::uint16_t *unitClass = reinterpret_cast<std::uint16_t *>(base + layout.unitClass);
    std::uint32_t width = shape.width;
    std::uint32_t states = static_cast<std::uint32_t>(shape.states);

    // The classes: 1 for units no source holds, then the others in unit order.
    for (std::uint32_t u = 0; u < INDEX_UNITS; ++u) unitClass[u] = 0;
    for (std::int32_t r = 0; r < table.ruleCount; ++r)
        for (std::int32_t k = 0; k < table.fromLength[r]; ++k)
            unitClass[table.ruleText[table.fromStart[r] + k]] = 1;
    std::uint16_t nextClass = 2;
    for (std::uint32_t u = 0; u < INDEX_UNITS; ++u) unitClass[u] = unitClass[u] ? nextClass++ : 1;

    // The trie of the reversed sources, in their sorted order: each source goes
    // on from the node of the units it shares with the one before it.
    std::memset(next, 0, static_cast<std::size_t>(layout.sourceRules - layout.next));
    std::uint32_t made = 1, sources = 0;
    path[0] = 0;
    for (std::int32_t i = 0; i < table.ruleCount; ++i) {
        std::int32_t r = sorted[i];
        const std::uint16_t *units = table.ruleText + table.fromStart[r];
        std::uint32_t length = static_cast<std::uint32_t>(table.fromLength[r]);
        std::uint32_t shared =
            i ? static_cast<std::uint32_t>(SharedReversed(table, sorted[i - 1], r)) : 0;
        for (std::uint32_t k = shared; k < length; ++k) {
            std::uint32_t row = made++ * width;
            next[path[k] + unitClass[units[length - 1 - k]]] = row;
            path[k + 1] = row;
        }
        std::uint32_t *own = &next[path[length]];
        if (*own) continue;  // the same source as the rule before
        // Its bytes for the quick path when it has one rule and they are short.
        const std::uint32_t *words = table.index.words;
        std::uint32_t record = FindSourceRecord(words, units, length);
        std::uint32_t count = NodeRuleCount(words, Record(words, record));
        const std::uint32_t *rule = NodeRule(words, Record(words, record), count, 0);
        std::uint32_t output = RuleOutputLength(rule);
        ++sources;
        matches[sources].bytes =
            reinterpret_cast<const unsigned char *>(words) + RuleOutputAt(rule);
        matches[sources].outputLength = count == 1 ? output : MATCH_SLOW;
        matches[sources].length = length;
        sourceRules[sources].record = record;
        sourceRules[sources].count = count;
        *own = sources << ID_SHIFT | length;
    }
    // Then the units' own bytes, the units past the table all in one slow entry.
    std::uint32_t unitMatch = sources + 1;
    for (std::uint32_t u = 0; u < BYTES_TABLE_UNITS; ++u) {
        std::uint32_t bytes;
        unitBytes[u] = UnitWord(static_cast<std::uint16_t>(u), &bytes);
        matches[unitMatch + u].bytes = reinterpret_cast<const unsigned char *>(unitBytes + u);
        matches[unitMatch + u].outputLength = bytes;
        matches[unitMatch + u].length = 1;
    }
    for (std::uint32_t u = BYTES_TABLE_UNITS; u < BYTES_TABLE_UNITS + UNIT_BYTES_PADDING; ++u)
        unitBytes[u] = 0;
    matches[0].bytes = nullptr;
    matches[0].outputLength = MATCH_SLOW;
    matches[0].length = 1;
    matches[unitMatch + BYTES_TABLE_UNITS].bytes = nullptr;
    matches[unitMatch + BYTES_TABLE_UNITS].outputLength = MATCH_SLOW;
    matches[unitMatch + BYTES_TABLE_UNITS].length = 1;

    // The failure links breadth first, and every missing step taken from the
    // state's failure: a state's rows below its depth are done before it. A
    // state without a source of its own has its failure's longest one.
    std::uint32_t head = 0, tail = 0;
    for (std::uint32_t c = 1; c < width; ++c) {
        std::uint32_t child = next[c];
        if (!child) continue;
        fail[child / width] = 0;
        queue[tail++] = child;
    }
    while (head < tail) {
        std::uint32_t row = queue[head++];
        std::uint32_t back = fail[row / width];
        if (!next[row]) next[row] = next[back];
        for (std::uint32_t c = 1; c < width; ++c) {
            std::uint32_t child = next[row + c];
            if (child) {
                fail[child / width] = next[back + c];
                queue[tail++] = child;
            } else {
                next[row + c] = next[back + c];
            }
        }
    }

    automaton->next = next;
    automaton->unitClass = unitClass;
    automaton->matches = matches;
    automaton->sourceRules = sourceRules;
    automaton->unitMatch = unitMatch;
    automaton->plainRules = false;
    for (std::int32_t r = 0; r < table.ruleCount; ++r)
        if (table.toLength[r] > 0 &&
            IsHighSurrogate(table.ruleText[table.toStart[r] + table.toLength[r] - 1]))
            automaton->plainRules = true;
    automaton->states = states;
    automaton->width = width;
    automaton->sources = sources;
    automaton->longest = shape.longest;
}

// The smaller automaton: the same states, built and stored another way. Its
// cells are 32-bit row starts, as above, or, with fewer than 65,535 states,
// 16-bit state numbers (a step then multiplies by the width), each state's id
// then in an array of its own (ids); the 32-bit form keeps it in column 0.
//
// With fallback, the units that no state but the root has as a child (the
// last units of sources that hold them nowhere else, and the units no source
// holds) share class 1, whose cell in every row is CellMark: the step then
// takes the root's transition for the unit from rootNext, a full row of one
// cell a unit. The other units have a class each, in unit order, from 2 on.
// Without fallback the classes are those of Automaton.
//
// The states are numbered breadth first, so that the rows the text reaches
// most, of the states nearest the root, lie together. With columns the table
// is stored a class at a time (the cell of state s and class c at c * states
// + s), every cell names a state by its number, and a step needs no multiply
// on its chain: the column's start depends on the unit alone.
template <typename Cell, bool fallback, bool columns = false>
struct SmallAutomaton {
    const Cell *next;                // states * width cells
    const std::uint16_t *unitClass;  // INDEX_UNITS entries
    const Cell *rootNext;            // INDEX_UNITS entries, with fallback
    const std::uint32_t *ids;        // states entries, used with 16-bit cells or columns
    Automaton common;                // its matches, sources and shape; common.next unused
};

// The cell that sends a step to the root's row of units.
template <typename Cell>
constexpr Cell CellMark() {
    return static_cast<Cell>(~Cell{0});
}

// Where the row of the state a cell names begins, in the table stored by rows.
template <typename Cell>
static inline std::uint32_t RowOf(Cell value, std::uint32_t width) {
    return sizeof(Cell) == 2 ? value * width : value;
}

// Whether cells name states by number, the id in ids: all but the 32-bit
// table stored by rows, whose cells are row starts and rows hold the id.
template <typename Cell, bool columns>
constexpr bool NumberedCells() {
    return columns || sizeof(Cell) == 2;
}

// The parts of the smaller automaton's one block, in bytes from its start, and
// its size: those of 8-byte entries, then 4-byte, then cells, then 2-byte. The
// states' failures, parents and units, the ends of the depths and the path
// are the build's scratch.
struct SmallLayout {
    std::uint64_t matches, unitBytes, sourceRules, ids, fail, parent, depthEnd, path, rootNext,
        next, edgeUnit, unitClass, bytes;
};

static SmallLayout LayOutSmall(const AutomatonShape &shape, std::uint32_t cellBytes,
                               bool fallback) {
    SmallLayout layout;
    std::uint64_t matchCount = shape.sources + 1ull + BYTES_TABLE_UNITS + 1;
    layout.matches = 0;
    layout.unitBytes = layout.matches + matchCount * sizeof(Match);
    layout.sourceRules =
        layout.unitBytes + (BYTES_TABLE_UNITS + UNIT_BYTES_PADDING + 0ull) * sizeof(std::uint64_t);
    layout.ids = layout.sourceRules + (shape.sources + 1ull) * sizeof(SourceRules);
    layout.fail = layout.ids + shape.states * sizeof(std::uint32_t);
    layout.parent = layout.fail + shape.states * sizeof(std::uint32_t);
    layout.depthEnd = layout.parent + shape.states * sizeof(std::uint32_t);
    layout.path = layout.depthEnd + (shape.longest + 2ull) * sizeof(std::uint32_t);
    layout.rootNext = layout.path + (shape.longest + 1ull) * sizeof(std::uint32_t);
    layout.next = layout.rootNext + (fallback ? INDEX_UNITS * cellBytes : 0);
    layout.edgeUnit = layout.next + shape.states * shape.width * cellBytes;
    layout.unitClass = layout.edgeUnit + shape.states * sizeof(std::uint16_t);
    layout.bytes = layout.unitClass + INDEX_UNITS * sizeof(std::uint16_t);
    return layout;
}

// The counting pass of the smaller automaton, as MeasureAutomaton's, the
// classes counted as the form with or without fallback has them. Returns the
// size of its block in bytes (LayOutSmall).
__attribute__((noinline)) static std::uint64_t MeasureSmall(const RuleTable &table,
                                                            std::uint32_t cellBytes, bool fallback,
                                                            std::int32_t *sorted,
                                                            AutomatonShape *shape) {
    std::int32_t count = table.ruleCount;
    // Sorted by a key of the first four units of each reversed source (0 past
    // its end, so that a shorter one sorts first), the rest compared only
    // where keys tie: most comparisons then touch no rule text.
    struct Keyed {
        std::uint64_t key;
        std::int32_t rule;
    };
    std::vector<Keyed> keyed(static_cast<std::size_t>(count));
    for (std::int32_t r = 0; r < count; ++r) {
        const std::uint16_t *units = table.ruleText + table.fromStart[r];
        std::int32_t length = table.fromLength[r];
        std::uint64_t key = 0;
        for (std::int32_t i = 1; i <= 4; ++i)
            key = key << 16 | (i <= length ? units[length - i] : 0u);
        keyed[static_cast<std::size_t>(r)] = {key, r};
    }
    std::sort(keyed.begin(), keyed.end(), [&table](const Keyed &a, const Keyed &b) {
        return a.key != b.key ? a.key < b.key : CompareReversed(table, a.rule, b.rule) < 0;
    });
    for (std::int32_t i = 0; i < count; ++i) sorted[i] = keyed[static_cast<std::size_t>(i)].rule;
    static bool used[INDEX_UNITS];
    std::memset(used, 0, sizeof used);
    std::uint32_t classes = 1;
    shape->states = 1;
    shape->sources = 0;
    shape->longest = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t r = sorted[i];
        std::int32_t length = table.fromLength[r];
        std::int32_t shared = i ? SharedReversed(table, sorted[i - 1], r) : 0;
        shape->states += static_cast<std::uint64_t>(length - shared);
        if (!i || shared != length || table.fromLength[sorted[i - 1]] != length) ++shape->sources;
        if (static_cast<std::uint32_t>(length) > shape->longest)
            shape->longest = static_cast<std::uint32_t>(length);
        const std::uint16_t *units = table.ruleText + table.fromStart[r];
        for (std::int32_t k = 0; k < length - (fallback ? 1 : 0); ++k) {
            classes += used[units[k]] ? 0 : 1;
            used[units[k]] = true;
        }
    }
    shape->width = classes + 1;
    return LayOutSmall(*shape, cellBytes, fallback).bytes;
}

// The filling pass of the smaller automaton: builds it, of the given shape, in
// block (written, of the measured size, 8-byte aligned) and fills *automaton
// (written); sorted is what MeasureSmall left. The trie is made as in
// BuildAutomaton but as each state's parent and unit, each state numbered
// after those of smaller depth (the depths counted first); then, a depth at
// a time, each state's row is a copy of its failure's, finished before (the
// failure is shallower), with its own id where it ends a source, and the
// cells of the next depth's states are set in their parents' rows. Nothing
// is written twice but the cells of a state's children and the ids.
template <typename Cell, bool fallback, bool columns>
__attribute__((noinline)) static void BuildSmall(
    const RuleTable &table, const std::int32_t *sorted, const AutomatonShape &shape, void *block,
    SmallAutomaton<Cell, fallback, columns> *automaton) {
    SmallLayout layout = LayOutSmall(shape, sizeof(Cell), fallback);
    unsigned char *base = static_cast<unsigned char *>(block);
    Match *matches = reinterpret_cast<Match *>(base + layout.matches);
    std::uint64_t *unitBytes = reinterpret_cast<std::uint64_t *>(base + layout.unitBytes);
    SourceRules *sourceRules = reinterpret_cast<SourceRules *>(base + layout.sourceRules);
    std::uint32_t *ids = reinterpret_cast<std::uint32_t *>(base + layout.ids);
    std::uint32_t *fail = reinterpret_cast<std::uint32_t *>(base + layout.fail);
    std::uint32_t *parent = reinterpret_cast<std::uint32_t *>(base + layout.parent);
    std::uint32_t *depthEnd = reinterpret_cast<std::uint32_t *>(base + layout.depthEnd);
    std::uint32_t *path = reinterpret_cast<std::uint32_t *>(base + layout.path);
    Cell *rootNext = reinterpret_cast<Cell *>(base + layout.rootNext);
    Cell *next = reinterpret_cast<Cell *>(base + layout.next);
    std::uint16_t *edgeUnit = reinterpret_cast<std::uint16_t *>(base + layout.edgeUnit);
    std::uint16_t *unitClass = reinterpret_cast<std::uint16_t *>(base + layout.unitClass);
    const std::uint32_t width = shape.width;
    const std::uint32_t longest = shape.longest;
    const std::uint32_t states = static_cast<std::uint32_t>(shape.states);
    constexpr bool numbered = NumberedCells<Cell, columns>();
    // What a cell holds for a state, and where a state's cell of a column is.
    auto value = [width](std::uint32_t state) {
        return static_cast<Cell>(numbered ? state : state * width);
    };
    auto at = [width, states](std::uint32_t state, std::uint32_t column) {
        return columns ? column * states + state : state * width + column;
    };
    // Where the cells of the state a cell names begin (of its first column).
    auto first = [width](std::uint32_t held) {
        return columns ? held : RowOf<Cell>(static_cast<Cell>(held), width);
    };

    // The classes, as MeasureSmall counts them.
    for (std::uint32_t u = 0; u < INDEX_UNITS; ++u) unitClass[u] = 0;
    for (std::int32_t r = 0; r < table.ruleCount; ++r)
        for (std::int32_t k = 0; k < table.fromLength[r] - (fallback ? 1 : 0); ++k)
            unitClass[table.ruleText[table.fromStart[r] + k]] = 1;
    std::uint16_t nextClass = 2;
    for (std::uint32_t u = 0; u < INDEX_UNITS; ++u) unitClass[u] = unitClass[u] ? nextClass++ : 1;

    // The states of each depth counted, then where each depth's numbers begin
    // (the root is 0); the trie's loop takes them in turn.
    for (std::uint32_t d = 0; d <= longest + 1; ++d) depthEnd[d] = 0;
    for (std::int32_t i = 0; i < table.ruleCount; ++i) {
        std::int32_t r = sorted[i];
        std::int32_t shared = i ? SharedReversed(table, sorted[i - 1], r) : 0;
        for (std::int32_t k = shared; k < table.fromLength[r]; ++k) ++depthEnd[k + 1];
    }
    depthEnd[0] = 1;
    for (std::uint32_t d = 1, begin = 1; d <= longest; ++d) {
        std::uint32_t here = depthEnd[d];
        depthEnd[d] = begin;
        begin += here;
    }

    // The trie: each new state's parent and unit, and the id of each state
    // that ends a source. Then depthEnd[d] ends depth d's numbers.
    std::uint32_t sources = 0;
    path[0] = 0;
    ids[0] = 0;
    for (std::int32_t i = 0; i < table.ruleCount; ++i) {
        std::int32_t r = sorted[i];
        const std::uint16_t *units = table.ruleText + table.fromStart[r];
        std::uint32_t length = static_cast<std::uint32_t>(table.fromLength[r]);
        std::uint32_t shared =
            i ? static_cast<std::uint32_t>(SharedReversed(table, sorted[i - 1], r)) : 0;
        for (std::uint32_t k = shared; k < length; ++k) {
            std::uint32_t state = depthEnd[k + 1]++;
            parent[state] = path[k];
            edgeUnit[state] = units[length - 1 - k];
            ids[state] = 0;
            path[k + 1] = state;
        }
        std::uint32_t *own = &ids[path[length]];
        if (*own) continue;  // the same source as the rule before
        const std::uint32_t *words = table.index.words;
        std::uint32_t record = FindSourceRecord(words, units, length);
        std::uint32_t count = NodeRuleCount(words, Record(words, record));
        const std::uint32_t *rule = NodeRule(words, Record(words, record), count, 0);
        std::uint32_t output = RuleOutputLength(rule);
        ++sources;
        matches[sources].bytes =
            reinterpret_cast<const unsigned char *>(words) + RuleOutputAt(rule);
        matches[sources].outputLength = count == 1 ? output : MATCH_SLOW;
        matches[sources].length = length;
        sourceRules[sources].record = record;
        sourceRules[sources].count = count;
        *own = sources << ID_SHIFT | length;
    }
    std::uint32_t unitMatch = sources + 1;
    for (std::uint32_t u = 0; u < BYTES_TABLE_UNITS; ++u) {
        std::uint32_t bytes;
        unitBytes[u] = UnitWord(static_cast<std::uint16_t>(u), &bytes);
        matches[unitMatch + u].bytes = reinterpret_cast<const unsigned char *>(unitBytes + u);
        matches[unitMatch + u].outputLength = bytes;
        matches[unitMatch + u].length = 1;
    }
    for (std::uint32_t u = BYTES_TABLE_UNITS; u < BYTES_TABLE_UNITS + UNIT_BYTES_PADDING; ++u)
        unitBytes[u] = 0;
    matches[0].bytes = nullptr;
    matches[0].outputLength = MATCH_SLOW;
    matches[0].length = 1;
    matches[unitMatch + BYTES_TABLE_UNITS].bytes = nullptr;
    matches[unitMatch + BYTES_TABLE_UNITS].outputLength = MATCH_SLOW;
    matches[unitMatch + BYTES_TABLE_UNITS].length = 1;

    // The root's row: every step to the root, or to rootNext with fallback;
    // then the cells of the states of depth 1 to longest, a depth at a time.
    for (std::uint32_t c = 0; c < width; ++c) next[at(0, c)] = 0;
    if (fallback) {
        next[at(0, 1)] = CellMark<Cell>();
        for (std::uint32_t u = 0; u < INDEX_UNITS; ++u) rootNext[u] = 0;
    }
    for (std::uint32_t d = 1; d <= longest; ++d) {
        // This depth's cells in their parents' rows, which are finished but
        // for them.
        for (std::uint32_t state = depthEnd[d - 1]; state < depthEnd[d]; ++state) {
            std::uint16_t unit = edgeUnit[state];
            std::uint32_t column = unitClass[unit];
            if (fallback && column == 1)
                rootNext[unit] = value(state);  // only the root has it as a child
            else
                next[at(parent[state], column)] = value(state);
        }
        // Then this depth's rows. A state's failure (kept as a cell holds
        // it) is its parent's failure's step by its unit; a child of the root
        // fails to the root.
        for (std::uint32_t state = depthEnd[d - 1]; state < depthEnd[d]; ++state) {
            std::uint32_t back = 0;
            std::uint32_t column = unitClass[edgeUnit[state]];
            if (d > 1)
                back = next[columns ? at(fail[parent[state]], column)
                                    : first(fail[parent[state]]) + column];
            fail[state] = back;
            if (!columns)
                std::memcpy(next + at(state, 0), next + first(back), width * sizeof(Cell));
            if (!numbered && ids[state]) next[at(state, 0)] = static_cast<Cell>(ids[state]);
            if (numbered && !ids[state]) ids[state] = ids[back];
        }
        // By columns the depth's rows are copied a column at a time, so that
        // the cells are written in order.
        if (columns)
            for (std::uint32_t c = 1; c < width; ++c) {
                Cell *column = next + at(0, c);
                for (std::uint32_t state = depthEnd[d - 1]; state < depthEnd[d]; ++state)
                    column[state] = column[fail[state]];
            }
    }
    std::uint32_t made = depthEnd[longest];

    automaton->next = next;
    automaton->unitClass = unitClass;
    automaton->rootNext = rootNext;
    automaton->ids = ids;
    Automaton &common = automaton->common;
    common.next = nullptr;
    common.unitClass = unitClass;
    common.matches = matches;
    common.sourceRules = sourceRules;
    common.unitMatch = unitMatch;
    common.plainRules = false;
    for (std::int32_t r = 0; r < table.ruleCount; ++r)
        if (table.toLength[r] > 0 &&
            IsHighSurrogate(table.ruleText[table.toStart[r] + table.toLength[r] - 1]))
            common.plainRules = true;
    common.states = made;
    common.width = width;
    common.sources = sources;
    common.longest = longest;
}

// Where a pass puts its bytes, as in the walk: the filling pass into a scratch
// copied out when nearly full, the measuring pass only counting them.
struct Sink {
    unsigned char *scratch;
    unsigned char *at;
    unsigned char *out;
    const unsigned char *full;
    std::uint64_t size;
    std::uint16_t pendingHigh;
};

static void Flush(Sink *sink) {
    std::size_t used = static_cast<std::size_t>(sink->at - sink->scratch);
    std::memcpy(sink->out, sink->scratch, used);
    sink->out += used;
    sink->at = sink->scratch;
}

// A unit through the plain encoder, which keeps the surrogate halves apart.
template <bool fill>
static void PutPlain(Sink *sink, std::uint16_t unit) {
    std::uint32_t bytes = EncodeUnit(unit, &sink->pendingHigh, fill ? sink->at : nullptr);
    if (fill)
        sink->at += bytes;
    else
        sink->size += bytes;
}

// A unit that no match covers: from the bytes table when it is there and no
// surrogate half waits, else as the walk writes it.
template <bool fill>
static inline void PutUnit(Sink *sink, const UnitBytesTable &table, std::uint16_t unit) {
    if (unit < BYTES_TABLE_UNITS && !sink->pendingHigh) {
        std::uint64_t entry = table.entries[unit];
        if (fill) {
            std::memcpy(sink->at, &entry, sizeof entry);
            sink->at += BytesEntryLength(entry);
        } else {
            sink->size += BytesEntryLength(entry);
        }
    } else if (EntityOutput && (sink->pendingHigh || NeedsPlainEncoder(unit))) {
        PutPlain<fill>(sink, unit);
    } else if (fill) {
        std::uint32_t bytes;
        std::uint64_t word = UnitWord(unit, &bytes);
        std::memcpy(sink->at, &word, sizeof word);
        sink->at += bytes;
    } else {
        sink->size += UnitLength(unit);
    }
}

// A rule's replacement, as the walk writes it: its encoded bytes, or its units
// through the plain encoder when a surrogate half waits on either side.
template <bool fill>
static inline void PutRule(Sink *sink, const RuleTable &rules, const std::uint32_t *rule) {
    std::uint32_t bytes = RuleOutputLength(rule);
    const unsigned char *block = reinterpret_cast<const unsigned char *>(rules.index.words);
    if (EntityOutput && ((bytes & OUTPUT_PLAIN) || sink->pendingHigh)) {
        std::uint32_t r = RuleNumber(rule);
        const std::uint16_t *units = rules.ruleText + rules.toStart[r];
        for (std::int32_t i = 0; i < rules.toLength[r]; ++i) {
            if (fill && sink->at > sink->full) Flush(sink);
            PutPlain<fill>(sink, units[i]);
        }
    } else if (!fill) {
        sink->size += bytes;
    } else if (bytes <= SHORT_OUTPUT) {
        for (std::uint32_t i = 0; i < OUTPUT_FIRST; i += OUTPUT_STEP)
            std::memcpy(sink->at + i, block + RuleOutputAt(rule) + i, OUTPUT_STEP);
        for (std::uint32_t i = OUTPUT_FIRST; i < bytes; i += OUTPUT_STEP)
            std::memcpy(sink->at + i, block + RuleOutputAt(rule) + i, OUTPUT_STEP);
        sink->at += bytes;
    } else {
        Flush(sink);
        std::memcpy(sink->out, block + RuleOutputAt(rule), bytes);
        sink->out += bytes;
    }
}

// The id of the position at of a block that starts at start, from the state
// the automaton is in after reading its unit: the longest source that begins
// there (0 for none) or, branchless, its unit's entry where none begins,
// chosen without a branch.
template <bool branchless>
static inline void PutId(const Automaton &automaton, std::uint32_t row, std::uint16_t unit,
                         std::uint32_t at, std::uint32_t start, std::uint32_t *ids) {
    std::uint32_t source = automaton.next[row];
    if (branchless) {
        std::uint32_t own = (automaton.unitMatch +
                             (unit < BYTES_TABLE_UNITS ? unit : std::uint32_t{BYTES_TABLE_UNITS}))
                                << ID_SHIFT |
                            1;
        source += static_cast<std::uint32_t>(source == 0) * own;
    }
    ids[at - start] = source;
}

// The ids of the positions from start to end (at most BLOCK_POSITIONS) into ids
// (written): the automaton run down the text from where its state no longer
// depends on what lies further on (the longest source less one unit past the
// block's end, or the text's end) to start. A whole block is cut into lanes
// pieces, each run from its own start, in steps taken together, so that their
// chains of loads overlap; a shorter one is run in one piece. Kept out of line
// (one call a block), so that a profile tells its time from the pass up the
// block's.
//
// With marks it also sets, in marked (BLOCK_POSITIONS / 64 words, written), bit
// i % 64 of word i / 64 for each position i of the block where a source
// begins; not with branchless.
template <std::uint32_t lanes, bool branchless, bool marks = false>
__attribute__((noinline)) static void ScanBlock(const Automaton &automaton,
                                                const std::uint16_t *text, std::uint32_t length,
                                                std::uint32_t start, std::uint32_t end,
                                                std::uint32_t *ids,
                                                std::uint64_t *marked = nullptr) {
    static_assert(!(branchless && marks), "a branchless id is never 0");
    const std::uint32_t *next = automaton.next;
    const std::uint16_t *unitClass = automaton.unitClass;
    std::uint32_t reach = automaton.longest - 1;
    if (lanes == 1 || end - start != BLOCK_POSITIONS) {
        std::uint32_t from = length - end > reach ? end + reach : length;
        std::uint32_t row = 0;
        if (marks)
            for (std::uint32_t w = 0; w < BLOCK_POSITIONS / 64; ++w) marked[w] = 0;
        for (std::uint32_t j = from; j > end; --j) row = next[row + unitClass[text[j - 1]]];
        for (std::uint32_t j = end; j > start; --j) {
            row = next[row + unitClass[text[j - 1]]];
            PutId<branchless>(automaton, row, text[j - 1], j - 1, start, ids);
            std::uint32_t at = j - 1 - start;
            if (marks) marked[at / 64] |= static_cast<std::uint64_t>(ids[at] != 0) << (at % 64);
        }
        return;
    }
    constexpr std::uint32_t piece = BLOCK_POSITIONS / lanes;
    static_assert(piece % 64 == 0, "a lane's marks are whole words");
    std::uint32_t rows[lanes];
    std::uint64_t bits[lanes] = {};
    for (std::uint32_t lane = 0; lane < lanes; ++lane) {
        std::uint32_t top = start + (lane + 1) * piece;
        std::uint32_t from = length - top > reach ? top + reach : length;
        std::uint32_t row = 0;
        for (std::uint32_t j = from; j > top; --j) row = next[row + unitClass[text[j - 1]]];
        rows[lane] = row;
    }
    for (std::uint32_t k = piece; k > 0; --k) {
#pragma GCC unroll 8
        for (std::uint32_t lane = 0; lane < lanes; ++lane) {
            std::uint32_t at = start + lane * piece + k - 1;
            rows[lane] = next[rows[lane] + unitClass[text[at]]];
            PutId<branchless>(automaton, rows[lane], text[at], at, start, ids);
            if (marks) {
                // Down the lane each mark comes in at the bottom of its word
                // and goes up as the positions below it come in.
                bits[lane] =
                    bits[lane] << 1 | static_cast<std::uint64_t>(automaton.next[rows[lane]] != 0);
                if ((k - 1) % 64 == 0) marked[(at - start) / 64] = bits[lane];
            }
        }
    }
}

static_assert(BLOCK_POSITIONS % 8 == 0, "a block cuts into 1, 2, 4 or 8 lanes");

// One step of the smaller automaton down the text: from the state value names
// by unit to the next one's value.
template <typename Cell, bool fallback, bool columns>
static inline Cell StepSmall(const SmallAutomaton<Cell, fallback, columns> &automaton, Cell value,
                             std::uint16_t unit) {
    Cell to =
        columns ? automaton.next[automaton.unitClass[unit] * automaton.common.states + value]
                : automaton.next[RowOf(value, automaton.common.width) + automaton.unitClass[unit]];
    if (fallback) {
        Cell root = automaton.rootNext[unit];  // loaded by the unit alone, beside the step
        to = to == CellMark<Cell>() ? root : to;
    }
    return to;
}

// The id of the state value names.
template <typename Cell, bool fallback, bool columns>
static inline std::uint32_t SmallId(const SmallAutomaton<Cell, fallback, columns> &automaton,
                                    Cell value) {
    return NumberedCells<Cell, columns>() ? automaton.ids[value] : automaton.next[value];
}

// ScanBlock's work by the smaller automaton, the pass up the block branching
// on each position (no marks, not branchless).
template <std::uint32_t lanes, typename Cell, bool fallback, bool columns>
__attribute__((noinline)) static void ScanSmall(
    const SmallAutomaton<Cell, fallback, columns> &automaton, const std::uint16_t *text,
    std::uint32_t length, std::uint32_t start, std::uint32_t end, std::uint32_t *ids) {
    std::uint32_t reach = automaton.common.longest - 1;
    if (lanes == 1 || end - start != BLOCK_POSITIONS) {
        std::uint32_t from = length - end > reach ? end + reach : length;
        Cell state = 0;
        for (std::uint32_t j = from; j > end; --j) state = StepSmall(automaton, state, text[j - 1]);
        for (std::uint32_t j = end; j > start; --j) {
            state = StepSmall(automaton, state, text[j - 1]);
            ids[j - 1 - start] = SmallId(automaton, state);
        }
        return;
    }
    constexpr std::uint32_t piece = BLOCK_POSITIONS / lanes;
    Cell states[lanes];
    for (std::uint32_t lane = 0; lane < lanes; ++lane) {
        std::uint32_t top = start + (lane + 1) * piece;
        std::uint32_t from = length - top > reach ? top + reach : length;
        Cell state = 0;
        for (std::uint32_t j = from; j > top; --j) state = StepSmall(automaton, state, text[j - 1]);
        states[lane] = state;
    }
    for (std::uint32_t k = piece; k > 0; --k) {
#pragma GCC unroll 8
        for (std::uint32_t lane = 0; lane < lanes; ++lane) {
            std::uint32_t at = start + lane * piece + k - 1;
            states[lane] = StepSmall(automaton, states[lane], text[at]);
            ids[at - start] = SmallId(automaton, states[lane]);
        }
    }
}

// The scan a conversion runs, by the automaton it is given.
template <std::uint32_t lanes, bool branchless, bool marks>
static inline void Scan(const Automaton &automaton, const std::uint16_t *text, std::uint32_t length,
                        std::uint32_t start, std::uint32_t end, std::uint32_t *ids,
                        std::uint64_t *marked) {
    ScanBlock<lanes, branchless, marks>(automaton, text, length, start, end, ids, marked);
}

template <std::uint32_t lanes, bool branchless, bool marks, typename Cell, bool fallback,
          bool columns>
static inline void Scan(const SmallAutomaton<Cell, fallback, columns> &automaton,
                        const std::uint16_t *text, std::uint32_t length, std::uint32_t start,
                        std::uint32_t end, std::uint32_t *ids, std::uint64_t *) {
    static_assert(!branchless && !marks, "the smaller automaton's scan branches and marks nothing");
    ScanSmall<lanes>(automaton, text, length, start, end, ids);
}

// The parts of an automaton that the pass up the block reads.
static inline const Automaton &CommonOf(const Automaton &automaton) { return automaton; }

template <typename Cell, bool fallback, bool columns>
static inline const Automaton &CommonOf(const SmallAutomaton<Cell, fallback, columns> &automaton) {
    return automaton.common;
}

// One pass of the conversion by the automaton, with the contract of
// SubstituteText: the measuring pass without fill returns the size, terminator
// included (0 past 32 bits); the filling pass writes exactly that many bytes
// at output. The pass up each block branches on whether a source begins at a
// position, or with branchless takes every position, unit or match, the same
// way through its entry.
//
// With jumps the measuring pass takes a whole block, when it holds no surrogate
// half, no surrogate half waits and no rule needs the plain encoder, by its
// matches alone: the bytes of all its units, less those of the units each
// match covers, plus its replacement's; the positions between are passed by
// the marks of where sources begin.
template <bool fill, bool branchless, std::uint32_t lanes, bool jumps = false,
          typename Any = Automaton>
static std::uint32_t ConvertByAutomaton(const RuleTable &rules, const Any &any,
                                        const std::uint16_t *text, std::uint32_t length,
                                        unsigned char *output) {
    const Automaton &automaton = CommonOf(any);
    unsigned char scratch[fill ? SCRATCH_BYTES : 1];
    Sink sink = {scratch, scratch, output, scratch + (fill ? SCRATCH_BYTES - SCRATCH_SLACK : 0),
                 0,       0};
    UnitBytesTable table;
    MakeUnitBytesTable(&table);
    const Match *matches = automaton.matches;
    const std::uint32_t *words = rules.index.words;
    const std::uint32_t unitMatch = automaton.unitMatch;
    std::uint32_t ids[BLOCK_POSITIONS];
    std::uint64_t marked[BLOCK_POSITIONS / 64];
    std::uint32_t p = 0;
    while (p < length) {
        std::uint32_t start = p;
        std::uint32_t end = length - p > BLOCK_POSITIONS ? p + BLOCK_POSITIONS : length;
        if (!fill && jumps && !automaton.plainRules && !sink.pendingHigh) {
            std::uint64_t units = 0;
            std::uint32_t halves = 0;
            for (std::uint32_t i = start; i < end; ++i) {
                units += UnitLength(text[i]);
                halves |= static_cast<std::uint32_t>(IsSurrogate(text[i]));
            }
            if (!halves) {
                Scan<lanes, false, jumps>(any, text, length, start, end, ids, marked);
                std::uint64_t total = sink.size + units;
                for (std::uint32_t at = 0; at < end - start;) {
                    std::uint64_t word = marked[at / 64] >> (at % 64);
                    if (!word) {
                        at = (at | 63) + 1;
                        continue;
                    }
                    at += static_cast<std::uint32_t>(__builtin_ctzll(word));
                    std::uint32_t id = ids[at];
                    std::uint32_t bytes = matches[id >> ID_SHIFT].outputLength;
                    p = start + at;
                    if (bytes > SHORT_OUTPUT) {
                        const SourceRules &source = automaton.sourceRules[id >> ID_SHIFT];
                        bytes = RuleOutputLength(NodeRule(words, Record(words, source.record),
                                                          source.count,
                                                          source.count > 1 ? p % source.count : 0));
                    }
                    std::uint32_t covered = p + (id & ADVANCE_MASK);
                    for (std::uint32_t i = p; i < covered && i < end; ++i)
                        total -= UnitLength(text[i]);
                    total += bytes;
                    p = covered;
                    at = p - start;
                }
                if (p < end) p = end;
                sink.size = total;
                if (sink.size > 0xFFFFFFFFu) return 0;
                continue;
            }
        }
        Scan<lanes, branchless, false>(any, text, length, start, end, ids, nullptr);
        // Up the block. A unit where no source begins goes on by one without
        // waiting for what it loads (not branchless); a match, or any position
        // when branchless, by the units its id holds, with the bytes of its
        // entry. The rest are taken as the walk takes them.
        unsigned char *to = sink.at;
        std::uint64_t total = sink.size;
        std::uint16_t waiting = sink.pendingHigh;  // changed only where the sink is
        while (p < end) {
            if (fill && to > sink.full) {
                sink.at = to;
                Flush(&sink);
                to = sink.at;
            }
            std::uint32_t id = ids[p - start];
            if (!branchless && !id) {
                std::uint16_t unit = text[p];
                if (unit < BYTES_TABLE_UNITS && !waiting) {
                    std::uint64_t entry = table.entries[unit];
                    if (fill) {
                        std::memcpy(to, &entry, sizeof entry);
                        to += BytesEntryLength(entry);
                    } else {
                        total += BytesEntryLength(entry);
                    }
                    ++p;
                    continue;
                }
            }
            const Match &match = matches[id >> ID_SHIFT];
            std::uint32_t bytes = match.outputLength;
            if (bytes > SHORT_OUTPUT || waiting) {
                sink.at = to;
                sink.size = total;
                if (id && id >> ID_SHIFT < unitMatch) {
                    const SourceRules &source = automaton.sourceRules[id >> ID_SHIFT];
                    PutRule<fill>(&sink, rules,
                                  NodeRule(words, Record(words, source.record), source.count,
                                           source.count > 1 ? p % source.count : 0));
                    p += id & ADVANCE_MASK;
                } else {
                    PutUnit<fill>(&sink, table, text[p]);
                    ++p;
                }
                to = sink.at;
                total = sink.size;
                waiting = sink.pendingHigh;
                continue;
            }
            if (fill) {
                std::memcpy(to, match.bytes, OUTPUT_STEP);
                std::memcpy(to + OUTPUT_STEP, match.bytes + OUTPUT_STEP, OUTPUT_STEP);
                for (std::uint32_t i = 2 * OUTPUT_STEP; i < bytes; i += OUTPUT_STEP)
                    std::memcpy(to + i, match.bytes + i, OUTPUT_STEP);
                to += bytes;
            } else {
                total += bytes;
            }
            p += id & ADVANCE_MASK;
        }
        sink.at = to;
        sink.size = total;
        if (!fill && sink.size > 0xFFFFFFFFu) return 0;
    }
    std::uint32_t finish = FinishText(&sink.pendingHigh, fill ? sink.at : nullptr);
    if (!fill) {
        sink.size += finish;
        return sink.size > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(sink.size);
    }
    sink.at += finish;
    Flush(&sink);
    return static_cast<std::uint32_t>(sink.out - output);
}

// The same by the engine's walk.
static std::uint32_t ConvertByWalk(const RuleTable &rules, const std::uint16_t *text,
                                   std::uint32_t length, unsigned char *output) {
    return SubstituteText(text, length, output, rules.ruleText, rules.toStart, rules.toLength,
                          &rules.index);
}

// Every automaton built for the table: the full one and the smaller forms,
// which are built only where their cells can name every state (built).
enum Form { FORM_FULL, FORM_C32, FORM_S16, FORM_R32, FORM_R16, FORM_K32, FORM_K16, FORMS };

struct Automata {
    Automaton full;
    SmallAutomaton<std::uint32_t, false> c32;       // the full one's cells, built by rows copied
    SmallAutomaton<std::uint16_t, false> s16;       // 16-bit cells
    SmallAutomaton<std::uint32_t, true> r32;        // 32-bit cells, root fallback
    SmallAutomaton<std::uint16_t, true> r16;        // 16-bit cells, root fallback
    SmallAutomaton<std::uint32_t, true, true> k32;  // 32-bit cells, root fallback, by columns
    SmallAutomaton<std::uint16_t, true, true> k16;  // 16-bit cells, root fallback, by columns
    bool built[FORMS];
};

static const Automaton &Full(const Automata &all) { return all.full; }
static const SmallAutomaton<std::uint32_t, false> &C32(const Automata &all) { return all.c32; }
static const SmallAutomaton<std::uint16_t, false> &S16(const Automata &all) { return all.s16; }
static const SmallAutomaton<std::uint32_t, true> &R32(const Automata &all) { return all.r32; }
static const SmallAutomaton<std::uint16_t, true> &R16(const Automata &all) { return all.r16; }
static const SmallAutomaton<std::uint32_t, true, true> &K32(const Automata &all) { return all.k32; }
static const SmallAutomaton<std::uint16_t, true, true> &K16(const Automata &all) { return all.k16; }

// The ways timed: the walk first, whose result the others must give; then
// the automaton branching on each position and branchless, each with 1, 2, 4
// and 8 lanes; then the smaller forms, branching, with 4 or 8 lanes.
template <bool branchless, std::uint32_t lanes, bool jumps = false, auto form = Full>
static std::uint32_t ConvertBy(const RuleTable &rules, const Automata &all,
                               const std::uint16_t *text, std::uint32_t length,
                               unsigned char *output) {
    return output ? ConvertByAutomaton<true, branchless, lanes, jumps>(rules, form(all), text,
                                                                       length, output)
                  : ConvertByAutomaton<false, branchless, lanes, jumps>(rules, form(all), text,
                                                                        length, nullptr);
}

static std::uint32_t ConvertByWalkWay(const RuleTable &rules, const Automata &,
                                      const std::uint16_t *text, std::uint32_t length,
                                      unsigned char *output) {
    return ConvertByWalk(rules, text, length, output);
}

// A way's one pass: the measuring pass when output is null, else the filling
// pass.
typedef std::uint32_t (*ConvertWay)(const RuleTable &rules, const Automata &all,
                                    const std::uint16_t *text, std::uint32_t length,
                                    unsigned char *output);

struct Way {
    const char *name;
    ConvertWay convert;
    Form form;  // the automaton it needs; the walk's is FORM_FULL
};

static const Way Ways[] = {
    {"walk", ConvertByWalkWay, FORM_FULL},
    {"auto-1", ConvertBy<false, 1>, FORM_FULL},
    {"auto-2", ConvertBy<false, 2>, FORM_FULL},
    {"auto-4", ConvertBy<false, 4>, FORM_FULL},
    {"auto-8", ConvertBy<false, 8>, FORM_FULL},
    {"free-1", ConvertBy<true, 1>, FORM_FULL},
    {"free-2", ConvertBy<true, 2>, FORM_FULL},
    {"free-4", ConvertBy<true, 4>, FORM_FULL},
    {"free-8", ConvertBy<true, 8>, FORM_FULL},
    {"jump-2", ConvertBy<false, 2, true>, FORM_FULL},
    {"jump-4", ConvertBy<false, 4, true>, FORM_FULL},
    {"c32-4", ConvertBy<false, 4, false, C32>, FORM_C32},
    {"s16-4", ConvertBy<false, 4, false, S16>, FORM_S16},
    {"r32-4", ConvertBy<false, 4, false, R32>, FORM_R32},
    {"r16-4", ConvertBy<false, 4, false, R16>, FORM_R16},
    {"r16-8", ConvertBy<false, 8, false, R16>, FORM_R16},
    {"k32-4", ConvertBy<false, 4, false, K32>, FORM_K32},
    {"k16-4", ConvertBy<false, 4, false, K16>, FORM_K16},
    {"k16-8", ConvertBy<false, 8, false, K16>, FORM_K16},
};
enum { WAYS = sizeof Ways / sizeof Ways[0] };

static std::uint32_t Convert(int way, const RuleTable &rules, const Automata &all,
                             const std::uint16_t *text, std::uint32_t length,
                             unsigned char *output) {
    return Ways[way].convert(rules, all, text, length, output);
}

static double Seconds(std::chrono::steady_clock::time_point since) {
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - since;
    return took.count();
}

static bool ReadText(const char *path, std::vector<std::uint16_t> *text, std::size_t *skip) {
    FILE *file = std::fopen(path, "rb");
    if (!file) return false;
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    bool ok = !std::ferror(file);
    if (std::fclose(file) != 0 || !ok || bytes.size() % 2) return false;
    text->resize(bytes.size() / 2);
    for (std::size_t i = 0; i < text->size(); ++i)
        (*text)[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    *skip = !text->empty() && (*text)[0] == 0xFEFF ? 1 : 0;
    return true;
}

// The length of the table's own text.
enum : std::uint32_t { SOURCES_TEXT_UNITS = 1u << 20 };

// A text of at least length units (none without rules) made of the table's
// own sources, so that matches of every length, the longest among them, begin
// all over it and across every block's and lane's edges: sources taken at
// random (by a fixed sequence; every other one of the longest length where
// one is found soon), each followed by nothing, a blank, a unit of some
// source, or the first half of another source, which begins a match that
// fails.
static void MakeSourcesText(const RuleTable &rules, std::uint32_t length,
                            std::vector<std::uint16_t> *text) {
    std::uint32_t state = 12345;
    auto random = [&state](std::uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    std::uint32_t count = static_cast<std::uint32_t>(rules.ruleCount);
    text->clear();
    if (count == 0) return;
    std::int32_t longest = 0;
    for (std::uint32_t r = 0; r < count; ++r)
        longest = rules.fromLength[r] > longest ? rules.fromLength[r] : longest;
    while (text->size() < length) {
        // Every other time a source of the longest length where one is found
        // soon: those need the most of the text past a block's edge.
        std::uint32_t r = random(count);
        if (random(2) == 0)
            for (int tries = 0; tries < 64 && rules.fromLength[r] != longest; ++tries)
                r = random(count);
        const std::uint16_t *units = rules.ruleText + rules.fromStart[r];
        text->insert(text->end(), units, units + rules.fromLength[r]);
        std::uint32_t other = random(count);
        const std::uint16_t *more = rules.ruleText + rules.fromStart[other];
        switch (random(4)) {
            case 1:
                text->push_back(' ');
                break;
            case 2:
                // Every source has a unit; the test keeps the division defined
                // for the checker.
                if (rules.fromLength[other] > 0)
                    text->push_back(
                        more[random(static_cast<std::uint32_t>(rules.fromLength[other]))]);
                break;
            case 3:
                text->insert(text->end(), more, more + rules.fromLength[other] / 2);
                break;
            default:
                break;
        }
    }
}

static const char *BaseName(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Whether name is one of the comma-separated names of list.
static bool OnList(const char *list, const char *name) {
    std::size_t length = std::strlen(name);
    for (const char *at = list; at;) {
        const char *comma = std::strchr(at, ',');
        std::size_t here = comma ? static_cast<std::size_t>(comma - at) : std::strlen(at);
        if (here == length && std::strncmp(at, name, length) == 0) return true;
        at = comma ? comma + 1 : nullptr;
    }
    return false;
}

// Whether an automaton of that shape and size can be built here: within limit
// bytes, its rows numbered in 32 bits, and its ids and lengths within theirs.
static bool CanBuild(const AutomatonShape &shape, std::uint64_t bytes, std::uint64_t limit) {
    return bytes <= limit && shape.states * shape.width < 1ull << 32 &&
           shape.longest <= ADVANCE_MASK &&
           shape.sources + 2ull + BYTES_TABLE_UNITS < 1ull << (32 - ID_SHIFT);
}

// How many cells of the rows of states other than the root step elsewhere
// than the root's row does for the same unit: what a table that kept only
// those (with a check of whose cell it is) would have to hold.
template <typename Cell, bool fallback, bool columns>
static std::uint64_t CountOwnCells(const SmallAutomaton<Cell, fallback, columns> &automaton) {
    std::uint64_t own = 0;
    std::uint32_t width = automaton.common.width, states = automaton.common.states;
    for (std::uint32_t state = 1; state < states; ++state)
        for (std::uint32_t c = 1; c < width; ++c) {
            std::uint64_t cell =
                columns ? std::uint64_t{c} * states + state : std::uint64_t{state} * width + c;
            std::uint64_t root = columns ? std::uint64_t{c} * states : c;
            own += automaton.next[cell] != automaton.next[root];
        }
    return own;
}

// Builds the smaller automaton of one form for the table, best of 7 as the
// full one is, each into a block of its own; *block (written) is the last one,
// null when none was built. Prints the form's shape, size and times under
// label. Returns whether it was built: within limit bytes, and with cells
// that can name every state.
template <typename Cell, bool fallback, bool columns>
static bool TimeSmall(const RuleTable &rules, std::uint64_t limit, const char *label,
                      SmallAutomaton<Cell, fallback, columns> *automaton, void **block) {
    AutomatonShape shape;
    double build = 0, count = 0;
    std::uint64_t bytes = 0;
    bool built = false;
    *block = nullptr;
    for (int run = 0; run < 7; ++run) {
        std::free(*block);
        *block = nullptr;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        bytes = MeasureSmall(rules, sizeof(Cell), fallback, rules.candidates, &shape);
        double counted = Seconds(start);
        if (run == 0 || counted < count) count = counted;
        if (!CanBuild(shape, bytes, limit) || (sizeof(Cell) == 2 && shape.states >= 0xFFFF))
            continue;
        *block = std::malloc(static_cast<std::size_t>(bytes));
        if (!*block) break;
        BuildSmall(rules, rules.candidates, shape, *block, automaton);
        double took = Seconds(start);
        if (run == 0 || took < build) build = took;
        built = true;
    }
    std::printf("  %s: %u classes, %.1f MB, counted in %.2f ms", label, shape.width - 1,
                static_cast<double>(bytes) / 1e6, count * 1e3);
    if (built && fallback && !columns)
        std::printf(", built in %.2f ms; %llu cells not the root's\n", build * 1e3,
                    static_cast<unsigned long long>(CountOwnCells(*automaton)));
    else if (built)
        std::printf(", built in %.2f ms\n", build * 1e3);
    else
        std::printf(": not built\n");
    return built;
}

int main(int argc, char **argv) {
    // The options: the size limit, and the variants to time alone with the
    // walk (a comma-separated list; one alone for a profile of it).
    std::uint64_t limit = AUTOMATON_LIMIT;
    const char *only = nullptr;
    int first = 1;
    for (; first + 1 < argc; first += 2) {
        if (std::strcmp(argv[first], "--limit") == 0)
            limit = std::strtoull(argv[first + 1], nullptr, 10) << 20;
        else if (std::strcmp(argv[first], "--only") == 0)
            only = argv[first + 1];
        else
            break;
    }
    if (argc < first + 1) {
        (void)std::fprintf(stderr,
                           "usage: bench-reverse [--limit MiB] [--only WAY] RULES TEXT...\n");
        return 2;
    }
    bool timed[WAYS];
    for (int way = 0; way < WAYS; ++way)
        timed[way] = way == 0 || !only || OnList(only, Ways[way].name);
    const char *rulesPath = argv[first];
    RuleTable rules;
    std::chrono::steady_clock::time_point loading = std::chrono::steady_clock::now();
    if (!LoadRules(rulesPath, &rules)) {
        const char *message = LoaderMessage();
        (void)std::fprintf(stderr, "bench-reverse: %s: %s\n", rulesPath,
                           message ? message : "cannot load the rules");
        return 1;
    }
    double loaded = Seconds(loading);
    if (rules.ruleCount == 0) {
        (void)std::fprintf(stderr, "bench-reverse: %s: no rules\n", rulesPath);
        return 1;
    }

    // The build, best of 7, each into a block of its own; the counting pass
    // timed on its own too.
    AutomatonShape shape;
    Automata all = {};
    Automaton &automaton = all.full;
    void *block = nullptr;
    double build = 0, count = 0;
    std::uint64_t bytes = 0;
    bool built = false;
    for (int run = 0; run < 7; ++run) {
        std::free(block);
        block = nullptr;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        bytes = MeasureAutomaton(rules, rules.candidates, &shape);
        double counted = Seconds(start);
        if (run == 0 || counted < count) count = counted;
        if (!CanBuild(shape, bytes, limit)) continue;
        block = std::malloc(static_cast<std::size_t>(bytes));
        if (!block) {
            (void)std::fprintf(stderr, "bench-reverse: no memory for the automaton\n");
            return 1;
        }
        BuildAutomaton(rules, rules.candidates, shape, block, &automaton);
        double took = Seconds(start);
        if (run == 0 || took < build) build = took;
        built = true;
    }
    std::printf(
        "%s: %d rules, %u sources, longest %u; automaton %llu states, %u classes, %.1f MB"
        ", counted in %.2f ms",
        BaseName(rulesPath), rules.ruleCount, shape.sources, shape.longest,
        static_cast<unsigned long long>(shape.states), shape.width - 1,
        static_cast<double>(bytes) / 1e6, count * 1e3);
    if (!built) {
        std::printf(": over the limit, not built\n");
        return 0;
    }
    std::printf(", built in %.2f ms (the rules loaded with their index, once: %.2f ms)\n",
                build * 1e3, loaded * 1e3);
    all.built[FORM_FULL] = true;

    // The smaller forms, each beside the full one.
    void *blocks[FORMS] = {};
    all.built[FORM_C32] = TimeSmall(rules, limit, "c32", &all.c32, &blocks[FORM_C32]);
    all.built[FORM_S16] = TimeSmall(rules, limit, "s16", &all.s16, &blocks[FORM_S16]);
    all.built[FORM_R32] = TimeSmall(rules, limit, "r32", &all.r32, &blocks[FORM_R32]);
    all.built[FORM_R16] = TimeSmall(rules, limit, "r16", &all.r16, &blocks[FORM_R16]);
    all.built[FORM_K32] = TimeSmall(rules, limit, "k32", &all.k32, &blocks[FORM_K32]);
    all.built[FORM_K16] = TimeSmall(rules, limit, "k16", &all.k16, &blocks[FORM_K16]);
    for (int way = 0; way < WAYS; ++way) timed[way] = timed[way] && all.built[Ways[way].form];

    // The texts given, then the table's own text.
    int status = 0;
    for (int t = first + 1; t <= argc; ++t) {
        std::vector<std::uint16_t> stored;
        std::size_t skip = 0;
        const char *name = t < argc ? BaseName(argv[t]) : "sources.txt";
        if (t == argc) {
            MakeSourcesText(rules, SOURCES_TEXT_UNITS, &stored);
        } else if (!ReadText(argv[t], &stored, &skip) || stored.size() - skip > 0x7FFFFFFFu) {
            (void)std::fprintf(stderr, "bench-reverse: %s: cannot read UTF-16 text\n", argv[t]);
            return 1;
        }
        const std::uint16_t *text = stored.data() + skip;
        std::uint32_t length = static_cast<std::uint32_t>(stored.size() - skip);
        // Each way's result, checked against the walk's byte for byte; then
        // the ways timed in turns, best of 5 each.
        std::vector<unsigned char> results[WAYS];
        bool same = true;
        for (int way = 0; way < WAYS; ++way) {
            if (!timed[way]) continue;
            std::uint32_t size = Convert(way, rules, all, text, length, nullptr);
            results[way].resize(size);
            same = same && size != 0 &&
                   Convert(way, rules, all, text, length, results[way].data()) == size &&
                   results[way] == results[0];
        }
        double best[WAYS] = {};
        for (int run = 0; same && run < 5; ++run) {
            for (int way = 0; way < WAYS; ++way) {
                if (!timed[way]) continue;
                std::uint32_t size = static_cast<std::uint32_t>(results[way].size());
                std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
                std::uint32_t measured = Convert(way, rules, all, text, length, nullptr);
                Convert(way, rules, all, text, length, results[way].data());
                double took = Seconds(start);
                same = same && measured == size;
                if (run == 0 || took < best[way]) best[way] = took;
            }
        }
        for (int way = 1; way < WAYS; ++way)
            same = same && (!timed[way] || results[way] == results[0]);
        if (!same) {
            std::printf("  %s: results DIFFER\n", name);
            status = 1;
            continue;
        }
        double mebibytes = static_cast<double>(length) * 2 / (1024.0 * 1024.0);
        std::printf("  %s:", name);
        for (int way = 0; way < WAYS; ++way)
            if (timed[way]) std::printf(" %s %.1f MiB/s,", Ways[way].name, mebibytes / best[way]);
        std::printf(" results identical (%zu bytes)\n", results[0].size());
    }
    std::free(block);
    for (int form = 0; form < FORMS; ++form) std::free(blocks[form]);
    return status;
}
