// The chooser of the matcher, and the automaton readied as the driver readies
// it: which matcher a text gets, and that either gives the reference's bytes.
#include <gtest/gtest.h>

#include <string>

#include "load.h"
#include "reference.h"
#include "standin.h"
#include "substitute.h"
#include "test_support.h"

namespace {

// A rule set over hand-made rules, its index built and no automaton yet.
struct Built {
    HandTable table;
    std::vector<std::int32_t> sorted;
    BuiltRuleSet set;
};

void Build(const std::vector<std::pair<std::u16string, std::u16string>> &rules, Built *built) {
    built->table = MakeTable(rules);
    HandTable &t = built->table;
    built->sorted.assign(t.fromStart.size() + 1, 0);
    BuildRuleSetIn(t.ruleText.data(), t.fromStart.data(), t.fromLength.data(), t.toStart.data(),
                   t.toLength.data(), static_cast<std::int32_t>(t.fromStart.size()),
                   built->sorted.data(), nullptr, 0, MATCHER_WALK, &built->set);
}

// The size of the automaton's block that the chooser asks for text (0: the walk).
std::uint32_t Chosen(Built *built, const Units &text, MatcherChoice choice = MATCHER_CHOSEN) {
    AutomatonShape shape;
    return ChooseMatcher(&built->set.rules, text.data(), static_cast<std::uint32_t>(text.size()),
                         choice, built->sorted.data(), &shape);
}

// Words of the text, some of them sources, so that the walk has work to do.
Units Prose(std::size_t units) {
    const std::u16string words[] = {u"кот ", u"котик ", u"dog ", u"собака ", u"cat ", u"мышь "};
    std::u16string text;
    for (std::size_t i = 0; text.size() < units; ++i) text += words[(i * 7 + i / 3) % 6];
    text.resize(units);
    return U(text);
}

const std::vector<std::pair<std::u16string, std::u16string>> wordRules = {
    {u"кот", u"cat"}, {u"котик", u"kitty"}, {u"собака", u"dog"}, {u"dog", u"пёс"}, {u"мышь", u""}};

TEST(ChooseMatcher, TheWalkForAShortTextTheAutomatonForALongOne) {
    Built built;
    Build(wordRules, &built);
    EXPECT_EQ(Chosen(&built, Prose(4096)), 0u);
    EXPECT_EQ(Chosen(&built, Prose(60000)), 0u);
    EXPECT_GT(Chosen(&built, Prose(1 << 20)), 0u);
    // Forced, each whatever the text.
    EXPECT_EQ(Chosen(&built, Prose(1 << 20), MATCHER_WALK), 0u);
    EXPECT_GT(Chosen(&built, Prose(16), MATCHER_AUTOMATON), 0u);
}

TEST(ChooseMatcher, TheWalkWhereItHasAlmostNothingToDo) {
    // Rules of single letters, as a transliteration has: every position is one
    // unit, which the walk's loop passes fastest.
    Built letters;
    Build({{u"к", u"k"}, {u"о", u"o"}, {u"т", u"t"}, {u"с", u"s"}, {u"а", u"a"}}, &letters);
    EXPECT_EQ(Chosen(&letters, Prose(1 << 20)), 0u);
    // Sources of two units that the text holds: the walk steps into the trie.
    Built pairs;
    Build({{u"ко", u"ko"}, {u"со", u"so"}, {u"мы", u"my"}, {u"do", u"DO"}, {u"ca", u"CA"}}, &pairs);
    EXPECT_GT(Chosen(&pairs, Prose(1 << 20)), 0u);
}

TEST(ChooseMatcher, TheAutomatonWhereTheWalkCouldTakeTheTextTimesTheLongestSource) {
    // The walk reads on through every partial match of the long source: a text
    // shorter than any the automaton otherwise pays for still gets it.
    Built built;
    Build({{std::u16string(5000, u'a') + u"c", u"x"}, {u"ac", u"y"}}, &built);
    Units text(30000, u'a');
    text.push_back(u'b');
    EXPECT_GT(Chosen(&built, text), 0u);
    std::string failure;
    Convert(built.table, text, &failure);
    EXPECT_EQ(failure, "");
}

TEST(ChooseMatcher, TheWalkWhenNoFormFitsTheBudget) {
    // 20,000 states, each going on by a unit of its own: any table of them
    // passes the budget.
    std::u16string source;
    for (char16_t unit = 0x4E00; unit < 0x4E00 + 20000; ++unit) source += unit;
    Built built;
    Build({{source, u""}, {source.substr(0, 2), u"ab"}}, &built);
    EXPECT_EQ(Chosen(&built, U(source + source), MATCHER_AUTOMATON), 0u);
    AutomatonShape shape;
    EXPECT_EQ(MeasureAutomaton(built.table.ruleText.data(), built.table.fromStart.data(),
                               built.table.fromLength.data(), 2, built.sorted.data(), &shape),
              0u);
    EXPECT_EQ(shape.form, AUTOMATON_NONE);
}

TEST(ChooseMatcher, SixteenBitCellsWhereTheyNumberTheStatesThirtyTwoBeyond) {
    Built few;
    Build(wordRules, &few);
    AutomatonShape shape;
    MeasureAutomaton(few.table.ruleText.data(), few.table.fromStart.data(),
                     few.table.fromLength.data(), static_cast<std::int32_t>(wordRules.size()),
                     few.sorted.data(), &shape);
    EXPECT_EQ(shape.form, AUTOMATON_NARROW);

    // Sources of ten units of four letters: far more than 65,535 states, few
    // classes. The wide form, which gives the reference's bytes too.
    std::vector<std::pair<std::u16string, std::u16string>> many;
    std::uint32_t seed = 3;
    for (int r = 0; r < 40000; ++r) {
        std::u16string source;
        for (int k = 0; k < 10; ++k) {
            seed = seed * 1103515245u + 12345u;
            source += static_cast<char16_t>(u'a' + (seed >> 16) % 4);
        }
        many.push_back({source, r % 3 ? u"x" : u""});
    }
    Built large;
    Build(many, &large);
    MeasureAutomaton(large.table.ruleText.data(), large.table.fromStart.data(),
                     large.table.fromLength.data(), static_cast<std::int32_t>(many.size()),
                     large.sorted.data(), &shape);
    EXPECT_GE(shape.states, 65535u);
    EXPECT_EQ(shape.form, AUTOMATON_WIDE);
    std::u16string text;
    for (int r = 0; r < 300; r += 3)
        text +=
            many[static_cast<std::size_t>(r)].first.substr(static_cast<std::size_t>(r % 4)) + u"ab";
    std::string failure;
    Convert(large.table, U(text), &failure);
    EXPECT_EQ(failure, "");
}

class PrepareMatcherTest : public ::testing::Test {
  protected:
    void SetUp() override { StandInReset(); }
    void TearDown() override { StandInReset(); }
};

TEST_F(PrepareMatcherTest, ARefusedBlockLeavesTheWalkAndShowsNothing) {
    std::string path = WriteTempFile("choose.txt", Utf16leBytes(u"+ кот cat\r\n+ котик kitty\r\n"));
    Units text = Prose(1 << 20);
    std::uint32_t units = static_cast<std::uint32_t>(text.size());
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "granted");
        StandInReset();
        RuleSet rules;
        ASSERT_EQ(LoadRules(path.c_str(), &rules), 1);
        int before = StandInCallCount(CALL_GLOBALALLOC);
        if (refused)
            StandInFailBlock(
                CALL_GLOBALALLOC,
                [](const StandInBlockSeen &block) { return block.flags == GMEM_FIXED; }, 1);
        PrepareMatcher(&rules, text.data(), units, MATCHER_CHOSEN);
        EXPECT_EQ(StandInCallCount(CALL_GLOBALALLOC), before + 1);
        EXPECT_EQ(rules.automaton.form == AUTOMATON_NONE, refused);
        EXPECT_TRUE(StandInBoxes().empty());
        std::string converted(SubstituteText(text.data(), units, nullptr, &rules), '\0');
        EXPECT_EQ(SubstituteText(text.data(), units,
                                 reinterpret_cast<unsigned char *>(&converted[0]), &rules),
                  converted.size());
        std::string reference(converted.size(), '\0');
        const RuleTable &t = rules.table;
        EXPECT_EQ(ReferenceSubstitute(
                      text.data(), units, reinterpret_cast<unsigned char *>(&reference[0]),
                      t.ruleText, t.fromStart, t.fromLength, t.toStart, t.toLength, t.ruleCount),
                  reference.size());
        EXPECT_EQ(converted, reference);
    }
}

}  // namespace
