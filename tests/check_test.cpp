// check RULES: the report on a table of rule files, and the check's view of the
// lines against the parser's on random text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "check.h"
#include "console.h"
#include "console_test_support.h"
#include "decode.h"
#include "rules.h"
#include "standin.h"

namespace {

// The console program run in this process on its arguments, in English.
int RunConsole(std::vector<std::string> arguments) {
    // The arguments come in by value, so argv can point into their own writable buffers, which
    // live until the call returns. The list ends with a null pointer that the count leaves out, as
    // for a real main: {"check", "a"} gives a count of 3 with the name.
    std::vector<char *> argv;
    static char name[] = "clipsubstc";
    argv.push_back(name);
    for (std::string &argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    return ConsoleMain(static_cast<int>(argv.size() - 1), argv.data());
}

// Writes the low byte of each unit first, after FF FE when mark is set. Units are not checked or
// paired, so an unpaired surrogate goes into the file just as the case gives it.
std::string Utf16Le(const std::u16string &text, bool mark) {
    std::string bytes = mark ? "\xFF\xFE" : "";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

struct CheckCase {
    const char *shows;
    // A std::string rather than a C string, because some cases hold zero bytes. Those are built
    // with an explicit length, such as 13 for "+ c\0 d"; without it the text would end at the
    // first zero.
    std::string bytes;
    // The whole expected output, compared exactly, so a changed word or an extra finding fails the
    // case.
    const char *report;
    // 0 when there is nothing to warn of, 1 when there are findings but the file still gives
    // rules, 2 when it gives no rule.
    int status;
};

class CheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StandInReset();
        // The reports name code page 1251 and show bytes decoded by it, so the tests set it
        // themselves rather than lean on the default after a reset.
        StandInSetSystemCodePage(1251);
        folder_ = NewFolder();
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override {
        // Some tests end with their streams still captured, and a failed ASSERT can leave any test
        // early, so the capture is ended here. It also runs when the test has already ended it.
        EndStreams();
        StandInReset();
        // With an error code, remove_all reports a failure here instead of throwing, so a folder
        // that cannot be removed does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string &Folder() const { return folder_; }

  private:
    std::string folder_;
};

TEST_F(CheckTest, ReportsEachFindingWithNotepadsLineNumbers) {
    const CheckCase cases[] = {
        {"a clean file", "+ a b\r\n+ c\r\ncomment\r\n",
         "encoding: UTF-8 without a mark; lines: 3; rules: 2\n", 0},
        {"the kinds of line findings, CR, LF, CR LF and LF CR each ending a line",
         "\xEF\xBB\xBF+ a b\n + c d\n\xEF\xBC\x8B e f\r+\r\n+ g h extra words \n\r"
         "+ i\xFF j\n\t+ x\n\xE2\x9E\x95 y z\n",
         "encoding: UTF-8 with a byte order mark; lines: 8; rules: 3\n"
         "line 2: a blank or a tab before the \"+\": the line is not a rule and is ignored\n"
         "line 3: \"\xEF\xBC\x8B\" (U+FF0B) looks like the plus sign but is another character: "
         "the line is ignored\n"
         "line 4: \"+\" with no source after it: the line gives no rule\n"
         "line 5: the rule is \"g\" → \"h\"; the rest of the line is ignored: \"extra words\"\n"
         "line 6: the byte at offset 50 is not UTF-8 and reads as U+FFFD; the rule is "
         "\"i\xEF\xBF\xBD\" → \"j\"\n"
         "line 7: a blank or a tab before the \"+\": the line is not a rule and is ignored\n"
         "line 8: \"\xE2\x9E\x95\" (U+2795) looks like the plus sign but is another character: "
         "the line is ignored\n",
         1},
        {"empty lines counted, a deletion rule, a '+' that only blanks follow",
         "\n\n\r\n+ del\n+  \t\n",
         "encoding: UTF-8 without a mark; lines: 5; rules: 1\n"
         "line 5: \"+\" with no source after it: the line gives no rule\n",
         1},
        {"tied sources are told with their lines, and are no warning",
         Utf16Le(u"+ ! one\r\n+ ? q\r\n+ ! two\r\n+ ! three\r\n", true),
         "encoding: UTF-16 LE with a byte order mark; lines: 4; rules: 4\n"
         "tied: \"!\" on lines 1, 3, 4: these rules take turns by position\n",
         0},
        {"an unpaired surrogate in a token", Utf16Le(u"+ a\xD83D b\r\n+ c \xDE00\r\n", true),
         "encoding: UTF-16 LE with a byte order mark; lines: 2; rules: 2\n"
         "line 1: an unpaired surrogate U+D83D in the source, which no text saved by Notepad "
         "holds; the rule is \"a\xEF\xBF\xBD\" → \"b\"\n"
         "line 2: an unpaired surrogate U+DE00 in the replacement, which no text saved by "
         "Notepad holds; the rule is \"c\" → \"\xEF\xBF\xBD\"\n",
         1},
        {"UTF-8 without a mark and one byte that is not: read as ANSI",
         "+ \xD0\xB6 zh\n+ \xD0\xB0 a \xFF\n",
         "encoding: ANSI, code page 1251; lines: 2; rules: 2\n"
         "the file: the byte at offset 15 is not UTF-8, so the whole file is read in the ANSI "
         "code page 1251: every character outside ASCII reads as another one, and the rules "
         "that hold one never match; save the file as UTF-8 again\n"
         "line 2: the rule is \"Р°\" → \"a\"; the rest of the line is ignored: \"я\"\n",
         1},
        {"a real ANSI file is no trap", "+ \xE6 zh\n+ \xF9 shh\n",
         "encoding: ANSI, code page 1251; lines: 2; rules: 2\n", 0},
        {"UTF-32 with its mark", std::string("\xFF\xFE\0\0+\0\0\0 \0\0\0a\0\0\0", 16),
         "encoding: UTF-16 LE with a byte order mark; lines: 1; rules: 0\n"
         "the file: it looks like UTF-32, which is read as UTF-16 LE and gives no rule; save it "
         "as UTF-8 or UTF-16\n"
         "line 1: a blank or a tab before the \"+\": the line is not a rule and is ignored\n"
         "no rule: the file gives none\n",
         2},
        {"UTF-16 BE without a mark", std::string("\0+\0 \0a\0 \0b\0\n", 12),
         "encoding: UTF-16 LE without a mark (the file holds a zero byte); lines: 1; rules: 0\n"
         "the file: it looks like UTF-16 BE without a byte order mark, which is read as UTF-16 "
         "LE and gives no rule; save it with the mark, or as UTF-8\n"
         "no rule: the file gives none\n",
         2},
        {"UTF-8 with a NUL byte", std::string("+ a b\n+ c\0 d\n", 13),
         "encoding: UTF-16 LE without a mark (the file holds a zero byte); lines: 1; rules: 0\n"
         "the file: it looks like 8-bit text, but the byte at offset 9 is zero, so it is read "
         "as UTF-16 LE and gives no rule; remove the zero byte\n"
         "no rule: the file gives none\n",
         2},
        {"an empty file", "",
         "encoding: an empty file; lines: 0; rules: 0\nno rule: the file gives none\n", 2},
        {"only a mark", "\xFF\xFE",
         "encoding: UTF-16 LE with a byte order mark; lines: 0; rules: 0\n"
         "no rule: the file gives none\n",
         2},
    };
    for (const CheckCase &row : cases) {
        // Names the row in a failure message, since every row runs through the same statements.
        SCOPED_TRACE(row.shows);
        std::string path = Folder() + "/rules.txt";
        // Each row overwrites the same file, so it must be written before the run that reads it.
        WriteBytes(path, row.bytes);
        BeginStreams();
        EXPECT_EQ(RunConsole({"--lang", "en", "check", path}), row.status);
        EXPECT_EQ(OutputWritten(), row.report);
        // Findings are the command's normal result and go to the output, even with status 2; the
        // error stream is for a file that could not be checked or a wrong command line.
        EXPECT_EQ(ErrorWritten(), "");
        EndStreams();
        // The console program must not put up a message box. Boxes pile up from the reset in
        // SetUp, so this covers the earlier rows as well.
        EXPECT_TRUE(StandInBoxes().empty());
    }
}

TEST_F(CheckTest, InRussian) {
    std::string path = Folder() + "/rules.txt";
    // One line with words left over after its rule and one with a blank before the plus: two
    // findings but still one rule, so the status is 1.
    WriteBytes(path, "+ a b c\n +x\n");
    BeginStreams();
    EXPECT_EQ(RunConsole({"--lang", "ru", "check", path}), 1);
    EXPECT_EQ(OutputWritten(),
              "кодировка: UTF-8 без метки; строк: 2; правил: 1\n"
              "строка 1: правило «a» → «b»; остаток строки пропускается: «c»\n"
              "строка 2: пробел или табуляция перед «+»: строка не правило и пропускается\n");
}

TEST_F(CheckTest, AFileThatCannotBeReadGetsTheLoadersMessage) {
    BeginStreams();
    std::string path = Folder() + "/missing.txt";
    // Nothing has been written at this path yet, so the load fails. The message goes to the error
    // stream with the program's name before it, and no partial report reaches the output.
    EXPECT_EQ(RunConsole({"--lang", "en", "check", path}), 2);
    EXPECT_EQ(OutputWritten(), "");
    EXPECT_EQ(ErrorWritten(), "clipsubstc: Error reading the file \"" + path + "\"\n");
    EndStreams();
    // Memory short: the loader's other message.
    WriteBytes(path, "+ a b\n");
    // Fails every GlobalAlloc from the first on, so the outcome does not depend on how many blocks
    // the loader asks for. The file exists by now, which leaves memory as the only reason to fail.
    StandInFail(CALL_GLOBALALLOC, 1, true);
    BeginStreams();
    EXPECT_EQ(RunConsole({"--lang", "en", "check", path}), 2);
    EXPECT_EQ(ErrorWritten(), "clipsubstc: Not enough memory\n");
}

TEST_F(CheckTest, AWrongCommandLineGetsTheUsage) {
    // In turn: no arguments, no path, one path too many, an option without its value, an unknown
    // language, an unknown option and an unknown command.
    const std::vector<std::string> lines[] = {{},
                                              {"check"},
                                              {"check", "a", "b"},
                                              {"--lang"},
                                              {"--lang", "de", "check", "a"},
                                              {"--frobnicate", "check", "a"},
                                              {"frobnicate", "a"}};
    for (const std::vector<std::string> &line : lines) {
        BeginStreams();
        EXPECT_EQ(RunConsole(line), 2);
        EXPECT_EQ(OutputWritten(), "");
        // Looks only for the start of the usage, so the rest of its wording may change freely.
        EXPECT_NE(ErrorWritten().find("clipsubstc [--lang en|ru] check"), std::string::npos);
        EndStreams();
    }
    BeginStreams();
    // Help that was asked for is a success: it goes to the output with status 0, while the usage
    // after a mistake goes to the error stream with status 2.
    EXPECT_EQ(RunConsole({"--lang", "en", "--help"}), 0);
    EXPECT_NE(OutputWritten().find("usage: clipsubstc"), std::string::npos);
    EXPECT_EQ(ErrorWritten(), "");
}

// The next of a run of pseudo-random numbers, below bound.
std::uint32_t Next(std::uint32_t *seed, std::uint32_t bound) {
    *seed = *seed * 1103515245u + 12345u;
    // The high half is used because the low bits of such a generator repeat after a short run.
    // Unsigned arithmetic wraps, so a fixed seed gives the same texts on every run. bound must not
    // be 0.
    return (*seed >> 16) % bound;
}

// Random rule text of the units that matter: '+', blanks, line breaks, a
// look-alike, letters, surrogates, a mark.
std::vector<std::uint16_t> RandomText(std::uint32_t *seed) {
    // The plus stands twice so that it is drawn twice as often as any other unit and more lines
    // become rules.
    static const std::uint16_t alphabet[] = {'+', '+', ' ',    '\t',   0,      '\r',   '\n',  'a',
                                             'b', 'c', 0xFEFF, 0xFF0B, 0xD83D, 0xDE00, 0xFFFD};
    // From 0 to 60 units, so the empty text is tried too.
    std::vector<std::uint16_t> text(Next(seed, 61));
    for (std::uint16_t &unit : text) unit = alphabet[Next(seed, sizeof alphabet / 2)];
    return text;
}

// Notepad's line of a unit, counted here on its own: a break is CR, LF, CR LF
// or LF CR.
std::uint32_t LineOf(const std::vector<std::uint16_t> &text, std::size_t position) {
    std::uint32_t line = 1;
    for (std::size_t i = 0; i < position; ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        ++line;
        if (i + 1 < position && (text[i + 1] == '\r' || text[i + 1] == '\n') &&
            text[i + 1] != text[i])
            ++i;
    }
    return line;
}

TEST(CheckView, TheChecksLinesGiveExactlyTheParsersRulesOnTheirLines) {
    std::uint32_t seed = 25;
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::uint16_t> text = RandomText(&seed);
        std::int32_t units = static_cast<std::int32_t>(text.size());
        // With null arrays the parser only counts the rules; the second call fills arrays sized by
        // that count.
        std::int32_t count = ParseRules(text.data(), units, nullptr, nullptr, nullptr, nullptr);
        // One element more than the count, so that the arrays are not empty when the text gives no
        // rule.
        std::vector<std::int32_t> a(static_cast<std::size_t>(count) + 1), b(a), c(a), d(a);
        ParseRules(text.data(), units, a.data(), b.data(), c.data(), d.data());
        LineWalk walk;
        StartLineWalk(&walk, text.data(), units);
        CheckedLine line;
        std::size_t rule = 0;
        std::uint32_t previous = 0;
        while (NextLine(&walk, &line)) {
            ASSERT_GE(line.number, previous);
            previous = line.number;
            EXPECT_EQ(line.number, LineOf(text, static_cast<std::size_t>(line.line.start)));
            if (!line.line.isRule) continue;
            // An ASSERT, since a walk that gives more rules than the parser would go on to read
            // past the arrays.
            ASSERT_LT(rule, static_cast<std::size_t>(count));
            EXPECT_EQ(line.line.fromStart, a[rule]);
            EXPECT_EQ(line.line.fromLength, b[rule]);
            EXPECT_EQ(line.line.toStart, c[rule]);
            EXPECT_EQ(line.line.toLength, d[rule]);
            ++rule;
        }
        // Catches the opposite case, a walk that ends with fewer rules than the parser found.
        ASSERT_EQ(rule, static_cast<std::size_t>(count));
        // EXPECT does not stop the test, so the loop ends after the first failing round instead of
        // repeating the report for thousands more.
        if (HasFailure()) break;
    }
}

TEST(CheckView, UTF8SequencesCutAsTheDecoderCutsThem) {
    std::uint32_t seed = 8;
    static const unsigned char bytes[] = {'a',  0x80, 0xBF, 0xC2, 0xDF, 0xE0, 0xA0, 0xED,
                                          0x9F, 0xF0, 0x90, 0xF4, 0x8F, 0xF5, 0xFF, 0xC0};
    for (int round = 0; round < 20000; ++round) {
        std::vector<unsigned char> in(1 + Next(&seed, 24));
        for (unsigned char &byte : in) byte = bytes[Next(&seed, sizeof bytes)];
        std::uint32_t size = static_cast<std::uint32_t>(in.size());
        std::vector<std::uint16_t> decoded(size * 2 + 1);
        // The whole input is decoded once as the reference; the loop below then walks it sequence
        // by sequence and must arrive at the same units.
        std::uint32_t total = DecodeUtf8(in.data(), size, decoded.data(), nullptr);
        std::uint32_t unit = 0;
        // The loop moves on by the length of each sequence, so a step of 0 would never end it; the
        // ASSERT on step guards against that.
        for (std::uint32_t at = 0; at < size;) {
            std::uint32_t units;
            bool valid;
            std::uint32_t step = Utf8Sequence(in.data(), size, at, &units, &valid);
            ASSERT_GE(step, 1u);
            // A sequence told as invalid must stand in the decoded text as U+FFFD at the very unit
            // the walk has reached.
            if (!valid) {
                EXPECT_EQ(decoded[unit], 0xFFFD) << "at byte " << at;
            }
            // The prefix up to a sequence decodes to the units before it.
            EXPECT_EQ(DecodeUtf8(in.data(), at, nullptr, nullptr), unit);
            // Units and bytes advance apart: a valid four-byte sequence moves at by 4 but unit by
            // 2, as UTF-16 writes it as a surrogate pair.
            unit += units;
            at += step;
        }
        EXPECT_EQ(unit, total);
        if (HasFailure()) break;
    }
}

}  // namespace
