// convert: the blocks' output against the engine's whole-text conversion, on a
// table of rule files and texts, with blocks small enough to cut them
// everywhere; the output forms; and the failures, which leave the target as it
// was and no temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "console_test_support.h"
#include "convert.h"
#include "decode.h"
#include "encode.h"
#include "load.h"
#include "standin.h"
#include "stream.h"
#include "system_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The low byte goes first: U+0436 becomes 36 04. No mark is added, so callers put FF FE in front
// where they want one, and lone surrogate halves pass through as they are.
std::string Utf16Le(const std::u16string &text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// The whole text converted at once by the same engine, written in the window
// program's form (entity text) without its terminator: what the blocks must
// give.
std::string WholeConversion(const std::string &rulesPath, const std::u16string &text) {
    RuleSet rules;
    EXPECT_EQ(LoadRules(rulesPath.c_str(), &rules), 1);
    const std::uint16_t *units = reinterpret_cast<const std::uint16_t *>(text.data());
    std::uint32_t length = static_cast<std::uint32_t>(text.size());
    PrepareMatcher(&rules, units, length, MATCHER_CHOSEN);
    // With no buffer SubstituteText only returns the size in bytes; the second call, with the same
    // text and rules, fills exactly that much.
    std::vector<unsigned char> wide(SubstituteText(units, length, nullptr, &rules));
    SubstituteText(units, length, wide.data(), &rules);
    std::string result;
    // Carries state from one unit to the next, so that the halves D83D and DE00 come out as the
    // one entity &#128512; and not as two.
    std::uint16_t pending = 0;
    // The bound leaves out the last two bytes, the terminating unit: for 8 bytes i takes 0, 2 and
    // 4, and the unit at 6 is skipped.
    for (std::size_t i = 0; i + 2 < wide.size(); i += 2) {
        unsigned char bytes[16];
        std::uint16_t unit = static_cast<std::uint16_t>(wide[i] | wide[i + 1] << 8);
        result.append(reinterpret_cast<char *>(bytes), EncodeEntityUnit(unit, &pending, bytes));
    }
    unsigned char end[16];
    // Flushes a high half still waiting at the end of the text. The count includes the closing
    // terminator, which the - 1 drops.
    result.append(reinterpret_cast<char *>(end), FinishEntityText(&pending, end) - 1);
    return result;
}

class ConvertTest : public ::testing::Test {
  protected:
    // Code page 1251 decides what the ANSI row's bytes mean, and the messages are set to English
    // because the tests compare them word for word.
    void SetUp() override {
        StandInReset();
        StandInSetSystemCodePage(1251);
        StandInSetAnsiCodePage(CP_UTF8);
        SetMessagesEnglish(1);
        folder_ = NewFolder();
        ASSERT_FALSE(folder_.empty());
    }
    // Runs after a failed fatal assertion too, so the write limit, the interrupt and the streams
    // are undone here as well as in the tests; left set, they would reach the next test. The error
    // code keeps remove_all from throwing.
    void TearDown() override {
        EndStreams();
        HostFailWritesAfter(-1);
        HostInterruptAfterReads(-1);
        SetMessagesEnglish(0);
        StandInReset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string Path(const char *name) const { return folder_ + "/" + name; }
    // The folder's file names, sorted.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        // The iterator gives entries in no set order; sorted, they can be compared with a fixed
        // list. Folders and pipes are listed as well as plain files.
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::string folder_;
};

// The rules and the text are kept as UTF-16 without a mark; the test adds the mark itself, which
// lets it feed the same text with and without one.
struct ConvertCase {
    const char *shows;
    std::u16string rules;
    std::u16string text;
};

const ConvertCase convertCases[] = {
    {"sources longer than the blocks, cut by the reads everywhere",
     u"+ abcdef X\r\n+ abc Y\r\n+ cd Z\r\n",
     u"abcdefabcdabcdefg abcdef\nabcabcdef cdcd abcdefabcdef"},
    {"ties across block boundaries, counted from the whole text's start",
     u"+ ! 1\r\n+ ! 2\r\n+ ! 3\r\n+ ? a\r\n+ ? b\r\n",
     u"!! ! ?!? !!! ?? ! ! !?!?!? !!!!!!! ? ? ? !"},
    {"characters beyond U+FFFF and lone halves, in rules and text",
     u"+ \xD83D\xDE00 smile\r\n+ \x0444 f\r\n",
     u"\xD83D\xDE00\x0444 \xD83D \xDE00\x0444\xD83D\xDE00 \x0444\x0444\xD83D"},
    {"no rules: only encoded", u"comment only\r\n", u"\x0416\x0430 b c\r\n\xD83D\xDE00"},
    {"cuts after a character no source holds, with no blank", u"+ ab X\r\n",
     u"abab-ababa-bab=ab\x0444"
     u"ab"},
};

TEST_F(ConvertTest, BlocksGiveTheWholeTextsConversion) {
    // Each of the first three rows has sizes below or near the six units of the source abcdef, so
    // that matches straddle the pieces. The last is far larger than any text here.
    const BlockSizes sizes[] = {
        {3, 4, 64, 0}, {5, 7, 64, 0}, {2, 1, 64, 0}, {1u << 16, 1u << 16, 1u << 18, 0}};
    for (const ConvertCase &row : convertCases) {
        SCOPED_TRACE(row.shows);
        WriteBytes(Path("rules.txt"), "\xFF\xFE" + Utf16Le(row.rules));
        // The expected bytes depend on the rules and the text but not on the block sizes, so they
        // are worked out once for the whole row.
        std::string expected = WholeConversion(Path("rules.txt"), row.text);
        // The input in each encoding the detection tells apart.
        const std::string inputs[] = {"\xFF\xFE" + Utf16Le(row.text), Utf16Le(row.text)};
        for (const BlockSizes &size : sizes) {
            // Without the mark the input is still told as UTF-16 LE, because each text holds an
            // ASCII character, whose high byte is zero.
            for (const std::string &input : inputs) {
                WriteBytes(Path("in.txt"), input);
                BeginStreams();
                // From the second round on, out.txt is there from the round before, so this also
                // covers replacing an existing target.
                EXPECT_EQ(ConvertFile(Path("rules.txt").c_str(), Path("in.txt").c_str(),
                                      Path("out.txt").c_str(), FORM_PROGRAM, &size),
                          0);
                EXPECT_EQ(ErrorWritten(), "");
                EndStreams();
                EXPECT_EQ(ReadBytes(Path("out.txt")), expected)
                    << "blocks of " << size.blockUnits << " units";
            }
        }
    }
}

TEST_F(ConvertTest, TheInputIsDecodedAsARuleFileIs) {
    WriteBytes(Path("rules.txt"), "+ \xD0\xB6 zh\n");
    // The one rule turns U+0436 into zh. U+0416 has no rule and comes out as its decimal number,
    // 1046. In the ANSI row E6 is U+0436 in code page 1251, hence zh, and FF is U+044F, hence
    // 1103; the forty letters before them are valid UTF-8, so the verdict turns only late.
    const struct {
        const char *shows;
        std::string input;
        const char *output;
    } rows[] = {
        {"UTF-8 without a mark", "\xD0\x96\xD0\xB6 a", "&#1046;zh a"},
        {"UTF-8 with a mark, a sequence split by every read",
         "\xEF\xBB\xBF\xD0\xB6\xF0\x9F\x98\x80", "zh&#128512;"},
        {"UTF-16 BE with a mark", std::string("\xFE\xFF\x04\x36\0a", 6), "zha"},
        {"ANSI: a byte that is not UTF-8, late in the file", std::string(40, 'x') + "\xE6\xE6 \xFF",
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxzhzh &#1103;"},
        {"a zero byte late in the file: UTF-16 LE", std::string("a\0b\0", 4), "ab"},
        {"an empty file", "", ""},
        {"only a mark", "\xFF\xFE", ""},
        {"only a UTF-8 mark", "\xEF\xBB\xBF", ""},
        {"an odd last byte", std::string("a\0b", 3), "a"},
    };
    // Neither 2 nor 3 can hold the four bytes F0 9F 98 80, so the decoder has to carry an
    // unfinished sequence over.
    const BlockSizes small = {2, 3, 64, 0};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.shows);
        for (const BlockSizes *size : {&small, &standardBlocks}) {
            WriteBytes(Path("in.txt"), row.input);
            BeginStreams();
            EXPECT_EQ(ConvertFile(Path("rules.txt").c_str(), Path("in.txt").c_str(),
                                  Path("out.txt").c_str(), FORM_PROGRAM, size),
                      0);
            EXPECT_EQ(ErrorWritten(), "");
            EndStreams();
            EXPECT_EQ(ReadBytes(Path("out.txt")), row.output);
        }
    }
}

TEST_F(ConvertTest, StandardStreamsAndTheOtherForms) {
    WriteBytes(Path("rules.txt"), "+ \xD0\xB6 zh\n+ a \xF0\x9F\x98\x80\n");
    // From a pipe the encoding is told by the first piece: UTF-8 with a mark.
    const std::string input =
        "\xEF\xBB\xBF\xD0\x96\xD0\xB6"
        "a\xFF";
    // The input is U+0416, U+0436, a and the invalid byte FF, which decodes to U+FFFD, 65533. The
    // UTF-16 form begins with a mark and the UTF-8 form has none. The UTF-16 row gives its length,
    // 2 + 2 + 4 + 4 + 2 = 14, because a plain literal would end at its first zero byte.
    const struct {
        std::vector<std::string> options;
        std::string output;
    } rows[] = {
        {{}, "&#1046;zh&#128512;&#65533;"},
        {{"-", "-"}, "&#1046;zh&#128512;&#65533;"},
        {{"--utf8"}, "\xD0\x96zh\xF0\x9F\x98\x80\xEF\xBF\xBD"},
        {{"--utf16"}, std::string("\xFF\xFE\x16\x04z\0h\0\x3D\xD8\x00\xDE\xFD\xFF", 14)},
    };
    for (const auto &row : rows) {
        BeginStreams(input);
        std::vector<std::string> arguments = {"clipsubstc", "convert"};
        // An option such as --utf8 goes before the rule file, while a lone - stands for a stream
        // in the place of a file name and so follows it.
        bool option = !row.options.empty() && row.options[0] != "-";
        if (option) arguments.push_back(row.options[0]);
        arguments.push_back(Path("rules.txt"));
        if (!option) arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        // The pointers are taken only once the list is complete, since a later push_back could
        // move the strings and leave them dangling.
        std::vector<char *> argv(arguments.size());
        for (std::size_t i = 0; i < arguments.size(); ++i) argv[i] = &arguments[i][0];
        EXPECT_EQ(ConsoleMain(static_cast<int>(argv.size()), argv.data()), 0);
        EXPECT_EQ(OutputWritten(), row.output);
        EXPECT_EQ(ErrorWritten(), "");
        EndStreams();
    }
}

TEST_F(ConvertTest, FailuresLeaveTheTargetAsItWasAndNoTemporaryFile) {
    WriteBytes(Path("rules.txt"), "+ a b\n");
    WriteBytes(Path("in.txt"), "aaaa aaaa aaaa aaaa");
    WriteBytes(Path("out.txt"), "old");
    const BlockSizes small = {4, 4, 64, 0};
    // A full disk after a few bytes, then at once.
    for (std::int64_t room : {6, 0}) {
        // The whole output would be 19 bytes, so room for 6 runs out partway and room for 0
        // refuses the first byte.
        HostFailWritesAfter(room);
        BeginStreams();
        EXPECT_EQ(ConvertFile(Path("rules.txt").c_str(), Path("in.txt").c_str(),
                              Path("out.txt").c_str(), FORM_PROGRAM, &small),
                  2);
        EXPECT_EQ(ErrorWritten(),
                  "clipsubstc: Error writing the file \"" + Path("out.txt") + "\"\n");
        EndStreams();
        HostFailWritesAfter(-1);
        EXPECT_EQ(ReadBytes(Path("out.txt")), "old");
        // The exact list is what shows a leftover: a temporary file beside the target would appear
        // as a fourth name.
        EXPECT_EQ(Files(), (std::vector<std::string>{"in.txt", "out.txt", "rules.txt"}));
    }
    // Ctrl-C once the conversion has begun (the encoding told by 7 reads).
    HostInterruptAfterReads(9);
    BeginStreams();
    EXPECT_EQ(ConvertFile(Path("rules.txt").c_str(), Path("in.txt").c_str(),
                          Path("out.txt").c_str(), FORM_PROGRAM, &small),
              2);
    EXPECT_EQ(ErrorWritten(), "clipsubstc: Interrupted\n");
    EndStreams();
    EXPECT_EQ(ReadBytes(Path("out.txt")), "old");
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.txt", "out.txt", "rules.txt"}));
    // And done in the end.
    HostInterruptAfterReads(-1);
    // The same call with the faults lifted shows that the failed runs left nothing behind that
    // hinders a later one, and that the old target is replaced on success.
    BeginStreams();
    EXPECT_EQ(ConvertFile(Path("rules.txt").c_str(), Path("in.txt").c_str(),
                          Path("out.txt").c_str(), FORM_PROGRAM, &small),
              0);
    EndStreams();
    EXPECT_EQ(ReadBytes(Path("out.txt")), "bbbb bbbb bbbb bbbb");
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.txt", "out.txt", "rules.txt"}));
}

TEST_F(ConvertTest, InputsAndOutputsThatCannotBe) {
    WriteBytes(Path("rules.txt"), "+ a b\n");
    WriteBytes(Path("in.txt"), "abc");
    std::filesystem::create_directory(Path("folder"));
    // An empty error marks the row whose rule file is missing; its message is put together in the
    // loop. Path("./in.txt") is a different string for the same file, so comparing the names alone
    // would not be enough to refuse it.
    const struct {
        const char *shows;
        std::string input, output, error;
    } rows[] = {
        {"a missing input", Path("missing.txt"), Path("out.txt"),
         "clipsubstc: Error reading the file \"" + Path("missing.txt") + "\"\n"},
        {"the input named as its output", Path("in.txt"), Path("in.txt"),
         "clipsubstc: The output is the input: name another file \"" + Path("in.txt") + "\"\n"},
        {"the input by another name", Path("in.txt"), Path("./in.txt"),
         "clipsubstc: The output is the input: name another file \"" + Path("./in.txt") + "\"\n"},
        {"an output in a folder that is not there", Path("in.txt"), Path("none/out.txt"),
         "clipsubstc: Error writing the file \"" + Path("none/out.txt") + "\"\n"},
        {"an output that is a folder", Path("in.txt"), Path("folder"),
         "clipsubstc: Error writing the file \"" + Path("folder") + "\"\n"},
        {"a missing rule file", Path("in.txt"), Path("out.txt"), ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.shows);
        bool noRules = row.error.empty();
        BeginStreams();
        // The temporary strings from Path live until the end of the full expression, so these
        // pointers hold for the whole call.
        EXPECT_EQ(ConvertFile(noRules ? Path("none.txt").c_str() : Path("rules.txt").c_str(),
                              row.input.c_str(), row.output.c_str(), FORM_PROGRAM, &standardBlocks),
                  2);
        EXPECT_EQ(ErrorWritten(),
                  noRules ? "clipsubstc: Error reading the file \"" + Path("none.txt") + "\"\n"
                          : row.error);
        EndStreams();
        // Matters most where the output is the input: opening it for writing before the refusal
        // would already have emptied it.
        EXPECT_EQ(ReadBytes(Path("in.txt")), "abc");
        // out.txt is absent from the list, so a refused conversion must not even create its
        // target.
        EXPECT_EQ(Files(), (std::vector<std::string>{"folder", "in.txt", "rules.txt"}));
    }
}

TEST_F(ConvertTest, AnOutputThatIsNoFileOnADiskIsWrittenAsItIs) {
    // A named pipe, as a device such as NUL or /dev/null: nothing is made
    // beside it, and it is not replaced.
    WriteBytes(Path("rules.txt"), "+ a b\n");
    WriteBytes(Path("in.txt"), "aaa");
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    std::string read;
    // Opening a pipe for writing blocks until someone opens it for reading, so the reader has to
    // run in a thread of its own, started before the conversion. It reads until the writing end is
    // closed.
    std::thread reader([&read, this]() { read = ReadBytes(Path("pipe")); });
    BeginStreams();
    EXPECT_EQ(ConvertFile(Path("rules.txt").c_str(), Path("in.txt").c_str(), Path("pipe").c_str(),
                          FORM_PROGRAM, &standardBlocks),
              0);
    EXPECT_EQ(ErrorWritten(), "");
    EndStreams();
    // The join must come before read is looked at, as the thread fills it.
    reader.join();
    EXPECT_EQ(read, "bbb");
    struct stat status;
    ASSERT_EQ(stat(Path("pipe").c_str(), &status), 0);
    // The name alone would not tell: a regular file renamed over the pipe would be listed the same
    // way, so the mode is checked.
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.txt", "pipe", "rules.txt"}));
}

TEST_F(ConvertTest, AProgressLineOnAConsoleOnlyForALargeInput) {
    WriteBytes(Path("rules.txt"), "+ a b\n");
    WriteBytes(Path("in.txt"), "aa aa aa aa");
    // The input is 11 bytes. A limit of 11 shows the line and 12 does not, so the limit itself
    // counts as large. The expected text returns to the start of the line and overwrites it with
    // blanks, leaving the console as it was.
    const struct {
        int console;
        std::int64_t large;
        const char *error;
    } rows[] = {
        {1, 11, "\rclipsubstc: 0 % \r                \r"},
        {0, 11, ""},
        {1, 12, ""},
    };
    for (const auto &row : rows) {
        const BlockSizes sizes = {4, 4, 64, row.large};
        HostSetErrorConsole(row.console);
        BeginStreams();
        EXPECT_EQ(ConvertFile(Path("rules.txt").c_str(), Path("in.txt").c_str(),
                              Path("out.txt").c_str(), FORM_PROGRAM, &sizes),
                  0);
        EXPECT_EQ(ErrorWritten(), row.error);
        EndStreams();
        // TearDown does not reset this setting, so each row puts it back itself.
        HostSetErrorConsole(-1);
        EXPECT_EQ(ReadBytes(Path("out.txt")), "bb bb bb bb");
    }
}

TEST_F(ConvertTest, AStretchThatCannotBeCutWithinTheBlocksRoomIsRefused) {
    WriteBytes(Path("rules.txt"), "+ ab X\n");
    // The source ab holds the letter a, so none of the 200 letters is a character outside every
    // source, after which a cut could be made. The stretch outgrows all the sizes given below.
    WriteBytes(Path("in.txt"), std::string(200, 'a') + "b");
    WriteBytes(Path("out.txt"), "old");
    const BlockSizes small = {8, 16, 64, 0};
    BeginStreams();
    EXPECT_EQ(ConvertFile(Path("rules.txt").c_str(), Path("in.txt").c_str(),
                          Path("out.txt").c_str(), FORM_PROGRAM, &small),
              2);
    // Only a part of the message is looked for, so the wording around it may change without
    // breaking the test.
    EXPECT_NE(ErrorWritten().find("too long to cut into blocks"), std::string::npos);
    EndStreams();
    EXPECT_EQ(ReadBytes(Path("out.txt")), "old");
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.txt", "out.txt", "rules.txt"}));
}

}  // namespace
