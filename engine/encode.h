// The output forms and their encoders.
//
// Entity text: units below 0x80 are one byte each; every other character is a
// decimal character reference "&#N;". A high surrogate followed by a low one in
// the emitted stream is one reference to the character they encode; a surrogate
// half without its partner is "&#65533;". One zero byte ends the text.
// Wide text: every emitted unit as two bytes, low byte first, then two zero bytes.
//
// The per-unit functions declared here are the plain encoders, which the index
// uses to encode replacements and the tests use as their reference. The inline
// ones below them are the walk's: the same bytes, built without a branch.
#ifndef ENCODE_H
#define ENCODE_H

#include <cstdint>
#include <cstring>

#ifndef ENTITY_OUTPUT
#define ENTITY_OUTPUT 1
#endif

// The output form, fixed when the program is built: entity text when true, wide
// text when false.
constexpr bool EntityOutput = ENTITY_OUTPUT != 0;

// The size of the terminator in the built-in form.
constexpr std::uint32_t TerminatorBytes = EntityOutput ? 1 : 2;

// One emitted unit in the built-in form. *pendingHigh (read and written) holds a
// high surrogate that waits for its partner, or 0; it stays 0 in wide text. The
// bytes are written at out unless out is null; returns their number.
std::uint32_t EncodeUnit(std::uint16_t unit, std::uint16_t *pendingHigh, unsigned char *out);
// Ends the text in the built-in form: a waiting high surrogate, then the
// terminator. Written at out unless out is null; returns the number of bytes.
std::uint32_t FinishText(std::uint16_t *pendingHigh, unsigned char *out);

// The same for each form on its own.
std::uint32_t EncodeEntityUnit(std::uint16_t unit, std::uint16_t *pendingHigh, unsigned char *out);
std::uint32_t FinishEntityText(std::uint16_t *pendingHigh, unsigned char *out);
std::uint32_t EncodeWideUnit(std::uint16_t unit, unsigned char *out);
std::uint32_t FinishWideText(unsigned char *out);

// "&#N;" for a character value N from 0x80 to 0x10FFFF, written at out unless out
// is null; returns its length (6 to 10 bytes).
std::uint32_t EncodeReference(std::uint32_t value, unsigned char *out);

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "The encoders store a unit's bytes as one little-endian word."
#endif

inline bool IsSurrogate(std::uint16_t unit) { return (unit & 0xF800) == 0xD800; }
inline bool IsHighSurrogate(std::uint16_t unit) { return (unit & 0xFC00) == 0xD800; }
inline bool IsLowSurrogate(std::uint16_t unit) { return (unit & 0xFC00) == 0xDC00; }

// The decimal digits of 0 to 99, two characters each.
inline constexpr char DigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The digits of the hundreds of a unit, unit / 100 from 0 to 655, without
// leading zeros: the characters in the low bytes, the first lowest, and their
// number in the top byte. Made when the program is built.
struct HundredsTable {
    std::uint32_t entries[656];
};

constexpr HundredsTable MakeHundredsTable() {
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

inline constexpr HundredsTable HundredsDigits = MakeHundredsTable();

// 1 when value is above limit, 0 otherwise, by arithmetic alone: compilers turn
// a comparison into a branch, which the mix of scripts in a text mispredicts.
// Both are below 2^31.
inline std::uint32_t Above(std::uint32_t value, std::uint32_t limit) {
    return (limit - value) >> 31;
}

// The entity-text bytes of a unit that is no surrogate half, without a branch:
// the unit itself below 0x80, otherwise "&#N;", as a little-endian 8-byte word of
// which the first *length (written) bytes count.
inline std::uint64_t EntityWord(std::uint32_t unit, std::uint32_t *length) {
    std::uint32_t hundreds = unit / 100, tens = unit - 100 * hundreds;
    std::uint32_t entry = HundredsDigits.entries[hundreds];
    std::uint32_t count = entry >> 24;
    std::uint16_t pair;
    std::memcpy(&pair, DigitPairs + 2 * tens, 2);
    std::uint64_t reference = 0x2326u /* "&#" */ |
                              static_cast<std::uint64_t>(entry & 0xFFFFFF) << 16 |
                              static_cast<std::uint64_t>(pair) << (16 + 8 * count) |
                              static_cast<std::uint64_t>(';') << (32 + 8 * count);
    std::uint32_t escaped = Above(unit, 0x7F);
    std::uint64_t keep = static_cast<std::uint64_t>(escaped) - 1;  // all ones below 0x80
    *length = 1 + escaped * (count + 4);
    return (unit & keep) | (reference & ~keep);
}

// The number of entity-text bytes of a unit that is no surrogate half.
inline std::uint32_t EntityLength(std::uint32_t unit) {
    return 1 + Above(unit, 0x7F) * (5 + Above(unit, 999) + Above(unit, 9999));
}

// A unit that is no surrogate half, in the built-in form, as a word of which the
// first *length (written) bytes count.
inline std::uint64_t UnitWord(std::uint16_t unit, std::uint32_t *length) {
    if (!EntityOutput) {
        *length = 2;
        return unit;
    }
    return EntityWord(unit, length);
}

// The number of bytes of such a unit in the built-in form.
inline std::uint32_t UnitLength(std::uint16_t unit) {
    return EntityOutput ? EntityLength(unit) : 2;
}

// Whether a unit must go through EncodeUnit rather than UnitWord: a surrogate
// half in entity text, whose bytes depend on the units around it.
inline bool NeedsPlainEncoder(std::uint16_t unit) { return EntityOutput && IsSurrogate(unit); }

// The bytes of the units below BYTES_TABLE_UNITS (ASCII, the Latin letters and the
// Cyrillic alphabet) in the built-in form, made once for a walk: in each entry
// the bytes as UnitWord gives them, and their number in the top byte (no unit
// below 10,000 takes more than 7).
enum { BYTES_TABLE_UNITS = 0x480 };

struct UnitBytesTable {
    std::uint64_t entries[BYTES_TABLE_UNITS];
};

// Made once a pass, out of line: every pass of both matchers calls the one copy.
void MakeUnitBytesTable(UnitBytesTable *table);

inline std::uint32_t BytesEntryLength(std::uint64_t entry) {
    return static_cast<std::uint32_t>(entry >> 56);
}

#endif
