// The substitution walk through the index, in the built-in output form.
#include "substitute.h"

#include <cstring>

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#include <cpuid.h>
#endif

#include "encode.h"

// The per-position steps of the walk must be inlined into it to be fast.
#if defined(__GNUC__)
#define HOT_INLINE inline __attribute__((always_inline))
#define COLD __attribute__((noinline))
#else
#define COLD
#define HOT_INLINE inline
#endif

// The filling pass gathers its bytes in a scratch on the stack and copies it out
// to the output buffer when it is nearly full, so that a unit's bytes can be
// stored as one 8-byte word and a replacement's in steps of OUTPUT_STEP bytes
// whatever their number, and still nothing is written to the output but the
// result's own bytes. One position writes at most SHORT_OUTPUT bytes rounded up
// to a step, or a unit through the plain encoder (18 bytes); a longer
// replacement goes straight to the output.
enum { SCRATCH_BYTES = 4096, SCRATCH_SLACK = 512, SHORT_OUTPUT = 256 };

// What the walk reads of the rules.
struct Rules {
    const std::uint16_t *ruleText;
    const std::int32_t *toStart, *toLength;
    const std::uint32_t *words;  // the index, or null when there are no rules
    const unsigned char *bytes;  // the same block as bytes
    std::uint32_t uncheckedEnd;  // below it a walk may read the units of the
                                 // longest source and TAIL_PADDING more
    bool countsBits;             // whether the processor has an instruction for it
};

// The child of node that goes on with unit, one of the units of CODE_OTHER, or
// 0. Those children follow the coded ones, sorted by unit.
template <bool hardware>
static HOT_INLINE std::uint32_t FindOtherChild(const std::uint32_t *words,
                                               const std::uint32_t *node, std::uint16_t unit) {
    std::uint32_t lo = NodeFirst(node) + NodeChildRank<hardware>(node, CODE_OTHER);
    std::uint32_t hi = lo + NodeOthers(node);
    while (lo < hi) {
        std::uint32_t mid = lo + (hi - lo) / 2;
        std::uint16_t at = NodeUnit(Record(words, mid));
        if (at == unit) return mid;
        if (at < unit)
            lo = mid + 1;
        else
            hi = mid;
    }
    return 0;
}

// The longest source that matches at units at[0] to at[left - 1], from node, the
// record of at[0] in the unit table: returns its node, and puts its length in
// *matchLength (written), which is 0 when none matches. Each step takes the child
// by the code of the next unit, without a search but for the units of
// CODE_OTHER, and a step that leads nowhere leads to node 0, which has no
// children. A tail ends the walk with one comparison of the rest. Unchecked, the
// caller has made sure that the units of the longest source and TAIL_PADDING
// more can be read, and left is not used.
template <bool checked, bool hardware>
static HOT_INLINE std::uint32_t FindLongestIn(const std::uint16_t *at, std::uint32_t left,
                                              const std::uint32_t *words, std::uint32_t node,
                                              std::uint32_t *matchLength) {
    std::uint32_t best = 0, bestLength = 0;
    for (std::uint32_t d = 1;; ++d) {
        const std::uint32_t *record = Record(words, node);
        if (NodeIsTail(record)) {
            // The rest of its one source, compared with the copy in the block,
            // four units at a time when the text allows.
            std::uint32_t rest = TailLength(record);
            const unsigned char *copy =
                reinterpret_cast<const unsigned char *>(words) + 2 * TailAt(record);
            bool differ = true;
            if (!checked) {
                for (std::uint32_t i = 0;; i += 4) {
                    std::uint64_t text, source;
                    std::memcpy(&text, at + d + i, sizeof text);
                    std::memcpy(&source, copy + 2 * i, sizeof source);
                    std::uint32_t units = rest - i;
                    std::uint32_t compared = units < 4 ? units : 4;
                    differ = ((text ^ source) & (~0ull >> (16 * (4 - compared)))) != 0;
                    if (units <= 4 || differ) break;
                }
            } else if (rest <= left - d) {
                std::uint32_t i = 0;
                std::uint16_t unit;
                while (i < rest && (std::memcpy(&unit, copy + 2 * i, 2), unit == at[d + i])) ++i;
                differ = i < rest;
            }
            best = differ ? best : node;
            bestLength = differ ? bestLength : d + rest;
            break;
        }
        bool terminal = NodeIsTerminal(record);
        best = terminal ? node : best;
        bestLength = terminal ? d : bestLength;
        if (checked && d == left) break;
        std::uint16_t unit = at[d];
        std::uint32_t code = EntryCode(UnitEntry(words, unit));
        std::uint32_t child = NodeFirst(record) + NodeChildRank<hardware>(record, code);
        if (code == CODE_OTHER && NodeHasChild(record, CODE_OTHER))
            child = FindOtherChild<hardware>(words, record, unit);
        else
            child = NodeHasChild(record, code) ? child : 0;
        node = child;
        if (!node) break;
    }
    *matchLength = bestLength;
    return best;
}

// FindLongestIn out of the walk's loop, once for processors that count bits
// with an instruction and once for those that do not.
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define COUNTING_TARGET __attribute__((target("popcnt")))
#else
#define COUNTING_TARGET
#endif

template <bool checked>
static COLD std::uint32_t FindLongest(const std::uint16_t *at, std::uint32_t left,
                                      const std::uint32_t *words, std::uint32_t node,
                                      std::uint32_t *matchLength) {
    return FindLongestIn<checked, false>(at, left, words, node, matchLength);
}

template <bool checked>
static COLD COUNTING_TARGET std::uint32_t FindLongestCounting(const std::uint16_t *at,
                                                              std::uint32_t left,
                                                              const std::uint32_t *words,
                                                              std::uint32_t node,
                                                              std::uint32_t *matchLength) {
    return FindLongestIn<checked, true>(at, left, words, node, matchLength);
}

// Whether the processor counts bits with an instruction.
static bool ProcessorCountsBits() {
#if defined(__POPCNT__)
    return true;
#elif defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_POPCNT) != 0;
#else
    return false;
#endif
}

// Passes the positions from p on, before end, whose unit starts no source and is
// below tableUnits, whose bytes table holds, or starts only a source of one unit
// whose rule is alone and copied in one step: writes their bytes at *at (read
// and written) when filling, adds their number to *size (read and written) when
// measuring. Stops at end, where a walk must look further or a unit is not so
// simple, or, filling, once *at is past limit. Returns where it stopped. The
// caller has made sure that no high surrogate waits and that the unit after
// each position can be read. Its state is in locals of its own, so that it
// stays in registers.
template <bool fill>
static HOT_INLINE std::uint32_t PassPlain(const std::uint16_t *text, std::uint32_t p,
                                          std::uint32_t end, const std::uint32_t *words,
                                          const UnitBytesTable &table, std::uint32_t tableUnits,
                                          unsigned char **at, const unsigned char *limit,
                                          std::uint64_t *size) {
    unsigned char *to = *at;
    // Each position adds at most OUTPUT_STEP bytes: a run of fewer than 2^27
    // positions keeps the count within 32 bits.
    if (!fill && end - p >= 1u << 27) end = p + (1u << 27) - 1;
    std::uint32_t total = 0;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(words);
    for (; p < end; ++p) {
        std::uint16_t unit = text[p];
        const std::uint32_t *node = Record(words, EntryRecord(UnitEntry(words, unit)));
        std::uint32_t next = EntryCode(UnitEntry(words, text[p + 1]));
        // A longer source may start here, or a tail: the walk's.
        if (NodeHasChild(node, next) || NodeIsTail(node)) break;
        std::uint32_t length;
        if (NodeIsTerminal(node)) {
            const std::uint32_t *rule = NodeRule(words, node, 1, 0);
            length = RuleOutputLength(rule);
            // OUTPUT_PLAIN makes the length too long as well.
            if (NodeRuleCount(words, node) != 1 || length > OUTPUT_STEP) break;
            if (fill) std::memcpy(to, bytes + RuleOutputAt(rule), OUTPUT_STEP);
        } else {
            if (unit >= tableUnits) break;
            std::uint64_t entry = table.entries[unit];
            length = BytesEntryLength(entry);
            if (fill) std::memcpy(to, &entry, sizeof entry);
        }
        if (fill) {
            to += length;
            if (to > limit) {
                ++p;
                break;
            }
        } else {
            total += length;
        }
    }
    *at = to;
    *size += total;
    return p;
}

// The same with no rules: the positions from p on, before end, whose unit is
// below tableUnits.
template <bool fill>
static HOT_INLINE std::uint32_t PassUnits(const std::uint16_t *text, std::uint32_t p,
                                          std::uint32_t end, const UnitBytesTable &table,
                                          std::uint32_t tableUnits, unsigned char **at,
                                          const unsigned char *limit, std::uint64_t *size) {
    unsigned char *to = *at;
    // Each position adds at most 8 bytes: a run of fewer than 2^29 positions
    // keeps the count within 32 bits.
    if (!fill && end - p >= 1u << 29) end = p + (1u << 29) - 1;
    std::uint32_t total = 0;
    for (; p < end; ++p) {
        std::uint16_t unit = text[p];
        if (unit >= tableUnits) break;
        std::uint64_t entry = table.entries[unit];
        if (fill) {
            std::memcpy(to, &entry, sizeof entry);
            to += BytesEntryLength(entry);
            if (to > limit) {
                ++p;
                break;
            }
        } else {
            total += BytesEntryLength(entry);
        }
    }
    *at = to;
    *size += total;
    return p;
}

// One pass of the walk: the measuring pass without fill, the filling pass with.
template <bool fill>
static std::uint32_t Walk(const std::uint16_t *text, std::uint32_t length, unsigned char *output,
                          const Rules &rules) {
    unsigned char scratch[fill ? SCRATCH_BYTES : 1];
    unsigned char *at = scratch;  // filling: the next free byte of the scratch
    unsigned char *out = output;  // filling: where the scratch goes next
    const unsigned char *const full = scratch + (fill ? SCRATCH_BYTES - SCRATCH_SLACK : 0);
    std::uint64_t size = 0;  // measuring: the bytes so far
    std::uint16_t pendingHigh = 0;
    // The bytes of the units of most texts are in a table, and none of them is a
    // surrogate half.
    // It takes a few thousand instructions to make: a short text does without.
    UnitBytesTable table;
    const std::uint32_t tableUnits = length >= BYTES_TABLE_WORTH ? BYTES_TABLE_UNITS : 0;
    if (tableUnits) MakeUnitBytesTable(&table);

    auto flush = [&]() {
        std::size_t used = static_cast<std::size_t>(at - scratch);
        std::memcpy(out, scratch, used);
        out += used;
        at = scratch;
    };
    // A unit through the plain encoder, which keeps the surrogate halves apart.
    auto emitPlain = [&](std::uint16_t unit) {
        std::uint16_t pending = pendingHigh;
        std::uint32_t bytes = EncodeUnit(unit, &pending, fill ? at : nullptr);
        pendingHigh = pending;
        if (fill)
            at += bytes;
        else
            size += bytes;
    };
    auto emitUnit = [&](std::uint16_t unit) {
        if (EntityOutput && (pendingHigh || NeedsPlainEncoder(unit))) {
            emitPlain(unit);
        } else if (fill) {
            std::uint32_t bytes;
            std::uint64_t word = UnitWord(unit, &bytes);
            std::memcpy(at, &word, sizeof word);
            at += bytes;
        } else {
            size += UnitLength(unit);
        }
    };
    // A rule's replacement: its encoded bytes, copied in whole steps, or its
    // units through the plain encoder when a surrogate half waits on either side.
    auto emitRule = [&](const std::uint32_t *rule) {
        std::uint32_t bytes = RuleOutputLength(rule);
        if (EntityOutput && ((bytes & OUTPUT_PLAIN) || pendingHigh)) {
            std::uint32_t r = RuleNumber(rule);
            const std::uint16_t *units = rules.ruleText + rules.toStart[r];
            for (std::int32_t i = 0; i < rules.toLength[r]; ++i) {
                if (fill && at > full) flush();
                emitPlain(units[i]);
            }
        } else if (!fill) {
            size += bytes;
        } else if (bytes <= SHORT_OUTPUT) {
            const unsigned char *from = rules.bytes + RuleOutputAt(rule);
            unsigned char *to = at;
            std::memcpy(to, from, OUTPUT_STEP);
            for (std::uint32_t i = OUTPUT_STEP; i < bytes; i += OUTPUT_STEP)
                std::memcpy(to + i, from + i, OUTPUT_STEP);
            at += bytes;
        } else {
            flush();
            std::memcpy(out, rules.bytes + RuleOutputAt(rule), bytes);
            out += bytes;
        }
    };

    const std::uint32_t *words = rules.words;
    std::uint32_t p = 0;
    while (p < length) {
        if (fill && at > full) flush();
        // Runs of simple positions first, in a loop of their own.
        if (!pendingHigh) {
            if (!words) {
                p = PassUnits<fill>(text, p, length, table, tableUnits, &at, full, &size);
                if (p == length || (fill && at > full)) continue;
            } else if (p < rules.uncheckedEnd) {
                p = PassPlain<fill>(text, p, rules.uncheckedEnd, words, table, tableUnits, &at,
                                    full, &size);
                if (p == rules.uncheckedEnd || (fill && at > full)) continue;
            }
        }
        std::uint16_t unit = text[p];
        std::uint32_t node = words ? EntryRecord(UnitEntry(words, unit)) : 0;
        std::uint32_t matched = 0;
        if (node && p < rules.uncheckedEnd)
            node = rules.countsBits ? FindLongestCounting<false>(text + p, 0, words, node, &matched)
                                    : FindLongest<false>(text + p, 0, words, node, &matched);
        else if (node)
            node = rules.countsBits
                       ? FindLongestCounting<true>(text + p, length - p, words, node, &matched)
                       : FindLongest<true>(text + p, length - p, words, node, &matched);
        if (!matched) {
            emitUnit(unit);
            ++p;
            continue;
        }
        // The rule taken at p among those whose source is node's.
        const std::uint32_t *found = Record(words, node);
        std::uint32_t tied = NodeRuleCount(words, found);
        std::uint32_t choice = tied > 1 ? p % tied : 0;
        emitRule(NodeRule(words, found, tied, choice));
        // A replacement can be long: stop as soon as the size is past 32 bits.
        if (!fill && size > 0xFFFFFFFFu) return 0;
        p += matched;
    }

    std::uint16_t pending = pendingHigh;
    std::uint32_t end = FinishText(&pending, fill ? at : nullptr);
    if (!fill) {
        size += end;
        return size > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(size);
    }
    at += end;
    flush();
    return static_cast<std::uint32_t>(out - output);
}

std::uint32_t SubstituteText(const std::uint16_t *inputText, std::uint32_t inputLength,
                             unsigned char *output, const std::uint16_t *ruleText,
                             const std::int32_t *fromStart, const std::int32_t *fromLength,
                             const std::int32_t *toStart, const std::int32_t *toLength,
                             std::int32_t ruleCount, std::int32_t *candidates,
                             const RuleIndex *index) {
    // The index holds the sources and the choice among tied rules.
    (void)fromStart;
    (void)fromLength;
    (void)ruleCount;
    (void)candidates;
    Rules rules;
    rules.ruleText = ruleText;
    rules.toStart = toStart;
    rules.toLength = toLength;
    rules.words = index->words;
    rules.bytes = reinterpret_cast<const unsigned char *>(index->words);
    std::uint32_t margin = index->longest + TAIL_PADDING;
    rules.uncheckedEnd = inputLength > margin ? inputLength - margin : 0;
    rules.countsBits = ProcessorCountsBits();
    return output ? Walk<true>(inputText, inputLength, output, rules)
                  : Walk<false>(inputText, inputLength, nullptr, rules);
}
