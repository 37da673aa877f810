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
    return 6u + Is(value >= 1000) + Is(value >= 10000) + Is(value >= 100000) +
           Is(value >= 1000000);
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

// The entity-text bytes of a unit that is no surrogate half, without a branch:
// the unit itself below 0x80, otherwise "&#N;", as a little-endian 8-byte word of
// which the first *length (written) bytes count.
static HOT_INLINE std::uint64_t UnitWord(std::uint32_t unit, std::uint32_t *length) {
    std::uint32_t rest = unit % 10000, high = rest / 100, low = rest % 100;
    std::uint16_t highPair, lowPair;
    std::memcpy(&highPair, digitPairs + 2 * high, 2);
    std::memcpy(&lowPair, digitPairs + 2 * low, 2);
    // All five digits, the most significant in the lowest byte.
    std::uint64_t digits = static_cast<std::uint64_t>('0' + unit / 10000) |
                           static_cast<std::uint64_t>(highPair) << 8 |
                           static_cast<std::uint64_t>(lowPair) << 24;
    std::uint64_t shown = 3 + Above(unit, 999) + Above(unit, 9999);
    std::uint64_t reference = 0x2326u /* "&#" */ | (digits >> (8 * (5 - shown))) << 16 |
                              static_cast<std::uint64_t>(';') << (16 + 8 * shown);
    std::uint64_t escaped = Above(unit, 0x7F);
    std::uint64_t keep = escaped - 1;  // all ones for a unit below 0x80
    *length = static_cast<std::uint32_t>(1 + escaped * (shown + 2));
    return (unit & keep) | (reference & ~keep);
}

static HOT_INLINE std::uint32_t UnitLength(std::uint32_t unit) {
    return static_cast<std::uint32_t>(1 + Above(unit, 0x7F) * (5 + Above(unit, 999) + Above(unit, 9999)));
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
// the result's own bytes.
enum { SCRATCH_BYTES = 1024, SCRATCH_SLACK = 32 };

struct Sink {
    std::uint64_t size;  // bytes so far, the scratch's included
    unsigned char *output;
    std::uint32_t used;  // bytes waiting in the scratch
    std::uint16_t pendingHigh;
    unsigned char scratch[SCRATCH_BYTES];
};

static inline void Flush(Sink *sink) {
    std::memcpy(sink->output, sink->scratch, sink->used);
    sink->output += sink->used;
    sink->used = 0;
}

template <bool entity, bool fill>
static HOT_INLINE void Emit(Sink *sink, std::uint16_t unit) {
    if (!entity) {
        if (fill) WideUnit<true>(unit, sink->scratch + sink->used);
        sink->used += fill ? 2 : 0;
        sink->size += 2;
    } else if (!sink->pendingHigh && !IsSurrogate(unit)) {
        if (fill) {
            std::uint32_t length;
            std::uint64_t word = UnitWord(unit, &length);
            std::memcpy(sink->scratch + sink->used, &word, sizeof word);
            sink->used += length;
            sink->size += length;
        } else {
            sink->size += UnitLength(unit);
        }
    } else {
        std::uint32_t length =
            EntityUnit<fill>(unit, &sink->pendingHigh, fill ? sink->scratch + sink->used : nullptr);
        if (fill) sink->used += length;
        sink->size += length;
    }
    if (fill && sink->used > SCRATCH_BYTES - SCRATCH_SLACK) Flush(sink);
}

template <bool entity, bool fill>
static inline void End(Sink *sink) {
    std::uint32_t length = entity ? EntityEnd<fill>(&sink->pendingHigh, sink->scratch + sink->used)
                                  : WideEnd<fill>(sink->scratch + sink->used);
    sink->size += length;
    if (fill) {
        sink->used += length;
        Flush(sink);
    }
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

// The child of node that ends in unit, or -1. The children are sorted by unit.
static inline std::int32_t FindChild(const RuleIndex *index, std::int32_t node, std::uint16_t unit) {
    std::int32_t lo = index->childStart[node];
    std::int32_t hi = index->childStart[node + 1];
    const std::uint16_t *units = index->nodeUnit;
    // Halve a long run while keeping the place where unit would be inside it.
    while (hi - lo > 8) {
        std::int32_t mid = lo + (hi - lo) / 2;
        if (units[mid] == unit) return mid;
        if (units[mid] < unit)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (; lo < hi; ++lo)
        if (units[lo] == unit) return lo;
    return -1;
}

// The same choice through the index, starting from node, the node of the unit
// at p: returns the node of the longest source that matches at p, or -1, and
// puts its length in *matchLength (written; 1 when none matches).
static inline std::int32_t FindIndexed(const std::uint16_t *inputText, std::uint32_t inputLength,
                                       std::uint32_t p, const RuleIndex *index, std::int32_t node,
                                       std::uint32_t *matchLength) {
    std::int32_t best = -1;
    std::uint32_t left = inputLength - p;
    for (std::uint32_t d = 1;; ++d) {
        if (index->ruleCount[node] > 0) {
            best = node;
            *matchLength = d;
        }
        if (d == left) break;
        node = FindChild(index, node, inputText[p + d]);
        if (node < 0) break;
    }
    return best;
}

// How the walk finds the rules that match: it does not (there are none), it
// tries every rule, or it follows the index.
enum Finder { FIND_NONE, FIND_EVERY_RULE, FIND_BY_INDEX };

template <bool entity, bool fill, Finder finder>
static std::uint32_t Walk(const std::uint16_t *inputText, std::uint32_t inputLength,
                          unsigned char *output, const std::uint16_t *ruleText,
                          const std::int32_t *fromStart, const std::int32_t *fromLength,
                          const std::int32_t *toStart, const std::int32_t *toLength,
                          std::int32_t ruleCount, std::int32_t *candidates,
                          const RuleIndex *index) {
    Sink sink;
    sink.size = 0;
    sink.output = output;
    sink.used = 0;
    sink.pendingHigh = 0;
    std::uint32_t p = 0;
    while (p < inputLength) {
        std::uint16_t unit = inputText[p];
        std::int32_t rule = -1;
        std::uint32_t matchLength = 1;
        if (finder == FIND_BY_INDEX) {
            std::int32_t node = index->firstNode[unit];
            if (node >= 0) node = FindIndexed(inputText, inputLength, p, index, node, &matchLength);
            if (node >= 0) {
                std::int32_t tied = index->ruleCount[node];
                std::int32_t choice =
                    tied == 1 ? 0 : static_cast<std::int32_t>(p % static_cast<std::uint32_t>(tied));
                rule = index->sortedRules[index->ruleStart[node] + choice];
            }
        } else if (finder == FIND_EVERY_RULE && unit > 0x20) {
            std::int32_t tied = FindCandidates(inputText, inputLength, p, ruleText, fromStart,
                                               fromLength, ruleCount, candidates, &matchLength);
            if (tied > 0) rule = candidates[p % static_cast<std::uint32_t>(tied)];
        }
        if (rule < 0) {
            // No rule: the unit itself, whose few bytes cannot take the size
            // anywhere near the end of 64 bits.
            Emit<entity, fill>(&sink, unit);
            ++p;
            continue;
        }
        const std::uint16_t *emit = ruleText + toStart[rule];
        std::uint32_t emitLength = static_cast<std::uint32_t>(toLength[rule]);
        for (std::uint32_t i = 0; i < emitLength; ++i) Emit<entity, fill>(&sink, emit[i]);
        // A replacement can be long: stop as soon as the size is past 32 bits.
        if (!fill && sink.size > 0xFFFFFFFFu) return 0;
        p += matchLength;
    }
    End<entity, fill>(&sink);
    if (sink.size > 0xFFFFFFFFu) return 0;
    return static_cast<std::uint32_t>(sink.size);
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
    if (index)
        return Walk<entity, fill, FIND_BY_INDEX>(inputText, inputLength, output, ruleText,
                                                 fromStart, fromLength, toStart, toLength,
                                                 ruleCount, candidates, index);
    return Walk<entity, fill, FIND_EVERY_RULE>(inputText, inputLength, output, ruleText, fromStart,
                                               fromLength, toStart, toLength, ruleCount,
                                               candidates, index);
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
