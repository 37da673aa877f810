// The output half of a conversion, written once for both matchers: where a
// pass puts its bytes (the sink and its flush), a unit that no rule covers
// (plain, through the encoder that keeps surrogate halves apart, or from the
// bytes table), a rule's replacement (copied in whole steps, or encoded unit
// by unit next to a surrogate half), and the choice among tied rules. The walk
// and the reverse scan find the matches in their own ways and write them
// through these alone, so that they cannot disagree on a byte.
#ifndef EMIT_H
#define EMIT_H

#include <cstdint>
#include <cstring>

#include "encode.h"
#include "index.h"
#include "processor.h"

// The filling pass gathers its bytes in a scratch on the stack and copies it out
// to the output buffer when nearly full, so that a unit's bytes can be stored as
// one 8-byte word and a replacement's as OUTPUT_FIRST bytes and then steps of
// OUTPUT_STEP bytes whatever their number, and still nothing is written to the
// output but the result's own bytes. One position writes at most SHORT_OUTPUT
// bytes rounded up to a step, or a unit through the plain encoder (18 bytes);
// a longer replacement goes straight to the output.
enum { SCRATCH_BYTES = 4096, SCRATCH_SLACK = 512, SHORT_OUTPUT = 256 };

// Where a pass puts its bytes: the filling pass into a scratch on the stack,
// copied out to the output when nearly full; the measuring pass only counts
// them.
struct Sink {
    unsigned char *scratch;
    unsigned char *at;          // filling: the next free byte of the scratch
    unsigned char *out;         // filling: where the scratch goes next
    const unsigned char *full;  // filling: past it the scratch is copied out
    std::uint64_t size;         // measuring: the bytes so far
    std::uint16_t pendingHigh;  // a high surrogate whose bytes wait for the next unit
};

// A sink over scratch (SCRATCH_BYTES when filling) that writes to output, or
// one that only counts when output is null.
inline Sink StartSink(unsigned char *scratch, unsigned char *output) {
    Sink sink = {scratch, scratch, output, scratch + (output ? SCRATCH_BYTES - SCRATCH_SLACK : 0),
                 0,       0};
    return sink;
}

// The scratch's bytes copied out to the output, and the scratch emptied.
inline void Flush(Sink *sink) {
    std::size_t used = static_cast<std::size_t>(sink->at - sink->scratch);
    std::memcpy(sink->out, sink->scratch, used);
    sink->out += used;
    sink->at = sink->scratch;
}

// The end of a pass: the text's last bytes (a high surrogate still waiting),
// and the result's size, terminator included, or 0 when it passes 32 bits.
template <bool fill>
inline std::uint32_t FinishSink(Sink *sink, const unsigned char *output) {
    std::uint32_t end = FinishText(&sink->pendingHigh, fill ? sink->at : nullptr);
    if (!fill) {
        sink->size += end;
        return sink->size > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(sink->size);
    }
    sink->at += end;
    Flush(sink);
    return static_cast<std::uint32_t>(sink->out - output);
}

// What a replacement is written from: the rule text's replacements, for the
// plain encoder, and the index's block, which holds their encoded bytes.
struct Replacements {
    const std::uint16_t *ruleText;
    const std::int32_t *toStart, *toLength;
    const unsigned char *bytes;  // the index's block
};

// A unit through the plain encoder, which keeps the surrogate halves apart.
template <bool fill>
inline void PutPlain(Sink *sink, std::uint16_t unit) {
    std::uint32_t bytes = EncodeUnit(unit, &sink->pendingHigh, fill ? sink->at : nullptr);
    if (fill)
        sink->at += bytes;
    else
        sink->size += bytes;
}

// A unit that no rule covers.
template <bool fill>
static HOT_INLINE void PutUnit(Sink *sink, std::uint16_t unit) {
    if (EntityOutput && (sink->pendingHigh || NeedsPlainEncoder(unit))) {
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

// A unit's bytes, an entry of the bytes table: stored at *to, which then goes
// past them, when filling; their number added to *total when measuring.
template <bool fill>
static HOT_INLINE void PutUnitBytes(std::uint64_t entry, unsigned char **to, std::uint32_t *total) {
    std::uint32_t length = BytesEntryLength(entry);
    if (fill) {
        std::memcpy(*to, &entry, sizeof entry);
        *to += length;
    } else {
        *total += length;
    }
}

// A replacement's encoded bytes, length of them (at most SHORT_OUTPUT), from
// from to to: the first OUTPUT_FIRST bytes whatever the length, so that most
// copies take no branch on a length the processor cannot foresee, then the rest
// in steps. The index pads its last replacement for it.
static HOT_INLINE void CopyReplacement(unsigned char *to, const unsigned char *from,
                                       std::uint32_t length) {
    for (std::uint32_t i = 0; i < OUTPUT_FIRST; i += OUTPUT_STEP)
        std::memcpy(to + i, from + i, OUTPUT_STEP);
    for (std::uint32_t i = OUTPUT_FIRST; i < length; i += OUTPUT_STEP)
        std::memcpy(to + i, from + i, OUTPUT_STEP);
}

// A rule's replacement, by its rule record: its encoded bytes, copied in whole
// steps, or its units through the plain encoder when a surrogate half waits on
// either side.
template <bool fill>
static HOT_INLINE void PutReplacement(Sink *sink, const Replacements &from,
                                      const std::uint32_t *rule) {
    std::uint32_t bytes = RuleOutputLength(rule);
    if (EntityOutput && ((bytes & OUTPUT_PLAIN) || sink->pendingHigh)) {
        std::uint32_t r = RuleNumber(rule);
        const std::uint16_t *units = from.ruleText + from.toStart[r];
        for (std::int32_t i = 0; i < from.toLength[r]; ++i) {
            if (fill && sink->at > sink->full) Flush(sink);
            PutPlain<fill>(sink, units[i]);
        }
    } else if (!fill) {
        sink->size += bytes;
    } else if (bytes <= SHORT_OUTPUT) {
        CopyReplacement(sink->at, from.bytes + RuleOutputAt(rule), bytes);
        sink->at += bytes;
    } else {
        Flush(sink);
        std::memcpy(sink->out, from.bytes + RuleOutputAt(rule), bytes);
        sink->out += bytes;
    }
}

#if WHOLE_TEXTS_ONLY
// A build that converts whole texts only (the window program) counts every
// position from the text's start: base is always 0, and the choice is as small
// and as quick as it can be.
static HOT_INLINE std::uint32_t TieChoice(std::uint64_t, std::uint32_t p, std::uint32_t count) {
    return p % count;
}
#else
// position mod count, count from 1 to 2^31, in 32-bit steps: the remainder of
// the high half, then the low half's bits one by one, the remainder staying
// below count and so below 2^31 before each shift.
inline std::uint32_t RemainderBySteps(std::uint64_t position, std::uint32_t count) {
    std::uint32_t low = static_cast<std::uint32_t>(position);
    std::uint32_t remainder = static_cast<std::uint32_t>(position >> 32) % count;
    for (int bit = 31; bit >= 0; --bit) {
        remainder = remainder << 1 | (low >> bit & 1);
        if (remainder >= count) remainder -= count;
    }
    return remainder;
}

// (base + p) mod count for a base past 0. A 64-bit processor divides 64 bits at
// once; a 32-bit one would call the C runtime's division, so it takes the steps.
static COLD std::uint32_t FarTieChoice(std::uint64_t base, std::uint32_t p, std::uint32_t count) {
#if UINTPTR_MAX > 0xFFFFFFFFu
    return static_cast<std::uint32_t>((base + p) % count);
#else
    return RemainderBySteps(base + p, count);
#endif
}

// Which of count (2 or more) tied rules is taken at position p of a text whose
// first unit stands at position base of the whole text it is a block of: the
// one at (base + p) mod count. A whole text has base 0, and takes one 32-bit
// division; only a later block's ties pay for 64 bits.
static HOT_INLINE std::uint32_t TieChoice(std::uint64_t base, std::uint32_t p,
                                          std::uint32_t count) {
    return base ? FarTieChoice(base, p, count) : p % count;
}
#endif

// The rule taken at position p among the count tied rules of record, whose
// source matched there: the one at TieChoice among them in table order.
static HOT_INLINE const std::uint32_t *TiedRule(const std::uint32_t *words, std::uint32_t record,
                                                std::uint32_t count, std::uint64_t base,
                                                std::uint32_t p) {
    return NodeRule(words, Record(words, record), count, count > 1 ? TieChoice(base, p, count) : 0);
}

// The same, with the count read from the record's rules.
static HOT_INLINE const std::uint32_t *ChooseRule(const std::uint32_t *words, std::uint32_t record,
                                                  std::uint64_t base, std::uint32_t p) {
    return TiedRule(words, record, NodeRuleCount(words, Record(words, record)), base, p);
}

#endif
