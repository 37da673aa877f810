// The GOST example file, loaded as the program loads it: text whose й and ё
// (and Й, Ё) are each written as two characters, и or е with a combining mark,
// converts as the same text with the letters, in any mix of the two forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encode.h"
#include "load.h"
#include "standin.h"
#include "substitute.h"
#include "test_support.h"

namespace {

class ExampleGostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StandInReset();
        ASSERT_EQ(LoadRules(EXAMPLES_DIR "/translit-gost.txt", &table_), 1);
        ASSERT_TRUE(StandInBoxes().empty());
    }
    void TearDown() override { StandInReset(); }

    // The text converted by the loaded table as the program converts it: the
    // measuring pass, then the filling pass, which must agree. Without the
    // terminator.
    std::string Convert(const std::u16string &text) const {
        Units units = U(text);
        std::uint32_t length = static_cast<std::uint32_t>(units.size());
        auto pass = [&](unsigned char *output) {
            return WalkPass(table_, units.data(), length, output);
        };
        std::string bytes(pass(nullptr), '\0');
        EXPECT_EQ(pass(reinterpret_cast<unsigned char *>(&bytes[0])), bytes.size());
        EXPECT_GE(bytes.size(), TerminatorBytes);
        EXPECT_EQ(bytes.substr(bytes.size() - TerminatorBytes), std::string(TerminatorBytes, '\0'));
        bytes.resize(bytes.size() - TerminatorBytes);
        return bytes;
    }

  private:
    RuleSet table_;
};

// Each letter and the two characters that stand for it.
const struct {
    char16_t letter;
    std::u16string pair;
} pairs[] = {{u'й', u"и\u0306"}, {u'ё', u"е\u0308"}, {u'Й', u"И\u0306"}, {u'Ё', u"Е\u0308"}};

// An ASCII text in the build's output form, without the terminator.
std::string InOutputForm(const std::string &ascii) {
    if (EntityOutput) return ascii;
    std::string wide;
    for (char byte : ascii) wide += std::string{byte, '\0'};
    return wide;
}

std::u16string Decomposed(const std::u16string &text) {
    std::u16string out;
    for (char16_t unit : text) {
        bool found = false;
        for (const auto &pair : pairs)
            if (unit == pair.letter) out += pair.pair, found = true;
        if (!found) out += unit;
    }
    return out;
}

std::u16string Composed(std::u16string text) {
    for (const auto &pair : pairs)
        for (size_t at; (at = text.find(pair.pair)) != std::u16string::npos;)
            text.replace(at, pair.pair.size(), 1, pair.letter);
    return text;
}

// Words as a user copies them: what each gives is pinned, and the text with
// every й and ё written as two characters gives the same.
TEST_F(ExampleGostTest, DecomposedWordsConvertAsComposed) {
    const struct {
        std::u16string text;
        std::string result;
    } rows[] = {
        {u"ёж, йод, Ёлка, Йошкар-Ола", "yozh, jod, Yolka, Joshkar-Ola"},
        {u"ЁЖ, ЙОД, ЧАЙКОВСКИЙ, ЩЁКИ", "YOZH, JOD, CHAJKOVSKIJ, SHHYOKI"},
        // ц before й is c; before ё it is cz, also beside capitals.
        {u"цй Цй цё Цё ЦЁ ОТЦЁВ ПАЦЙ", "cj Cj czyo Czyo CZYO OTCZYOV PACJ"},
        // A capital Ё after a lower-case ц, and a capital after it.
        {u"цЁ цЁЖ", "czYo czYOZH"},
        {u"Съешь же ещё этих мягких французских булок",
         "S``esh` zhe eshhyo e`tix myagkix "
         "franczuzskix bulok"},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(Utf8(row.text));
        EXPECT_EQ(Convert(row.text), InOutputForm(row.result));
        EXPECT_EQ(Convert(Decomposed(row.text)), InOutputForm(row.result));
    }
}

// Every text of up to four of these pieces, each й and ё in either form, gives
// what the same text with the letters gives.
TEST_F(ExampleGostTest, EveryShortTextConvertsAsComposed) {
    std::vector<std::u16string> pieces = {u"а", u"е", u"и", u"ц", u"ы", u"ж", u"я", u"А",
                                          u"Е", u"И", u"Ц", u"Ы", u"Ж", u"Ч", u"Я", u" "};
    for (const auto &pair : pairs) {
        pieces.push_back(std::u16string(1, pair.letter));
        pieces.push_back(pair.pair);
    }
    const size_t count = pieces.size();
    int differing = 0;
    for (size_t size = 1; size <= 4; ++size) {
        std::vector<size_t> chosen(size, 0);
        for (;;) {
            std::u16string text;
            for (size_t piece : chosen) text += pieces[piece];
            // A text without a pair is its own composed text.
            std::u16string composed = Composed(text);
            if (composed != text && Convert(text) != Convert(composed) && ++differing <= 5)
                ADD_FAILURE() << Utf8(text) << " gives " << Convert(text) << ", as composed "
                              << Convert(composed);
            size_t at = 0;
            while (at < size && ++chosen[at] == count) chosen[at++] = 0;
            if (at == size) break;
        }
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
