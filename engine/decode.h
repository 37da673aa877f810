// The encodings a rule file may be saved in, told from its bytes, and the
// decoders the loader needs of its own: UTF-8 and big-endian UTF-16. (A file in
// the system's 8-bit code page is decoded by the system.)
#ifndef DECODE_H
#define DECODE_H

#include <cstdint>

enum RuleFileEncoding {
    ENCODING_UTF16LE,  // as it stands: the bytes are the units
    ENCODING_UTF16BE,  // each pair of bytes swapped
    ENCODING_UTF8,
    ENCODING_ANSI  // the system's 8-bit code page
};

// Tells a rule file's encoding from its size bytes: a byte-order mark first
// (FF FE, FE FF, EF BB BF); without one, UTF-16 LE when some byte is zero (every
// UTF-16 rule line holds one), UTF-8 when the whole file is valid UTF-8, and
// the system's code page otherwise. *skip (written) gets the number of bytes
// of a UTF-8 mark, which is not part of the text, or 0.
RuleFileEncoding TellEncoding(const unsigned char *bytes, std::uint32_t size, std::uint32_t *skip);

// Decodes size bytes of UTF-8 into UTF-16 units written at units unless it is
// null, and returns their number. Each invalid sequence (a maximal part of one
// that could begin a valid one, or a single byte) becomes one U+FFFD; a
// character beyond U+FFFF becomes a surrogate pair. *valid (written, may be
// null) says whether there was no invalid sequence.
std::uint32_t DecodeUtf8(const unsigned char *bytes, std::uint32_t size, std::uint16_t *units,
                         bool *valid);

// The length of the UTF-8 sequence at bytes[at] (at < size) as DecodeUtf8 cuts
// the bytes, the number of UTF-16 units it decodes to in *units and whether it
// is valid in *valid (both written): an invalid one decodes to one U+FFFD.
// *value (written unless value is null) gets a valid one's code point.
std::uint32_t Utf8Sequence(const unsigned char *bytes, std::uint32_t size, std::uint32_t at,
                           std::uint32_t *units, bool *valid, std::uint32_t *value = nullptr);

// Swaps each pair of bytes in place, so that big-endian UTF-16 reads as
// little-endian; an odd last byte stays as it is.
void SwapBytePairs(unsigned char *bytes, std::uint32_t size);

#endif
