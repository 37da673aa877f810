// The driver on the host stand-in: the command line, the Open dialog record, and
// the clipboard run with every way it can fail, its messages and the order of
// its clean-up.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver.h"
#include "encode.h"
#include "index.h"
#include "reference.h"
#include "standin.h"
#include "test_support.h"

using namespace std::string_literals;

namespace {

class DriverTest : public ::testing::Test {
  protected:
    void SetUp() override { StandInReset(); }
    void TearDown() override { StandInReset(); }
};

// ---- Tokens -------------------------------------------------------------------

// Every token NextToken yields from the line, in order, until it yields none.
std::vector<std::string> Tokens(const std::string &line) {
    std::vector<std::string> tokens;
    const char *cursor = line.c_str();
    const char *start = nullptr;
    for (int length; (length = NextToken(&cursor, &start)) > 0;) tokens.emplace_back(start, length);
    return tokens;
}

TEST_F(DriverTest, NextTokenSplitsTheCommandLine) {
    const struct {
        std::string line;
        std::vector<std::string> tokens;
    } rows[] = {
        {"", {}},
        {" \t\x01\x1F ", {}},
        {"prog", {"prog"}},
        {"prog D:\\r.txt", {"prog", "D:\\r.txt"}},
        {"prog \"D:\\my rules\\r.txt\"", {"prog", "D:\\my rules\\r.txt"}},
        {"prog \"\" x", {"prog"}},
        {"prog \"D:\\r.txt", {"prog"}},
        {"\"prog", {}},
        {" \"unclosed", {}},
        {"prog D:\\a.txt D:\\b.txt", {"prog", "D:\\a.txt", "D:\\b.txt"}},
        {"prog \"D:\\x\"y", {"prog", "D:\\x", "y"}},
        {"prog D:\\a\"b.txt", {"prog", "D:\\a\"b.txt"}},
        {"prog \"D:\\rules\\\"", {"prog", "D:\\rules\\"}},
        {"\"D:\\tools\\prog\"D:\\r.txt", {"D:\\tools\\prog", "D:\\r.txt"}},
        {"prog\tD:\\r.txt", {"prog", "D:\\r.txt"}},
        {"prog\x1F"
         "D:\\r.txt",
         {"prog", "D:\\r.txt"}},
        {"prog D:\\\xCF\xF0\xE0\xE2\xE8\xEB\xE0\\r.txt\x7F",
         {"prog", "D:\\\xCF\xF0\xE0\xE2\xE8\xEB\xE0\\r.txt\x7F"}},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(Tokens(row.line), row.tokens);
    }
}

// ---- Entry --------------------------------------------------------------------

std::string PathOpened() {
    for (const std::string &entry : StandInLog())
        if (entry.rfind("_lopen ", 0) == 0) return entry.substr(7);
    return "(none)";
}

TEST_F(DriverTest, WinMainTakesThePathFromTheFirstArgument) {
    // The longest path the slot holds: 1,023 bytes, here 511 Cyrillic
    // characters in UTF-8 and one more byte.
    std::string longest = "D";
    for (int i = 0; i < 511; ++i) longest += "ж";
    const struct {
        std::string line;
        std::string box;  // "" for none
        bool dialog;
        std::string path;  // handed to the run, "(none)" when there is no run
    } rows[] = {
        {"", badParameters, false, "(none)"},
        {"  \t ", badParameters, false, "(none)"},
        {"\"prog", badParameters, false, "(none)"},
        {"prog", "", true, "(none)"},
        {"prog \"\"", "", true, "(none)"},
        {"prog \"D:\\r.txt", "", true, "(none)"},
        {"prog D:\\r.txt", fileRead + " \"D:\\r.txt\"", false, "D:\\r.txt"},
        {"prog \"D:\\my rules\\r.txt\"", fileRead + " \"D:\\my rules\\r.txt\"", false,
         "D:\\my rules\\r.txt"},
        {"prog D:\\a.txt D:\\b.txt", fileRead + " \"D:\\a.txt\"", false, "D:\\a.txt"},
        {"\"D:\\tools\\prog\"D:\\r.txt", fileRead + " \"D:\\r.txt\"", false, "D:\\r.txt"},
        {"prog " + longest, fileRead + " \"" + longest + "\"", false, longest},
        {"prog " + longest + "q", badParameters, false, "(none)"},
        {"prog \"" + longest + "q\"", badParameters, false, "(none)"},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.line.substr(0, 60));
        StandInReset();
        // The program's own code page, as its manifest asks.
        StandInSetAnsiCodePage(65001);
        StandInSetCommandLine(row.line.c_str());
        StandInScriptDialog(0, nullptr);
        StandInPutClipboard(CF_UNICODETEXT, Utf16leBytes(u"keep\0"s));
        EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
        EXPECT_EQ(StandInDialogSeen().shown, row.dialog ? 1 : 0);
        // COMDLG32 is loaded for the dialog, and only for it.
        EXPECT_EQ(StandInCallCount(CALL_LOADLIBRARY), row.dialog ? 1 : 0);
        EXPECT_EQ(PathOpened(), row.path);
        if (row.box.empty()) {
            EXPECT_TRUE(StandInBoxes().empty());
        } else {
            ASSERT_EQ(StandInBoxes().size(), 1u);
            EXPECT_EQ(StandInBoxes()[0].text, row.box);
        }
        // None of these reaches the clipboard.
        EXPECT_EQ(StandInCallCount(CALL_OPENCLIPBOARD), 0);
        EXPECT_EQ(StandInClipboardBytes(CF_UNICODETEXT), Utf16leBytes(u"keep\0"s));
        EXPECT_EQ(StandInCheckClean(), "");
    }
}

// The system makes the ANSI command line from the wide one: where the process's
// code page cannot hold a character of the path, a look-alike (a legacy code
// page) or U+FFFD (the UTF-8 code page, for an unpaired surrogate) stands in its
// place and may name another file. Such a path is refused before any file is
// opened; the decoy, the file that the ANSI line names, is never read.
TEST_F(DriverTest, APathTheCodePageCannotHoldIsNeverOpened) {
    const std::string replacement = "\xEF\xBF\xBD", lone = "\xED\xA0\x80";
    std::string rules = WriteTempFile("exact.txt", Utf16leBytes(u"+ a X\r\n"));
    std::string decoy = WriteTempFile("decoy-" + replacement + ".txt", Utf16leBytes(u"+ a D\r\n"));
    std::string surrogate = decoy.substr(0, decoy.size() - 7) + lone + ".txt";
    std::string lowAlone = decoy.substr(0, decoy.size() - 7) + "\xED\xB0\x80.txt";
    const struct {
        const char *shows;
        UINT ansi;
        std::string line, wide;  // line used when wide is "", else made from it
        StandInCall fails;
        std::string box, opened;
    } rows[] = {
        {"a look-alike in place of alpha", 1251, "", "prog bf\\\u03B1.txt", CALL_KINDS,
         fileRead + " \"bf\\?.txt\"", "(none)"},
        {"a path the code page holds", 1251, "prog " + rules, "", CALL_KINDS, "", rules},
        {"the wide line is not given", 1251, "prog " + rules, "", CALL_GETCOMMANDLINEW,
         fileRead + " \"" + rules + "\"", "(none)"},
        {"the wide argument is not converted", 1251, "prog " + rules, "", CALL_WIDECHARTOMULTIBYTE,
         fileRead + " \"" + rules + "\"", "(none)"},
        {"an unpaired high surrogate in the UTF-8 code page", 65001, "",
         "prog \"" + surrogate + "\"", CALL_KINDS, fileRead + " \"" + decoy + "\"", "(none)"},
        {"an unpaired low surrogate in the UTF-8 code page", 65001, "", "prog " + lowAlone,
         CALL_KINDS, fileRead + " \"" + decoy + "\"", "(none)"},
        {"a path that holds U+FFFD itself is exact", 65001, "", "prog " + decoy, CALL_KINDS, "",
         decoy},
        {"a path the UTF-8 code page holds", 65001, "prog " + rules, "", CALL_KINDS, "", rules},
        {"the wide line is not given in the UTF-8 code page", 65001, "prog " + rules, "",
         CALL_GETCOMMANDLINEW, fileRead + " \"" + rules + "\"", "(none)"},
        {"the wide argument is not converted in the UTF-8 code page", 65001, "prog " + rules, "",
         CALL_WIDECHARTOMULTIBYTE, fileRead + " \"" + rules + "\"", "(none)"},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.shows);
        StandInReset();
        StandInSetAnsiCodePage(row.ansi);
        if (row.wide.empty())
            StandInSetCommandLine(row.line.c_str());
        else
            StandInSetWideCommandLine(row.wide.c_str());
        if (row.fails != CALL_KINDS) StandInFail(row.fails, 1, true);
        StandInPutClipboard(CF_UNICODETEXT, Utf16leBytes(u"ab\0"s));
        EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
        EXPECT_EQ(PathOpened(), row.opened);
        if (row.box.empty()) {
            EXPECT_TRUE(StandInBoxes().empty());
            EXPECT_EQ(StandInClipboardBytes(CF_TEXT), (row.opened == decoy ? "Db\0"s : "Xb\0"s));
        } else {
            ASSERT_EQ(StandInBoxes().size(), 1u);
            EXPECT_EQ(StandInBoxes()[0].text, row.box);
            EXPECT_EQ(StandInCallCount(CALL_LOPEN), 0);
            EXPECT_EQ(StandInCallCount(CALL_OPENCLIPBOARD), 0);
        }
        EXPECT_EQ(StandInCheckClean(), "");
    }
}

TEST_F(DriverTest, TheOpenDialogRecord) {
    StandInSetCommandLine("prog");
    StandInScriptDialog(0, nullptr);
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    const StandInDialog &seen = StandInDialogSeen();
    ASSERT_EQ(seen.shown, 1);
    // What the user sees of it: a dialog of its own, the system's title, the
    // folder and the filters (the first chosen), no extension added to a name
    // typed without one; a path as long as the slot holds, the field empty.
    const OPENFILENAMEW &r = seen.record;
    EXPECT_EQ(r.lStructSize, 76u);
    EXPECT_EQ(r.hwndOwner, nullptr);
    EXPECT_EQ(r.lpstrTitle, nullptr);
    EXPECT_EQ(r.lpstrInitialDir, nullptr);
    EXPECT_EQ(seen.filter, "*.txt\0*.txt\0*.*\0*.*\0\0"s);
    EXPECT_EQ(r.nFilterIndex, 0u);
    EXPECT_EQ(r.lpstrDefExt, nullptr);
    EXPECT_NE(r.lpstrFile, nullptr);
    EXPECT_EQ(seen.fileOnEntry, "");
    EXPECT_EQ(r.nMaxFile, 1024u);
    EXPECT_EQ(r.Flags, 0x80804u);
    EXPECT_TRUE(StandInBoxes().empty());
}

// A cancelled dialog ends the program without a word; one that fails, or whose
// path does not fit in the slot, says so; a chosen path that the process's code
// page cannot hold exactly is refused, never opened as a look-alike. One that
// fails and is told no reason cannot be told from a cancel, and ends without a
// word too.
TEST_F(DriverTest, ADialogThatFailsIsReported) {
    std::string cyrillic = "D:\\";
    for (int i = 0; i < 600; ++i) cyrillic += "ж";
    const struct {
        const char *shows;
        UINT ansi;
        int choose;
        std::string path;
        StandInCall fails, alsoFails;
        std::string box;
    } rows[] = {
        {"cancelled", 1251, 0, "", CALL_KINDS, CALL_KINDS, ""},
        {"the dialog fails", 1251, 1, "D:\\r.txt", CALL_GETOPENFILENAME, CALL_KINDS, badParameters},
        {"the dialog fails and no reason is told", 1251, 1, "D:\\r.txt", CALL_GETOPENFILENAME,
         CALL_COMMDLGEXTENDEDERROR, ""},
        {"a path of 1,024 characters does not fit the dialog", 1251, 1,
         "D:\\" + std::string(1021, 'p'), CALL_KINDS, CALL_KINDS, badParameters},
        {"a path of 1,203 bytes in the code page does not fit the slot", 65001, 1, cyrillic,
         CALL_KINDS, CALL_KINDS, badParameters},
        {"the path is not converted", 65001, 1, "D:\\r.txt", CALL_WIDECHARTOMULTIBYTE, CALL_KINDS,
         badParameters},
        {"a character the code page lacks", 1251, 1, "D:\\\u03B1.txt", CALL_KINDS, CALL_KINDS,
         fileRead + " \"D:\\?.txt\""},
        {"an unpaired surrogate in the UTF-8 code page", 65001, 1, "D:\\\xED\xA0\x80.txt",
         CALL_KINDS, CALL_KINDS, fileRead + " \"D:\\\xEF\xBF\xBD.txt\""},
        {"an unpaired surrogate, and the path not converted", 65001, 1, "D:\\\xED\xA0\x80.txt",
         CALL_WIDECHARTOMULTIBYTE, CALL_KINDS, badParameters},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.shows);
        StandInReset();
        StandInSetAnsiCodePage(row.ansi);
        StandInSetCommandLine("prog");
        StandInScriptDialog(row.choose, row.path.c_str());
        if (row.fails != CALL_KINDS) StandInFail(row.fails, 1, false);
        if (row.alsoFails != CALL_KINDS) StandInFail(row.alsoFails, 1, false);
        StandInPutClipboard(CF_UNICODETEXT, Utf16leBytes(u"keep\0"s));
        EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
        EXPECT_EQ(StandInDialogSeen().shown, 1);
        if (row.box.empty()) {
            EXPECT_TRUE(StandInBoxes().empty());
        } else {
            ASSERT_EQ(StandInBoxes().size(), 1u);
            EXPECT_EQ(StandInBoxes()[0].text, row.box);
        }
        EXPECT_EQ(PathOpened(), "(none)");
        EXPECT_EQ(StandInCallCount(CALL_OPENCLIPBOARD), 0);
        EXPECT_EQ(StandInCheckClean(), "");
    }
}

// The dialog's library, or either of its two calls, not to be had is a failed
// dialog: the parameters are wrong, and neither the dialog nor the clipboard is
// touched.
TEST_F(DriverTest, ADialogThatCannotBeHadIsAFailedDialog) {
    const struct {
        const char *shows;
        StandInCall fails;
        int nth;
        std::string failed;  // the log's entry of the failed call
    } rows[] = {
        {"comdlg32.dll is not loaded", CALL_LOADLIBRARY, 1, "LoadLibraryExA comdlg32.dll FAILED"},
        // After the lookup of kernel32's SetDefaultDllDirectories.
        {"it exports no GetOpenFileNameW", CALL_GETPROCADDRESS, 2,
         "GetProcAddress GetOpenFileNameW FAILED"},
        {"it exports no CommDlgExtendedError", CALL_GETPROCADDRESS, 3,
         "GetProcAddress CommDlgExtendedError FAILED"},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.shows);
        StandInReset();
        StandInSetCommandLine("prog");
        StandInScriptDialog(1, "D:\\r.txt");
        StandInFail(row.fails, row.nth, false);
        StandInPutClipboard(CF_UNICODETEXT, Utf16leBytes(u"keep\0"s));
        EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
        EXPECT_NE(StandInLogIndex(row.failed), -1);
        EXPECT_EQ(StandInDialogSeen().shown, 0);
        ASSERT_EQ(StandInBoxes().size(), 1u);
        EXPECT_EQ(StandInBoxes()[0].text, badParameters);
        EXPECT_EQ(PathOpened(), "(none)");
        EXPECT_EQ(StandInCallCount(CALL_OPENCLIPBOARD), 0);
        EXPECT_EQ(StandInClipboardBytes(CF_UNICODETEXT), Utf16leBytes(u"keep\0"s));
        EXPECT_EQ(StandInCheckClean(), "");
    }
}

// A system without the library search flags (Vista and 7 before their 2011
// update) refuses the load that asks for the system's folder as an invalid
// parameter; COMDLG32 is then loaded by name alone, and the dialog is shown.
// Any other failure of either load is a failed dialog, and is not tried again.
TEST_F(DriverTest, TheDialogOnASystemWithoutTheSearchFlags) {
    std::string rules = WriteTempFile("older.txt", Utf16leBytes(u"+ a X\r\n"));
    const struct {
        const char *shows;
        bool noSearchFlags;
        int failedLoad;  // the load that fails as for a library not there, 0 for none
        int loads;       // the loads made
        bool shown;
    } rows[] = {
        {"the second load finds it", true, 0, 2, true},
        {"the second load fails", true, 2, 2, false},
        {"the first fails otherwise", true, 1, 1, false},
        {"a system that knows the flags, the load failing", false, 1, 1, false},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.shows);
        StandInReset();
        StandInSetNoSearchFlags(row.noSearchFlags);
        StandInSetCommandLine("prog");
        StandInScriptDialog(1, rules.c_str());
        if (row.failedLoad) StandInFail(CALL_LOADLIBRARY, row.failedLoad, false);
        StandInPutClipboard(CF_UNICODETEXT, Utf16leBytes(u"ab\0"s));
        EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
        EXPECT_EQ(StandInCallCount(CALL_LOADLIBRARY), row.loads);
        EXPECT_EQ(StandInDialogSeen().shown, row.shown ? 1 : 0);
        if (row.shown) {
            EXPECT_TRUE(StandInBoxes().empty());
            EXPECT_EQ(PathOpened(), rules);
            EXPECT_EQ(StandInClipboardBytes(CF_TEXT), "Xb\0"s);
        } else {
            ASSERT_EQ(StandInBoxes().size(), 1u);
            EXPECT_EQ(StandInBoxes()[0].text, badParameters);
            EXPECT_EQ(PathOpened(), "(none)");
            EXPECT_EQ(StandInClipboardBytes(CF_UNICODETEXT), Utf16leBytes(u"ab\0"s));
        }
        // Nothing searched beyond the system's folder, nothing left held.
        EXPECT_EQ(StandInCheckClean(), "");
    }
}

TEST_F(DriverTest, AFileChosenInTheDialogIsConverted) {
    std::string rules = WriteTempFile("chosen.txt", Utf16leBytes(u"+ a X\r\n"));
    StandInSetCommandLine("\"C:\\prog.exe\"");
    StandInScriptDialog(1, rules.c_str());
    StandInPutClipboard(CF_UNICODETEXT, Utf16leBytes(u"ab\0"s));
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(PathOpened(), rules);
    EXPECT_EQ(StandInClipboardBytes(CF_TEXT), "Xb\0"s);
    EXPECT_TRUE(StandInBoxes().empty());
}

// ---- The clipboard run --------------------------------------------------------

const std::u16string sampleText = u"aa\u0444";
const std::u16string sampleRules = u"+ a X\r\n+ a Y\r\n";
const std::string sampleResult = "XY&#1092;\0"s;

struct RunSetup {
    std::string rulesPath;
};

RunSetup PrepareRun(const std::string &clipboardText) {
    StandInReset();
    RunSetup setup{WriteTempFile("run.txt", Utf16leBytes(sampleRules))};
    if (!clipboardText.empty()) StandInPutClipboard(CF_UNICODETEXT, clipboardText);
    return setup;
}

const UINT sharedBlock = GMEM_DDESHARE | GMEM_MOVEABLE;

// The blocks of a run of the sample rules over the sample text, each known by
// its measured size: the loader's (the text as read, the table, the index), and
// the run's, the result and the copy of the text with its NUL unit, to put back
// should the clipboard refuse the result.
const LoaderBlocks sampleBlocks = MeasureLoaderBlocks(sampleRules);
const SIZE_T resultBytes = ResultBytes(sampleRules, sampleText);
const SIZE_T copyBytes = (sampleText.size() + 1) * sizeof(WCHAR);

// What a failing call is about: no block (the first call of its kind fails),
// the clipboard's text (the test's block), or one of the run's blocks.
enum RunBlock { NO_BLOCK, THE_TEXT, THE_RESULT, THE_COPY };

// Makes the first call of that kind about block fail, or every one.
void Fail(StandInCall call, RunBlock block, bool every) {
    if (block == NO_BLOCK)
        StandInFail(call, 1, every);
    else if (block == THE_TEXT)
        StandInFailBlock(call, StandInTestBlock(), every ? 0 : 1);
    else
        StandInFailBlock(
            call, StandInProgramBlock(sharedBlock, block == THE_RESULT ? resultBytes : copyBytes),
            every ? 0 : 1);
}

typedef std::vector<std::pair<UINT, SIZE_T>> Blocks;  // flags and size, sorted

// The blocks the program still owns (not the clipboard's).
Blocks ProgramBlocks() {
    Blocks blocks;
    for (const StandInBlock &block : StandInLiveBlocks())
        blocks.push_back({block.flags, block.size});
    std::sort(blocks.begin(), blocks.end());
    return blocks;
}

// The loader's blocks, which it keeps, and these of the run's.
Blocks LoaderBlocksAnd(const std::vector<RunBlock> &run) {
    Blocks blocks = {{GMEM_FIXED, static_cast<SIZE_T>(sampleBlocks.text)},
                     {GMEM_FIXED, static_cast<SIZE_T>(sampleBlocks.table)},
                     {GMEM_FIXED, static_cast<SIZE_T>(sampleBlocks.index)}};
    for (RunBlock block : run)
        blocks.push_back({sharedBlock, block == THE_RESULT ? resultBytes : copyBytes});
    std::sort(blocks.begin(), blocks.end());
    return blocks;
}

// The calls that failed.
size_t FailedCalls() {
    size_t failed = 0;
    for (const std::string &entry : StandInLog())
        failed += entry.find(" FAILED") != std::string::npos;
    return failed;
}

TEST_F(DriverTest, ASuccessfulRunReplacesTheClipboard) {
    std::string input = Utf16leBytes(sampleText + u'\0');
    RunSetup setup = PrepareRun(input);
    StandInPutClipboard(CF_BITMAP, "picture");
    RunConversion(setup.rulesPath.c_str());
    EXPECT_TRUE(StandInBoxes().empty());
    EXPECT_EQ(StandInClipboardFormats(), std::vector<UINT>{CF_TEXT});
    // The result, in a block of exactly the measured size.
    EXPECT_EQ(StandInClipboardBytes(CF_TEXT), sampleResult);
    EXPECT_EQ(sampleResult.size(), resultBytes);
    EXPECT_EQ(StandInCheckClean(), "");
    // Only what the loader keeps is left: the copy of the input has been freed.
    EXPECT_EQ(ProgramBlocks(), LoaderBlocksAnd({}));
    // The result and the input (its last unlock: the copy is as large) are
    // unlocked before the clipboard is emptied; then the result is handed over.
    const std::vector<std::string> &log = StandInLog();
    int unlockInput = -1;
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i] == "GlobalUnlock " + std::to_string(input.size()))
            unlockInput = static_cast<int>(i);
    int empty = StandInLogIndex("EmptyClipboard");
    int unlockResult = StandInLogIndex("GlobalUnlock " + std::to_string(resultBytes));
    int hand = StandInLogIndex("SetClipboardData 1 " + std::to_string(resultBytes));
    ASSERT_GE(unlockInput, 0);
    ASSERT_GE(unlockResult, 0);
    EXPECT_LT(unlockInput, empty);
    EXPECT_LT(unlockResult, empty);
    EXPECT_LT(empty, hand);
    EXPECT_LT(hand, StandInLogIndex("CloseClipboard"));
    EXPECT_LT(StandInLogIndex("_lclose"), StandInLogIndex("OpenClipboard"));
}

TEST_F(DriverTest, ALongTextIsConvertedByAnAutomatonBuiltForItOrByTheWalk) {
    // Long enough for the chooser, with sources that the walk would step into.
    const std::u16string rules = u"+ кот cat\r\n+ котик kitty\r\n+ со so\r\n+ ко\r\n";
    std::u16string text;
    while (text.size() < 300000) text += u"котик кот собака кошка ";
    // What the reference gives, and the automaton's block as the chooser sizes it.
    Units ruleUnits = U(rules), textUnits = U(text);
    HandTable table =
        MakeTable({{u"кот", u"cat"}, {u"котик", u"kitty"}, {u"со", u"so"}, {u"ко", u""}});
    std::string failure;
    std::string expected = Convert(table, textUnits, &failure);
    ASSERT_EQ(failure, "");
    std::vector<std::int32_t> sorted(table.fromStart.size());
    BuiltRuleSet set;
    BuildRuleSetIn(table.ruleText.data(), table.fromStart.data(), table.fromLength.data(),
                   table.toStart.data(), table.toLength.data(),
                   static_cast<std::int32_t>(table.fromStart.size()), sorted.data(),
                   textUnits.data(), static_cast<std::uint32_t>(textUnits.size()), MATCHER_CHOSEN,
                   &set);
    SIZE_T automatonBytes = set.automatonBlock.size() * sizeof(std::uint32_t);
    ASSERT_GT(automatonBytes, 0u);
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "its block refused" : "its block granted");
        StandInReset();
        std::string path = WriteTempFile("long.txt", Utf16leBytes(rules));
        StandInPutClipboard(CF_UNICODETEXT, Utf16leBytes(text + u'\0'));
        if (refused)
            StandInFailBlock(CALL_GLOBALALLOC, StandInProgramBlock(GMEM_FIXED, automatonBytes), 1);
        RunConversion(path.c_str());
        EXPECT_TRUE(StandInBoxes().empty());
        EXPECT_EQ(StandInClipboardFormats(), std::vector<UINT>{CF_TEXT});
        EXPECT_EQ(StandInClipboardBytes(CF_TEXT), expected);
        EXPECT_EQ(StandInCheckClean(), "");
        // The automaton's block is kept with the loader's when it was had.
        size_t automata = 0;
        for (const StandInBlock &block : StandInLiveBlocks())
            automata += block.flags == GMEM_FIXED && block.size == automatonBytes;
        EXPECT_EQ(automata, refused ? 0u : 1u);
    }
}

TEST_F(DriverTest, TextsAtTheEdges) {
    const struct {
        const char *shows;
        std::string clipboard;
        std::string result;
    } rows[] = {
        {"an empty text gives one zero byte", Utf16leBytes(u"\0"s), "\0"s},
        {"only the units before the first NUL unit", Utf16leBytes(u"aa\0aa\0"s), "XY\0"s},
        {"the NUL unit may be the block's last", Utf16leBytes(u"a\0"s), "X\0"s},
        {"an odd last byte after the NUL unit", Utf16leBytes(u"a\0"s) + "z", "X\0"s},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.shows);
        RunSetup setup = PrepareRun(row.clipboard);
        RunConversion(setup.rulesPath.c_str());
        EXPECT_TRUE(StandInBoxes().empty());
        EXPECT_EQ(StandInClipboardFormats(), std::vector<UINT>{CF_TEXT});
        EXPECT_EQ(StandInClipboardBytes(CF_TEXT), row.result);
        EXPECT_EQ(StandInCheckClean(), "");
    }
}

// What the clipboard holds after a failure.
enum Afterwards { UNTOUCHED, INPUT_BACK, EMPTIED };

struct RunFailure {
    const char *shows;
    std::string clipboard;  // the CF_UNICODETEXT bytes put there first; "" for none
    StandInCall call;       // CALL_KINDS for no fault
    RunBlock block;         // what the failing call is about
    bool every;             // every such call fails, not only the first
    bool rulesMissing;
    bool held;
    std::string message;
    bool openDuringBox;  // the clipboard, while the box is up
    bool textLocked;     // the clipboard's text, while the box is up
    Afterwards afterwards;
};

TEST_F(DriverTest, EachFailureShowsItsMessageThenCleansUp) {
    const std::string text = Utf16leBytes(sampleText + u'\0');
    const std::string noNul = Utf16leBytes(u"abc") + "d";  // no NUL unit
    // clang-format off
    const RunFailure rows[] = {
        {"the rule file cannot be read", text, CALL_KINDS, NO_BLOCK, false, true, false,
         fileRead, false, false, UNTOUCHED},
        {"another program holds the clipboard", text, CALL_KINDS, NO_BLOCK, false, false, true,
         clipboardError, false, false, UNTOUCHED},
        {"the clipboard cannot be opened", text, CALL_OPENCLIPBOARD, NO_BLOCK, true, false, false,
         clipboardError, false, false, UNTOUCHED},
        {"no Unicode text on the clipboard", "", CALL_KINDS, NO_BLOCK, false, false, false,
         clipboardError, true, false, UNTOUCHED},
        {"the text is not given", text, CALL_GETCLIPBOARDDATA, NO_BLOCK, false, false, false,
         clipboardError, true, false, UNTOUCHED},
        {"the text cannot be locked", text, CALL_GLOBALLOCK, THE_TEXT, false, false, false,
         clipboardError, true, false, UNTOUCHED},
        {"a text block without a NUL unit", noNul, CALL_KINDS, NO_BLOCK, false, false, false,
         clipboardError, true, true, UNTOUCHED},
        {"no memory for the result", text, CALL_GLOBALALLOC, THE_RESULT, false, false, false,
         noMemory, true, true, UNTOUCHED},
        {"no memory for the copy of the text", text, CALL_GLOBALALLOC, THE_COPY, false, false, false,
         noMemory, true, true, UNTOUCHED},
        {"the copy cannot be locked", text, CALL_GLOBALLOCK, THE_COPY, false, false, false,
         noMemory, true, true, UNTOUCHED},
        {"the result cannot be locked", text, CALL_GLOBALLOCK, THE_RESULT, false, false, false,
         noMemory, true, true, UNTOUCHED},
        {"the clipboard cannot be emptied", text, CALL_EMPTYCLIPBOARD, NO_BLOCK, false, false, false,
         clipboardError, true, false, UNTOUCHED},
        {"the clipboard refuses the result", text, CALL_SETCLIPBOARDDATA, NO_BLOCK, false, false,
         false, clipboardError, true, false, INPUT_BACK},
        {"the clipboard refuses the result and the text put back", text, CALL_SETCLIPBOARDDATA,
         NO_BLOCK, true, false, false, clipboardError, true, false, EMPTIED},
    };
    // clang-format on
    for (const RunFailure &row : rows) {
        SCOPED_TRACE(row.shows);
        RunSetup setup = PrepareRun(row.clipboard);
        StandInPutClipboard(CF_BITMAP, "picture");
        std::vector<UINT> formatsBefore = StandInClipboardFormats();
        if (row.call != CALL_KINDS) Fail(row.call, row.block, row.every);
        StandInHoldClipboard(row.held);
        std::string path = row.rulesMissing ? "/nonexistent/rules.txt" : setup.rulesPath;
        RunConversion(path.c_str());

        if (row.call != CALL_KINDS) {
            EXPECT_TRUE(StandInFaultFired());
        }
        ASSERT_EQ(StandInBoxes().size(), 1u);
        const StandInBox &box = StandInBoxes()[0];
        EXPECT_EQ(box.text, row.message == fileRead ? fileRead + " \"" + path + "\"" : row.message);
        // Up while the failure's hold is still held, and let go of after it, in
        // the clean-up's order: nothing is left held or misused.
        EXPECT_EQ(box.clipboardOpen, row.openDuringBox);
        EXPECT_EQ(box.lockedBlocks, row.textLocked ? 1 : 0);
        EXPECT_EQ(CleanUpAfterTheBox(StandInLog()), "");
        EXPECT_EQ(StandInCheckClean(), "");
        // Nothing leaks: of the program's blocks only what the loader keeps is
        // left, and none when it read no file.
        EXPECT_EQ(ProgramBlocks(), row.rulesMissing ? Blocks() : LoaderBlocksAnd({}));
        if (row.afterwards == UNTOUCHED) {
            EXPECT_EQ(StandInClipboardFormats(), formatsBefore);
            EXPECT_EQ(StandInClipboardBytes(CF_UNICODETEXT), row.clipboard);
        } else if (row.afterwards == INPUT_BACK) {
            // Emptied, then the text put back in place of the refused result.
            EXPECT_EQ(StandInClipboardFormats(), std::vector<UINT>{CF_UNICODETEXT});
            EXPECT_EQ(StandInClipboardBytes(CF_UNICODETEXT), row.clipboard);
        } else {
            // Emptied, and nothing taken back: the text is lost, as the box says.
            EXPECT_TRUE(StandInClipboardFormats().empty());
        }
    }
}

// What the clipboard holds after a run: the result, the user's text and picture
// as they were, or the text alone, put back in place of a refused result.
enum Held { CONVERTED, AS_IT_WAS, PUT_BACK };

// The calls whose failure the run does not look for, the clean-up calls failing
// after another failure, and the unlocks that fail, whose blocks are freed still
// locked: each leaves what it leaves and no more. The loader keeps its blocks
// in every row.
struct IgnoredFailure {
    const char *shows;
    std::vector<std::pair<StandInCall, RunBlock>> calls;  // failing: the first of each
    std::string box;                                      // "" for none shown
    Held held;
    std::vector<RunBlock> alsoAlive;  // the run's blocks left beside the loader's
    int textLocks;                    // locks left on the clipboard's text
    bool leftOpen;                    // the clipboard
    std::vector<std::string> misuse;
};

TEST_F(DriverTest, WhatAFailureThatCannotBeHelpedLeaves) {
    const std::string text = Utf16leBytes(sampleText + u'\0');
    const std::string boxed = "MessageBoxW " + clipboardError;
    // clang-format off
    const IgnoredFailure rows[] = {
        {"the text's size cannot be taken", {{CALL_GLOBALSIZE, THE_TEXT}},
         clipboardError, AS_IT_WAS, {}, 0, false, {}},
        // Reported as a lock that fails is; Windows frees the block still
        // locked as any other, and nothing is left of it.
        {"the copy cannot be unlocked", {{CALL_GLOBALUNLOCK, THE_COPY}},
         noMemory, AS_IT_WAS, {}, 0, false, {"GlobalFree on a locked block"}},
        {"the result cannot be unlocked", {{CALL_GLOBALUNLOCK, THE_RESULT}},
         noMemory, AS_IT_WAS, {}, 0, false, {"GlobalFree on a locked block"}},
        // Emptying the clipboard frees the text, locked or not.
        {"the text cannot be unlocked", {{CALL_GLOBALUNLOCK, THE_TEXT}},
         "", CONVERTED, {}, 0, false, {"EmptyClipboard discarded a locked block"}},
        // A block that cannot be freed lasts until the process ends.
        {"the copy cannot be freed", {{CALL_GLOBALFREE, THE_COPY}},
         "", CONVERTED, {THE_COPY}, 0, false, {}},
        // A clipboard that cannot be closed stays open until the process ends.
        {"the clipboard cannot be closed", {{CALL_CLOSECLIPBOARD, NO_BLOCK}},
         "", CONVERTED, {}, 0, true, {}},
        // The user is not told; the clean-up is the same.
        {"the box cannot be shown", {{CALL_EMPTYCLIPBOARD, NO_BLOCK}, {CALL_MESSAGEBOX, NO_BLOCK}},
         "", AS_IT_WAS, {}, 0, false, {}},
        // The unlock was asked for; a lock the system keeps stays.
        {"the text cannot be unlocked after a failure",
         {{CALL_GLOBALSIZE, THE_TEXT}, {CALL_GLOBALUNLOCK, THE_TEXT}},
         clipboardError, AS_IT_WAS, {}, 1, false, {}},
        {"the result cannot be freed after a failure",
         {{CALL_EMPTYCLIPBOARD, NO_BLOCK}, {CALL_GLOBALFREE, THE_RESULT}},
         clipboardError, AS_IT_WAS, {THE_RESULT}, 0, false, {}},
        {"the clipboard cannot be closed after a failure",
         {{CALL_GETCLIPBOARDDATA, NO_BLOCK}, {CALL_CLOSECLIPBOARD, NO_BLOCK}},
         clipboardError, AS_IT_WAS, {}, 0, true, {}},
        {"the refused result cannot be freed",
         {{CALL_SETCLIPBOARDDATA, NO_BLOCK}, {CALL_GLOBALFREE, THE_RESULT}},
         clipboardError, PUT_BACK, {THE_RESULT}, 0, false, {}},
    };
    // clang-format on
    for (const IgnoredFailure &row : rows) {
        SCOPED_TRACE(row.shows);
        RunSetup setup = PrepareRun(text);
        StandInPutClipboard(CF_BITMAP, "picture");
        for (auto &call : row.calls) Fail(call.first, call.second, false);
        RunConversion(setup.rulesPath.c_str());

        // Each call armed failed, once.
        EXPECT_EQ(FailedCalls(), row.calls.size());
        ASSERT_EQ(StandInBoxes().size(), row.box.empty() ? 0u : 1u);
        if (!row.box.empty()) {
            EXPECT_EQ(StandInBoxes()[0].text, row.box);
        }
        int boxAt = StandInLogIndex("MessageBoxW");
        if (boxAt >= 0 && row.box.empty()) {
            EXPECT_EQ(StandInLog()[static_cast<size_t>(boxAt)], boxed + " FAILED");
        }
        // After a box, shown or not, only the clean-up, in its order.
        EXPECT_EQ(CleanUpAfterTheBox(StandInLog()), "");
        EXPECT_EQ(ProgramBlocks(), LoaderBlocksAnd(row.alsoAlive));

        std::vector<StandInClipboardEntry> held = StandInClipboardEntries();
        if (row.held != AS_IT_WAS) {
            ASSERT_EQ(held.size(), 1u);
            EXPECT_EQ(held[0].format,
                      static_cast<UINT>(row.held == CONVERTED ? CF_TEXT : CF_UNICODETEXT));
            EXPECT_EQ(held[0].bytes, row.held == CONVERTED ? sampleResult : text);
        } else {
            ASSERT_EQ(held.size(), 2u);
            EXPECT_EQ(held[0].format, static_cast<UINT>(CF_UNICODETEXT));
            EXPECT_EQ(held[0].bytes, text);
            EXPECT_EQ(held[1].format, static_cast<UINT>(CF_BITMAP));
            EXPECT_EQ(StandInLockedBlocks(), row.textLocks);
        }
        EXPECT_EQ(StandInClipboardOpen(), row.leftOpen);
        EXPECT_EQ(StandInMisuse(), row.misuse);
        EXPECT_TRUE(StandInFilesSeen().empty());
    }
}

// A clipboard held by another program for a moment is waited for, a little:
// up to ten tries, 25 ms apart; held longer, it is reported and nothing changes.
TEST_F(DriverTest, ABusyClipboardIsTriedAgainForAShortWhile) {
    const std::string text = Utf16leBytes(sampleText + u'\0');
    const struct {
        int failingOpens;
        bool converted;
        unsigned long slept;
    } rows[] = {{0, true, 0},   {1, true, 25},    {5, true, 125},
                {9, true, 225}, {10, false, 225}, {50, false, 225}};
    for (auto &row : rows) {
        SCOPED_TRACE(row.failingOpens);
        RunSetup setup = PrepareRun(text);
        if (row.failingOpens) StandInFailCalls(CALL_OPENCLIPBOARD, 1, row.failingOpens);
        RunConversion(setup.rulesPath.c_str());
        EXPECT_EQ(StandInCallCount(CALL_OPENCLIPBOARD), std::min(row.failingOpens + 1, 10));
        EXPECT_EQ(StandInSleptMilliseconds(), row.slept);
        if (row.converted) {
            EXPECT_TRUE(StandInBoxes().empty());
            EXPECT_EQ(StandInClipboardBytes(CF_TEXT), sampleResult);
        } else {
            ASSERT_EQ(StandInBoxes().size(), 1u);
            EXPECT_EQ(StandInBoxes()[0].text, clipboardError);
            EXPECT_EQ(StandInClipboardBytes(CF_UNICODETEXT), text);
            EXPECT_EQ(StandInClipboardFormats(), std::vector<UINT>{CF_UNICODETEXT});
        }
        EXPECT_EQ(StandInCheckClean(), "");
    }
}

}  // namespace
