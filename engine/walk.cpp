// The walk: the longest match at each position found through the index, in
// the built-in output form.
//
// The walk is written once; its variants are template parameters of the same
// functions, and differ only here:
//   fill      the filling pass stores the bytes, the measuring pass (false)
//             adds up their number;
//   hardware  a node's children are counted with the processor's instruction
//             (in functions built with COUNTING_TARGET) or by arithmetic, and
//             with 64-bit registers as well tested and counted in one word
//             (whole, in FindLongestIn);
//   bounded   the general walk reads no unit at or past the end of the text;
//             the common loop, which runs only where the text goes on past the
//             longest source, reads on without a test (FindLongestIn);
//   ask       the common loop asks the word table before it walks the trie
//             (PassFastIn).
#include <cstring>

#include "emit.h"
#include "matchers.h"

// The index's word table, as the walk reads it.
struct WordTable {
    const std::uint32_t *slots;  // null when the index has none
    std::uint32_t shift;
};

// What the walk reads of the rules.
struct Rules {
    Replacements replacements;
    const std::uint32_t *words;  // the index, or null when there are no rules
    std::uint32_t uncheckedEnd;  // below it a walk may read the units of the
                                 // longest source and TAIL_PADDING more
    WordTable wordTable;
    bool countsBits;  // whether the processor has an instruction for it
#if WHOLE_TEXTS_ONLY
    static constexpr std::uint64_t base = 0;  // a whole text's first position
#else
    std::uint64_t base;  // the position of the text's first unit in the whole
#endif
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

// The longest source that matches at from, whose first unit's record is node
// and whose next unit's code is code: returns its node, or 0 when none matches,
// and puts where the match ends in *matchEnd (written; from when none does).
// Each step takes the child by the code of the next unit; the walk ends at a
// unit of code 0, which no source holds after its first unit, where a step leads
// nowhere, and at a tail, with one comparison of its rest. The best so far is
// kept without a branch. Bounded, it reads no unit at or past end; otherwise it
// may read the units of the longest source and TAIL_PADDING more from from.
template <bool hardware, bool bounded>
static HOT_INLINE std::uint32_t FindLongestIn(const std::uint16_t *from, const std::uint16_t *end,
                                              const std::uint32_t *words, std::uint32_t node,
                                              std::uint32_t code, const std::uint16_t **matchEnd) {
    constexpr bool whole = hardware && sizeof(void *) == 8;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(words);
    std::uint32_t best = 0;
    const std::uint16_t *next = from + 1, *bestEnd = from;
    for (;;) {
        const std::uint32_t *record = Record(words, node);
        std::uint64_t children = NodeChildren(record);
        if (ChildrenTail(children)) {
            // The rest of its one source, compared with the copy in the block.
            std::uint32_t rest = TailLength(record);
            const unsigned char *copy = bytes + 2 * TailAt(record);
            bool differ;
            if (bounded) {
                differ = rest > static_cast<std::uint32_t>(end - next);
                for (std::uint32_t i = 0; !differ && i < rest; ++i) {
                    std::uint16_t unit;
                    std::memcpy(&unit, copy + 2 * i, sizeof unit);
                    differ = unit != next[i];
                }
            } else {
                // Four units at a time, reading up to TAIL_PADDING units past.
                for (std::uint32_t i = 0;; i += 4) {
                    std::uint64_t units, source;
                    std::memcpy(&units, next + i, sizeof units);
                    std::memcpy(&source, copy + 2 * i, sizeof source);
                    std::uint32_t left = rest - i;
                    std::uint32_t compared = left < 4 ? left : 4;
                    differ = ((units ^ source) & (~0ull >> (16 * (4 - compared)))) != 0;
                    if (left <= 4 || differ) break;
                }
            }
            best = differ ? best : node;
            bestEnd = differ ? bestEnd : next + rest;
            break;
        }
        bool terminal = ChildrenTerminal(children);
        best = terminal ? node : best;
        bestEnd = terminal ? next : bestEnd;
        if (!code) break;
        // The step: the child by the code of the next unit.
        if (whole ? !ChildrenHave(children, code) : !NodeHasChild(record, code)) break;
        if (code == CODE_OTHER) {
            node = FindOtherChild<hardware>(words, record, *next);
            if (!node) break;
        } else {
            node = NodeFirst(record) +
                   (whole ? ChildrenRank(children, code) : NodeChildRank<hardware>(record, code));
        }
        ++next;
        code = !bounded || next < end ? EntryCode(UnitEntry(words, *next)) : 0;
    }
    *matchEnd = bestEnd;
    return best;
}

// The general walk's search, FindLongestIn bounded by the end of the text, out
// of the walk's loop: once for processors that count bits with an instruction
// and once for those that do not. Returns the number of units matched at from
// (0 when none), and puts the node of the match in *found (written).
template <bool hardware>
static HOT_INLINE std::uint32_t MatchAt(const std::uint16_t *from, const std::uint16_t *end,
                                        const std::uint32_t *words, std::uint32_t *found) {
    std::uint32_t node = EntryRecord(UnitEntry(words, from[0]));
    std::uint32_t code = from + 1 < end ? EntryCode(UnitEntry(words, from[1])) : 0;
    const std::uint16_t *matchEnd;
    *found = FindLongestIn<hardware, true>(from, end, words, node, code, &matchEnd);
    return static_cast<std::uint32_t>(matchEnd - from);
}

static COLD std::uint32_t Match(const std::uint16_t *from, const std::uint16_t *end,
                                const std::uint32_t *words, std::uint32_t *found) {
    return MatchAt<false>(from, end, words, found);
}

static COLD COUNTING_TARGET std::uint32_t MatchCounting(const std::uint16_t *from,
                                                        const std::uint16_t *end,
                                                        const std::uint32_t *words,
                                                        std::uint32_t *found) {
    return MatchAt<true>(from, end, words, found);
}

// When the walk asks the word table. Asking costs about as much as the walk
// through the trie that a run found there saves, more where the trie is small
// and at hand, so it pays only where nearly every run asked for is a source.
// The asking loop stops at each run that is not; while it passes fewer than
// ASK_SPACING units between stops on average (over the last ASK_SMOOTHING or
// so), the walk goes on through the trie alone for TRIE_STRETCH units and then
// asks again.
enum { ASK_SPACING = 24, ASK_SMOOTHING = 16, TRIE_STRETCH = 4096 };

// The longest run of positions the common loop measures in one go. A position
// adds at most SHORT_OUTPUT bytes for a match and a unit's for the unit after
// it, and takes one unit at least, so that a run's count stays within 32 bits,
// which a 32-bit processor keeps in one register rather than in two words of
// memory.
enum : std::uint32_t { MEASURED_RUN = 1u << 23 };
static_assert(static_cast<std::uint64_t>(MEASURED_RUN) * (SHORT_OUTPUT + 8) < 1ull << 32,
              "a measuring run's bytes fit in 32 bits");

// The length of the run at from: the units up to the first of code 0 after the
// first, or WORD_UNITS + 1 when it is longer than WORD_UNITS. Found without a
// branch on each of its units.
static HOT_INLINE std::uint32_t RunLength(const std::uint32_t *words, const std::uint16_t *from) {
    std::uint32_t zeros = 1u << (WORD_UNITS + 1);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 8
#endif
    for (std::uint32_t i = 2; i <= WORD_UNITS; ++i)
        zeros |= static_cast<std::uint32_t>(UnitEntry(words, from[i]) < CodeEntry(1)) << i;
    return static_cast<std::uint32_t>(__builtin_ctz(zeros));
}

// The walk's common case, in a loop of its own whose state stays in registers:
// the positions from p on, before end (at most uncheckedEnd), while no high
// surrogate waits. Which way a position goes is decided by the unit table
// alone, from its unit and the next: a unit that starts no source, or one
// followed by a unit that no source holds after its first (code 0), is a
// one-unit position, and p then grows by one whatever the records hold, so
// that the next position's loads need not wait for them. Any other starts a
// walk, which stops at the first unit of code 0 as well: where a walk over a
// whole word of the sources ends is then known from the text, early, rather
// than at the end of the walk's chain of loads. With ask, a walk whose first
// step leads on first asks the word table whether its run is a source: when it
// is, it is the longest, found without the trie's chain of loads; when it is
// not, the loop stops, so that the caller can tell how often asking pays.
//
// Writes the bytes at *at (read and written) when filling, adds their number
// to *size (read and written) when measuring. Stops at end, at a position it
// leaves to the general walk (a unit past the bytes table that no match
// covers, a replacement that needs the plain encoder or is longer than
// SHORT_OUTPUT bytes), or, filling, once *at is past limit. Returns where it
// stopped.
//
// The loop of one-unit positions and the word table's probe stay written out
// here: as functions of their own, even inlined, they left the compiler short
// of registers (the probe, on 32-bit processors) and the loop some 3 % slower.
template <bool fill, bool hardware, bool ask>
static HOT_INLINE std::uint32_t PassFastIn(const std::uint16_t *text, std::uint32_t p,
                                           std::uint32_t end, const std::uint32_t *words,
                                           WordTable wordTable, const UnitBytesTable &table,
                                           unsigned char **at, const unsigned char *limit,
                                           std::uint64_t *size, std::uint64_t base) {
    unsigned char *to = *at;
    // The measuring pass counts in 32 bits, over MEASURED_RUN positions at most.
    if (!fill && end - p > MEASURED_RUN) end = p + MEASURED_RUN;
    std::uint32_t total = 0;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(words);
    const std::uint64_t *unitBytes = table.entries;
    // The position as a pointer, and nothing kept of a position's unit across
    // its walk: fewer values live in the loop, all of them in registers.
    const std::uint16_t *from = text + p;
    const std::uint16_t *const stop = text + end;
    while (from < stop) {
        if (fill && to > limit) break;
        std::uint32_t node = EntryRecord(UnitEntry(words, from[0]));
        std::uint32_t code = EntryCode(UnitEntry(words, from[1]));
        std::uint32_t length;
        // Runs of one-unit positions in a loop of their own, whose few values
        // the compiler keeps in registers. A position it does not take (tied
        // rules of one unit, a replacement longer than a step, a unit past the
        // bytes table) goes on to the walk below, which takes it as any other:
        // with code 0 the walk ends at once, with node 0 at its first step.
        while (!node || !code) {
            // The unit's own rule when it is one alone and short, else the
            // unit's bytes. With 64-bit registers a unit that starts no source
            // skips reading record 0, which is no rule's; with 32-bit ones the
            // test costs more than the load it saves.
            const std::uint32_t *record = Record(words, node);
            if ((sizeof(void *) == 4 || node) && NodeIsTerminal(record)) {
                const std::uint32_t *rule = NodeRule(words, record, 1, 0);
                length = RuleOutputLength(rule);
                // OUTPUT_PLAIN makes the length too long as well.
                if (NodeRuleCount(words, record) != 1 || length > OUTPUT_STEP) break;
                if (fill) std::memcpy(to, bytes + RuleOutputAt(rule), OUTPUT_STEP);
            } else {
                if (from[0] >= BYTES_TABLE_UNITS) break;
                std::uint64_t entry = unitBytes[from[0]];
                length = BytesEntryLength(entry);
                if (fill) std::memcpy(to, &entry, sizeof entry);
            }
            if (fill)
                to += length;
            else
                total += length;
            ++from;
            if (from == stop || (fill && to > limit)) break;
            node = EntryRecord(UnitEntry(words, from[0]));
            code = EntryCode(UnitEntry(words, from[1]));
        }
        if (from == stop || (fill && to > limit)) break;
        const std::uint32_t *rule = nullptr;
        std::uint32_t matched = 0;
        if (ask) {
            std::uint32_t run = RunLength(words, from);
            if (run <= WORD_UNITS && NodeHasChild(Record(words, node), code)) {
                std::uint64_t key[2];
                MakeWordKey(from, run, key);
                for (std::uint32_t slot = WordSlot(key, wordTable.shift);;
                     slot = NextWordSlot(slot, wordTable.shift)) {
                    const std::uint32_t *word = wordTable.slots + SLOT_WORDS * slot;
                    std::uint64_t held[2];
                    std::memcpy(held, word, sizeof held);
                    if (held[0] == key[0] && held[1] == key[1]) {
                        std::uint32_t tied = WordRuleCount(word);
                        rule = tied > 1 ? TiedRule(words, WordRecord(word), tied, base,
                                                   static_cast<std::uint32_t>(from - text))
                                        : WordRule(word);
                        matched = run;
                        break;
                    }
                    if (WordIsFree(word)) break;
                }
                // Not a source: the general walk takes this position.
                if (!rule) break;
            }
        }
        if (!rule) {
            const std::uint16_t *matchEnd;
            std::uint32_t best =
                FindLongestIn<hardware, false>(from, nullptr, words, node, code, &matchEnd);
            matched = static_cast<std::uint32_t>(matchEnd - from);
            if (!matched) {
                if (from[0] >= BYTES_TABLE_UNITS) break;
                PutUnitBytes<fill>(unitBytes[from[0]], &to, &total);
                ++from;
                continue;
            }
            rule = ChooseRule(words, best, base, static_cast<std::uint32_t>(from - text));
        }
        length = RuleOutputLength(rule);
        if (length > SHORT_OUTPUT) break;
        if (fill) {
            CopyReplacement(to, bytes + RuleOutputAt(rule), length);
            to += length;
        } else {
            total += length;
        }
        from += matched;
        // The unit after a match, after a run of the word table always of
        // code 0, most often starts no source (a blank, a punctuation mark):
        // its bytes right away, without going round the loop for it.
        if (ask && from < stop) {
            std::uint16_t unit = from[0];
            if (!EntryRecord(UnitEntry(words, unit)) && unit < BYTES_TABLE_UNITS) {
                PutUnitBytes<fill>(unitBytes[unit], &to, &total);
                ++from;
            }
        }
    }
    *at = to;
    *size += total;
    return static_cast<std::uint32_t>(from - text);
}

// PassFastIn out of the walk's loop: for processors that do not count bits with
// an instruction, without the word table, and for those that do, with it (ask)
// and without.
template <bool fill>
static COLD std::uint32_t PassFast(const std::uint16_t *text, std::uint32_t p, std::uint32_t end,
                                   const std::uint32_t *words, WordTable wordTable,
                                   const UnitBytesTable &table, unsigned char **at,
                                   const unsigned char *limit, std::uint64_t *size,
                                   std::uint64_t base) {
    return PassFastIn<fill, false, false>(text, p, end, words, wordTable, table, at, limit, size,
                                          base);
}

template <bool fill, bool ask>
static COLD COUNTING_TARGET std::uint32_t PassFastCounting(
    const std::uint16_t *text, std::uint32_t p, std::uint32_t end, const std::uint32_t *words,
    WordTable wordTable, const UnitBytesTable &table, unsigned char **at,
    const unsigned char *limit, std::uint64_t *size, std::uint64_t base) {
    return PassFastIn<fill, true, ask>(text, p, end, words, wordTable, table, at, limit, size,
                                       base);
}

// The same with no rules: the positions from p on, before end, whose unit is
// below BYTES_TABLE_UNITS. Out of the walk's loop, as PassFast is, so that its
// few values stay in registers.
template <bool fill>
static COLD std::uint32_t PassUnits(const std::uint16_t *text, std::uint32_t p, std::uint32_t end,
                                    const UnitBytesTable &table, unsigned char **at,
                                    const unsigned char *limit, std::uint64_t *size) {
    unsigned char *to = *at;
    // Each position adds at most 8 bytes: a run of fewer than 2^29 positions
    // keeps the count within 32 bits.
    if (!fill && end - p >= 1u << 29) end = p + (1u << 29) - 1;
    std::uint32_t total = 0;
    for (; p < end; ++p) {
        std::uint16_t unit = text[p];
        if (unit >= BYTES_TABLE_UNITS) break;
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

// Whether the walk asks the word table: the trie alone up to trieUntil, and
// how many units the asking loop passed before it stopped, on average.
struct Asking {
    std::uint32_t trieUntil;
    std::uint32_t spacing;
};

// The common case from p on, while no high surrogate waits: the loop for a text
// without rules, or below uncheckedEnd the word table while it pays and the
// trie alone for a while when it does not. Puts where that loop had to stop in
// *stop (written) and returns where it stopped.
template <bool fill>
static HOT_INLINE std::uint32_t PassCommon(const std::uint16_t *text, std::uint32_t p,
                                           std::uint32_t length, const Rules &rules,
                                           const UnitBytesTable &table, Sink *sink, Asking *asking,
                                           std::uint32_t *stop) {
    const std::uint32_t *words = rules.words;
    *stop = words ? rules.uncheckedEnd : length;
    if (!words) return PassUnits<fill>(text, p, length, table, &sink->at, sink->full, &sink->size);
    if (!rules.countsBits)
        return PassFast<fill>(text, p, *stop, words, rules.wordTable, table, &sink->at, sink->full,
                              &sink->size, rules.base);
    if (p < asking->trieUntil) {
        if (asking->trieUntil < *stop) *stop = asking->trieUntil;
        return PassFastCounting<fill, false>(text, p, *stop, words, rules.wordTable, table,
                                             &sink->at, sink->full, &sink->size, rules.base);
    }
    std::uint32_t start = p;
    p = PassFastCounting<fill, true>(text, p, *stop, words, rules.wordTable, table, &sink->at,
                                     sink->full, &sink->size, rules.base);
    std::uint32_t passed = p - start;
    if (passed > TRIE_STRETCH) passed = TRIE_STRETCH;
    asking->spacing = (asking->spacing * (ASK_SMOOTHING - 1) + passed) / ASK_SMOOTHING;
    if (asking->spacing < ASK_SPACING) {
        asking->trieUntil = *stop - p > TRIE_STRETCH ? p + TRIE_STRETCH : *stop;
        asking->spacing = ASK_SPACING;
    }
    return p;
}

// One pass of the walk: the measuring pass without fill, the filling pass with.
template <bool fill>
static std::uint32_t Walk(const std::uint16_t *text, std::uint32_t length, unsigned char *output,
                          const Rules &rules) {
    unsigned char scratch[fill ? SCRATCH_BYTES : 1];
    Sink sink = StartSink(scratch, output);
    // The bytes of the units of most texts are in a table, and none of them is a
    // surrogate half. It takes a few thousand instructions to make, which even
    // a short text hardly notices; every text takes the same ways through the
    // walk.
    UnitBytesTable table;
    MakeUnitBytesTable(&table);
    Asking asking = {rules.wordTable.slots ? 0 : ~0u, 2 * ASK_SPACING};
    const std::uint32_t *words = rules.words;
    std::uint32_t p = 0;
    while (p < length) {
        if (fill && sink.at > sink.full) Flush(&sink);
        // The common case first, in a loop of its own.
        if (!sink.pendingHigh && (!words || p < rules.uncheckedEnd)) {
            std::uint32_t stop;
            p = PassCommon<fill>(text, p, length, rules, table, &sink, &asking, &stop);
            if (!fill && sink.size > 0xFFFFFFFFu) return 0;
            if (p == stop || (fill && sink.at > sink.full)) continue;
        }
        std::uint32_t node = 0, matched = 0;
        if (words && EntryRecord(UnitEntry(words, text[p])))
            matched = rules.countsBits ? MatchCounting(text + p, text + length, words, &node)
                                       : Match(text + p, text + length, words, &node);
        if (!matched) {
            PutUnit<fill>(&sink, text[p]);
            ++p;
            continue;
        }
        PutReplacement<fill>(&sink, rules.replacements, ChooseRule(words, node, rules.base, p));
        // A replacement can be long: stop as soon as the size is past 32 bits.
        if (!fill && sink.size > 0xFFFFFFFFu) return 0;
        p += matched;
    }
    return FinishSink<fill>(&sink, output);
}

std::uint32_t WalkText(const std::uint16_t *text, std::uint32_t length, unsigned char *output,
                       const RuleSet *set, std::uint64_t base) {
    const RuleIndex *index = &set->index;
    Rules rules;
    rules.replacements.ruleText = set->table.ruleText;
    rules.replacements.toStart = set->table.toStart;
    rules.replacements.toLength = set->table.toLength;
    rules.replacements.bytes = reinterpret_cast<const unsigned char *>(index->words);
    rules.words = index->words;
    rules.wordTable.slots =
        index->words && index->wordTable ? index->words + index->wordTable : nullptr;
    rules.wordTable.shift = index->wordShift;
    // The fast loop reads up to the longest source and TAIL_PADDING units more
    // from a position, and the first WORD_UNITS + 1 units.
    std::uint32_t margin = index->longest + TAIL_PADDING;
    if (margin < WORD_UNITS + 1) margin = WORD_UNITS + 1;
    rules.uncheckedEnd = length > margin ? length - margin : 0;
    rules.countsBits = ProcessorCountsBits();
#if WHOLE_TEXTS_ONLY
    (void)base;
#else
    rules.base = base;
#endif
    return output ? Walk<true>(text, length, output, rules)
                  : Walk<false>(text, length, nullptr, rules);
}
