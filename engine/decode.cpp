// Telling a rule file's encoding, and decoding UTF-8 and big-endian UTF-16.
#include "decode.h"

static const std::uint16_t replacementCharacter = 0xFFFD;

// The range the byte after lead must lie in for lead to begin a valid sequence
// (the first continuation byte), and how many continuation bytes follow lead:
// 0 for a byte that begins no sequence of several bytes.
static std::uint32_t SequenceShape(unsigned char lead, unsigned char *low, unsigned char *high) {
    *low = 0x80;
    *high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (lead == 0xE0) *low = 0xA0;   // no overlong form
        if (lead == 0xED) *high = 0x9F;  // no surrogate half
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (lead == 0xF0) *low = 0x90;   // no overlong form
        if (lead == 0xF4) *high = 0x8F;  // nothing beyond U+10FFFF
        return 3;
    }
    return 0;
}

std::uint32_t Utf8Sequence(const unsigned char *bytes, std::uint32_t size, std::uint32_t at,
                           std::uint32_t *units, bool *valid, std::uint32_t *value) {
    unsigned char lead = bytes[at];
    *units = 1;
    *valid = true;
    std::uint32_t code = lead;
    if (value) *value = code;
    if (lead < 0x80) return 1;
    unsigned char low, high;
    std::uint32_t more = SequenceShape(lead, &low, &high);
    std::uint32_t taken = 0;
    code &= 0x3Fu >> more;
    // A continuation byte out of its range ends the sequence there, and is
    // read again as the start of the next.
    while (taken < more && at + 1 + taken < size && bytes[at + 1 + taken] >= low &&
           bytes[at + 1 + taken] <= high) {
        code = code << 6 | (bytes[at + 1 + taken] & 0x3Fu);
        ++taken;
        low = 0x80;
        high = 0xBF;
    }
    if (value) *value = code;
    if (more == 0 || taken < more)
        *valid = false;
    else if (more == 3)
        *units = 2;
    return 1 + taken;
}

std::uint32_t DecodeUtf8(const unsigned char *bytes, std::uint32_t size, std::uint16_t *units,
                         bool *valid) {
    std::uint32_t count = 0;
    bool clean = true;
    auto put = [&](std::uint16_t unit) {
        if (units) units[count] = unit;
        ++count;
    };
    for (std::uint32_t i = 0; i < size;) {
        std::uint32_t decoded, value;
        bool whole;
        i += Utf8Sequence(bytes, size, i, &decoded, &whole, &value);
        if (!whole) {
            put(replacementCharacter);
            clean = false;
        } else if (decoded == 2) {
            value -= 0x10000;
            put(static_cast<std::uint16_t>(0xD800 + (value >> 10)));
            put(static_cast<std::uint16_t>(0xDC00 + (value & 0x3FF)));
        } else {
            put(static_cast<std::uint16_t>(value));
        }
    }
    if (valid) *valid = clean;
    return count;
}

RuleFileEncoding TellEncoding(const unsigned char *bytes, std::uint32_t size, std::uint32_t *skip) {
    *skip = 0;
    // An empty file has nothing to decode, and stays in its block.
    if (size == 0) return ENCODING_UTF16LE;
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return ENCODING_UTF16LE;
    if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return ENCODING_UTF16BE;
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        *skip = 3;
        return ENCODING_UTF8;
    }
    for (std::uint32_t i = 0; i < size; ++i)
        if (bytes[i] == 0) return ENCODING_UTF16LE;
    bool valid;
    DecodeUtf8(bytes, size, nullptr, &valid);
    return valid ? ENCODING_UTF8 : ENCODING_ANSI;
}

void SwapBytePairs(unsigned char *bytes, std::uint32_t size) {
    for (std::uint32_t i = 0; i + 1 < size; i += 2) {
        unsigned char first = bytes[i];
        bytes[i] = bytes[i + 1];
        bytes[i + 1] = first;
    }
}
