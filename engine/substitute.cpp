// The substitution walk and the encoders of the two output forms.
#include "substitute.h"

// The decimal digits of 0 to 99, two characters each, so that a reference is
// written two digits at a time.
static const char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

static const std::uint16_t replacementCharacter = 0xFFFD;

static inline bool IsHighSurrogate(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
static inline bool IsLowSurrogate(std::uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

static inline std::uint32_t DigitCount(std::uint32_t value) {
    return value < 1000 ? 3 : value < 10000 ? 4 : value < 100000 ? 5 : value < 1000000 ? 6 : 7;
}

// "&#N;" for value, 128 and up; returns its length. Writes only when fill is set.
template <bool fill>
static inline std::uint32_t Reference(std::uint32_t value, unsigned char *out) {
    std::uint32_t digits = DigitCount(value);
    if (fill) {
        out[0] = '&';
        out[1] = '#';
        unsigned char *place = out + 2 + digits;
        *place = ';';
        while (value >= 100) {
            std::uint32_t rest = value % 100;
            value /= 100;
            place -= 2;
            place[0] = static_cast<unsigned char>(digitPairs[2 * rest]);
            place[1] = static_cast<unsigned char>(digitPairs[2 * rest + 1]);
        }
        if (value >= 10) {
            place[-2] = static_cast<unsigned char>(digitPairs[2 * value]);
            place[-1] = static_cast<unsigned char>(digitPairs[2 * value + 1]);
        } else {
            place[-1] = static_cast<unsigned char>('0' + value);
        }
    }
    return digits + 3;
}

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

template <bool entity, bool fill, bool indexed>
static std::uint32_t Walk(const std::uint16_t *inputText, std::uint32_t inputLength,
                          unsigned char *output, const std::uint16_t *ruleText,
                          const std::int32_t *fromStart, const std::int32_t *fromLength,
                          const std::int32_t *toStart, const std::int32_t *toLength,
                          std::int32_t ruleCount, std::int32_t *candidates,
                          const RuleIndex *index) {
    // Wide enough that the bytes of one step can be added before the check.
    std::uint64_t o = 0;
    std::uint16_t pendingHigh = 0;
    std::uint32_t p = 0;
    while (p < inputLength) {
        std::uint16_t unit = inputText[p];
        std::uint32_t matchLength = 1;
        const std::uint16_t *emit = inputText + p;
        std::uint32_t emitLength = 1;
        std::int32_t rule = -1;
        if (indexed) {
            std::int32_t node = index->firstNode[unit];
            if (node >= 0) node = FindIndexed(inputText, inputLength, p, index, node, &matchLength);
            if (node >= 0) {
                std::uint32_t tied = static_cast<std::uint32_t>(index->ruleCount[node]);
                rule = index->sortedRules[index->ruleStart[node] +
                                          static_cast<std::int32_t>(p % tied)];
            }
        } else if (unit > 0x20 && ruleCount > 0) {
            std::int32_t tied = FindCandidates(inputText, inputLength, p, ruleText, fromStart,
                                               fromLength, ruleCount, candidates, &matchLength);
            if (tied > 0) rule = candidates[p % static_cast<std::uint32_t>(tied)];
        }
        if (rule >= 0) {
            emit = ruleText + toStart[rule];
            emitLength = static_cast<std::uint32_t>(toLength[rule]);
        }
        for (std::uint32_t i = 0; i < emitLength; ++i) {
            if (entity)
                o += EntityUnit<fill>(emit[i], &pendingHigh, fill ? output + o : nullptr);
            else
                o += WideUnit<fill>(emit[i], fill ? output + o : nullptr);
        }
        if (!fill && o > 0xFFFFFFFFu) return 0;
        p += matchLength;
    }
    if (entity)
        o += EntityEnd<fill>(&pendingHigh, fill ? output + o : nullptr);
    else
        o += WideEnd<fill>(fill ? output + o : nullptr);
    if (o > 0xFFFFFFFFu) return 0;
    return static_cast<std::uint32_t>(o);
}

template <bool entity, bool fill>
static std::uint32_t WalkBy(const std::uint16_t *inputText, std::uint32_t inputLength,
                            unsigned char *output, const std::uint16_t *ruleText,
                            const std::int32_t *fromStart, const std::int32_t *fromLength,
                            const std::int32_t *toStart, const std::int32_t *toLength,
                            std::int32_t ruleCount, std::int32_t *candidates,
                            const RuleIndex *index) {
    if (index && ruleCount > 0)
        return Walk<entity, fill, true>(inputText, inputLength, output, ruleText, fromStart,
                                        fromLength, toStart, toLength, ruleCount, candidates,
                                        index);
    return Walk<entity, fill, false>(inputText, inputLength, output, ruleText, fromStart,
                                     fromLength, toStart, toLength, ruleCount, candidates, index);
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
