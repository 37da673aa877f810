// A block of a longer text: the tie choice counted from the whole's start, in
// 64 bits, by each matcher.
#include <gtest/gtest.h>

#include "emit.h"
#include "reference.h"
#include "substitute.h"
#include "test_support.h"

namespace {

TEST(TieChoice, TheStepsGiveTheRemainder) {
    std::uint32_t seed = 64;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed;
    };
    const std::uint32_t counts[] = {1, 2, 3, 7, 1000, 65537, 0x7FFFFFFFu, 0x80000000u};
    for (int round = 0; round < 20000; ++round) {
        std::uint64_t position = static_cast<std::uint64_t>(next()) << 32 | next();
        std::uint32_t count = round % 2 ? counts[next() % 8] : 1 + next() % 0x80000000u;
        ASSERT_EQ(RemainderBySteps(position, count), position % count)
            << position << " mod " << count;
    }
}

std::string Pass(const RuleSet &rules, const Units &text, std::uint64_t base) {
    std::uint32_t length = static_cast<std::uint32_t>(text.size());
    std::string bytes(SubstituteTextFrom(text.data(), length, nullptr, &rules, base), '\0');
    EXPECT_EQ(SubstituteTextFrom(text.data(), length, reinterpret_cast<unsigned char *>(&bytes[0]),
                                 &rules, base),
              bytes.size());
    return bytes;
}

TEST(SubstituteTextFrom, TiesCountFromTheWholeTextsStart) {
    // Ties of two and of three: a block's choice repeats every 6 positions.
    HandTable table = MakeTable({{u"!", u"a"},
                                 {u"!", u"b"},
                                 {u"?", u"x"},
                                 {u"?", u"y"},
                                 {u"?", u"z"},
                                 {u"\x0444", u"f"},
                                 {u"\x0444", u""}});
    Units text =
        U(u"!?!?"
          u"?!! \x0444\x0444?!?\x0444 !!!?"
          u"?"
          u"?");
    for (MatcherChoice choice : {MATCHER_WALK, MATCHER_AUTOMATON}) {
        SCOPED_TRACE(choice == MATCHER_WALK ? "walk" : "automaton");
        std::vector<std::int32_t> sorted(table.fromStart.size());
        BuiltRuleSet set;
        BuildRuleSetIn(table.ruleText.data(), table.fromStart.data(), table.fromLength.data(),
                       table.toStart.data(), table.toLength.data(),
                       static_cast<std::int32_t>(sorted.size()), sorted.data(), text.data(),
                       static_cast<std::uint32_t>(text.size()), choice, &set);
        ASSERT_EQ(set.rules.automaton.form != AUTOMATON_NONE, choice == MATCHER_AUTOMATON);
        // Base 0: the whole text's conversion, which the reference walk checks.
        std::string failure;
        EXPECT_EQ(Pass(set.rules, text, 0), Convert(table, text, &failure));
        EXPECT_EQ(failure, "");
        // A small base: as the text after as many blanks, which are written as
        // they are (a byte each in entity text, two in wide text).
        for (std::uint32_t base = 0; base < 13; ++base) {
            Units padded(base, u' ');
            padded.insert(padded.end(), text.begin(), text.end());
            std::uint32_t length = static_cast<std::uint32_t>(padded.size());
            std::string whole(SubstituteText(padded.data(), length, nullptr, &set.rules), '\0');
            SubstituteText(padded.data(), length, reinterpret_cast<unsigned char *>(&whole[0]),
                           &set.rules);
            EXPECT_EQ(Pass(set.rules, text, base), whole.substr(base * (EntityOutput ? 1 : 2)))
                << "base " << base;
        }
        // A base past 32 bits: as its remainder by 6.
        for (std::uint64_t base :
             {0x100000000ull, 0x100000005ull, 0xFFFFFFFF00000000ull, 0x123456789ABCDEFull}) {
            EXPECT_EQ(Pass(set.rules, text, base), Pass(set.rules, text, base % 6))
                << "base " << base;
        }
    }
}

}  // namespace
