// The rule file's decoding: UTF-8 decoded unit by unit, each malformed sequence
// as one U+FFFD, and the encoding told from the bytes, one golden row a case.
#include <gtest/gtest.h>

#include <string>

#include "decode.h"
#include "test_support.h"

using namespace std::string_literals;

namespace {

const char16_t bad = u'\uFFFD';

// The units that DecodeUtf8 makes of bytes, by its filling pass, after its
// measuring pass has given the same count and verdict; *valid (written) is the
// verdict.
std::u16string Decoded(const std::string &bytes, bool *valid) {
    const unsigned char *in = reinterpret_cast<const unsigned char *>(bytes.data());
    std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
    bool measuredValid = false;
    std::uint32_t count = DecodeUtf8(in, size, nullptr, &measuredValid);
    // One unit a byte at most, and a guard unit after them that must stay.
    std::u16string units(bytes.size() + 1, u'\u2400');
    std::uint32_t filled =
        DecodeUtf8(in, size, reinterpret_cast<std::uint16_t *>(&units[0]), valid);
    EXPECT_EQ(filled, count) << "the measuring pass counts otherwise";
    EXPECT_EQ(*valid, measuredValid) << "the measuring pass judges otherwise";
    EXPECT_LE(filled, bytes.size());
    EXPECT_EQ(units[filled], u'\u2400') << "a unit written past the count";
    units.resize(filled);
    return units;
}

TEST(DecodeUtf8, GoldenTable) {
    const struct {
        const char *shows;
        std::string bytes;
        std::u16string units;
        bool valid;
    } rows[] = {
        {"nothing", "", u"", true},
        // One byte: ASCII, the NUL and the last of it.
        {"ASCII", "+ a", u"+ a", true},
        {"a NUL byte", "\x00"s, u"\0"s, true},
        {"the last of one byte, 7F", "\x7F", u"\x7F", true},
        // Two bytes: C2 80 to DF BF.
        {"the first of two bytes, U+0080", "\xC2\x80", u"\u0080", true},
        {"a Cyrillic letter", "\xD0\xB6", u"\u0436", true},
        {"the last of two bytes, U+07FF", "\xDF\xBF", u"\u07FF", true},
        // Three bytes: E0 A0 80 to EF BF BF, less the surrogates.
        {"the first of three bytes, U+0800", "\xE0\xA0\x80", u"\u0800", true},
        {"U+0FFF", "\xE0\xBF\xBF", u"\u0FFF", true},
        {"U+1000", "\xE1\x80\x80", u"\u1000", true},
        {"the last before the surrogates, U+D7FF", "\xED\x9F\xBF", u"\uD7FF", true},
        {"the first after the surrogates, U+E000", "\xEE\x80\x80", u"\uE000", true},
        {"U+FFFD itself is valid", "\xEF\xBF\xBD", u"\uFFFD", true},
        {"the last of three bytes, U+FFFF", "\xEF\xBF\xBF", u"\uFFFF", true},
        // Four bytes: F0 90 80 80 to F4 8F BF BF, as surrogate pairs.
        {"the first of four bytes, U+10000", "\xF0\x90\x80\x80", u"\U00010000", true},
        {"an emoji", "\xF0\x9F\x98\x80", u"\U0001F600", true},
        {"U+FFFFF", "\xF3\xBF\xBF\xBF", u"\U000FFFFF", true},
        {"U+100000", "\xF4\x80\x80\x80", u"\U00100000", true},
        {"the last of all, U+10FFFF", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
        // Overlong forms: each byte is a sequence of its own.
        {"overlong C0 80", "\xC0\x80", {bad, bad}, false},
        {"overlong C1 BF", "\xC1\xBF", {bad, bad}, false},
        {"overlong E0 80 80", "\xE0\x80\x80", {bad, bad, bad}, false},
        {"overlong E0 80, the shortest", "\xE0\x80", {bad, bad}, false},
        {"overlong E0 9F BF, the last", "\xE0\x9F\xBF", {bad, bad, bad}, false},
        {"overlong F0 80 80 80", "\xF0\x80\x80\x80", {bad, bad, bad, bad}, false},
        {"overlong F0 8F BF BF, the last", "\xF0\x8F\xBF\xBF", {bad, bad, bad, bad}, false},
        // Surrogate halves encoded: never units.
        {"U+D800 encoded, ED A0 80", "\xED\xA0\x80", {bad, bad, bad}, false},
        {"ED A0 alone", "\xED\xA0", {bad, bad}, false},
        {"U+DFFF encoded, ED BF BF", "\xED\xBF\xBF", {bad, bad, bad}, false},
        {"a pair encoded as two halves", "\xED\xA0\xBD\xED\xB8\x80", std::u16string(6, bad), false},
        // Beyond U+10FFFF.
        {"U+110000, F4 90 80 80", "\xF4\x90\x80\x80", {bad, bad, bad, bad}, false},
        {"F4 90 alone", "\xF4\x90", {bad, bad}, false},
        {"F4 BF BF BF", "\xF4\xBF\xBF\xBF", {bad, bad, bad, bad}, false},
        {"F5 begins nothing", "\xF5\x80\x80\x80", {bad, bad, bad, bad}, false},
        {"F7 BF BF BF", "\xF7\xBF\xBF\xBF", {bad, bad, bad, bad}, false},
        {"F8 and FF begin nothing", "\xF8\xFF", {bad, bad}, false},
        {"FE and FF alone", "\xFE\xFF", {bad, bad}, false},
        // Truncated: the valid front of a sequence is one U+FFFD.
        {"C3 at the end", "a\xC3", {u'a', bad}, false},
        {"E2 82 at the end", "a\xE2\x82", {u'a', bad}, false},
        {"E0 A0 at the end", "\xE0\xA0", {bad}, false},
        {"F0 9F 98 at the end", "\xF0\x9F\x98", {bad}, false},
        {"F4 8F BF at the end", "\xF4\x8F\xBF", {bad}, false},
        {"E2 82 cut short by ASCII", "\xE2\x82x", {bad, u'x'}, false},
        {"F0 9F cut short by a valid letter", "\xF0\x9F\xD0\xB6", {bad, u'\u0436'}, false},
        {"E2 cut short by a lead byte", "\xE2\xE2\x82\xAC", {bad, u'\u20AC'}, false},
        // Continuation bytes without a lead.
        {"a lone continuation byte 80", "\x80", {bad}, false},
        {"a lone continuation byte BF", "a\xBFz", {u'a', bad, u'z'}, false},
        {"continuation bytes after a whole sequence",
         "\xC3\xA9\x80\x80",
         {u'\u00E9', bad, bad},
         false},
        {"a lead of two bytes, then three continuation bytes",
         "\xC3\x80\x80\x80",
         {u'\u00C0', bad, bad},
         false},
        // The marks of other encodings are bytes like any other.
        {"a UTF-8 mark is a character", "\xEF\xBB\xBF", u"\uFEFF", true},
        {"a UTF-16 LE mark is two bad bytes", "\xFF\xFE", {bad, bad}, false},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.shows);
        bool valid = !row.valid;
        EXPECT_EQ(Decoded(row.bytes, &valid), row.units);
        EXPECT_EQ(valid, row.valid);
    }
}

// The verdict may be left unasked for, in either pass.
TEST(DecodeUtf8, TheVerdictMayBeNull) {
    const std::string bytes = "a\xE0\x80z";
    const unsigned char *in = reinterpret_cast<const unsigned char *>(bytes.data());
    std::uint16_t units[4] = {0, 0, 0, 0};
    EXPECT_EQ(DecodeUtf8(in, 4, nullptr, nullptr), 4u);
    EXPECT_EQ(DecodeUtf8(in, 4, units, nullptr), 4u);
    EXPECT_EQ(units[1], 0xFFFD);
    EXPECT_EQ(units[2], 0xFFFD);
}

const char *EncodingName(RuleFileEncoding encoding) {
    switch (encoding) {
        case ENCODING_UTF16LE:
            return "UTF-16 LE";
        case ENCODING_UTF16BE:
            return "UTF-16 BE";
        case ENCODING_UTF8:
            return "UTF-8";
        case ENCODING_ANSI:
            return "ANSI";
    }
    return "?";
}

TEST(TellEncoding, GoldenTable) {
    const struct {
        const char *shows;
        std::string bytes;
        RuleFileEncoding encoding;
        std::uint32_t skip;
    } rows[] = {
        {"an empty file", "", ENCODING_UTF16LE, 0},
        // The marks, which win over what follows them.
        {"the UTF-16 LE mark", "\xFF\xFE" + Utf16leBytes(u"+ a b"), ENCODING_UTF16LE, 0},
        {"the UTF-16 LE mark alone", "\xFF\xFE", ENCODING_UTF16LE, 0},
        {"the UTF-16 BE mark", "\xFE\xFF\0+\0 \0a"s, ENCODING_UTF16BE, 0},
        {"the UTF-16 BE mark alone", "\xFE\xFF", ENCODING_UTF16BE, 0},
        {"the UTF-8 mark", "\xEF\xBB\xBF+ \xD0\xB6 zh", ENCODING_UTF8, 3},
        {"the UTF-8 mark alone", "\xEF\xBB\xBF", ENCODING_UTF8, 3},
        {"the UTF-8 mark before invalid UTF-8", "\xEF\xBB\xBF+ \xE0\x80", ENCODING_UTF8, 3},
        {"the UTF-8 mark before a zero byte", "\xEF\xBB\xBF\0"s, ENCODING_UTF8, 3},
        {"the UTF-16 LE mark of a UTF-32 LE file", "\xFF\xFE\0\0"s, ENCODING_UTF16LE, 0},
        // The front of a mark is no mark.
        {"FF alone", "\xFF", ENCODING_ANSI, 0},
        {"FE alone", "\xFE", ENCODING_ANSI, 0},
        {"EF BB, the front of the UTF-8 mark", "\xEF\xBB", ENCODING_ANSI, 0},
        {"EF BB and a letter",
         "\xEF\xBB"
         "a",
         ENCODING_ANSI, 0},
        // Without a mark: a zero byte makes UTF-16 LE, in either byte order.
        {"UTF-16 LE without a mark", Utf16leBytes(u"+ \u0436 zh"), ENCODING_UTF16LE, 0},
        {"UTF-16 BE without a mark reads as LE", "\0+\0 \0a"s, ENCODING_UTF16LE, 0},
        {"one zero byte among UTF-8", "+ \xD0\xB6\0"s, ENCODING_UTF16LE, 0},
        {"a zero byte last among ANSI", "+ \xE6\0"s, ENCODING_UTF16LE, 0},
        // Without a mark or a zero byte: UTF-8 when all of it is valid.
        {"ASCII", "+ a b\r\n", ENCODING_UTF8, 0},
        {"valid UTF-8 of every length", "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", ENCODING_UTF8,
         0},
        {"U+FFFD encoded", "\xEF\xBF\xBD", ENCODING_UTF8, 0},
        {"a UTF-8 mark not at the start", "a\xEF\xBB\xBF", ENCODING_UTF8, 0},
        // Otherwise the system's code page.
        {"a Cyrillic letter of code page 1251", "+ \xE6 zh", ENCODING_ANSI, 0},
        {"overlong C0 80", "\xC0\x80", ENCODING_ANSI, 0},
        {"overlong E0 80 80", "+ \xE0\x80\x80", ENCODING_ANSI, 0},
        {"overlong F0 80 80 80", "\xF0\x80\x80\x80", ENCODING_ANSI, 0},
        {"U+D800 encoded", "+ \xED\xA0\x80", ENCODING_ANSI, 0},
        {"U+110000 encoded", "+ \xF4\x90\x80\x80", ENCODING_ANSI, 0},
        {"F5 and above", "\xF5\x80\x80\x80", ENCODING_ANSI, 0},
        {"a sequence cut short at the end", "+ \xD0", ENCODING_ANSI, 0},
        {"a lone continuation byte", "+ \x80", ENCODING_ANSI, 0},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.shows);
        std::uint32_t skip = 99;
        RuleFileEncoding told =
            TellEncoding(reinterpret_cast<const unsigned char *>(row.bytes.data()),
                         static_cast<std::uint32_t>(row.bytes.size()), &skip);
        EXPECT_STREQ(EncodingName(told), EncodingName(row.encoding));
        EXPECT_EQ(skip, row.skip);
    }
}

}  // namespace
