// The library search on the host stand-in: WinMain limits it to the system's
// folder before anything can load a library (the Open dialog's COMDLG32, a
// message box's theme), and goes on as before where the system cannot limit it.
#include <gtest/gtest.h>

#include "driver.h"
#include "standin.h"
#include "test_support.h"

using namespace std::string_literals;

namespace {

class LibrarySearchTest : public ::testing::Test {
  protected:
    void SetUp() override { StandInReset(); }
    void TearDown() override { StandInReset(); }
};

// The calls that limit the search, as the stand-in logs them, in their order.
const std::vector<std::string> limitCalls = {
    "GetModuleHandleW kernel32.dll", "GetProcAddress SetDefaultDllDirectories",
    "SetDefaultDllDirectories " + std::to_string(LOAD_LIBRARY_SEARCH_SYSTEM32)};

// The log's entries from the first call that can load a library: a load, or a
// message box (on Windows a themed box loads the theme's library).
std::vector<std::string> LoadingCalls() {
    std::vector<std::string> loading;
    for (const std::string &entry : StandInLog())
        if (entry.rfind("LoadLibraryExA", 0) == 0 || entry.rfind("MessageBoxW", 0) == 0)
            loading.push_back(entry);
    return loading;
}

// On every way through WinMain the search is limited by its first three calls,
// before the command line is read, and so before any library is loaded or any
// box is shown; what the run comes to is unchanged.
TEST_F(LibrarySearchTest, TheSearchIsLimitedBeforeAnyLibraryLoads) {
    std::string rules = WriteTempFile("limited.txt", Utf16leBytes(u"+ a X\r\n"));
    const struct {
        const char *shows;
        std::string line;
        int choose;  // the Open dialog's answer: 1 chooses rules, 0 cancels
        std::string box;
        std::string result;  // CF_TEXT afterwards, "" when the text is kept
        int loading;         // loads and boxes after the limit
    } rows[] = {
        {"the Open dialog, a file chosen", "prog", 1, "", "Xb\0"s, 1},
        {"the Open dialog cancelled", "prog", 0, "", "", 1},
        {"a rule file on the command line", "prog " + rules, 0, "", "Xb\0"s, 0},
        {"a rule file that is missing: a box", "prog " + rules + ".missing", 0,
         fileRead + " \"" + rules + ".missing\"", "", 1},
        {"no first token: a box", "  ", 0, badParameters, "", 1},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.shows);
        StandInReset();
        StandInSetCommandLine(row.line.c_str());
        StandInScriptDialog(row.choose, rules.c_str());
        StandInPutClipboard(CF_UNICODETEXT, Utf16leBytes(u"ab\0"s));
        EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
        const std::vector<std::string> &log = StandInLog();
        ASSERT_GE(log.size(), limitCalls.size());
        EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3), limitCalls);
        EXPECT_TRUE(StandInLibrarySearchLimited());
        EXPECT_EQ(static_cast<int>(LoadingCalls().size()), row.loading);
        if (row.box.empty()) {
            EXPECT_TRUE(StandInBoxes().empty());
        } else {
            ASSERT_EQ(StandInBoxes().size(), 1u);
            EXPECT_EQ(StandInBoxes()[0].text, row.box);
        }
        EXPECT_EQ(StandInClipboardBytes(CF_TEXT), row.result);
        EXPECT_EQ(StandInCheckClean(), "");
    }
}

// Where the search cannot be limited (kernel32's handle not had, the call not
// found or lacking, the call refused) the program goes on as on a system before
// the call: the Open dialog is shown from COMDLG32 of the system's folder, and
// the chosen file converts the text.
TEST_F(LibrarySearchTest, TheProgramGoesOnWhenTheSearchCannotBeLimited) {
    std::string rules = WriteTempFile("unlimited.txt", Utf16leBytes(u"+ a X\r\n"));
    const struct {
        const char *shows;
        StandInCall fails;  // its first call fails; CALL_KINDS for none
        bool olderSystem;
        std::string stopped;  // the log's entry where the limit stopped
        int loads;
    } rows[] = {
        {"kernel32's handle is not had", CALL_GETMODULEHANDLE, false,
         "GetModuleHandleW kernel32.dll FAILED", 1},
        {"the call is not found", CALL_GETPROCADDRESS, false,
         "GetProcAddress SetDefaultDllDirectories FAILED", 1},
        {"the call refuses", CALL_SETDEFAULTDLLDIRECTORIES, false, limitCalls[2] + " FAILED", 1},
        {"a system before the 2011 update lacks the call", CALL_KINDS, true,
         "GetProcAddress SetDefaultDllDirectories", 2},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.shows);
        StandInReset();
        StandInSetNoSearchFlags(row.olderSystem);
        StandInSetCommandLine("prog");
        StandInScriptDialog(1, rules.c_str());
        if (row.fails != CALL_KINDS) StandInFail(row.fails, 1, false);
        StandInPutClipboard(CF_UNICODETEXT, Utf16leBytes(u"ab\0"s));
        EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
        EXPECT_FALSE(StandInLibrarySearchLimited());
        // Nothing after the failed step of the limit, and the run after it.
        int stopped = StandInLogIndex(row.stopped);
        ASSERT_GE(stopped, 0);
        EXPECT_EQ(StandInLog()[static_cast<size_t>(stopped) + 1], "GetCommandLineA");
        EXPECT_EQ(StandInCallCount(CALL_SETDEFAULTDLLDIRECTORIES),
                  row.fails == CALL_SETDEFAULTDLLDIRECTORIES ? 1 : 0);
        EXPECT_EQ(StandInCallCount(CALL_LOADLIBRARY), row.loads);
        EXPECT_EQ(StandInDialogSeen().shown, 1);
        EXPECT_TRUE(StandInBoxes().empty());
        EXPECT_EQ(StandInClipboardBytes(CF_TEXT), "Xb\0"s);
        // Every load still asked for the system's folder only.
        EXPECT_EQ(StandInCheckClean(), "");
    }
}

}  // namespace
