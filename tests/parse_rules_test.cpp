// The rule file parser: which lines make rules, where their tokens lie, and that
// the counting pass and the filling pass agree.
#include <gtest/gtest.h>

#include "rules.h"
#include "test_support.h"

using namespace std::string_literals;

namespace {

struct Rule {
    std::int32_t fromStart, fromLength, toStart, toLength;
    bool operator==(const Rule &other) const {
        return fromStart == other.fromStart && fromLength == other.fromLength &&
               toStart == other.toStart && toLength == other.toLength;
    }
};

std::ostream &operator<<(std::ostream &out, const Rule &rule) {
    return out << "(" << rule.fromStart << ", " << rule.fromLength << ", " << rule.toStart << ", "
               << rule.toLength << ")";
}

struct ParseCase {
    const char *shows;
    std::u16string file;
    std::vector<Rule> rules;
};

// Both passes over the text; the fill pass writes into arrays with guard entries
// after the counted ones, which must stay as they were.
std::vector<Rule> ParseBothPasses(const Units &text, std::string *failure) {
    failure->clear();
    // The text lies in a block of its own exact size, so a read past it is caught.
    std::vector<std::uint16_t> exact(text);
    std::int32_t units = static_cast<std::int32_t>(exact.size());
    std::int32_t count = ParseRules(exact.data(), units, nullptr, nullptr, nullptr, nullptr);
    const std::int32_t sentinel = -77;
    const size_t counted = static_cast<size_t>(count), guard = 4;
    std::vector<std::int32_t> a(counted + guard, sentinel), b(a), c(a), d(a);
    std::int32_t filled = ParseRules(exact.data(), units, a.data(), b.data(), c.data(), d.data());
    if (filled != count)
        *failure = "counted " + std::to_string(count) + ", filled " + std::to_string(filled);
    for (size_t i = counted; i < counted + guard; ++i)
        if (a[i] != sentinel || b[i] != sentinel || c[i] != sentinel || d[i] != sentinel)
            *failure += "written past the counted entries";
    std::vector<Rule> rules;
    for (size_t i = 0; i < counted; ++i) rules.push_back(Rule{a[i], b[i], c[i], d[i]});
    return rules;
}

// Checks what every loaded table promises, for any text.
void ExpectTableInvariants(const Units &text, const std::vector<Rule> &rules) {
    std::int32_t units = static_cast<std::int32_t>(text.size());
    auto at = [&](std::int32_t i) { return text[static_cast<size_t>(i)]; };
    std::int32_t previous = 0;
    for (const Rule &rule : rules) {
        ASSERT_GE(rule.fromLength, 1);
        ASSERT_GT(rule.fromStart, previous);
        ASSERT_LE(rule.fromStart + rule.fromLength, units);
        previous = rule.fromStart;
        std::uint16_t before = at(rule.fromStart - 1);
        EXPECT_TRUE(before == '+' || (before <= 0x20 && before != 0x0D && before != 0x0A));
        for (std::int32_t i = 0; i < rule.fromLength; ++i) EXPECT_GT(at(rule.fromStart + i), 0x20);
        EXPECT_EQ(rule.toStart == 0, rule.toLength == 0);
        if (rule.toLength) {
            EXPECT_GT(rule.toStart, rule.fromStart + rule.fromLength);
            EXPECT_LE(rule.toStart + rule.toLength, units);
            for (std::int32_t i = rule.fromStart; i < rule.toStart + rule.toLength; ++i)
                EXPECT_TRUE(at(i) != 0x0D && at(i) != 0x0A) << "replacement on another line";
            for (std::int32_t i = 0; i < rule.toLength; ++i) EXPECT_GT(at(rule.toStart + i), 0x20);
        }
    }
}

const ParseCase parseCases[] = {
    {"positions count the mark as unit 0; the last rule deletes",
     u"\uFEFF+ ab X\r\n+ a Y\r\n+ a Z\r\n+ q\r\n",
     {{3, 2, 6, 1}, {11, 1, 13, 1}, {18, 1, 20, 1}, {25, 1, 0, 0}}},
    {"without a mark the first line begins at unit 0", u"+ a b\r\n", {{2, 1, 4, 1}}},
    {"no blank after the mark, no final line break", u"+a b", {{1, 1, 3, 1}}},
    {"a plus sign after the mark is a token unit", u"++ x", {{1, 1, 3, 1}}},
    {"a line that begins with a blank is ignored", u" + a b\r\n+ c d", {{10, 1, 12, 1}}},
    {"a mark without a source token gives no rule", u"+\r\n+   \r\n+\t\r\n+", {}},
    {"a third token is ignored", u"+ a b c\r\n", {{2, 1, 4, 1}}},
    {"TAB and NUL are blanks", u"+\ta\0b\r\n"s, {{2, 1, 4, 1}}},
    {"LF, CR, CRLF and LFCR all end lines",
     u"+ a b\n+ c d\r+ e f\r\n+ g h\n\r+ i j",
     {{2, 1, 4, 1}, {8, 1, 10, 1}, {14, 1, 16, 1}, {21, 1, 23, 1}, {28, 1, 30, 1}}},
    {"lines that begin with anything else are ignored",
     u"x + a b\r\n#+ c d\r\n+ e f",
     {{19, 1, 21, 1}}},
    {"a source token may end the text", u"+ abc", {{2, 3, 0, 0}}},
    {"trailing blanks make no replacement", u"+ a  \r\n+ b", {{2, 1, 0, 0}, {9, 1, 0, 0}}},
    {"no units at all", u"", {}},
    {"only the mark", u"\uFEFF", {}},
    {"a byte-swapped mark is a token unit", u"\uFFFE+ a b\r\n+ c d", {{10, 1, 12, 1}}},
    {"0xFEFF after unit 0 is a token unit", u"\r\n\uFEFF+ a b\r\n+ \uFEFFc d", {{12, 2, 15, 1}}},
    {"only unit 0 is passed over as a mark", u"\uFEFF\uFEFF+ a b\r\n+ c d", {{11, 1, 13, 1}}},
    {"spaces of other scripts are token units", u"+ a\u00A0b c\u3000d e", {{2, 3, 6, 3}}},
    {"only 0x002B is a rule mark", u"\uFF0B a b\r\n+ c d", {{9, 1, 11, 1}}},
    {"0x1F is a blank, 0x7F a token unit",
     u"+\x1F"
     u"a\x7F b",
     {{2, 2, 5, 1}}},
    {"a character beyond 0xFFFF is two units", u"+ \xD83D\xDE00 x", {{2, 2, 5, 1}}},
    {"rules with the same source stay separate, in file order",
     u"+ a x\r\n+ a y\r\n+ a\r\n",
     {{2, 1, 4, 1}, {9, 1, 11, 1}, {16, 1, 0, 0}}},
    {"plus signs inside tokens", u"+ a+b c+d", {{2, 3, 6, 3}}},
    {"only CR and LF end lines", u"+ a b\u2028+ c d\u0085+ e f", {{2, 1, 4, 3}}},
    {"a run of line breaks, then a rule", u"\r\n\r\n\n\n\r\r+ a b", {{10, 1, 12, 1}}},
    {"a mark at the very end after a rule", u"+ a b\n+", {{2, 1, 4, 1}}},
};

TEST(ParseRules, GoldenFiles) {
    for (const ParseCase &c : parseCases) {
        SCOPED_TRACE(c.shows);
        Units text = U(c.file);
        std::string failure;
        std::vector<Rule> rules = ParseBothPasses(text, &failure);
        EXPECT_EQ(failure, "");
        EXPECT_EQ(rules, c.rules);
        ExpectTableInvariants(text, rules);
    }
}

// Every sequence of units parses; the passes agree and the table keeps its
// promises. The text is built from the units that matter to the parser.
TEST(ParseRules, AnyTextKeepsTheInvariants) {
    const std::uint16_t alphabet[] = {'+', ' ', '\t',   0,      '\r', '\n',
                                      'a', 'b', 0xFEFF, 0xD83D, 0x7F};
    std::uint32_t seed = 12345;
    for (int round = 0; round < 2000; ++round) {
        Units text;
        int length = round % 40;
        for (int i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            text.push_back(alphabet[(seed >> 16) % (sizeof alphabet / sizeof alphabet[0])]);
        }
        std::string failure;
        std::vector<Rule> rules = ParseBothPasses(text, &failure);
        ASSERT_EQ(failure, "");
        ExpectTableInvariants(text, rules);
        if (HasFailure()) break;
    }
}

}  // namespace
