// Building the trie over the rules' source texts.
#include "index.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "encode.h"
#include "processor.h"

enum {
    FIRST_RECORD = INDEX_UNITS / RECORD_WORDS,  // the first record after the unit table
    FETCH_AHEAD = 4,                            // sources the shape's count asks for ahead
    SHORT_RUN = 6,                              // runs the sort orders by comparisons
    CACHED_RUN = 1 << 15,                       // rules the sort partitions without branches
    FIRST_UNITS = 8,                            // units compared one by one before eight
    READ_GROUP = 16,                            // rules the build reads one by one for a child
    COUNTED_STRETCH = 256,                      // rules the count compares as neighbours
    ALONG_AFTER = 4,                            // steps of one unit kept by nearly all of
                                                // a run before it is probed for more
    ALONG_PROBE = 16,                           // units the ends of a run must share past
                                                // its depth to go on along a pivot
    ALONG_SHARE = 8,                            // a run goes on along a pivot when all but
                                                // this share of it keep one unit
    FIRST_WINDOW = 64,                          // units a source is compared along a pivot
    LAST_WINDOW = 1 << 28,                      // and the most, doubled from the first
    WORD_TABLE_FLOOR = 64 << 20                 // bytes of word table allowed whatever the trie's
};

// How many of their first common units two texts share, given that they
// share their first i: eight units at a time while both have eight more, then
// one at a time.
COLD static std::int32_t SharedLongUnits(const std::uint16_t *left, const std::uint16_t *right,
                                         std::int32_t i, std::int32_t common) {
    for (; i + 8 <= common; i += 8) {
        std::uint64_t leftUnits[2], rightUnits[2];
        std::memcpy(leftUnits, left + i, sizeof leftUnits);
        std::memcpy(rightUnits, right + i, sizeof rightUnits);
        if (((leftUnits[0] ^ rightUnits[0]) | (leftUnits[1] ^ rightUnits[1])) != 0) break;
    }
    while (i < common && left[i] == right[i]) ++i;
    return i;
}

// The same, given that they share their first known: a few units one at a
// time, where most texts part, and with no read past them; the rest of a long
// text as above.
static std::int32_t SharedUnits(const std::uint16_t *left, const std::uint16_t *right,
                                std::int32_t known, std::int32_t common) {
    std::int32_t i = known, first = std::min(common, known + FIRST_UNITS);
    while (i < first && left[i] == right[i]) ++i;
    return i < first || i == common ? i : SharedLongUnits(left, right, i, common);
}

// How many units two sources share from their start, given that they share
// their first known units.
static std::int32_t CommonPrefix(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                                 const std::int32_t *fromLength, std::int32_t a, std::int32_t b,
                                 std::int32_t known) {
    return SharedUnits(ruleText + fromStart[a], ruleText + fromStart[b], known,
                       std::min(fromLength[a], fromLength[b]));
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

// The slots of a word table for sources distinct sources of 2 to WORD_UNITS
// units, in an index of records records: a power of two, at least four times
// as many, so that most sources lie in the slot their text gives and a text
// that is no source finds a free slot at once. Past WORD_TABLE_FLOOR bytes the
// table takes at most twice the records' bytes, fewer slots a source, so that
// it never makes the index much larger than the trie alone: the sources that
// find no room stay in the trie only.
static std::uint32_t WordSlots(std::uint64_t sources, std::uint64_t records) {
    if (!sources) return 0;
    std::uint64_t budget =
        std::max<std::uint64_t>(WORD_TABLE_FLOOR, 2 * 4 * RECORD_WORDS * records);
    std::uint64_t slots = 2;
    while (slots < 4 * sources && 2 * slots * 4 * SLOT_WORDS <= budget) slots *= 2;
    return static_cast<std::uint32_t>(slots);
}

// The bytes of rule r's replacement in the built-in form, written at out unless
// out is null; *plain (written) says whether it ends on a high surrogate, whose
// bytes depend on the unit after it. Up to its first surrogate half, a unit is
// written as a whole word, of which the bytes past its own are overwritten by
// the next unit's or replacement's, or lie in the padding after the last; the
// word of a unit below BYTES_TABLE_UNITS is taken from table (read only when
// out is set), its top byte, its length, among the bytes overwritten so. From
// that half on, which is seldom, each unit goes through the plain encoder.
static std::uint64_t EncodeOutput(const std::uint16_t *ruleText, const std::int32_t *toStart,
                                  const std::int32_t *toLength, std::int32_t r, unsigned char *out,
                                  const UnitBytesTable *table, bool *plain) {
    std::uint64_t length = 0;
    const std::uint16_t *units = ruleText + toStart[r];
    std::int32_t count = toLength[r], i = 0;
    if (!out) {
        for (; i < count && !NeedsPlainEncoder(units[i]); ++i) length += UnitLength(units[i]);
    } else {
        for (; i < count && !NeedsPlainEncoder(units[i]); ++i) {
            std::uint32_t bytes;
            std::uint64_t word;
            if (units[i] < BYTES_TABLE_UNITS) {
                word = table->entries[units[i]];
                bytes = BytesEntryLength(word);
            } else {
                word = UnitWord(units[i], &bytes);
            }
            std::memcpy(out + length, &word, sizeof word);
            length += bytes;
        }
    }
    std::uint16_t pendingHigh = 0;
    for (; i < count; ++i)
        length += EncodeUnit(units[i], &pendingHigh, out ? out + length : nullptr);
    *plain = pendingHigh != 0;
    return length;
}

// The bytes of all replacements, and the padding after them.
static std::uint64_t OutputBytes(const std::uint16_t *ruleText, const std::int32_t *toStart,
                                 const std::int32_t *toLength, std::int32_t ruleCount) {
    std::uint64_t bytes = OUTPUT_PADDING;
    bool plain;
    for (std::int32_t r = 0; r < ruleCount; ++r)
        bytes += EncodeOutput(ruleText, toStart, toLength, r, nullptr, nullptr, &plain);
    return bytes;
}

static void CountShape(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                       const std::int32_t *fromLength, std::int32_t ruleCount,
                       const std::int32_t *sorted, IndexShape *shape);

// The unit of sorted rule r at depth, or -1 past its source's end, which puts a
// text before its own extensions.
static std::int32_t UnitAt(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                           const std::int32_t *fromLength, std::int32_t r, std::int32_t depth) {
    return depth < fromLength[r] ? ruleText[fromStart[r] + depth] : -1;
}

// The sort's order of two rules whose sources agree on their first depth
// units: by source, unit by unit, a text before its own extensions, and equal
// texts in table order.
static bool SourceBefore(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                         const std::int32_t *fromLength, std::int32_t a, std::int32_t b,
                         std::int32_t depth) {
    std::int32_t i = CommonPrefix(ruleText, fromStart, fromLength, a, b, depth);
    std::int32_t left = UnitAt(ruleText, fromStart, fromLength, a, i),
                 right = UnitAt(ruleText, fromStart, fromLength, b, i);
    return left != right ? left < right : a < b;
}

// The sort's state: the sources, by rule number.
struct SourceSort {
    const std::uint16_t *ruleText;
    const std::int32_t *fromStart, *fromLength;
};

// The sort's order of two rules whose sources agree on their first depth
// units, or with depth PREFIXES, of two rules whose sources are prefixes of one
// text, which agree on as many units as the shorter has: one order type, so
// that both sorts share its code.
enum { PREFIXES = -1 };
namespace {
struct SourceOrder {
    const SourceSort *s;
    std::int32_t depth;
    bool operator()(std::int32_t a, std::int32_t b) const {
        std::int32_t known =
            depth == PREFIXES ? std::min(s->fromLength[a], s->fromLength[b]) : depth;
        return SourceBefore(s->ruleText, s->fromStart, s->fromLength, a, b, known);
    }
};
}  // namespace

// Sorts short runs and runs whose partitions went badly by comparisons.
static void SortByComparing(const SourceSort &s, std::int32_t *lo, std::int32_t *hi,
                            std::int32_t depth) {
    SourceOrder before = {&s, depth};
    if (hi - lo > SHORT_RUN) {
        std::sort(lo, hi, before);
        return;
    }
    for (std::int32_t *i = lo + 1; i < hi; ++i)
        for (std::int32_t *j = i; j > lo && before(*j, j[-1]); --j) std::swap(*j, j[-1]);
}

// A part of a run that a partition leaves: its rules, and the units they are
// known to share, or ORDERED when the partition has put them in order.
struct Part {
    std::int32_t *lo, *hi;
    std::int32_t depth;
};
enum { ORDERED = -1 };

// Partitions the rule numbers from lo to hi (before hi), whose sources agree
// on their first depth units, by the unit at depth, three ways around the
// middle one of three (a, b and c), so that each rule's unit is read rather
// than two sources compared from their start: the lower units, the pivot's
// and the higher, into parts (written). Returns their number.
static std::int32_t SplitByUnit(const SourceSort &s, std::int32_t *lo, std::int32_t *hi,
                                std::int32_t depth, std::int32_t a, std::int32_t b, std::int32_t c,
                                Part *parts) {
    auto unit = [&](std::int32_t *r) {
        return UnitAt(s.ruleText, s.fromStart, s.fromLength, *r, depth);
    };
    std::int32_t pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
    // Below lt the lower units, from lt to gt the pivot's, from gt on the
    // higher.
    std::int32_t *lt = lo, *gt = hi;
    if (hi - lo > CACHED_RUN) {
        // A run larger than the caches: one pass, which reads each source once.
        std::int32_t *i = lo;
        while (i < gt) {
            std::int32_t at = unit(i);
            if (at < pivot)
                std::swap(*lt++, *i++);
            else if (at > pivot)
                std::swap(*i, *--gt);
            else
                ++i;
        }
    } else {
        // The lower moved to the front, then the pivot's to the front of the
        // rest, each in a pass without a branch on the unit, as the units of
        // sorted sources follow no pattern a processor can guess.
        for (std::int32_t *i = lo; i < hi; ++i) {
            std::int32_t r = *i;
            bool lower = unit(i) < pivot;
            *i = *lt;
            *lt = r;
            lt += lower;
        }
        gt = lt;
        for (std::int32_t *i = lt; i < hi; ++i) {
            std::int32_t r = *i;
            bool equal = unit(i) == pivot;
            *i = *gt;
            *gt = r;
            gt += equal;
        }
    }
    // The pivot's rules go on with the next unit, or are equal sources when it
    // is their end: those only need table order.
    if (pivot < 0) std::sort(lt, gt);
    parts[0] = Part{lo, lt, depth};
    parts[1] = Part{lt, gt, pivot < 0 ? static_cast<std::int32_t>(ORDERED) : depth + 1};
    parts[2] = Part{gt, hi, depth};
    return 3;
}

// Partitions the rule numbers from lo to hi (before hi), whose sources agree
// on their first depth units and most likely on more, along one of them, the
// pivot: each source is compared with it from depth on, over window units at
// most, in one pass along its own units, so that a long prefix they share is
// read once rather than a unit at every depth. A source leaves the pivot below
// or above it at some unit, or agrees with it up to its own end, the pivot's
// or the window's. In sorted order come, into parts (written):
//   - those that leave below, and those that agree and end no later than the
//     deepest unit where one leaves below (prefixes of those): all share what
//     each shares with the pivot, at least where the first of them leaves or
//     ends;
//   - those that agree and end within the window: prefixes of the pivot and
//     of each other, in order of length, equal texts in table order;
//   - those that agree and go on: they share the window, or the pivot whole;
//   - those that leave above: they share at least where the first leaves.
// Returns their number.
COLD static std::int32_t SplitAlongPivot(const SourceSort &s, std::int32_t *lo, std::int32_t *hi,
                                         std::int32_t depth, std::int32_t window, Part *parts) {
    const std::uint16_t *ruleText = s.ruleText;
    const std::int32_t *fromStart = s.fromStart, *fromLength = s.fromLength;
    // The longest of three: the longer the pivot, the further the others may
    // agree with it.
    std::int32_t pivot = *lo;
    for (std::int32_t r : {lo[(hi - lo) / 2], hi[-1]})
        if (fromLength[r] > fromLength[pivot]) pivot = r;
    std::int32_t pivotLength = fromLength[pivot];
    std::int32_t reach = pivotLength - depth > window ? depth + window : pivotLength;
    const std::uint16_t *pivotUnits = ruleText + fromStart[pivot];
    // Below lt those that leave below, from gt on those that leave above, the
    // others between.
    std::int32_t *lt = lo, *i = lo, *gt = hi;
    std::int32_t belowDeepest = -1, belowFirst = INT32_MAX, aboveFirst = INT32_MAX;
    while (i < gt) {
        // Those a few places on are asked for now, as in the count.
        if (gt - i > 2 * FETCH_AHEAD) {
            __builtin_prefetch(fromStart + i[2 * FETCH_AHEAD]);
            __builtin_prefetch(fromLength + i[2 * FETCH_AHEAD]);
            __builtin_prefetch(ruleText + fromStart[i[FETCH_AHEAD]] + depth);
        }
        const std::uint16_t *units = ruleText + fromStart[*i];
        std::int32_t bound = std::min(fromLength[*i], reach);
        std::int32_t at = SharedUnits(units, pivotUnits, depth, bound);
        if (at == bound) {
            ++i;
        } else if (units[at] < pivotUnits[at]) {
            belowDeepest = std::max(belowDeepest, at);
            belowFirst = std::min(belowFirst, at);
            std::swap(*lt++, *i++);
        } else {
            aboveFirst = std::min(aboveFirst, at);
            std::swap(*i, *--gt);
        }
    }
    // Those that agree, by their length alone: to the front those that end no
    // later than the deepest unit where one leaves below, to the back those
    // that go on past the reach.
    std::int32_t *shorter = lt, *longer = gt;
    for (std::int32_t *at = lt; at < longer;) {
        std::int32_t length = fromLength[*at];
        if (length <= belowDeepest) {
            belowFirst = std::min(belowFirst, length);
            std::swap(*shorter++, *at++);
        } else if (length > reach) {
            std::swap(*at, *--longer);
        } else {
            ++at;
        }
    }
    std::sort(shorter, longer, SourceOrder{&s, PREFIXES});
    parts[0] = Part{lo, shorter, belowFirst};
    parts[1] = Part{shorter, longer, ORDERED};
    parts[2] = Part{longer, gt, reach};
    parts[3] = Part{gt, hi, aboveFirst};
    return 4;
}

// Whether the first and the last rule of a part share ALONG_PROBE units past
// its depth: a sign that its sources share a long prefix, not only the unit
// that put them together.
COLD static bool AgreeFar(const SourceSort &s, const Part &part) {
    const std::int32_t *fromStart = s.fromStart, *fromLength = s.fromLength;
    std::int32_t first = *part.lo, last = part.hi[-1];
    std::int32_t probe = part.depth + ALONG_PROBE;
    if (fromLength[first] < probe || fromLength[last] < probe) return false;
    return SharedUnits(s.ruleText + fromStart[first], s.ruleText + fromStart[last], part.depth,
                       probe) == probe;
}

// Sorts the rule numbers from lo to hi (before hi), whose sources agree on
// their first depth units, into the order SourceBefore gives, by partitions:
// by the unit at depth, or along a pivot once the run looks like sharing a
// long prefix, where a partition by unit would read every source again at
// every depth of it. The window along the pivot doubles while the largest
// part goes on past it, so that a prefix of any length is read in a few
// passes, and no pass reads much more of a source than the passes before it
// made use of. The smaller parts are sorted by recursion, which they enter
// with at most half the rules, and the largest in the loop; budget counts the
// partitions left before the run is sorted by comparisons instead, so that no
// order of the rules makes the sort quadratic.
static void SortRun(const SourceSort &s, std::int32_t *lo, std::int32_t *hi, std::int32_t depth,
                    std::int32_t budget) {
    // Whether the run goes on along a pivot: once ALONG_AFTER partitions by
    // unit in a row have each left nearly all of it with one unit and its ends
    // share more, and as long as that makes a step in depth. kept counts those
    // partitions.
    bool along = false;
    std::int32_t kept = 0, window = FIRST_WINDOW;
    while (hi - lo > SHORT_RUN && budget > 0) {
        Part parts[4];
        std::int32_t count;
        if (along) {
            count = SplitAlongPivot(s, lo, hi, depth, window, parts);
        } else {
            auto unit = [&](std::int32_t *r) {
                return UnitAt(s.ruleText, s.fromStart, s.fromLength, *r, depth);
            };
            count = SplitByUnit(s, lo, hi, depth, unit(lo), unit(lo + (hi - lo) / 2), unit(hi - 1),
                                parts);
        }
        std::int32_t largest = 0;
        for (std::int32_t k = 1; k < count; ++k)
            if (parts[k].hi - parts[k].lo > parts[largest].hi - parts[largest].lo) largest = k;
        for (std::int32_t k = 0; k < count; ++k)
            if (k != largest && parts[k].depth != ORDERED && parts[k].hi - parts[k].lo > 1)
                SortRun(s, parts[k].lo, parts[k].hi, parts[k].depth, budget);
        const Part &next = parts[largest];
        if (next.depth == ORDERED) return;
        // A step in depth is paid for by the units read; a part of the same
        // depth, by the budget.
        if (next.depth == depth) --budget;
        // The window doubles while few sources leave the pivot within it:
        // those are read again from where the first of them leaves.
        bool stepped = next.depth > depth;
        std::int32_t left = along ? static_cast<std::int32_t>((parts[0].hi - parts[0].lo) +
                                                              (parts[3].hi - parts[3].lo))
                                  : 0;
        if (!along || !stepped)
            window = FIRST_WINDOW;
        else if (left <= (hi - lo) / ALONG_SHARE)
            window = std::min<std::int32_t>(2 * window, LAST_WINDOW);
        kept = stepped && next.hi - next.lo > (hi - lo) - (hi - lo) / ALONG_SHARE ? kept + 1 : 0;
        along = stepped && (along || (kept >= ALONG_AFTER && AgreeFar(s, next)));
        lo = next.lo;
        hi = next.hi;
        depth = next.depth;
    }
    SortByComparing(s, lo, hi, depth);
}

// Sorts the rule numbers by source text, unit by unit, a text before its own
// extensions, and equal texts in table order.
static void SortBySource(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                         const std::int32_t *fromLength, std::int32_t ruleCount,
                         std::int32_t *sorted) {
    std::int32_t budget = 8;
    for (std::int32_t n = ruleCount; n > 1; n /= 2) budget += 2;
    SortRun(SourceSort{ruleText, fromStart, fromLength}, sorted, sorted + ruleCount, 0, budget);
}

std::uint32_t IndexBytes(const IndexShape *shape) {
    if (FIRST_RECORD + shape->records >= 1ull << RECORD_BITS) return 0;
    std::uint64_t words = INDEX_UNITS + RECORD_WORDS * shape->records +
                          SLOT_WORDS * static_cast<std::uint64_t>(shape->wordSlots) +
                          shape->tailWords + shape->outputWords;
    if (words >= INDEX_WORDS_LIMIT) return 0;
    return static_cast<std::uint32_t>(4 * words);
}

std::uint32_t MeasureRuleIndex(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                               const std::int32_t *fromLength, const std::int32_t *toStart,
                               const std::int32_t *toLength, std::int32_t ruleCount,
                               std::int32_t *sorted, IndexShape *shape) {
    for (std::int32_t r = 0; r < ruleCount; ++r) sorted[r] = r;
    SortBySource(ruleText, fromStart, fromLength, ruleCount, sorted);
    CountShape(ruleText, fromStart, fromLength, ruleCount, sorted, shape);
    shape->outputWords = (OutputBytes(ruleText, toStart, toLength, ruleCount) + 3) / 4;
    std::uint32_t bytes = IndexBytes(shape);
    // The word table only speeds the walk: an index too large with it is built
    // without it.
    if (!bytes && shape->wordSlots) {
        shape->wordSlots = 0;
        bytes = IndexBytes(shape);
    }
    return bytes;
}

// The counting pass's state while it goes through the sorted rules: each
// distinct source adds the prefixes it does not share with the one before it,
// but for those below its tail, whose units it adds instead.
struct ShapeCount {
    const std::uint16_t *ruleText;
    const std::int32_t *fromStart, *fromLength, *sorted;
    std::uint64_t nodes, tailUnits, wordSources;
    std::int32_t before;  // what the source shares with the distinct source before it
};

// A sorted rule's source of length units, which shares shared units with the
// next rule's, of nextLength units (0 after the last): the end of a run of the
// same source unless it is the next's too.
static void CountRule(ShapeCount *c, std::int32_t length, std::int32_t nextLength,
                      std::int32_t shared) {
    if (shared == length && nextLength == length) return;
    std::int32_t tail = TailUnits(length, std::max(c->before, shared));
    c->nodes += static_cast<std::uint64_t>(length - c->before - tail);
    c->tailUnits += static_cast<std::uint64_t>(tail);
    if (length >= 2 && length <= WORD_UNITS) ++c->wordSources;
    c->before = shared;
}

// The sorted rules from lo to hi (hi included), whose sources all share shared
// units: each but the last with the next. Those of a long stretch are split in
// halves first, each half learning what its ends share, from what the whole
// shares on: what a stretch shares is read once, not again for every two
// neighbours in it, as it would be in a table of sources that share a long
// prefix or are prefixes of one another.
static void CountStretch(ShapeCount *c, std::int32_t lo, std::int32_t hi, std::int32_t shared) {
    const std::uint16_t *ruleText = c->ruleText;
    const std::int32_t *fromStart = c->fromStart, *fromLength = c->fromLength, *sorted = c->sorted;
    if (hi - lo > COUNTED_STRETCH) {
        std::int32_t middle = lo + (hi - lo) / 2;
        CountStretch(
            c, lo, middle,
            CommonPrefix(ruleText, fromStart, fromLength, sorted[lo], sorted[middle], shared));
        CountStretch(
            c, middle, hi,
            CommonPrefix(ruleText, fromStart, fromLength, sorted[middle], sorted[hi], shared));
        return;
    }
    // Counted in a copy of the state, which the compiler may keep in registers
    // as the loads of the rules' entries cannot change it.
    ShapeCount counted = *c;
    const std::uint16_t *units = ruleText + fromStart[sorted[lo]];
    std::int32_t length = fromLength[sorted[lo]];
    for (std::int32_t i = lo; i < hi; ++i) {
        // The sources come in no order in memory: those a few places on are
        // asked for now, their entries first and then, once those are at
        // hand, their units.
        if (i + 2 * FETCH_AHEAD <= hi) {
            __builtin_prefetch(fromStart + sorted[i + 2 * FETCH_AHEAD]);
            __builtin_prefetch(fromLength + sorted[i + 2 * FETCH_AHEAD]);
        }
        if (i + FETCH_AHEAD <= hi)
            __builtin_prefetch(ruleText + fromStart[sorted[i + FETCH_AHEAD]] + shared);
        const std::uint16_t *nextUnits = ruleText + fromStart[sorted[i + 1]];
        std::int32_t nextLength = fromLength[sorted[i + 1]];
        CountRule(&counted, length, nextLength,
                  SharedUnits(units, nextUnits, shared, std::min(length, nextLength)));
        units = nextUnits;
        length = nextLength;
    }
    *c = counted;
}

// The shape of the index for rules in an order sorted by source text (whatever
// the order of units), into *shape (written, but for its replacements): its
// records, node and rule, the words of the tails' units after them, with room
// to read a few units past the last, and the slots of its word table.
static void CountShape(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                       const std::int32_t *fromLength, std::int32_t ruleCount,
                       const std::int32_t *sorted, IndexShape *shape) {
    ShapeCount c = {ruleText, fromStart, fromLength, sorted, 0, 0, 0, 0};
    std::int32_t last = ruleCount - 1;
    if (last > 0)
        CountStretch(&c, 0, last,
                     CommonPrefix(ruleText, fromStart, fromLength, sorted[0], sorted[last], 0));
    if (ruleCount > 0) CountRule(&c, fromLength[sorted[last]], 0, 0);
    shape->records = c.nodes + static_cast<std::uint64_t>(ruleCount);
    shape->tailWords = c.tailUnits ? (c.tailUnits + TAIL_PADDING + 1) / 2 : 0;
    shape->wordSlots = WordSlots(c.wordSources, shape->records);
}

// Gives the units used after the first unit of a source their codes in the unit
// table (which is otherwise empty): the CODED_UNITS most used get 1 on, the
// others CODE_OTHER. Its work grows with the sources, not with the table. The
// units are listed as they are first met right after the unit table, where
// the records go later: each of them lies in a node or a tail's copy of the
// index, which has room for two of them in every word.
static void AssignCodes(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                        const std::int32_t *fromLength, std::int32_t ruleCount,
                        std::uint32_t *units) {
    std::memset(units, 0, sizeof *units * INDEX_UNITS);
    unsigned char *met = reinterpret_cast<unsigned char *>(units + INDEX_UNITS);
    std::uint32_t metCount = 0;
    for (std::int32_t r = 0; r < ruleCount; ++r)
        for (std::int32_t i = 1; i < fromLength[r]; ++i) {
            std::uint16_t unit = ruleText[fromStart[r] + i];
            if (units[unit]++ == 0) std::memcpy(met + sizeof unit * metCount++, &unit, sizeof unit);
        }
    // The most used, most used first and the lower unit first among equals. A
    // unit among the most used keeps its count beside it, any other has its
    // entry at once.
    auto before = [&](std::uint32_t unit, std::uint32_t other) {
        return units[unit] > units[other] || (units[unit] == units[other] && unit < other);
    };
    std::uint32_t top[CODED_UNITS];
    std::int32_t picked = 0;
    for (std::uint32_t k = 0; k < metCount; ++k) {
        std::uint16_t unit;
        std::memcpy(&unit, met + sizeof unit * k, sizeof unit);
        if (picked == CODED_UNITS && !before(unit, top[picked - 1])) {
            units[unit] = CodeEntry(CODE_OTHER);
            continue;
        }
        if (picked == CODED_UNITS) units[top[picked - 1]] = CodeEntry(CODE_OTHER);
        std::int32_t at = picked < CODED_UNITS ? picked++ : picked - 1;
        while (at > 0 && before(unit, top[at - 1])) {
            top[at] = top[at - 1];
            --at;
        }
        top[at] = unit;
    }
    for (std::int32_t k = 0; k < picked; ++k)
        units[top[k]] = CodeEntry(static_cast<std::uint32_t>(k + 1));
}

// The filling pass's state: the rules, sorted by source, and where the next
// record, tail copy and replacement go in the block.
struct Builder {
    const std::uint16_t *ruleText;
    const std::int32_t *fromStart, *fromLength, *toStart, *toLength, *sorted;
    std::int32_t ruleCount;
    std::uint32_t *words;             // the block
    unsigned char *bytes;             // the same block as bytes
    std::uint32_t made;               // the records made so far
    std::uint32_t wordTable;          // where the word table begins, in words
    std::uint32_t wordShift;          // 32 less the log2 of its number of slots
    std::uint32_t wordSlots;          // its number of slots, 0 for none
    std::uint32_t wordRun;            // the most taken slots it may hold in a run
    std::uint32_t tailStart;          // where the tails' copies begin, in units
    std::uint32_t tailAt;             // where the next one goes, in units
    std::uint32_t outputStart;        // where the replacements begin, in bytes
    std::uint32_t outputAt;           // where the next one goes
    const UnitBytesTable *unitBytes;  // the bytes of the units most replacements hold
};

// A node waiting to be built holds the run of sorted rules below it (its
// sources and their extensions) in the two words of its children word, its
// unit, and where its first child goes, PENDING with the number of units all
// sources of the run are known to share below it (at least the node's depth):
// the node that built it learnt that, and the nodes below it do not learn it
// again. A rule record is never taken for one: the word that holds PENDING
// holds its number, which is lower, as a built node's first child is.
enum { PENDING_LO = NODE_CHILDREN, PENDING_HI = NODE_CHILDREN + 1 };
constexpr std::uint32_t PENDING = 1u << 31;
static_assert(NODE_FIRST == RULE_NUMBER, "a rule record's number lies where PENDING would");
static_assert(PENDING >= 1u << RECORD_BITS, "no record number has PENDING set");
static void PutPending(std::uint32_t *node, std::int32_t lo, std::int32_t hi, std::uint16_t unit,
                       std::int32_t shared) {
    PutNode(node, 0, PENDING | static_cast<std::uint32_t>(shared), unit, 0);
    node[PENDING_LO] = static_cast<std::uint32_t>(lo);
    node[PENDING_HI] = static_cast<std::uint32_t>(hi);
}
static bool IsPending(const std::uint32_t *node) { return (NodeFirst(node) & PENDING) != 0; }
static std::int32_t PendingLo(const std::uint32_t *node) {
    return static_cast<std::int32_t>(node[PENDING_LO]);
}
static std::int32_t PendingHi(const std::uint32_t *node) {
    return static_cast<std::int32_t>(node[PENDING_HI]);
}
static std::int32_t PendingShared(const std::uint32_t *node) {
    return static_cast<std::int32_t>(NodeFirst(node) & ~PENDING);
}

// Places the parts of the index in the block by the shape counted: the records
// after the unit table, then the word table (cleared), the tails' copies and
// the replacements.
static void PlaceParts(Builder *b, const IndexShape &shape) {
    b->made = FIRST_RECORD;
    b->wordTable = INDEX_UNITS + RECORD_WORDS * static_cast<std::uint32_t>(shape.records);
    b->wordSlots = shape.wordSlots;
    b->wordShift = 32;
    for (std::uint32_t slots = shape.wordSlots; slots > 1; slots /= 2) --b->wordShift;
    // A free slot is left in the smallest tables too, where every probe ends.
    b->wordRun = std::min<std::uint32_t>(WORD_RUN, shape.wordSlots - 1);
    std::memset(b->words + b->wordTable, 0,
                sizeof *b->words * SLOT_WORDS * static_cast<std::size_t>(shape.wordSlots));
    b->tailStart = 2 * (b->wordTable + SLOT_WORDS * shape.wordSlots);
    b->tailAt = b->tailStart;
    b->outputStart = 2 * b->tailStart + 4 * static_cast<std::uint32_t>(shape.tailWords);
    b->outputAt = b->outputStart;
}

// The size of the index the builder has made, as the counting pass counts it:
// its records, its word table, the units of the tails' copies and the bytes
// of the replacements it wrote, each part's padding included.
static std::uint32_t MadeBytes(const Builder &b) {
    std::uint32_t tailUnits = b.tailAt - b.tailStart;
    IndexShape made;
    made.records = b.made - FIRST_RECORD;
    made.tailWords = tailUnits ? (tailUnits + TAIL_PADDING + 1) / 2 : 0;
    made.outputWords = (std::uint64_t{b.outputAt - b.outputStart} + OUTPUT_PADDING + 3) / 4;
    made.wordSlots = b.wordSlots;
    return IndexBytes(&made);
}

// The place of the child of code (1 to CODE_OTHER) among the coded children
// whose codes are set in codes: the bits below code, counted by arithmetic, so
// that a 32-bit build needs neither the processor's instruction nor the
// runtime library's 64-bit count.
static std::uint32_t CodedRank(std::uint64_t codes, std::uint32_t code) {
    std::uint64_t below = codes & ((1ull << code) - 1);
    return BitsSet<false>(static_cast<std::uint32_t>(below)) +
           BitsSet<false>(static_cast<std::uint32_t>(below >> 32));
}

// The unit at depth of the source of sorted rule i, which is longer.
static std::uint16_t SortedUnit(const Builder *b, std::int32_t i, std::int32_t depth) {
    return b->ruleText[b->fromStart[b->sorted[i]] + depth];
}

// Where the rules of the sorted rules from same on to hi (before hi), longer
// than depth, whose unit at depth is unit end, same among them: the first whose
// unit differs, or hi. As in sorted order those units rise, the end is found by
// steps that double and then by halving, with reads that grow with the log of
// the rules, not with their number.
static std::int32_t GroupEnd(const Builder *b, std::int32_t same, std::int32_t hi,
                             std::int32_t depth, std::uint16_t unit) {
    // A rule past the last known to have the unit, or hi.
    std::int32_t past = hi;
    for (std::int32_t step = 1; same + step < hi; step *= 2) {
        if (SortedUnit(b, same + step, depth) != unit) {
            past = same + step;
            break;
        }
        same += step;
    }
    while (past - same > 1) {
        std::int32_t middle = same + (past - same) / 2;
        if (SortedUnit(b, middle, depth) == unit)
            same = middle;
        else
            past = middle;
    }
    return past;
}

// The pending nodes for the sorted rules rest to hi (before hi), longer than
// depth, one for each of their units at depth, made from the next record on:
// those of a coded unit first, in code order (the child of code c is then the
// first plus the number of lower codes among them), then the others, in unit
// order, which is the rules' order. shared is how many units all of them are
// known to share (depth at least): past depth they are one child, which
// shares as many. Returns their codes' bits, with CODE_OTHER's for the others
// (a unit of code 0, which only a first unit can have, among them), and puts
// in *others (written) how many those are.
static std::uint64_t AddPendingNodes(Builder *b, std::int32_t rest, std::int32_t hi,
                                     std::int32_t depth, std::int32_t shared,
                                     std::uint32_t *others) {
    struct Coded {
        std::int32_t lo, hi, shared;
        std::uint16_t unit;
    } coded[CODED_UNITS];
    std::uint32_t codedCount = 0, first = b->made, made = first;
    std::uint64_t codes = 0;
    // The others go in order from first on, to be moved past the coded ones.
    for (std::int32_t i = rest; i < hi;) {
        std::uint16_t unit = SortedUnit(b, i, depth);
        // A run whose first and last share the unit is one child. The rules of
        // a child are read one by one up to a few; past them, a run that goes
        // on below a node whose children are few is read only near where
        // they part.
        std::int32_t end = i + 1;
        if (i == rest &&
            (shared > depth || (hi - rest > READ_GROUP && SortedUnit(b, hi - 1, depth) == unit))) {
            end = hi;
        } else {
            std::int32_t read = std::min(hi, i + READ_GROUP);
            while (end < read && SortedUnit(b, end, depth) == unit) ++end;
            if (end == read && end < hi) end = GroupEnd(b, end - 1, hi, depth, unit);
        }
        std::int32_t below = end == hi && i == rest ? std::max(shared, depth + 1) : depth + 1;
        std::uint32_t code = EntryCode(UnitEntry(b->words, unit));
        if (code == 0 || code == CODE_OTHER)
            PutPending(Record(b->words, made++), i, end, unit, below);
        else
            coded[codedCount++] = Coded{i, end, below, unit};
        codes |= 1ull << (code ? code : static_cast<std::uint32_t>(CODE_OTHER));
        i = end;
    }
    *others = made - first;
    if (codedCount) {
        if (made > first)
            std::memmove(Record(b->words, first + codedCount), Record(b->words, first),
                         sizeof(std::uint32_t) * RECORD_WORDS * (made - first));
        for (std::uint32_t k = 0; k < codedCount; ++k) {
            std::uint32_t code = EntryCode(UnitEntry(b->words, coded[k].unit));
            PutPending(Record(b->words, first + CodedRank(codes, code)), coded[k].lo, coded[k].hi,
                       coded[k].unit, coded[k].shared);
        }
    }
    b->made = made + codedCount;
    return codes;
}

// The one-unit prefixes, one for each first unit, in the unit table and as the
// first pending nodes.
static void AddFirstNodes(Builder *b) {
    std::uint32_t first = b->made, others;
    AddPendingNodes(b, 0, b->ruleCount, 0, 0, &others);
    for (std::uint32_t n = first; n < b->made; ++n)
        PutEntryRecord(b->words, NodeUnit(Record(b->words, n)), n);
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
        std::uint32_t length = static_cast<std::uint32_t>(EncodeOutput(
            b->ruleText, b->toStart, b->toLength, rule, b->bytes + outputAt, b->unitBytes, &plain));
        std::uint32_t count = i + 1 == rest ? static_cast<std::uint32_t>(rest - lo) : 0;
        PutRule(Record(b->words, made++), outputAt, length, plain, static_cast<std::uint32_t>(rule),
                count);
        outputAt += length;
    }
    b->made = made;
    b->outputAt = outputAt;
}

// Puts a source of 2 to WORD_UNITS units into the word table, when the index
// has one: its key, its first rule's output, the record that holds its rules
// and their number, in the first free slot from the one WordSlot gives on,
// unless the taken slots it would join would then pass the table's bound on a
// run: the source then stays in the trie only, where the walk finds it when
// the table has it not. So whatever the keys, an insert reads fewer than three
// times the bound's slots, and a probe meets a free slot within it.
static void AddWord(Builder *b, std::int32_t source, const std::uint32_t *rule,
                    std::uint32_t record, std::uint32_t count) {
    if (!b->wordSlots) return;
    std::int32_t length = b->fromLength[source];
    std::uint16_t padded[WORD_UNITS] = {};
    std::memcpy(padded, b->ruleText + b->fromStart[source], 2 * static_cast<std::size_t>(length));
    std::uint64_t key[2];
    MakeWordKey(padded, static_cast<std::uint32_t>(length), key);
    std::uint32_t *slots = b->words + b->wordTable;
    std::uint32_t shift = b->wordShift, mask = b->wordSlots - 1, bound = b->wordRun;
    std::uint32_t home = WordSlot(key, shift), slot = home, run = 0;
    auto taken = [&](std::uint32_t at) { return !WordIsFree(WordSlotAt(slots, at)); };
    for (; taken(slot); slot = NextWordSlot(slot, shift))
        if (++run >= bound) return;
    // The taken slots right before home and right after the free one join it.
    for (std::uint32_t at = (home - 1) & mask; run < bound && taken(at); at = (at - 1) & mask)
        ++run;
    for (std::uint32_t at = NextWordSlot(slot, shift); run < bound && taken(at);
         at = NextWordSlot(at, shift))
        ++run;
    if (run >= bound) return;
    PutWord(WordSlotAt(slots, slot), key, rule, record, count);
}

// Builds pending node n of the given depth: its rule records, its word table
// slot, and then either its tail, when one source only goes on below it and
// no rule ends at it, or its pending children.
static void BuildNode(Builder *b, std::uint32_t n, std::int32_t depth) {
    const std::int32_t *fromLength = b->fromLength, *sorted = b->sorted;
    std::uint32_t *node = Record(b->words, n);
    std::int32_t lo = PendingLo(node), hi = PendingHi(node), shared = PendingShared(node);
    std::uint16_t unit = NodeUnit(node);
    std::int32_t rest = lo;
    while (rest < hi && fromLength[sorted[rest]] == depth) ++rest;
    std::int32_t source = sorted[lo];
    std::int32_t sourceLength = fromLength[source];
    // The rules below share the first depth units, and in sorted order the
    // first and the last share what all share: the same source when that is
    // the whole of both. What they share is found from what the node is known
    // to share on, once for all the nodes that one run goes through, which
    // learn it from the node above them.
    bool tail = false;
    if (rest == lo && TailUnits(sourceLength, depth - 1) > 0) {
        bool alike = hi - lo > 1 && fromLength[sorted[hi - 1]] == sourceLength;
        if (alike)
            shared =
                CommonPrefix(b->ruleText, b->fromStart, fromLength, source, sorted[hi - 1], shared);
        tail = hi - lo == 1 || (alike && shared == sourceLength);
    }
    // A tail's rules are its one source's.
    if (tail) rest = hi;
    AddRules(b, lo, rest);
    std::uint32_t first = b->made;
    std::uint32_t ruleRecords = static_cast<std::uint32_t>(rest - lo);
    if (rest > lo && sourceLength >= 2 && sourceLength <= WORD_UNITS)
        AddWord(b, source, Record(b->words, first - ruleRecords), n, ruleRecords);
    if (tail) {
        std::uint32_t length = static_cast<std::uint32_t>(sourceLength - depth);
        std::memcpy(b->bytes + 2 * b->tailAt, b->ruleText + b->fromStart[source] + depth,
                    2 * length);
        PutTail(node, b->tailAt, length, first, unit);
        b->tailAt += length;
        return;
    }
    std::uint32_t others;
    std::uint64_t children =
        AddPendingNodes(b, rest, hi, depth, rest == lo ? shared : depth, &others);
    if (rest > lo) children |= CHILD_TERMINAL;
    PutNode(node, children, first, unit, others);
}

std::uint32_t BuildRuleIndex(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                             const std::int32_t *fromLength, const std::int32_t *toStart,
                             const std::int32_t *toLength, std::int32_t ruleCount,
                             const std::int32_t *sorted, const IndexShape *shape, void *block,
                             RuleIndex *index) {
    std::uint32_t *words = static_cast<std::uint32_t *>(block);
    AssignCodes(ruleText, fromStart, fromLength, ruleCount, words);
    UnitBytesTable unitBytes;
    MakeUnitBytesTable(&unitBytes);
    Builder b = {ruleText,  fromStart, fromLength,
                 toStart,   toLength,  sorted,
                 ruleCount, words,     static_cast<unsigned char *>(block),
                 0,         0,         0,
                 0,         0,         0,
                 0,         0,         0,
                 &unitBytes};
    PlaceParts(&b, *shape);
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
    return MadeBytes(b);
}
