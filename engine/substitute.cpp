// The substitution walk and the encoders of the two output forms.
#include "substitute.h"

#include <cstring>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "The encoders store a unit's bytes as one little-endian word."
#endif

// The decimal digits of 0 to 99, two characters each, so that a reference is
// written two digits at a time.
static const char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

static const std::uint16_t replacementCharacter = 0xFFFD;

// The per-unit steps of the walk must be inlined into it to be fast.
#if defined(__GNUC__)
#define HOT_INLINE inline __attribute__((always_inline))
#else
#define HOT_INLINE inline
#endif

static inline bool IsSurrogate(std::uint16_t unit) { return (unit & 0xF800) == 0xD800; }
static inline bool IsHighSurrogate(std::uint16_t unit) { return (unit & 0xFC00) == 0xD800; }
static inline bool IsLowSurrogate(std::uint16_t unit) { return (unit & 0xFC00) == 0xDC00; }

static inline std::uint32_t Is(bool condition) { return condition ? 1u : 0u; }

// The length of "&#N;" for a value of 128 and up.
static inline std::uint32_t ReferenceLength(std::uint32_t value) {
    return 6u + Is(value >= 1000) + Is(value >= 10000) + Is(value >= 100000) + Is(value >= 1000000);
}

static inline void PutPair(unsigned char *out, std::uint32_t twoDigits) {
    std::memcpy(out, digitPairs + 2 * twoDigits, 2);
}

// "&#N;" for a value of 128 and up, written exactly, two digits at a time and
// with no loop; returns its length. Writes only when fill is set.
template <bool fill>
static inline std::uint32_t Reference(std::uint32_t value, unsigned char *out) {
    std::uint32_t length = ReferenceLength(value);
    if (!fill) return length;
    out[0] = '&';
    out[1] = '#';
    out[length - 1] = ';';
    unsigned char *digits = out + 2;
    std::uint32_t high = value / 100, low = value % 100;
    switch (length) {
        case 6:  // three digits
            digits[0] = static_cast<unsigned char>('0' + high);
            PutPair(digits + 1, low);
            break;
        case 7:  // four
            PutPair(digits, high);
            PutPair(digits + 2, low);
            break;
        case 8:  // five
            digits[0] = static_cast<unsigned char>('0' + high / 100);
            PutPair(digits + 1, high % 100);
            PutPair(digits + 3, low);
            break;
        case 9:  // six
            PutPair(digits, high / 100);
            PutPair(digits + 2, high % 100);
            PutPair(digits + 4, low);
            break;
        default:  // seven, up to 1114111
            digits[0] = static_cast<unsigned char>('0' + high / 10000);
            PutPair(digits + 1, high / 100 % 100);
            PutPair(digits + 3, high % 100);
            PutPair(digits + 5, low);
            break;
    }
    return length;
}

// 1 when value is above limit, 0 otherwise, by arithmetic alone: compilers turn
// a comparison into a branch, which the mix of scripts in a text mispredicts.
// Both are below 2^31.
static HOT_INLINE std::uint64_t Above(std::uint32_t value, std::uint32_t limit) {
    return (limit - value) >> 31;
}

// The digits of the hundreds of a unit, unit / 100 from 0 to 655, without
// leading zeros: the characters in the low bytes, the first lowest, and their
// number in the top byte. Made when the program is built.
struct HundredsTable {
    std::uint32_t entries[656];
};

static constexpr HundredsTable MakeHundredsTable() {
    HundredsTable table{};
    for (std::uint32_t hundreds = 0; hundreds < 656; ++hundreds) {
        std::uint32_t count = hundreds >= 100 ? 3 : hundreds >= 10 ? 2 : 1;
        std::uint32_t digits = 0;
        for (std::uint32_t i = 0, value = hundreds; i < count; ++i, value /= 10)
            digits |= ('0' + value % 10) << (8 * (count - 1 - i));
        table.entries[hundreds] = digits | count << 24;
    }
    return table;
}

static constexpr HundredsTable hundredsDigits = MakeHundredsTable();

// The entity-text bytes of a unit that is no surrogate half, without a branch:
// the unit itself below 0x80, otherwise "&#N;", as a little-endian 8-byte word of
// which the first *length (written) bytes count.
static HOT_INLINE std::uint64_t UnitWord(std::uint32_t unit, std::uint32_t *length) {
    std::uint32_t hundreds = unit / 100, tens = unit - 100 * hundreds;
    std::uint32_t entry = hundredsDigits.entries[hundreds];
    std::uint32_t count = entry >> 24;
    std::uint16_t pair;
    std::memcpy(&pair, digitPairs + 2 * tens, 2);
    std::uint64_t reference = 0x2326u /* "&#" */ |
                              static_cast<std::uint64_t>(entry & 0xFFFFFF) << 16 |
                              static_cast<std::uint64_t>(pair) << (16 + 8 * count) |
                              static_cast<std::uint64_t>(';') << (32 + 8 * count);
    std::uint64_t escaped = Above(unit, 0x7F);
    std::uint64_t keep = escaped - 1;  // all ones for a unit below 0x80
    *length = static_cast<std::uint32_t>(1 + escaped * (count + 4));
    return (unit & keep) | (reference & ~keep);
}

static HOT_INLINE std::uint32_t UnitLength(std::uint32_t unit) {
    return static_cast<std::uint32_t>(1 + Above(unit, 0x7F) *
                                              (5 + Above(unit, 999) + Above(unit, 9999)));
}

// One emitted unit in entity text, written exactly. *pendingHigh (read and
// written) holds a high surrogate that waits for the unit after it, or 0.
template <bool fill>
static inline std::uint32_t EntityUnit(std::uint16_t unit, std::uint16_t *pendingHigh,
                                       unsigned char *out) {
    std::uint32_t written = 0;
    if (*pendingHigh) {
        std::uint16_t high = *pendingHigh;
        *pendingHigh = 0;
        if (IsLowSurrogate(unit)) {
            std::uint32_t value = 0x10000 + ((static_cast<std::uint32_t>(high) - 0xD800) << 10) +
                                  (static_cast<std::uint32_t>(unit) - 0xDC00);
            return Reference<fill>(value, out);
        }
        written = Reference<fill>(replacementCharacter, out);
        if (fill) out += written;
    }
    if (unit < 0x80) {
        if (fill) *out = static_cast<unsigned char>(unit);
        return written + 1;
    }
    if (IsHighSurrogate(unit)) {
        *pendingHigh = unit;
        return written;
    }
    if (IsLowSurrogate(unit)) unit = replacementCharacter;
    return written + Reference<fill>(unit, out);
}

template <bool fill>
static inline std::uint32_t EntityEnd(std::uint16_t *pendingHigh, unsigned char *out) {
    std::uint32_t written = 0;
    if (*pendingHigh) {
        *pendingHigh = 0;
        written = Reference<fill>(replacementCharacter, out);
        if (fill) out += written;
    }
    if (fill) *out = 0;
    return written + 1;
}

template <bool fill>
static inline std::uint32_t WideUnit(std::uint16_t unit, unsigned char *out) {
    if (fill) {
        out[0] = static_cast<unsigned char>(unit & 0xFF);
        out[1] = static_cast<unsigned char>(unit >> 8);
    }
    return 2;
}

template <bool fill>
static inline std::uint32_t WideEnd(unsigned char *out) {
    if (fill) out[0] = out[1] = 0;
    return 2;
}

std::uint32_t EncodeReference(std::uint32_t value, unsigned char *out) {
    return out ? Reference<true>(value, out) : Reference<false>(value, out);
}

std::uint32_t EncodeEntityUnit(std::uint16_t unit, std::uint16_t *pendingHigh, unsigned char *out) {
    return out ? EntityUnit<true>(unit, pendingHigh, out)
               : EntityUnit<false>(unit, pendingHigh, out);
}

std::uint32_t FinishEntityText(std::uint16_t *pendingHigh, unsigned char *out) {
    return out ? EntityEnd<true>(pendingHigh, out) : EntityEnd<false>(pendingHigh, out);
}

std::uint32_t EncodeWideUnit(std::uint16_t unit, unsigned char *out) {
    return out ? WideUnit<true>(unit, out) : WideUnit<false>(unit, out);
}

std::uint32_t FinishWideText(unsigned char *out) {
    return out ? WideEnd<true>(out) : WideEnd<false>(out);
}

// Where the walk's bytes go. The measuring pass only counts them. The filling
// pass gathers them in a small scratch and copies it out to the output buffer
// when it is nearly full, so that a unit's bytes can be stored as one 8-byte
// word whatever their number, and still nothing is written to the output but
// the result's own bytes. The state lives in the walk's own variables, so that
// it stays in registers.
enum { SCRATCH_BYTES = 1024, SCRATCH_SLACK = 32 };

struct Sink {
    std::uint64_t *size;     // measuring: bytes so far
    unsigned char **at;      // filling: the next free byte of the scratch
    unsigned char *scratch;  // filling: SCRATCH_BYTES bytes
    unsigned char **output;  // filling: where the scratch goes next
    std::uint16_t *pendingHigh;
};

template <bool fill>
static HOT_INLINE void Flush(const Sink &sink) {
    if (!fill) return;
    std::size_t used = static_cast<std::size_t>(*sink.at - sink.scratch);
    std::memcpy(*sink.output, sink.scratch, used);
    *sink.output += used;
    *sink.at = sink.scratch;
}

// Counts length bytes just written: past them in the scratch, which is copied
// out when nearly full, or onto the size.
template <bool fill>
static HOT_INLINE void Advance(const Sink &sink, std::uint32_t length) {
    if (fill) {
        *sink.at += length;
        if (*sink.at > sink.scratch + (SCRATCH_BYTES - SCRATCH_SLACK)) Flush<fill>(sink);
    } else {
        *sink.size += length;
    }
}

template <bool entity, bool fill>
static HOT_INLINE void Emit(const Sink &sink, std::uint16_t unit) {
    std::uint32_t length;
    if (!entity) {
        if (fill) WideUnit<true>(unit, *sink.at);
        length = 2;
    } else if (!*sink.pendingHigh && !IsSurrogate(unit)) {
        if (fill) {
            std::uint64_t word = UnitWord(unit, &length);
            std::memcpy(*sink.at, &word, sizeof word);
        } else {
            length = UnitLength(unit);
        }
    } else {
        length = EntityUnit<fill>(unit, sink.pendingHigh, fill ? *sink.at : nullptr);
    }
    Advance<fill>(sink, length);
}

// The bytes of a unit that is no surrogate half, with no high surrogate waiting,
// as a little-endian word of which the first *length (written) count; in the
// measuring pass only the length.
template <bool entity, bool fill>
static HOT_INLINE std::uint64_t UnitBytes(std::uint16_t unit, std::uint32_t *length) {
    if (!entity) {
        *length = 2;
        return unit;
    }
    if (fill) return UnitWord(unit, length);
    *length = UnitLength(unit);
    return 0;
}

// A replacement already encoded: its length bytes, the lowest first, of encoded.
template <bool fill>
static HOT_INLINE void EmitEncoded(const Sink &sink, std::uint64_t encoded, std::uint32_t length) {
    if (fill) std::memcpy(*sink.at, &encoded, sizeof encoded);
    Advance<fill>(sink, length);
}

// Ends the text with its terminator and returns the whole size.
template <bool entity, bool fill>
static HOT_INLINE std::uint64_t End(const Sink &sink, unsigned char *output) {
    std::uint32_t length = entity ? EntityEnd<fill>(sink.pendingHigh, fill ? *sink.at : nullptr)
                                  : WideEnd<fill>(fill ? *sink.at : nullptr);
    if (!fill) return *sink.size + length;
    *sink.at += length;
    Flush<fill>(sink);
    return static_cast<std::uint64_t>(*sink.output - output);
}

// Finds the rules whose source text is the longest match at inputText[p]: puts
// their indices in table order into candidates (written) and returns how many
// there are; *matchLength (written) gets their source length, or 1 when none
// matches. A source text that would run past the end of the input never matches.
static std::int32_t FindCandidates(const std::uint16_t *inputText, std::uint32_t inputLength,
                                   std::uint32_t p, const std::uint16_t *ruleText,
                                   const std::int32_t *fromStart, const std::int32_t *fromLength,
                                   std::int32_t ruleCount, std::int32_t *candidates,
                                   std::uint32_t *matchLength) {
    std::uint32_t best = 1;
    std::int32_t tied = 0;
    std::uint32_t left = inputLength - p;
    for (std::int32_t r = 0; r < ruleCount; ++r) {
        std::uint32_t length = static_cast<std::uint32_t>(fromLength[r]);
        if (length < best || length > left) continue;
        const std::uint16_t *source = ruleText + fromStart[r];
        std::uint32_t i = 0;
        while (i < length && source[i] == inputText[p + i]) ++i;
        if (i < length) continue;
        if (length > best) {
            best = length;
            tied = 0;
        }
        candidates[tied++] = r;
    }
    *matchLength = best;
    return tied;
}

// The number of bits set.
static HOT_INLINE std::uint32_t BitsSet(std::uint64_t bits) {
#if defined(__POPCNT__)
    return static_cast<std::uint32_t>(__builtin_popcountll(bits));
#else
    bits -= (bits >> 1) & 0x5555555555555555ull;
    bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::uint32_t>((bits * 0x0101010101010101ull) >> 56);
#endif
}

// The record that a unit's entry of the unit table names: the node of the unit's
// one-unit prefix, or node 0.
static HOT_INLINE std::uint32_t RecordOf(std::uint32_t entry) {
    return entry & ((1u << RECORD_BITS) - 1);
}

static HOT_INLINE std::uint64_t Children(const std::uint32_t *words, std::uint32_t node) {
    std::uint64_t children;
    std::memcpy(&children, words + RECORD_WORDS * node, sizeof children);
    return children;
}

// The child of node that goes on with unit, one of the units of CODE_OTHER, or
// 0. Those children follow the coded ones, sorted by unit.
static std::uint32_t FindOtherChild(const std::uint32_t *words, std::uint32_t node,
                                    std::uint64_t children, std::uint16_t unit) {
    const std::uint32_t *record = words + RECORD_WORDS * node;
    std::uint32_t lo = record[2] + BitsSet(children & ((1ull << CODE_OTHER) - 1));
    std::uint32_t hi = lo + (record[3] >> 16);
    while (lo < hi) {
        std::uint32_t mid = lo + (hi - lo) / 2;
        std::uint16_t at = static_cast<std::uint16_t>(words[RECORD_WORDS * mid + 3]);
        if (at == unit) return mid;
        if (at < unit)
            lo = mid + 1;
        else
            hi = mid;
    }
    return 0;
}

// The same choice through the index, at units at[0] to at[left - 1], from node,
// the record of at[0] in the unit table: returns the node of the longest source
// that matches there, and puts its length in *matchLength (written), which is 0
// when none matches. Each step takes the child by the code of the next unit,
// without a search, and a step that leads nowhere leads to node 0, which has no
// children. A tail ends the walk with one comparison of the rest. Unchecked, the
// caller has made sure that the units of the longest source and three more can
// be read.
template <bool checked, bool others>
static HOT_INLINE std::uint32_t FindIndexed(const std::uint16_t *at, std::uint32_t left,
                                            const std::uint32_t *words, std::uint32_t node,
                                            std::uint32_t *matchLength) {
    std::uint32_t best = 0, bestLength = 0;
    for (std::uint32_t d = 1;; ++d) {
        std::uint64_t children = Children(words, node);
        if (children & 1) {
            // A tail: the rest of its one source, compared with the copy in
            // the block, four units at a time when the text allows.
            std::uint32_t rest = static_cast<std::uint32_t>(children >> 32);
            const unsigned char *copy = reinterpret_cast<const unsigned char *>(words) +
                                        2 * static_cast<std::uint32_t>(children >> 1 & 0x7FFFFFFF);
            std::uint64_t differ = 1;
            if (!checked) {
                for (std::uint32_t i = 0;; i += 4) {
                    std::uint64_t text, source;
                    std::memcpy(&text, at + d + i, sizeof text);
                    std::memcpy(&source, copy + 2 * i, sizeof source);
                    std::uint32_t units = rest - i;
                    std::uint32_t compared = units < 4 ? units : 4;
                    differ = (text ^ source) & (~0ull >> (16 * (4 - compared)));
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
        std::uint32_t terminal = static_cast<std::uint32_t>(children >> 63);
        best = terminal ? node : best;
        bestLength = terminal ? d : bestLength;
        if (checked && d == left) break;
        std::uint32_t code = words[at[d]] >> RECORD_BITS;
        std::uint32_t child =
            words[RECORD_WORDS * node + 2] + BitsSet(children & ((1ull << code) - 1));
        if (others && code == CODE_OTHER && (children >> CODE_OTHER & 1))
            child = FindOtherChild(words, node, children, at[d]);
        else
            child = children >> code & 1 ? child : 0;
        node = child;
        if (!node) break;
    }
    *matchLength = bestLength;
    return best;
}

// Passes the positions from p on, before end, that start no source, or only a
// source of one unit whose rule is alone and, when encodedHere, already encoded:
// writes their bytes at *at (read and written) when filling, adds their number to
// *size (read and written) when measuring. It carries each unit's entry of the
// unit table on to the next position, and keeps its state in locals. Stops at
// end, where a walk must look further or a unit is a surrogate half, or, filling,
// once *at is past limit. Returns where it stopped. The caller has made sure that
// no high surrogate waits and that the unit after each position can be read.
template <bool entity, bool fill>
static HOT_INLINE std::uint32_t PassPlain(const std::uint16_t *text, std::uint32_t p,
                                          std::uint32_t end, const std::uint32_t *words,
                                          bool encodedHere, unsigned char **at,
                                          const unsigned char *limit, std::uint64_t *size) {
    unsigned char *to = *at;
    std::uint64_t total = *size;
    std::uint32_t entry = words[text[p]];
    for (; p < end; ++p) {
        std::uint16_t unit = text[p];
        std::uint32_t node = RecordOf(entry);
        std::uint64_t children = Children(words, node);
        std::uint32_t next = words[text[p + 1]];
        // A longer source may start here, or a tail (bit 0): the walk's.
        if (((children >> (next >> RECORD_BITS)) | children) & 1) break;
        if (entity && IsSurrogate(unit)) break;
        // At most the node's own source, of one unit, whose rule is taken
        // here when it is alone and encoded.
        std::uint64_t word;
        std::uint32_t length;
        if (children >> 63) {
            const std::uint32_t *own = words + RECORD_WORDS * (words[RECORD_WORDS * node + 2] - 1);
            std::memcpy(&word, own, sizeof word);
            length = static_cast<std::uint32_t>(word >> 56);
            if (own[3] != 1 || length == OUTPUT_SLOW || !encodedHere) break;
        } else {
            word = UnitBytes<entity, fill>(unit, &length);
        }
        if (fill) {
            std::memcpy(to, &word, sizeof word);
            to += length;
            if (to > limit) {
                ++p;
                break;
            }
        } else {
            total += length;
        }
        entry = next;
    }
    *at = to;
    *size = total;
    return p;
}

// How the walk finds the rules that match: it does not (there are none), it
// tries every rule, or it follows the index.
enum Finder { FIND_NONE, FIND_EVERY_RULE, FIND_BY_INDEX };

template <bool entity, bool fill, Finder finder, bool others = false>
static std::uint32_t Walk(const std::uint16_t *inputText, std::uint32_t inputLength,
                          unsigned char *output, const std::uint16_t *ruleText,
                          const std::int32_t *fromStart, const std::int32_t *fromLength,
                          const std::int32_t *toStart, const std::int32_t *toLength,
                          std::int32_t ruleCount, std::int32_t *candidates,
                          const RuleIndex *index) {
    std::uint64_t size = 0;
    unsigned char scratch[fill ? SCRATCH_BYTES : 1];
    unsigned char *at = scratch;
    unsigned char *out = output;
    std::uint16_t pendingHigh = 0;
    const Sink sink = {&size, &at, scratch, &out, &pendingHigh};
    const std::uint32_t *words = finder == FIND_BY_INDEX ? index->words : nullptr;
    // The replacements that the index holds encoded serve when they are in this form.
    const bool encodedHere = finder == FIND_BY_INDEX && (index->entityText != 0) == entity;
    // Up to here a walk can read the units of the longest source and three more.
    const std::uint32_t uncheckedEnd = finder == FIND_BY_INDEX && inputLength > index->longest + 3
                                           ? inputLength - index->longest - 3
                                           : 0;
    // Where the tight loop stops to let the scratch be copied out.
    const unsigned char *scratchFull = fill ? scratch + (SCRATCH_BYTES - SCRATCH_SLACK) : scratch;
    std::uint32_t p = 0;
    while (p < inputLength) {
        std::uint16_t unit = inputText[p];
        std::int32_t rule = -1;
        std::uint32_t matchLength = 1;
        if (finder == FIND_BY_INDEX) {
            std::uint32_t node;
            if (p < uncheckedEnd) {
                if (!pendingHigh) {
                    p = PassPlain<entity, fill>(inputText, p, uncheckedEnd, words, encodedHere, &at,
                                                scratchFull, &size);
                    if (fill && at > scratchFull) {
                        Flush<fill>(sink);
                        continue;
                    }
                    if (p == uncheckedEnd) continue;
                    unit = inputText[p];
                }
                node = FindIndexed<false, others>(inputText + p, 0, words, RecordOf(words[unit]),
                                                  &matchLength);
            } else {
                node = FindIndexed<true, others>(inputText + p, inputLength - p, words,
                                                 RecordOf(words[unit]), &matchLength);
            }
            if (matchLength) {
                std::uint32_t first = words[RECORD_WORDS * node + 2];
                std::uint32_t tied = words[RECORD_WORDS * (first - 1) + 3];
                std::uint32_t choice = p % tied;
                const std::uint32_t *record = words + RECORD_WORDS * (first - tied + choice);
                std::uint64_t encoded;
                std::memcpy(&encoded, record, sizeof encoded);
                std::uint32_t length = static_cast<std::uint32_t>(encoded >> 56);
                if (length != OUTPUT_SLOW && encodedHere && !pendingHigh) {
                    EmitEncoded<fill>(sink, encoded, length);
                    p += matchLength;
                    continue;
                }
                rule = static_cast<std::int32_t>(record[2]);
            } else {
                matchLength = 1;
            }
        } else if (finder == FIND_EVERY_RULE && unit > 0x20) {
            std::int32_t tied = FindCandidates(inputText, inputLength, p, ruleText, fromStart,
                                               fromLength, ruleCount, candidates, &matchLength);
            if (tied > 0) rule = candidates[p % static_cast<std::uint32_t>(tied)];
        }
        if (rule < 0) {
            // No rule: the unit itself, whose few bytes cannot take the size
            // anywhere near the end of 64 bits.
            Emit<entity, fill>(sink, unit);
            ++p;
            continue;
        }
        const std::uint16_t *emit = ruleText + toStart[rule];
        std::uint32_t emitLength = static_cast<std::uint32_t>(toLength[rule]);
        for (std::uint32_t i = 0; i < emitLength; ++i) Emit<entity, fill>(sink, emit[i]);
        // A replacement can be long: stop as soon as the size is past 32 bits.
        if (!fill && size > 0xFFFFFFFFu) return 0;
        p += matchLength;
    }
    std::uint64_t total = End<entity, fill>(sink, output);
    if (total > 0xFFFFFFFFu) return 0;
    return static_cast<std::uint32_t>(total);
}

template <bool entity, bool fill>
static std::uint32_t WalkBy(const std::uint16_t *inputText, std::uint32_t inputLength,
                            unsigned char *output, const std::uint16_t *ruleText,
                            const std::int32_t *fromStart, const std::int32_t *fromLength,
                            const std::int32_t *toStart, const std::int32_t *toLength,
                            std::int32_t ruleCount, std::int32_t *candidates,
                            const RuleIndex *index) {
    if (ruleCount == 0)
        return Walk<entity, fill, FIND_NONE>(inputText, inputLength, output, ruleText, fromStart,
                                             fromLength, toStart, toLength, ruleCount, candidates,
                                             index);
    if (index && index->others)
        return Walk<entity, fill, FIND_BY_INDEX, true>(inputText, inputLength, output, ruleText,
                                                       fromStart, fromLength, toStart, toLength,
                                                       ruleCount, candidates, index);
    if (index)
        return Walk<entity, fill, FIND_BY_INDEX>(inputText, inputLength, output, ruleText,
                                                 fromStart, fromLength, toStart, toLength,
                                                 ruleCount, candidates, index);
    return Walk<entity, fill, FIND_EVERY_RULE>(inputText, inputLength, output, ruleText, fromStart,
                                               fromLength, toStart, toLength, ruleCount, candidates,
                                               index);
}

std::uint32_t SubstituteTextInForm(int entityText, const std::uint16_t *inputText,
                                   std::uint32_t inputLength, unsigned char *output,
                                   const std::uint16_t *ruleText, const std::int32_t *fromStart,
                                   const std::int32_t *fromLength, const std::int32_t *toStart,
                                   const std::int32_t *toLength, std::int32_t ruleCount,
                                   std::int32_t *candidates, const RuleIndex *index) {
    if (entityText) {
        if (output)
            return WalkBy<true, true>(inputText, inputLength, output, ruleText, fromStart,
                                      fromLength, toStart, toLength, ruleCount, candidates, index);
        return WalkBy<true, false>(inputText, inputLength, output, ruleText, fromStart, fromLength,
                                   toStart, toLength, ruleCount, candidates, index);
    }
    if (output)
        return WalkBy<false, true>(inputText, inputLength, output, ruleText, fromStart, fromLength,
                                   toStart, toLength, ruleCount, candidates, index);
    return WalkBy<false, false>(inputText, inputLength, output, ruleText, fromStart, fromLength,
                                toStart, toLength, ruleCount, candidates, index);
}

std::uint32_t SubstituteText(const std::uint16_t *inputText, std::uint32_t inputLength,
                             unsigned char *output, const std::uint16_t *ruleText,
                             const std::int32_t *fromStart, const std::int32_t *fromLength,
                             const std::int32_t *toStart, const std::int32_t *toLength,
                             std::int32_t ruleCount, std::int32_t *candidates,
                             const RuleIndex *index) {
    return SubstituteTextInForm(EntityOutput ? 1 : 0, inputText, inputLength, output, ruleText,
                                fromStart, fromLength, toStart, toLength, ruleCount, candidates,
                                index);
}
