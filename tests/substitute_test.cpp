// The substitution walk: longest match, rotation among tied rules by position,
// deletion, and the bytes of the built-in form, entity text or wide text. Every
// case runs both passes of the walk and of the reference, and checks that they
// agree and that nothing is written past the result.
#include <gtest/gtest.h>

#include "encode.h"
#include "reference.h"
#include "substitute.h"
#include "test_support.h"

using namespace std::string_literals;

namespace {

typedef std::vector<std::pair<std::u16string, std::u16string>> Rules;

struct SubstituteCase {
    const char *shows;
    Rules rules;
    std::u16string input;
    std::string result;  // terminator included
};

const Rules xyz = {{u"a", u"X"}, {u"a", u"Y"}, {u"a", u"Z"}};
const Rules xy = {{u"a", u"X"}, {u"a", u"Y"}};
const Rules longest = {{u"a", u"1"}, {u"abc", u"3"}, {u"ab", u"2"}, {u"abc", u"4"}};
const Rules dropped = {{u"a", u"1"}, {u"a", u"2"}, {u"ab", u"3"}};
const Rules mixed = {{u"a", u"X"}, {u"a", u"Y"}, {u"q", u""}, {u"\u0444", u"\u0444\u0444"}};

const SubstituteCase entityCases[] = {
    {"tied rules rotate with the position", xyz, u"aaaaaaa", "XYZXYZX\0"s},
    {"positions count blanks too", xyz, u"a a a a", "X Z Y X\0"s},
    {"100 mod 3 is 1", xyz, std::u16string(100, u'b') + u"a", std::string(100, 'b') + "Y\0"s},
    {"two alternatives", xy, u"ba a", "bY Y\0"s},
    {"positions count input units, not result bytes", xy, u"\u0444\u0444aa", "&#1092;&#1092;XY\0"s},
    {"a repeated rule counts twice",
     {{u"a", u"X"}, {u"a", u"X"}, {u"a", u"Y"}},
     u"aaaaaa",
     "XXYXXY\0"s},
    {"the longest match wins", longest, u"abcab", "32\0"s},
    {"equal longest sources tie", longest, u"xabc", "x4\0"s},
    {"a longer match drops shorter ties", dropped, u"ab", "3\0"s},
    {"shorter ties when the longer fails", dropped, u"xac", "x2c\0"s},
    {"a shorter rule after a longer that fails", {{u"abc", u"X"}, {u"ab", u"Y"}}, u"ab", "Y\0"s},
    {"no match past the end", {{u"abc", u"X"}}, u"ab", "ab\0"s},
    {"matches do not overlap", {{u"aa", u"X"}}, u"aaa", "Xa\0"s},
    {"a replacement is not examined again", {{u"a", u"b"}, {u"b", u"c"}}, u"ab", "bc\0"s},
    {"deletion", {{u"q", u""}}, u"aqb", "ab\0"s},
    {"a deletion among alternatives",
     {{u"a", u"\u0444\u0444"}, {u"a", u""}},
     u"aaaa",
     "&#1092;&#1092;&#1092;&#1092;\0"s},
    {"no case folding", {{u"a", u"X"}}, u"Aa", "AX\0"s},
    {"references in replacements pass as bytes", {{u"A", u"&#65;"}}, u"A", "&#65;\0"s},
    {"Cyrillic sources", {{u"\u0444", u"f"}}, u"\u0444\u0444", "ff\0"s},
    {"a surrogate pair as a source",
     {{u"\xD83D\xDE00", u"X"}},
     u"a\xD83D\xDE00"
     u"b",
     "aXb\0"s},
    {"control units pass and start no match", {{u"a", u"X"}}, u"\x01\x1F !a", "\x01\x1F !X\0"s},
    {"no rules: control units and ASCII", {}, u"\t\r\nA~\x7F", "\t\r\nA~\x7F\0"s},
    {"a NUL unit inside the count", {{u"a", u"X"}}, u"a\0a"s, "X\0X\0"s},
    {"the smallest reference", {}, u"\u0080", "&#128;\0"s},
    {"the largest unit", {}, u"\uFFFF", "&#65535;\0"s},
    {"four digits", {}, u"\u041F\u0440\u0438", "&#1055;&#1088;&#1080;\0"s},
    {"digit boundaries", {}, u"\u03E7\u03E8\u270F\u2710", "&#999;&#1000;&#9999;&#10000;\0"s},
    {"the first escaped unit, five and six digits",
     {},
     u"\u007F\u0080\U0001869F\U000186A0",
     "\x7F&#128;&#99999;&#100000;\0"s},
    // Each unit in four replacements, so that one byte too many or too few for
    // it in the index does not hide in the rounding of its block to whole words.
    {"digit boundaries in replacements",
     {{u"a", u"\u007F\u0080\u03E7\u03E8\u270F\u2710"},
      {u"b", u"\u007F\u0080\u03E7\u03E8\u270F\u2710"},
      {u"c", u"\u007F\u0080\u03E7\u03E8\u270F\u2710"},
      {u"d", u"\u007F\u0080\u03E7\u03E8\u270F\u2710"},
      {u"e", u"\U0001869F\U000186A0\U0001869F\U000186A0\uFFFF"}},
     u"abcde",
     "\x7F&#128;&#999;&#1000;&#9999;&#10000;\x7F&#128;&#999;&#1000;&#9999;&#10000;"
     "\x7F&#128;&#999;&#1000;&#9999;&#10000;\x7F&#128;&#999;&#1000;&#9999;&#10000;"
     "&#99999;&#100000;&#99999;&#100000;&#65535;\0"s},
    {"lone surrogate halves in replacements",
     {{u"e", u"\xD800"}, {u"f", u"\xDBFF"}, {u"g", u"\xDC00"}, {u"h", u"\xDFFF"}},
     u"e f g h",
     "&#65533; &#65533; &#65533; &#65533;\0"s},
    {"the first and the last pair, made by replacements",
     {{u"e", u"\xD800"}, {u"f", u"\xDBFF"}, {u"g", u"\xDC00"}, {u"h", u"\xDFFF"}},
     u"egfh",
     "&#65536;&#1114111;\0"s},
    {"empty input", {}, u"", "\0"s},
    {"the same rules in entity text", mixed, u"aaq\u0444", "XY&#1092;&#1092;\0"s},
    // A character beyond U+FFFF is one reference; a half without its partner is
    // the replacement character.
    {"a pair is one reference", {}, u"\xD83D\xDE00", "&#128512;\0"s},
    {"the last character", {}, u"\xDBFF\xDFFF", "&#1114111;\0"s},
    {"the first character beyond U+FFFF", {}, u"\xD800\xDC00", "&#65536;\0"s},
    {"a high half at the end", {}, u"a\xD83D", "a&#65533;\0"s},
    {"a high half before ASCII", {}, u"\xD83Dx", "&#65533;x\0"s},
    {"two high halves, then a low one", {}, u"\xD83D\xD83D\xDE00", "&#65533;&#128512;\0"s},
    {"a lone low half", {}, u"x\xDE00", "x&#65533;\0"s},
    {"halves in the wrong order", {}, u"\xDE00\xD83D", "&#65533;&#65533;\0"s},
    {"a pair made by a replacement and the next input unit",
     {{u"h", u"\xD83D"}},
     u"h\xDE00",
     "&#128512;\0"s},
    {"a pair split by a deletion is joined", {{u"q", u""}}, u"\xD83Dq\xDE00", "&#128512;\0"s},
    {"a replacement that begins with the partner of a waiting half",
     {{u"q", u"\xDE00x"}},
     u"\xD83Dq",
     "&#128512;x\0"s},
    {"a pair whose halves are replaced apart",
     {{u"\xD83D", u"H"}},
     u"\xD83D\xDE00",
     "H&#65533;\0"s},
};

const SubstituteCase wideCases[] = {
    {"empty input", {}, u"", "\0\0"s},
    {"units as they are, low byte first", {}, u"A\u0444\t", "A\0\x44\x04\t\0\0\0"s},
    {"rules in wide text", mixed, u"aaq\u0444", "X\0Y\0\x44\x04\x44\x04\0\0"s},
    {"surrogate halves stay as they are", {}, u"\xDE00\xD83D", "\x00\xDE\x3D\xD8\0\0"s},
};

void RunCases(const SubstituteCase *cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const SubstituteCase &c = cases[i];
        SCOPED_TRACE(c.shows);
        std::string failure;
        std::string result = Convert(MakeTable(c.rules), U(c.input), &failure);
        EXPECT_EQ(failure, "");
        EXPECT_EQ(result, c.result);
    }
}

TEST(SubstituteText, InTheBuiltInForm) {
    if (EntityOutput)
        RunCases(entityCases, sizeof entityCases / sizeof entityCases[0]);
    else
        RunCases(wideCases, sizeof wideCases / sizeof wideCases[0]);
}

// Replacements of every length from none to past what the walk copies through
// its scratch, each taken twice, between other text and one after another.
TEST(SubstituteText, ReplacementsOfEveryLength) {
    std::vector<std::pair<std::u16string, std::u16string>> rules;
    std::u16string input;
    for (char16_t length = 0; length < 48; ++length) {
        std::u16string source(1, static_cast<char16_t>(0x100 + length));
        std::u16string replacement;
        for (char16_t i = 0; i < length; ++i)
            replacement += i % 3 ? u'\u0436' : static_cast<char16_t>(u'a' + i % 26);
        rules.push_back({source, replacement});
        input += source + u" " + source;
    }
    std::string failure;
    std::string result = Convert(MakeTable(rules), U(input), &failure);
    EXPECT_EQ(failure, "");
    // 2 * (0 + 1 + ... + 47) units written, 47 blanks and the terminator.
    std::size_t units = 2 * 47 * 48 / 2;
    std::size_t cyrillic = 0;
    for (const auto &rule : rules)
        for (char16_t unit : rule.second) cyrillic += unit == u'\u0436';
    std::size_t expected = EntityOutput ? units + 2 * cyrillic * 6 + 48 + 1 : 2 * (units + 48 + 1);
    EXPECT_EQ(result.size(), expected);
}

// Only the given number of units is read: the unit after them would match.
TEST(SubstituteText, ReadsOnlyTheGivenUnits) {
    HandTable table = MakeTable({{u"ab", u"X"}});
    Units input = U(u"aab");
    std::string failure;
    std::string result = Convert(table, Units(input.begin(), input.begin() + 2), &failure);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(result, EntityOutput ? "aa\0"s : "a\0a\0\0\0"s);
}

// A text of more than 2^23 units, which the walk measures in several runs:
// matches that straddle every place a run can end, and a replacement longer
// than a unit's bytes, give the same bytes in both passes as in the reference.
TEST(SubstituteText, MeasuresALongTextAsItFills) {
    Units input(1, 'x');
    while (input.size() < (1u << 23) + 5) {
        input.push_back('a');
        input.push_back('b');
    }
    std::string failure;
    std::string result = Convert(MakeTable({{u"ab", u"\u0444XYZ"}}), input, &failure);
    EXPECT_EQ(failure, "");
    std::string pair = EntityOutput ? "&#1092;XYZ" : "\x44\x04X\0Y\0Z\0"s;
    // The bytes of one unit: the leading 'x' and the terminator take one each.
    const std::size_t unit = EntityOutput ? 1 : 2;
    ASSERT_EQ(result.size(), 2 * unit + (input.size() / 2) * pair.size());
    EXPECT_EQ(result.substr(result.size() - unit - pair.size(), pair.size()), pair);
}

// A result whose size does not fit in 32 bits is refused with 0 by the
// measuring pass, which stops as soon as the size is past 32 bits.
TEST(SubstituteText, RefusesAResultBeyond32Bits) {
    // 65536 units of U+FFFF as one replacement: 524288 bytes for every input unit
    // in entity text, 131072 in wide text.
    HandTable table = MakeTable({{u"a", std::u16string(65536, u'\uFFFF')}});
    // 2^32 bytes and the terminator: one byte too many.
    const std::uint32_t units = EntityOutput ? 8192 : 32768;
    Units input(units, 'a');
    std::vector<std::int32_t> sorted(1);
    for (MatcherChoice choice : {MATCHER_WALK, MATCHER_AUTOMATON, MATCHER_AUTOMATON_WIDE}) {
        BuiltRuleSet set;
        BuildRuleSetIn(table.ruleText.data(), table.fromStart.data(), table.fromLength.data(),
                       table.toStart.data(), table.toLength.data(), 1, sorted.data(), input.data(),
                       units, choice, &set);
        EXPECT_EQ(SubstituteText(input.data(), units, nullptr, &set.rules), 0u);
        // One unit fewer fits.
        EXPECT_GT(SubstituteText(input.data(), units - 1, nullptr, &set.rules), 0u);
    }
    EXPECT_EQ(ReferenceSubstitute(input.data(), units, nullptr, table.ruleText.data(),
                                  table.fromStart.data(), table.fromLength.data(),
                                  table.toStart.data(), table.toLength.data(), 1),
              0u);
}

// The encoders of one unit, on their own.
TEST(UnitEncoders, EntityAndWide) {
    unsigned char out[16];
    struct Row {
        std::uint32_t value;
        const char *reference;
    } rows[] = {{128, "&#128;"},     {999, "&#999;"},       {1000, "&#1000;"},
                {65535, "&#65535;"}, {100000, "&#100000;"}, {1114111, "&#1114111;"}};
    for (const Row &row : rows) {
        std::uint32_t length = EncodeReference(row.value, out);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), length), row.reference);
        EXPECT_EQ(EncodeReference(row.value, nullptr), length);
    }
    std::uint16_t pending = 0;
    EXPECT_EQ(EncodeEntityUnit(0x41, &pending, out), 1u);
    EXPECT_EQ(out[0], 0x41);
    EXPECT_EQ(EncodeEntityUnit(0xD83D, &pending, out), 0u);
    EXPECT_EQ(pending, 0xD83D);
    EXPECT_EQ(EncodeEntityUnit(0xDE00, &pending, out), 9u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 9), "&#128512;");
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(EncodeEntityUnit(0xD83D, &pending, nullptr), 0u);
    EXPECT_EQ(FinishEntityText(&pending, out), 9u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 9), "&#65533;\0"s);
    EXPECT_EQ(EncodeWideUnit(0x0444, out), 2u);
    EXPECT_EQ(out[0], 0x44);
    EXPECT_EQ(out[1], 0x04);
    EXPECT_EQ(FinishWideText(out), 2u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
}

}  // namespace
