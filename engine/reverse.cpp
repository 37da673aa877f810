// Building the reverse-scan automaton: its two passes.
#include "reverse.h"

#include <cstring>

enum {
    ROOT_CLASS = 1,   // the class of the units only the root goes on with
    FIRST_CLASS = 2,  // the first class of a unit of its own
    SHORT_SORT = 8    // runs the sort orders by comparisons
};

// The rules' sources, as the passes read them.
struct Sources {
    const std::uint16_t *ruleText;
    const std::int32_t *fromStart, *fromLength;
};

// The unit at depth d of rule r's reversed source (its last unit at depth 0),
// or -1 past its first.
static std::int32_t ReversedUnit(const Sources &s, std::int32_t r, std::int32_t d) {
    std::int32_t length = s.fromLength[r];
    return d < length ? s.ruleText[s.fromStart[r] + length - 1 - d] : -1;
}

// How many units the reversed sources of rules a and b share from depth on,
// given that they share those before it.
static std::int32_t SharedReversed(const Sources &s, std::int32_t a, std::int32_t b,
                                   std::int32_t depth) {
    const std::uint16_t *x = s.ruleText + s.fromStart[a] + s.fromLength[a] - 1;
    const std::uint16_t *y = s.ruleText + s.fromStart[b] + s.fromLength[b] - 1;
    std::int32_t common = s.fromLength[a] < s.fromLength[b] ? s.fromLength[a] : s.fromLength[b];
    std::int32_t i = depth;
    while (i < common && x[-i] == y[-i]) ++i;
    return i;
}

// Whether rule a's reversed source sorts before rule b's, both sharing their
// units before depth: a shorter one that the other goes on from first.
static bool ReversedBefore(const Sources &s, std::int32_t a, std::int32_t b, std::int32_t depth) {
    std::int32_t shared = SharedReversed(s, a, b, depth);
    return ReversedUnit(s, a, shared) < ReversedUnit(s, b, shared);
}

// Sorts the rule numbers from lo to hi by reversed source, all of which share
// their units before depth, by comparisons: a heap sort, the quicksort's
// fallback, so that no order of the rules makes the sort quadratic.
static void HeapSortReversed(const Sources &s, std::int32_t *lo, std::int32_t *hi,
                             std::int32_t depth) {
    std::int32_t n = static_cast<std::int32_t>(hi - lo);
    auto sift = [&](std::int32_t root, std::int32_t end) {
        for (std::int32_t child; (child = 2 * root + 1) < end; root = child) {
            if (child + 1 < end && ReversedBefore(s, lo[child], lo[child + 1], depth)) ++child;
            if (!ReversedBefore(s, lo[root], lo[child], depth)) return;
            std::int32_t held = lo[root];
            lo[root] = lo[child];
            lo[child] = held;
        }
    };
    for (std::int32_t i = n / 2; i-- > 0;) sift(i, n);
    for (std::int32_t end = n - 1; end > 0; --end) {
        std::int32_t held = lo[0];
        lo[0] = lo[end];
        lo[end] = held;
        sift(0, end);
    }
}

// About twice the log2 of n: the partitions a run of n may take at one depth
// before the quicksort is taken to be meeting an order made against it.
static std::int32_t PartitionBudget(std::int64_t n) {
    std::int32_t budget = 2;
    for (; n > 1; n /= 2) budget += 2;
    return budget;
}

// Sorts the rule numbers from lo to hi by reversed source, all of which share
// their units before depth: a three-way radix quicksort on the unit at depth,
// so that each unit is compared about once for every time it tells two sources
// apart. The two smaller parts are sorted by a call, each at most half the run,
// and the largest by the loop, so that the calls nest at most log2 n deep.
// A run whose partitions at one depth pass their budget is heap sorted.
static void SortReversed(const Sources &s, std::int32_t *lo, std::int32_t *hi, std::int32_t depth) {
    std::int32_t budget = PartitionBudget(hi - lo);
    for (;;) {
        if (budget-- == 0) {
            HeapSortReversed(s, lo, hi, depth);
            return;
        }
        if (hi - lo <= SHORT_SORT) {
            for (std::int32_t *i = lo + 1; i < hi; ++i)
                for (std::int32_t *j = i; j > lo && ReversedBefore(s, j[0], j[-1], depth); --j) {
                    std::int32_t held = j[0];
                    j[0] = j[-1];
                    j[-1] = held;
                }
            return;
        }
        // The median of three units as the pivot.
        std::int32_t a = ReversedUnit(s, lo[0], depth),
                     b = ReversedUnit(s, lo[(hi - lo) / 2], depth),
                     c = ReversedUnit(s, hi[-1], depth);
        std::int32_t pivot = a < b ? (b < c ? b : (a < c ? c : a)) : (a < c ? a : (b < c ? c : b));
        // [lo, lt) below the pivot, [lt, i) equal to it, [gt, hi) above.
        std::int32_t *lt = lo, *i = lo, *gt = hi;
        while (i < gt) {
            std::int32_t unit = ReversedUnit(s, *i, depth);
            std::int32_t held = *i;
            if (unit < pivot) {
                *i++ = *lt;
                *lt++ = held;
            } else if (unit > pivot) {
                *i = *--gt;
                *gt = held;
            } else {
                ++i;
            }
        }
        // The equal part goes on at the next depth, unless its sources have
        // ended there: then they are all the same source.
        std::int32_t *parts[3][2] = {{lo, lt}, {lt, gt}, {gt, hi}};
        std::int32_t depths[3] = {depth, pivot < 0 ? -1 : depth + 1, depth};
        std::int32_t largest = 0;
        for (std::int32_t k = 1; k < 3; ++k)
            if (parts[k][1] - parts[k][0] > parts[largest][1] - parts[largest][0]) largest = k;
        for (std::int32_t k = 0; k < 3; ++k)
            if (k != largest && depths[k] >= 0)
                SortReversed(s, parts[k][0], parts[k][1], depths[k]);
        if (depths[largest] < 0) return;
        lo = parts[largest][0];
        hi = parts[largest][1];
        if (depths[largest] != depth) budget = PartitionBudget(hi - lo);
        depth = depths[largest];
    }
}

// The parts of the block, in bytes from its start, and its size: first the
// parts of 4-byte entries, then those of 2-byte ones, each part rounded up to
// 4 bytes.
struct Layout {
    std::uint32_t sources, column, root, cells, sourceOf, parent, fail, own, depthStart, path,
        edgeUnit, bytes;
};

static std::uint32_t RoundUp4(std::uint32_t bytes) { return (bytes + 3) & ~3u; }

// The sizes of the parts' entries, as 32-bit numbers.
enum : std::uint32_t {
    WORD_BYTES = sizeof(std::uint32_t),
    HALF_BYTES = sizeof(std::uint16_t),
    SOURCE_BYTES = sizeof(AutomatonSource)
};

// The layout of a block of that shape; a size past AUTOMATON_BUDGET (found
// before any part is placed, so that every part is placed in 32 bits) when it
// would be larger.
static Layout LayOut(const AutomatonShape &shape) {
    Layout layout = {};
    std::uint32_t cellBytes = shape.form == AUTOMATON_WIDE ? 4 : 2;
    // The states' share of the block is their cells, their source, three words
    // of scratch and a unit, and the sources, depths and path are no more than
    // the states: a block of more states than this would pass the budget (64
    // bytes for the parts' rounding).
    std::uint32_t perState = shape.classes * cellBytes + cellBytes + 3 * WORD_BYTES + HALF_BYTES +
                             SOURCE_BYTES + 2 * WORD_BYTES + 4;
    // The classes are at most a unit's each and two more, so perState fits.
    if (shape.states > (AUTOMATON_BUDGET - 2 * INDEX_UNITS * WORD_BYTES - 64) / perState) {
        layout.bytes = AUTOMATON_BUDGET + 1;
        return layout;
    }
    // Past the check every part and place fits in 32 bits.
    std::uint32_t states = shape.states;
    layout.column = (shape.sources + 1) * SOURCE_BYTES;
    layout.root = layout.column + INDEX_UNITS * WORD_BYTES;
    layout.cells = layout.root + INDEX_UNITS * WORD_BYTES;
    layout.sourceOf = layout.cells + RoundUp4(states * shape.classes * cellBytes);
    std::uint32_t sourceOfBytes = RoundUp4(states * cellBytes);
    // The build's scratch.
    layout.parent = layout.sourceOf + sourceOfBytes;
    layout.fail = layout.parent + states * WORD_BYTES;
    layout.own = layout.fail + states * WORD_BYTES;
    layout.depthStart = layout.own + states * WORD_BYTES;
    layout.path = layout.depthStart + (shape.longest + 2) * WORD_BYTES;
    layout.edgeUnit = layout.path + (shape.longest + 1) * WORD_BYTES;
    layout.bytes = layout.edgeUnit + RoundUp4(states * HALF_BYTES);
    return layout;
}

// The units that have a class of their own, as bits (bit u % 32 of word u /
// 32) in used (written, INDEX_UNITS / 32 words): every unit but a source's
// last, which a state past the root goes on with. Returns the number of
// classes, ROOT_CLASS's and the unused class 0 included.
enum { WORD_BITS = 32, USED_WORDS = INDEX_UNITS / WORD_BITS };
static std::uint32_t MarkClassUnits(const Sources &s, std::int32_t ruleCount, std::uint32_t *used) {
    std::memset(used, 0, USED_WORDS * sizeof *used);
    std::uint32_t classes = FIRST_CLASS;
    for (std::int32_t r = 0; r < ruleCount; ++r) {
        const std::uint16_t *units = s.ruleText + s.fromStart[r];
        for (std::int32_t k = 0; k + 1 < s.fromLength[r]; ++k) {
            std::uint32_t bit = 1u << (units[k] % WORD_BITS);
            classes += (used[units[k] / WORD_BITS] & bit) ? 0 : 1;
            used[units[k] / WORD_BITS] |= bit;
        }
    }
    return classes;
}

// Each unit's class times scale into column (written, INDEX_UNITS entries):
// the units marked in used from FIRST_CLASS on in unit order, the others
// ROOT_CLASS. The unmarked are filled by copies, the marked visited by their
// bits, so that the work grows with the sources rather than with every unit.
static void NumberClasses(const std::uint32_t *used, std::uint32_t scale, std::uint32_t *column) {
    column[0] = ROOT_CLASS * scale;
    for (std::uint32_t filled = 1; filled < INDEX_UNITS; filled *= 2)
        std::memcpy(column + filled, column, filled * sizeof *column);
    std::uint32_t next = FIRST_CLASS;
    for (std::uint32_t w = 0; w < USED_WORDS; ++w)
        for (std::uint32_t bits = used[w]; bits; bits &= bits - 1)
            column[w * WORD_BITS + static_cast<std::uint32_t>(__builtin_ctz(bits))] =
                next++ * scale;
}

// Puts in *shape (its counts read, its form and size written) the form its
// counts fit, and the block's size in bytes: 16-bit cells wherever they can
// number the states, else 32-bit (or 32-bit when asked); AUTOMATON_NONE and 0
// when the form passes AUTOMATON_BUDGET.
static void FitForm(AutomatonShape *shape, AutomatonForm asked) {
    shape->form = shape->states < NARROW_MARK ? AUTOMATON_NARROW : AUTOMATON_WIDE;
    if (asked == AUTOMATON_WIDE) shape->form = AUTOMATON_WIDE;
    std::uint32_t bytes = LayOut(*shape).bytes;
    if (bytes > AUTOMATON_BUDGET) {
        shape->form = AUTOMATON_NONE;
        bytes = 0;
    }
    shape->bytes = bytes;
}

// Whether rules a and b have the same source.
static bool SameSource(const Sources &s, std::int32_t a, std::int32_t b) {
    return s.fromLength[a] == s.fromLength[b] && SharedReversed(s, a, b, 0) == s.fromLength[a];
}

std::uint32_t MeasureAutomaton(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                               const std::int32_t *fromLength, std::int32_t ruleCount,
                               std::int32_t *sorted, AutomatonShape *shape, AutomatonForm form) {
    Sources s = {ruleText, fromStart, fromLength};
    // The classes, the longest source and the distinct sources, from the
    // units alone: equal sources lie together in the order sorted holds.
    std::uint32_t used[USED_WORDS];
    std::uint32_t classes = MarkClassUnits(s, ruleCount, used), longest = 0, sources = 0;
    for (std::int32_t r = 0; r < ruleCount; ++r) {
        std::uint32_t length = static_cast<std::uint32_t>(fromLength[r]);
        if (length > longest) longest = length;
        if (!r || !SameSource(s, sorted[r - 1], sorted[r])) ++sources;
    }
    shape->classes = classes;
    shape->sources = sources;
    shape->longest = longest;
    // A floor before the sort: every distinct source ends at a state of its own
    // besides the root, as does every unit of the longest. When even so few
    // states pass the budget, nothing is sorted for an automaton.
    shape->states = 1 + (sources > longest ? sources : longest);
    FitForm(shape, form);
    if (!shape->bytes) return 0;
    // The exact count, from the reversed sources in order: a state for each
    // distinct run that ends a source, counted as each source's units past
    // those it shares with the one before.
    for (std::int32_t r = 0; r < ruleCount; ++r) sorted[r] = r;
    SortReversed(s, sorted, sorted + ruleCount, 0);
    std::uint64_t states = 1;
    for (std::int32_t i = 0; i < ruleCount; ++i) {
        std::int32_t shared = i ? SharedReversed(s, sorted[i - 1], sorted[i], 0) : 0;
        states += static_cast<std::uint32_t>(fromLength[sorted[i]] - shared);
    }
    shape->states = states > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(states);
    FitForm(shape, form);
    return shape->bytes;
}

std::uint32_t FollowIndex(const std::uint32_t *words, const std::uint16_t *units,
                          std::uint32_t length, std::uint32_t *record) {
    std::uint32_t node = EntryRecord(UnitEntry(words, units[0]));
    std::uint32_t followed = node ? 1 : 0;
    for (; node && followed < length; ++followed) {
        const std::uint32_t *at = Record(words, node);
        if (NodeIsTail(at)) {
            // The rest of its one source, as far as the units agree with it.
            const unsigned char *copy = TailCopy(words, at);
            for (std::uint32_t i = 0; i < TailLength(at) && followed < length; ++i, ++followed) {
                std::uint16_t unit;
                std::memcpy(&unit, copy + 2 * i, sizeof unit);
                if (unit != units[followed]) break;
            }
            break;
        }
        std::uint32_t code = EntryCode(UnitEntry(words, units[followed]));
        if (!code || !NodeHasChild(at, code)) break;
        if (code != CODE_OTHER) {
            node = NodeFirst(at) + NodeChildRank<false>(at, code);
            continue;
        }
        // The children of CODE_OTHER, sorted by unit, after the coded ones.
        std::uint32_t lo = NodeFirst(at) + NodeChildRank<false>(at, CODE_OTHER);
        std::uint32_t hi = lo + NodeOthers(at);
        while (hi - lo > 1) {
            std::uint32_t mid = lo + (hi - lo) / 2;
            if (NodeUnit(Record(words, mid)) <= units[followed])
                lo = mid;
            else
                hi = mid;
        }
        if (NodeUnit(Record(words, lo)) != units[followed]) break;
        node = lo;
    }
    *record = node;
    return followed;
}

// The parts of a block, placed by its layout.
struct Parts {
    AutomatonSource *sources;
    std::uint32_t *column, *root, *parent, *fail, *own, *depthStart, *path;
    std::uint16_t *edgeUnit;
    unsigned char *cells, *sourceOf;
};

// The states of each depth counted from the reversed sources in their sorted
// order, each going on from the units it shares with the one before; then
// where each depth's numbers begin in depthStart (longest + 2 entries,
// written): the root is 0, alone at depth 0.
static void CountDepths(const Sources &s, const std::int32_t *sorted, std::int32_t ruleCount,
                        std::uint32_t longest, std::uint32_t *depthStart) {
    for (std::uint32_t d = 0; d <= longest + 1; ++d) depthStart[d] = 0;
    for (std::int32_t i = 0; i < ruleCount; ++i) {
        std::int32_t r = sorted[i];
        std::int32_t shared = i ? SharedReversed(s, sorted[i - 1], r, 0) : 0;
        for (std::int32_t k = shared; k < s.fromLength[r]; ++k) ++depthStart[k + 1];
    }
    for (std::uint32_t d = 1, begin = 1; d <= longest + 1; ++d) {
        std::uint32_t here = depthStart[d];
        depthStart[d] = begin;
        begin += here;
    }
    depthStart[0] = 0;
}

// The trie of the reversed sources in their sorted order, each going on from
// the state of the units it shares with the one before: each new state's
// parent and unit, numbered by depth, and its own source where it ends one.
// Each distinct source takes its rules from its record in the index.
static void LinkTrie(const Sources &s, const std::int32_t *sorted, std::int32_t ruleCount,
                     std::uint32_t longest, const std::uint32_t *words, const Parts &p) {
    std::uint32_t sourceCount = 0;
    std::uint32_t *numberAt = p.fail;  // the next number of each depth, borrowed until the cells
    for (std::uint32_t d = 1; d <= longest; ++d) numberAt[d] = p.depthStart[d];
    p.path[0] = 0;
    p.own[0] = 0;
    for (std::int32_t i = 0; i < ruleCount; ++i) {
        std::int32_t r = sorted[i];
        const std::uint16_t *units = s.ruleText + s.fromStart[r];
        std::uint32_t length = static_cast<std::uint32_t>(s.fromLength[r]);
        std::uint32_t shared =
            i ? static_cast<std::uint32_t>(SharedReversed(s, sorted[i - 1], r, 0)) : 0;
        for (std::uint32_t k = shared; k < length; ++k) {
            std::uint32_t state = numberAt[k + 1]++;
            p.parent[state] = p.path[k];
            p.edgeUnit[state] = units[length - 1 - k];
            p.own[state] = 0;
            p.path[k + 1] = state;
        }
        std::uint32_t *ends = &p.own[p.path[length]];
        if (*ends) continue;  // the same source as the rule before
        // The source's node, or the tail it ends in.
        std::uint32_t record;
        FollowIndex(words, units, length, &record);
        std::uint32_t count = NodeRuleCount(words, Record(words, record));
        AutomatonSource *source = &p.sources[++sourceCount];
        source->length = length;
        source->firstRule = NodeFirst(Record(words, record)) - count;
        source->count = count;
        *ends = sourceCount;
    }
    p.sources[0] = AutomatonSource{1, 0, 0};
}

// The cells, a class at a time: the cell of state s and class c lies at
// c * states + s and holds the next state's number, in 16 bits (narrow) or in
// 32 (wide); so does each state's source. column holds each unit's class.
static void FillCells(const AutomatonShape &shape, const Parts &p) {
    const std::uint32_t states = shape.states, classes = shape.classes;
    const bool wide = shape.form == AUTOMATON_WIDE;
    std::uint16_t *narrowCells = reinterpret_cast<std::uint16_t *>(p.cells);
    std::uint32_t *wideCells = reinterpret_cast<std::uint32_t *>(p.cells);
    std::uint16_t *narrowSources = reinterpret_cast<std::uint16_t *>(p.sourceOf);
    std::uint32_t *wideSources = reinterpret_cast<std::uint32_t *>(p.sourceOf);
    auto get = [&](std::uint32_t at) -> std::uint32_t {
        return wide ? wideCells[at] : narrowCells[at];
    };
    auto put = [&](std::uint32_t at, std::uint32_t cell) {
        if (wide)
            wideCells[at] = cell;
        else
            narrowCells[at] = static_cast<std::uint16_t>(cell);
    };
    auto sourceOf = [&](std::uint32_t state) -> std::uint32_t {
        return wide ? wideSources[state] : narrowSources[state];
    };
    auto putSource = [&](std::uint32_t state, std::uint32_t source) {
        if (wide)
            wideSources[state] = source;
        else
            narrowSources[state] = static_cast<std::uint16_t>(source);
    };
    // The root's cells: every step back to the root, those of ROOT_CLASS
    // through its row of units; it ends no source.
    for (std::uint32_t c = 0; c < classes; ++c) put(c * states, 0);
    put(ROOT_CLASS * states, wide ? WIDE_MARK : NARROW_MARK);
    std::memset(p.root, 0, INDEX_UNITS * sizeof *p.root);
    putSource(0, 0);
    // Then a depth at a time: its states' cells among their parents', which
    // are finished but for them; then its own, each its failure's (a shallower
    // state's, finished), and its own source where it ends one, else its
    // failure's. A state's failure is its parent's failure's step by its unit;
    // a child of the root fails to the root.
    for (std::uint32_t d = 1; d <= shape.longest; ++d) {
        std::uint32_t first = p.depthStart[d], end = p.depthStart[d + 1];
        for (std::uint32_t state = first; state < end; ++state) {
            std::uint32_t c = p.column[p.edgeUnit[state]];
            if (c == ROOT_CLASS)
                p.root[p.edgeUnit[state]] = state;
            else
                put(c * states + p.parent[state], state);
        }
        // No state past the root goes on with a unit of ROOT_CLASS.
        for (std::uint32_t state = first; state < end; ++state)
            p.fail[state] =
                d > 1 ? get(p.column[p.edgeUnit[state]] * states + p.fail[p.parent[state]]) : 0;
        // A column at a time, so that the cells are written in order.
        for (std::uint32_t c = 1; c < classes; ++c) {
            if (wide) {
                std::uint32_t *cells = wideCells + c * states;
                for (std::uint32_t state = first; state < end; ++state)
                    cells[state] = cells[p.fail[state]];
            } else {
                std::uint16_t *cells = narrowCells + c * states;
                for (std::uint32_t state = first; state < end; ++state)
                    cells[state] = cells[p.fail[state]];
            }
        }
        for (std::uint32_t state = first; state < end; ++state)
            putSource(state, p.own[state] ? p.own[state] : sourceOf(p.fail[state]));
    }
}

std::uint32_t BuildAutomaton(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                             const std::int32_t *fromLength, std::int32_t ruleCount,
                             const std::int32_t *sorted, const AutomatonShape *shape,
                             const RuleIndex *index, void *block, Automaton *automaton) {
    Sources s = {ruleText, fromStart, fromLength};
    Layout layout = LayOut(*shape);
    unsigned char *base = static_cast<unsigned char *>(block);
    Parts p;
    p.sources = reinterpret_cast<AutomatonSource *>(base + layout.sources);
    p.column = reinterpret_cast<std::uint32_t *>(base + layout.column);
    p.root = reinterpret_cast<std::uint32_t *>(base + layout.root);
    p.parent = reinterpret_cast<std::uint32_t *>(base + layout.parent);
    p.fail = reinterpret_cast<std::uint32_t *>(base + layout.fail);
    p.own = reinterpret_cast<std::uint32_t *>(base + layout.own);
    p.depthStart = reinterpret_cast<std::uint32_t *>(base + layout.depthStart);
    p.path = reinterpret_cast<std::uint32_t *>(base + layout.path);
    p.edgeUnit = reinterpret_cast<std::uint16_t *>(base + layout.edgeUnit);
    p.cells = base + layout.cells;
    p.sourceOf = base + layout.sourceOf;

    // The classes, as the counting pass found them: each unit but a source's
    // last has one of its own, in unit order; the others share ROOT_CLASS.
    std::uint32_t used[USED_WORDS];
    MarkClassUnits(s, ruleCount, used);
    NumberClasses(used, 1, p.column);
    CountDepths(s, sorted, ruleCount, shape->longest, p.depthStart);
    LinkTrie(s, sorted, ruleCount, shape->longest, index->words, p);
    FillCells(*shape, p);
    // Where a unit's column begins: its class times the states.
    NumberClasses(used, shape->states, p.column);

    automaton->form = shape->form;
    automaton->cells = p.cells;
    automaton->column = p.column;
    automaton->root = p.root;
    automaton->sourceOf = p.sourceOf;
    automaton->sources = p.sources;
    automaton->scanBuffer = p.parent;  // parent, fail and own, one after another
    automaton->states = shape->states;
    automaton->classes = shape->classes;
    automaton->longest = shape->longest;
    return layout.bytes;
}
