// Loading a rule file: the table it builds, the blocks it keeps, and every way
// it can fail, each with its one message shown while the file is still open.
#include <gtest/gtest.h>

#include "encode.h"
#include "rules.h"
#include "standin.h"
#include "test_support.h"

using namespace std::string_literals;

namespace {

const std::string fileRead = "Ошибка чтения файла";
const std::string noMemory = "Недостаточно оперативной памяти";

class LoadRulesTest : public ::testing::Test {
  protected:
    void SetUp() override { StandInReset(); }
    void TearDown() override { StandInReset(); }
};

TEST_F(LoadRulesTest, BuildsTheTableInOneTextBlockAndOneTableBlock) {
    std::string bytes = Utf16leBytes(u"\uFEFF+ ab X\r\n# note\r\n+ a Y\r\n+ q\r\n");
    std::string path = WriteTempFile("table.txt", bytes);
    RuleTable table;
    ASSERT_EQ(LoadRules(path.c_str(), &table), 1);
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
    std::vector<StandInBlock> kept = StandInLiveBlocks();
    ASSERT_EQ(kept.size(), 3u);
    std::vector<SIZE_T> sizes = {kept[0].size, kept[1].size, kept[2].size};
    std::sort(sizes.begin(), sizes.end());
    // 58 bytes of text, 3 rules of 20 bytes, and the index: the unit table of
    // 65,536 words, then 16 bytes for each of the nodes "a", "ab" and "q" and
    // for each rule, then the replacements "X" and "Y" as they are written and
    // 16 bytes of padding, in whole words.
    std::size_t written = EntityOutput ? 2 : 4;
    EXPECT_EQ(sizes, (std::vector<SIZE_T>{bytes.size(), 60,
                                          65536 * 4 + 6 * 16 + (written + 16 + 3) / 4 * 4}));
    for (const StandInBlock &block : kept) EXPECT_EQ(block.flags, static_cast<UINT>(GMEM_FIXED));
    EXPECT_EQ(StandInCallCount(CALL_LREAD), 1);
    EXPECT_LT(StandInLogIndex("_lclose"), StandInLogIndex("GlobalAlloc 60"));
}

struct FileCase {
    const char *shows;
    std::string bytes;
    std::int32_t rules;
};

TEST_F(LoadRulesTest, FilesThatLoad) {
    const FileCase cases[] = {
        {"an empty file", "", 0},
        {"a file of one byte", "+", 0},
        {"only the mark", "\xFF\xFE", 0},
        {"no rule lines", Utf16leBytes(u"just text\r\n+\r\n"), 0},
        {"an odd last byte belongs to no unit", Utf16leBytes(u"+ a b") + "\n", 1},
        {"big-endian: one line that begins with 0xFFFE",
         "\xFE\xFF\0+\0 \0a\0 \0b\0\r\0\n\0+\0 \0c\0 \0d\0\r\0\n"s, 0},
        {"8-bit text: no unit is '+', CR or LF", "+ a b\r\n+ c d\r\n", 0},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.shows);
        StandInReset();
        std::string path = WriteTempFile("case.txt", c.bytes);
        RuleTable table;
        ASSERT_EQ(LoadRules(path.c_str(), &table), 1);
        EXPECT_EQ(table.ruleCount, c.rules);
        EXPECT_EQ(table.unitCount, static_cast<std::int32_t>(c.bytes.size() / 2));
        EXPECT_TRUE(StandInBoxes().empty());
        EXPECT_EQ(StandInCheckClean(), "");  // no request of zero bytes among them
    }
}

// One failing step each: the message, the path where it is a file error, the
// file still open while the box is up and closed after it.
struct FailureCase {
    const char *shows;
    StandInCall call;
    int nth;
    std::string message;
    bool fileOpenDuringBox;
};

TEST_F(LoadRulesTest, EachFailureShowsOneMessageThenCloses) {
    const FailureCase cases[] = {
        {"the file cannot be opened", CALL_LOPEN, 1, fileRead, false},
        {"its size cannot be taken", CALL_LLSEEK, 1, fileRead, true},
        {"no memory for the text", CALL_GLOBALALLOC, 1, noMemory, true},
        {"a short read", CALL_LREAD, 1, fileRead, true},
        {"no memory for the table", CALL_GLOBALALLOC, 2, noMemory, false},
        {"no memory for the index", CALL_GLOBALALLOC, 3, noMemory, false},
    };
    std::string path = WriteTempFile("fail.txt", Utf16leBytes(u"+ a b\r\n"));
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.shows);
        StandInReset();
        StandInFail(c.call, c.nth, false);
        RuleTable table;
        EXPECT_EQ(LoadRules(path.c_str(), &table), 0);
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
        EXPECT_EQ(StandInCheckClean(), "");
    }
}

TEST_F(LoadRulesTest, AFileOfTwoGigabytesOrMoreIsRefused) {
    std::string path = WriteTempFile("huge.txt", Utf16leBytes(u"+ a b\r\n"));
    // 2 GiB and more does not fit in the seek's signed 32-bit result.
    StandInSetFileSize(static_cast<LONG>(0x80000000u));
    RuleTable table;
    EXPECT_EQ(LoadRules(path.c_str(), &table), 0);
    ASSERT_EQ(StandInBoxes().size(), 1u);
    EXPECT_EQ(StandInBoxes()[0].text, fileRead + " \"" + path + "\"");
    EXPECT_EQ(StandInCallCount(CALL_GLOBALALLOC), 0);
    EXPECT_EQ(StandInCheckClean(), "");
}

TEST_F(LoadRulesTest, AMissingFileAllocatesNothing) {
    RuleTable table;
    EXPECT_EQ(LoadRules("/nonexistent/folder/rules.txt", &table), 0);
    ASSERT_EQ(StandInBoxes().size(), 1u);
    EXPECT_EQ(StandInBoxes()[0].text, fileRead + " \"/nonexistent/folder/rules.txt\"");
    EXPECT_EQ(StandInCallCount(CALL_GLOBALALLOC), 0);
    EXPECT_TRUE(StandInLiveBlocks().empty());
}

// Fails call i of each kind, for i = 1, 2, ... until a run injects nothing. Every
// run either loads without a word or fails with exactly one message, and leaves
// no file open.
TEST_F(LoadRulesTest, FaultSweep) {
    std::string path = WriteTempFile("sweep.txt", Utf16leBytes(u"+ a b\r\n+ c\r\n"));
    const StandInCall kinds[] = {CALL_LOPEN,  CALL_LLSEEK,      CALL_LREAD,
                                 CALL_LCLOSE, CALL_GLOBALALLOC, CALL_MULTIBYTETOWIDECHAR};
    for (StandInCall kind : kinds) {
        for (int i = 1;; ++i) {
            SCOPED_TRACE(std::string(StandInCallName(kind)) + " call " + std::to_string(i));
            StandInReset();
            StandInFail(kind, i, false);
            RuleTable table;
            int loaded = LoadRules(path.c_str(), &table);
            if (!StandInFaultFired()) {
                EXPECT_EQ(loaded, 1);
                break;
            }
            EXPECT_EQ(StandInBoxes().size(), loaded ? 0u : 1u);
            if (loaded) {
                EXPECT_EQ(table.ruleCount, 2);
            }
            EXPECT_EQ(StandInOpenFiles(), kind == CALL_LCLOSE ? 1 : 0);
            EXPECT_TRUE(StandInMisuse().empty());
        }
    }
}

}  // namespace
