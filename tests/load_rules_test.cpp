// Loading a rule file: the table it builds, the blocks it keeps, and every way
// it can fail, each with its one message shown while the file is still open.
#include <gtest/gtest.h>

#include <algorithm>

#include "encode.h"
#include "index.h"
#include "load.h"
#include "reference.h"
#include "standin.h"
#include "substitute.h"
#include "test_support.h"

using namespace std::string_literals;

namespace {

class LoadRulesTest : public ::testing::Test {
  protected:
    void SetUp() override { StandInReset(); }
    void TearDown() override { StandInReset(); }
};

// The sizes of the blocks the program still owns, smallest first.
std::vector<std::uint64_t> KeptSizes() {
    std::vector<std::uint64_t> sizes;
    for (const StandInBlock &block : StandInLiveBlocks()) sizes.push_back(block.size);
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

// These sizes but 0 (a block not asked for), smallest first.
std::vector<std::uint64_t> Sizes(std::vector<std::uint64_t> sizes) {
    sizes.erase(std::remove(sizes.begin(), sizes.end(), 0u), sizes.end());
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

// The program's fixed block of exactly these bytes.
StandInBlockMatch FixedBlock(std::uint64_t bytes) {
    return StandInProgramBlock(GMEM_FIXED, static_cast<SIZE_T>(bytes));
}

// The calls that failed, as the log names them.
std::vector<std::string> FailedCalls() {
    std::vector<std::string> failed;
    for (const std::string &entry : StandInLog())
        if (entry.find(" FAILED") != std::string::npos) failed.push_back(entry);
    return failed;
}

TEST_F(LoadRulesTest, BuildsTheTableInOneTextBlockAndOneTableBlock) {
    const std::u16string file = u"\uFEFF+ ab X\r\n# note\r\n+ a Y\r\n+ q\r\n";
    std::string bytes = Utf16leBytes(file);
    std::string path = WriteTempFile("table.txt", bytes);
    RuleSet loaded;
    ASSERT_EQ(LoadRules(path.c_str(), &loaded), 1);
    const RuleTable &table = loaded.table;
    EXPECT_EQ(table.unitCount, static_cast<std::int32_t>(bytes.size() / 2));
    ASSERT_EQ(table.ruleCount, 3);
    EXPECT_EQ(table.ruleText[0], 0xFEFF);
    EXPECT_EQ(table.fromStart[0], 3);
    EXPECT_EQ(table.fromLength[0], 2);
    EXPECT_EQ(table.toStart[0], 6);
    EXPECT_EQ(table.toLength[0], 1);
    EXPECT_EQ(table.ruleText[table.fromStart[1]], 'a');
    EXPECT_EQ(table.ruleText[table.toStart[1]], 'Y');
    EXPECT_EQ(table.toStart[2], 0);
    EXPECT_EQ(table.toLength[2], 0);
    // The five arrays follow one another in one block.
    EXPECT_EQ(table.fromLength, table.fromStart + 3);
    EXPECT_EQ(table.toStart, table.fromStart + 6);
    EXPECT_EQ(table.toLength, table.fromStart + 9);
    EXPECT_EQ(table.candidates, table.fromStart + 12);

    EXPECT_TRUE(StandInBoxes().empty());
    EXPECT_EQ(StandInCheckClean(), "");
    // The text as read, the table and the index, each of exactly the size
    // measured for it, and no other block.
    LoaderBlocks measured = MeasureLoaderBlocks(file);
    EXPECT_EQ(measured.text, bytes.size());
    EXPECT_EQ(KeptSizes(), Sizes({measured.text, measured.table, measured.index}));
    for (const StandInBlock &block : StandInLiveBlocks())
        EXPECT_EQ(block.flags, static_cast<UINT>(GMEM_FIXED));
    // The text in one read, and one more that finds the end.
    EXPECT_EQ(StandInCallCount(CALL_LREAD), 2);
    EXPECT_LT(StandInLogIndex("_lclose"),
              StandInLogIndex("GlobalAlloc " + std::to_string(measured.table)));
}

// The bytes of both passes of a conversion through a loaded table, or the
// reference walk's (index false) over the same table.
std::string ConvertLoaded(const RuleSet &rules, const Units &text, bool index) {
    const RuleTable &table = rules.table;
    auto pass = [&](unsigned char *output) {
        std::uint32_t units = static_cast<std::uint32_t>(text.size());
        if (!index)
            return ReferenceSubstitute(text.data(), units, output, table.ruleText, table.fromStart,
                                       table.fromLength, table.toStart, table.toLength,
                                       table.ruleCount);
        return WalkPass(rules, text.data(), units, output);
    };
    std::string bytes(pass(nullptr), '\0');
    EXPECT_EQ(pass(reinterpret_cast<unsigned char *>(&bytes[0])), bytes.size());
    return bytes;
}

// The word table only speeds the walk: when the index's block cannot be had, a
// smaller one without it is asked for, and the rules convert as before. Only
// when that one cannot be had either does the load fail, with one message.
TEST_F(LoadRulesTest, WithoutRoomForTheWordTableTheIndexIsBuiltWithoutIt) {
    const std::u16string file =
        u"+ ab X\r\n+ abc Y\r\n+ q Z\r\n+ xy W\r\n+ xy V\r\n+ abcdefghi L\r\n";
    std::string path = WriteTempFile("words.txt", Utf16leBytes(file));
    const Units text = U(u"ab abc q xy xy abcd abcdefghi xyab abq q ab");
    LoaderBlocks measured = MeasureLoaderBlocks(file);
    ASSERT_NE(measured.smallerIndex, 0u);
    EXPECT_LT(measured.smallerIndex, measured.index);
    {
        RuleSet loaded;
        ASSERT_EQ(LoadRules(path.c_str(), &loaded), 1);
        ASSERT_NE(loaded.index.wordTable, 0u);
    }
    StandInReset();
    StandInFailBlock(CALL_GLOBALALLOC, FixedBlock(measured.index), 1);
    RuleSet loaded;
    ASSERT_EQ(LoadRules(path.c_str(), &loaded), 1);
    EXPECT_TRUE(StandInFaultFired());
    EXPECT_TRUE(StandInBoxes().empty());
    EXPECT_EQ(loaded.index.wordTable, 0u);
    // The index without its word table, in a block of exactly its size.
    EXPECT_EQ(KeptSizes(), Sizes({measured.text, measured.table, measured.smallerIndex}));
    EXPECT_EQ(ConvertLoaded(loaded, text, true), ConvertLoaded(loaded, text, false));
    EXPECT_EQ(StandInCheckClean(), "");

    // Each asked for once, and neither had.
    StandInReset();
    StandInFailBlock(CALL_GLOBALALLOC, FixedBlock(measured.index), 1);
    StandInFailBlock(CALL_GLOBALALLOC, FixedBlock(measured.smallerIndex), 1);
    EXPECT_EQ(LoadRules(path.c_str(), &loaded), 0);
    ASSERT_EQ(StandInBoxes().size(), 1u);
    EXPECT_EQ(StandInBoxes()[0].text, noMemory);
    EXPECT_EQ(FailedCalls(),
              (std::vector<std::string>{
                  "GlobalAlloc " + std::to_string(measured.index) + " FAILED",
                  "GlobalAlloc " + std::to_string(measured.smallerIndex) + " FAILED"}));
    EXPECT_EQ(StandInCheckClean(), "");
}

struct FileCase {
    const char *shows;
    std::string bytes;
    std::int32_t rules, units;
};

TEST_F(LoadRulesTest, FilesThatLoad) {
    const FileCase cases[] = {
        {"an empty file", "", 0, 0},
        {"a file of one byte: UTF-8", "+", 0, 1},
        {"only the mark", "\xFF\xFE", 0, 1},
        {"no rule lines", Utf16leBytes(u"just text\r\n+\r\n"), 0, 14},
        {"an odd last byte belongs to no unit", Utf16leBytes(u"+ a b") + "\n", 1, 5},
        {"big-endian with an odd last byte", "\xFE\xFF\0+\0 \0a\0 \0b\0\r\0\n\0+\0 \0c\x01"s, 2,
         11},
        {"only a UTF-8 mark", "\xEF\xBB\xBF", 0, 0},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.shows);
        StandInReset();
        std::string path = WriteTempFile("case.txt", c.bytes);
        RuleSet loaded;
        ASSERT_EQ(LoadRules(path.c_str(), &loaded), 1);
        const RuleTable &table = loaded.table;
        EXPECT_EQ(table.ruleCount, c.rules);
        EXPECT_EQ(table.unitCount, c.units);
        EXPECT_TRUE(StandInBoxes().empty());
        EXPECT_EQ(StandInCheckClean(), "");  // no request of zero bytes among them
    }
}

// The bytes of text in UTF-8, in UTF-16 of either byte order, or in code page
// 1251 or 1252 (the characters the tests use: ASCII, Cyrillic, and for 1252
// the Latin-1 letters and the euro sign).
std::string Utf16beBytes(const std::u16string &text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit >> 8);
        bytes += static_cast<char>(unit & 0xFF);
    }
    return bytes;
}

std::string CodePageBytes(UINT codePage, const std::u16string &text) {
    std::string bytes;
    for (char16_t unit : text) {
        if (unit < 0x80 || (codePage == 1252 && unit >= 0xA0 && unit <= 0xFF))
            bytes += static_cast<char>(unit);
        else if (codePage == 1251 && unit >= 0x410 && unit <= 0x44F)
            bytes += static_cast<char>(0xC0 + (unit - 0x410));
        else if (codePage == 1251 && unit == 0x401)
            bytes += '\xA8';
        else if (codePage == 1252 && unit == 0x20AC)
            bytes += '\x80';
        else
            ADD_FAILURE() << "no byte for U+" << std::hex << unit << " in " << codePage;
    }
    return bytes;
}

typedef std::vector<std::pair<std::u16string, std::u16string>> Rules;

Rules LoadedRules(const RuleTable &table) {
    Rules rules;
    for (std::int32_t r = 0; r < table.ruleCount; ++r)
        rules.push_back({std::u16string(table.ruleText + table.fromStart[r],
                                        table.ruleText + table.fromStart[r] + table.fromLength[r]),
                         std::u16string(table.ruleText + table.toStart[r],
                                        table.ruleText + table.toStart[r] + table.toLength[r])});
    return rules;
}

struct EncodingCase {
    const char *shows;
    std::string bytes;
    Rules rules;
    UINT systemCodePage;
    bool decoded;  // into a block of its own, the file's freed (UTF-8 and ANSI)
};

// Every encoding Notepad saves in reads as what it is, and gives the rules its
// UTF-16 twin gives.
TEST_F(LoadRulesTest, EachEncodingReadsAsWhatItIs) {
    const std::u16string text = u"+ \u0436 zh\r\n+ \U0001F600 smile\r\n+ Ab \u042F\r\n# note\r\n";
    const Rules rules = {{u"\u0436", u"zh"}, {u"\U0001F600", u"smile"}, {u"Ab", u"\u042F"}};
    const std::u16string ansi = u"+ \u0436 zh\r\n+ Ab \u042F\r\n";
    const Rules ansiRules = {{u"\u0436", u"zh"}, {u"Ab", u"\u042F"}};
    const std::u16string western = u"+ \u00E9 e\r\n+ \u20AC EUR\r\n";
    const Rules westernRules = {{u"\u00E9", u"e"}, {u"\u20AC", u"EUR"}};
    const std::u16string tied = u"+ \u0430 a\n+ \u0430 A\n+ \u0430\n";
    const Rules tiedRules = {{u"\u0430", u"a"}, {u"\u0430", u"A"}, {u"\u0430", u""}};
    const EncodingCase cases[] = {
        {"UTF-16 LE with its mark", "\xFF\xFE" + Utf16leBytes(text), rules, 1251, false},
        {"UTF-16 BE with its mark", "\xFE\xFF" + Utf16beBytes(text), rules, 1251, false},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + Utf8(text), rules, 1251, true},
        {"UTF-16 LE without a mark", Utf16leBytes(text), rules, 1251, false},
        {"UTF-8 without a mark", Utf8(text), rules, 1251, true},
        {"ANSI, Cyrillic", CodePageBytes(1251, ansi), ansiRules, 1251, true},
        {"ANSI, Western", CodePageBytes(1252, western), westernRules, 1252, true},
        {"tied alternatives in UTF-8", Utf8(tied), tiedRules, 1251, true},
        {"an invalid sequence in a marked UTF-8 file is U+FFFD",
         "\xEF\xBB\xBF+ a\xC3 \xE2\x82x\xFFy\r\n+ \xF0\x9F\x98\x80 z",
         {{u"a\uFFFD", u"\uFFFDx\uFFFDy"}, {u"\U0001F600", u"z"}},
         1251,
         true},
        {"an invalid byte in an unmarked file makes it ANSI",
         "+ \xE6 zh\r\n+ \xC0\x80 x",
         {{u"\u0436", u"zh"}, {u"\u0410\u0402", u"x"}},
         1251,
         true},
        {"an odd byte count in UTF-16 LE",
         Utf16leBytes(u"+ a b") + "\x01",
         {{u"a", u"b"}},
         1251,
         false},
        {"an odd byte count in UTF-16 BE",
         "\xFE\xFF" + Utf16beBytes(u"+ a b") + "\x01",
         {{u"a", u"b"}},
         1251,
         false},
        {"a UTF-8 file without rules", Utf8(u"\u0436\r\n"), {}, 1251, true},
    };
    for (const EncodingCase &c : cases) {
        SCOPED_TRACE(c.shows);
        StandInReset();
        StandInSetSystemCodePage(c.systemCodePage);
        std::string path = WriteTempFile("encoding.txt", c.bytes);
        RuleSet loaded;
        ASSERT_EQ(LoadRules(path.c_str(), &loaded), 1);
        const RuleTable &table = loaded.table;
        EXPECT_EQ(LoadedRules(loaded.table), c.rules);
        EXPECT_TRUE(StandInBoxes().empty());
        EXPECT_EQ(StandInCheckClean(), "");
        // The text in the file's block, or decoded into one of its own and the
        // file's freed; the table and the index: each of exactly its measured
        // size, and no other block.
        LoaderBlocks measured =
            MeasureLoaderBlocks(std::u16string(table.ruleText, table.ruleText + table.unitCount));
        EXPECT_EQ(KeptSizes(), Sizes({c.decoded ? measured.text : c.bytes.size(), measured.table,
                                      measured.index}));
    }
}

// A file in the system's 8-bit code page asks the system which one that is, and
// fails with a message when it cannot be had or converted; a file that needs a
// block of its own for its text fails without memory for it.
TEST_F(LoadRulesTest, EachDecodingFailureShowsOneMessage) {
    // Both files decode to these units.
    const std::uint64_t decodedBytes = MeasureLoaderBlocks(u"+ \u0436 zh").text;
    struct Case {
        const char *shows;
        std::string bytes;
        StandInCall call;
        int nth;  // 0: the allocation of the decoded text's block
        std::string message;
    } cases[] = {
        {"the system's code page unknown", "+ \xE6 zh", CALL_GETLOCALEINFO, 1, fileRead},
        {"the text not measured", "+ \xE6 zh", CALL_MULTIBYTETOWIDECHAR, 1, fileRead},
        {"the text not converted", "+ \xE6 zh", CALL_MULTIBYTETOWIDECHAR, 2, fileRead},
        {"no memory for 8-bit text", "+ \xE6 zh", CALL_GLOBALALLOC, 0, noMemory},
        {"no memory for UTF-8 text", "+ \xD0\xB6 zh", CALL_GLOBALALLOC, 0, noMemory},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shows);
        StandInReset();
        std::string path = WriteTempFile("decode.txt", c.bytes);
        if (c.nth)
            StandInFail(c.call, c.nth, false);
        else
            StandInFailBlock(c.call, FixedBlock(decodedBytes), 1);
        RuleSet loaded;
        EXPECT_EQ(LoadRules(path.c_str(), &loaded), 0);
        ASSERT_EQ(StandInBoxes().size(), 1u);
        EXPECT_EQ(StandInBoxes()[0].text,
                  c.message == fileRead ? fileRead + " \"" + path + "\"" : c.message);
        // The file is closed before the text is decoded.
        EXPECT_EQ(StandInBoxes()[0].openFiles, 0);
        EXPECT_TRUE(StandInFaultFired());
        EXPECT_EQ(StandInCheckClean(), "");
    }
}

// The loader's blocks, which a fault names by their measured sizes.
enum LoaderBlock { NO_BLOCK, TEXT_BLOCK, TABLE_BLOCK, INDEX_BLOCK };

// One failing step each: the message, the path where it is a file error, the
// file still open while the box is up and closed after it.
struct FailureCase {
    const char *shows;
    StandInCall call;
    int nth;            // the call that fails: the nth of its kind, or
    LoaderBlock block;  // the nth on this block
    std::string message;
    bool fileOpenDuringBox;
};

TEST_F(LoadRulesTest, EachFailureShowsOneMessageThenCloses) {
    const FailureCase cases[] = {
        {"the file cannot be opened", CALL_LOPEN, 1, NO_BLOCK, fileRead, false},
        {"its size cannot be taken", CALL_LLSEEK, 1, NO_BLOCK, fileRead, true},
        {"it cannot be read from its start", CALL_LLSEEK, 2, NO_BLOCK, fileRead, true},
        {"no memory for the text", CALL_GLOBALALLOC, 1, TEXT_BLOCK, noMemory, true},
        {"a short read", CALL_LREAD, 1, NO_BLOCK, fileRead, true},
        {"the read that finds the end fails", CALL_LREAD, 2, NO_BLOCK, fileRead, true},
        {"no memory for the table", CALL_GLOBALALLOC, 1, TABLE_BLOCK, noMemory, false},
        {"no memory for the index", CALL_GLOBALALLOC, 1, INDEX_BLOCK, noMemory, false},
    };
    const std::u16string file = u"+ a b\r\n";
    std::string path = WriteTempFile("fail.txt", Utf16leBytes(file));
    LoaderBlocks measured = MeasureLoaderBlocks(file);
    // Without a word table the index has no smaller block to fall back on.
    ASSERT_EQ(measured.smallerIndex, 0u);
    const std::uint64_t sizes[] = {0, measured.text, measured.table, measured.index};
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.shows);
        StandInReset();
        if (c.block == NO_BLOCK)
            StandInFail(c.call, c.nth, false);
        else
            StandInFailBlock(c.call, FixedBlock(sizes[c.block]), c.nth);
        RuleSet loaded;
        EXPECT_EQ(LoadRules(path.c_str(), &loaded), 0);
        ASSERT_EQ(StandInBoxes().size(), 1u);
        const StandInBox &box = StandInBoxes()[0];
        std::string expected = c.message == fileRead ? fileRead + " \"" + path + "\"" : c.message;
        EXPECT_EQ(box.text, expected);
        EXPECT_EQ(box.caption, "");
        EXPECT_FALSE(box.hasOwner);
        EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
        EXPECT_EQ(box.openFiles, c.fileOpenDuringBox ? 1 : 0);
        if (c.fileOpenDuringBox) {
            EXPECT_LT(StandInLogIndex("MessageBoxW"), StandInLogIndex("_lclose"));
        }
        EXPECT_TRUE(StandInFaultFired());
        EXPECT_EQ(StandInCheckClean(), "");
    }
}

TEST_F(LoadRulesTest, AFileOfTwoGigabytesOrMoreIsRefused) {
    std::string path = WriteTempFile("huge.txt", Utf16leBytes(u"+ a b\r\n"));
    // 2 GiB and more does not fit in the seek's signed 32-bit result.
    StandInSetFileSize(static_cast<LONG>(0x80000000u));
    RuleSet loaded;
    EXPECT_EQ(LoadRules(path.c_str(), &loaded), 0);
    ASSERT_EQ(StandInBoxes().size(), 1u);
    EXPECT_EQ(StandInBoxes()[0].text, fileRead + " \"" + path + "\"");
    EXPECT_EQ(StandInCallCount(CALL_GLOBALALLOC), 0);
    EXPECT_EQ(StandInCheckClean(), "");
}

// A file of 4 GiB or more whose seek reports only what lies beyond 4 GiB: the
// read past that size finds more, and the file is refused, not loaded cut short.
TEST_F(LoadRulesTest, AFileOfFourGigabytesOrMoreIsRefused) {
    std::string bytes = Utf16leBytes(u"\uFEFF+ a b\r\n+ c d\r\n");
    std::string path = WriteTempFile("wrapped.txt", bytes);
    StandInSetFileSize(static_cast<LONG>(bytes.size() / 2));
    RuleSet loaded;
    EXPECT_EQ(LoadRules(path.c_str(), &loaded), 0);
    ASSERT_EQ(StandInBoxes().size(), 1u);
    EXPECT_EQ(StandInBoxes()[0].text, fileRead + " \"" + path + "\"");
    EXPECT_EQ(StandInBoxes()[0].openFiles, 1);
    EXPECT_EQ(StandInCheckClean(), "");
}

TEST_F(LoadRulesTest, AMissingFileAllocatesNothing) {
    RuleSet loaded;
    EXPECT_EQ(LoadRules("/nonexistent/folder/rules.txt", &loaded), 0);
    ASSERT_EQ(StandInBoxes().size(), 1u);
    EXPECT_EQ(StandInBoxes()[0].text, fileRead + " \"/nonexistent/folder/rules.txt\"");
    EXPECT_EQ(StandInCallCount(CALL_GLOBALALLOC), 0);
    EXPECT_TRUE(StandInLiveBlocks().empty());
}

}  // namespace
