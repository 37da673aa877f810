// The plain encoders of the two output forms, one unit at a time.
#include "encode.h"

static const std::uint16_t replacementCharacter = 0xFFFD;

static inline std::uint32_t Is(bool condition) { return condition ? 1u : 0u; }

// The length of "&#N;" for a value of 128 and up.
static inline std::uint32_t ReferenceLength(std::uint32_t value) {
    return 6u + Is(value >= 1000) + Is(value >= 10000) + Is(value >= 100000) + Is(value >= 1000000);
}

std::uint32_t EncodeReference(std::uint32_t value, unsigned char *out) {
    std::uint32_t length = ReferenceLength(value);
    if (!out) return length;
    out[0] = '&';
    out[1] = '#';
    out[length - 1] = ';';
    for (std::uint32_t i = length - 2; i >= 2; --i, value /= 10)
        out[i] = static_cast<unsigned char>('0' + value % 10);
    return length;
}

std::uint32_t EncodeEntityUnit(std::uint16_t unit, std::uint16_t *pendingHigh, unsigned char *out) {
    std::uint32_t written = 0;
    if (*pendingHigh) {
        std::uint16_t high = *pendingHigh;
        *pendingHigh = 0;
        if (IsLowSurrogate(unit)) {
            std::uint32_t value = 0x10000 + ((static_cast<std::uint32_t>(high) - 0xD800) << 10) +
                                  (static_cast<std::uint32_t>(unit) - 0xDC00);
            return EncodeReference(value, out);
        }
        written = EncodeReference(replacementCharacter, out);
        if (out) out += written;
    }
    if (unit < 0x80) {
        if (out) *out = static_cast<unsigned char>(unit);
        return written + 1;
    }
    if (IsHighSurrogate(unit)) {
        *pendingHigh = unit;
        return written;
    }
    if (IsLowSurrogate(unit)) unit = replacementCharacter;
    return written + EncodeReference(unit, out);
}

std::uint32_t FinishEntityText(std::uint16_t *pendingHigh, unsigned char *out) {
    std::uint32_t written = 0;
    if (*pendingHigh) {
        *pendingHigh = 0;
        written = EncodeReference(replacementCharacter, out);
        if (out) out += written;
    }
    if (out) *out = 0;
    return written + 1;
}

std::uint32_t EncodeWideUnit(std::uint16_t unit, unsigned char *out) {
    if (out) {
        out[0] = static_cast<unsigned char>(unit & 0xFF);
        out[1] = static_cast<unsigned char>(unit >> 8);
    }
    return 2;
}

std::uint32_t FinishWideText(unsigned char *out) {
    if (out) out[0] = out[1] = 0;
    return 2;
}

std::uint32_t EncodeUnit(std::uint16_t unit, std::uint16_t *pendingHigh, unsigned char *out) {
    return EntityOutput ? EncodeEntityUnit(unit, pendingHigh, out) : EncodeWideUnit(unit, out);
}

std::uint32_t FinishText(std::uint16_t *pendingHigh, unsigned char *out) {
    return EntityOutput ? FinishEntityText(pendingHigh, out) : FinishWideText(out);
}

void MakeUnitBytesTable(UnitBytesTable *table) {
    for (std::uint32_t unit = 0; unit < BYTES_TABLE_UNITS; ++unit) {
        std::uint32_t length;
        std::uint64_t word = UnitWord(static_cast<std::uint16_t>(unit), &length);
        table->entries[unit] = word | static_cast<std::uint64_t>(length) << 56;
    }
}
