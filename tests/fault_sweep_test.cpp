// Fault sweeps: every call the program makes is failed in turn, call 1, 2, ...
// of each kind until a run makes no such call, and then with a second failure
// among the calls the first one leads into. Every run is held against what the
// rules below (Model) say it must do: every call made, in order; the box; the
// clipboard afterwards, format by format and byte for byte; every block, lock
// and file by identity.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "driver.h"
#include "index.h"
#include "rules.h"
#include "standin.h"
#include "test_support.h"

using namespace std::string_literals;

namespace {

const UINT sharedBlock = GMEM_DDESHARE | GMEM_MOVEABLE;
const UINT putBlock = GMEM_MOVEABLE | GMEM_DDESHARE;  // how the stand-in puts the test's
const std::string picture = "picture";                // a CF_BITMAP beside the text

enum Encoding { UTF16, UTF8, ANSI };

// A rule file and a clipboard text, and what loading and converting them makes.
struct Fixture {
    const char *name;
    std::string file;  // the rule file's bytes
    Encoding encoding;
    std::int32_t rules;
    SIZE_T textBytes;    // the decoded rule text's own block, UTF-8 and ANSI only
    SIZE_T indexBytes;   // the index block, when there are rules
    std::string text;    // the clipboard's CF_UNICODETEXT, its NUL unit included
    std::string result;  // the CF_TEXT the run puts there, its NUL included
};

// The index of these fixtures: the unit table of 65,536 words, 16 bytes for each
// node and for each rule, then the two one-byte replacements and OUTPUT_PADDING
// bytes of padding, in whole words.
const SIZE_T unitTable = 65536 * 4;
const SIZE_T replacements = (2 + OUTPUT_PADDING + 3) / 4 * 4;

const std::string text = Utf16leBytes(u"aa\u0444\0"s);  // 8 bytes

const std::vector<Fixture> &Fixtures() {
    static const std::vector<Fixture> fixtures = {
        {"a rule table", Utf16leBytes(u"+ a X\r\n+ a Y\r\n"), UTF16, 2, 0,
         unitTable + 1 * 16 + 2 * 16 + replacements, text, "XY&#1092;\0"s},
        {"a file without rules", Utf16leBytes(u"just text\r\n+\r\n"), UTF16, 0, 0, 0, text,
         "aa&#1092;\0"s},
        {"an empty file", "", UTF16, 0, 0, 0, text, "aa&#1092;\0"s},
        {"a UTF-8 file", Utf8(u"+ a X\r\n+ \u0444 f\r\n"), UTF8, 2, 2 * 14,
         unitTable + 2 * 16 + 2 * 16 + replacements, text, "XXf\0"s},
        // 0xF4 is 'ф' in code page 1251, and begins no UTF-8 sequence before a blank.
        {"an ANSI file", "+ a X\r\n+ \xF4 f\r\n", ANSI, 2, 2 * 14,
         unitTable + 2 * 16 + 2 * 16 + replacements, text, "XXf\0"s},
        {"an empty clipboard text", Utf16leBytes(u"+ a X\r\n+ a Y\r\n"), UTF16, 2, 0,
         unitTable + 1 * 16 + 2 * 16 + replacements, Utf16leBytes(u"\0"s), "\0"s},
    };
    return fixtures;
}

// The rule file's name holds two bytes of code page 1251, "Пр", so that a path
// shown byte for byte differs from one converted.
std::string Shown(const std::string &path, bool converted) {
    std::string shown;
    for (char byte : path) {
        unsigned char value = static_cast<unsigned char>(byte);
        if (value < 0x80)
            shown += byte;
        else if (!converted)
            shown += "\uFFFD";
        else if (value == 0xCF)
            shown += "П";
        else if (value == 0xF0)
            shown += "р";
        else
            ADD_FAILURE() << "the path holds a byte the test does not convert";
    }
    return shown;
}

enum EntryPoint { LOAD_RULES, RUN_CONVERSION, WINMAIN_ARGUMENT, WINMAIN_DIALOG };

typedef std::set<std::pair<StandInCall, int>> Faults;

struct BlockState {
    int allocation;  // the GlobalAlloc call that made it; 0 for the test's
    SIZE_T size;
    UINT flags;
    int locks;
    bool clipboards;
    bool operator==(const BlockState &o) const {
        return allocation == o.allocation && size == o.size && flags == o.flags &&
               locks == o.locks && clipboards == o.clipboards;
    }
};

std::ostream &operator<<(std::ostream &out, const BlockState &b) {
    return out << "{call " << b.allocation << ", " << b.size << " bytes, flags " << b.flags << ", "
               << b.locks << " locks, " << (b.clipboards ? "clipboard's" : "program's") << "}";
}

struct BoxState {
    std::string text;
    bool clipboardOpen;
    int openFiles;
    int lockedBlocks;
    bool operator==(const BoxState &o) const {
        return text == o.text && clipboardOpen == o.clipboardOpen && openFiles == o.openFiles &&
               lockedBlocks == o.lockedBlocks;
    }
};

std::ostream &operator<<(std::ostream &out, const BoxState &b) {
    return out << "{" << b.text << (b.clipboardOpen ? ", clipboard open" : "") << ", "
               << b.openFiles << " files, " << b.lockedBlocks << " locked}";
}

struct ClipboardState {
    UINT format;
    int allocation;
    std::string bytes;
    bool operator==(const ClipboardState &o) const {
        return format == o.format && allocation == o.allocation && bytes == o.bytes;
    }
};

std::ostream &operator<<(std::ostream &out, const ClipboardState &c) {
    return out << "{format " << c.format << ", call " << c.allocation << ", " << c.bytes.size()
               << " bytes}";
}

// What a run must do, call by call, by these rules:
// - The loader opens the file, seeks to its end and back, reads the whole size
//   into a fixed block and reads once more to find the end, and closes it; a
//   size that cannot be had, a seek back that fails, a block that cannot be
//   had, a read short or failed show their message while the file is open,
//   then close it.
// - UTF-8 and ANSI text is decoded into a block of its own and the file's block
//   freed; ANSI asks the system's code page, then measures and converts. Then
//   come the table and the index, both without rules not asked for. What the
//   loader allocated stays, on success or failure.
// - A file error's box converts the path; when that fails, it shows it byte for byte.
// - The run opens the clipboard (up to ten tries, 25 ms apart), takes the text,
//   locks it and takes its size; allocates the result and the copy, locks the
//   copy, fills and unlocks it, locks, fills and unlocks the result (an unlock
//   that fails ends the run as a lock that fails does), unlocks the text;
//   empties the clipboard, hands over the result, frees the copy, closes.
//   A failure shows its message while the clipboard is open, then unlocks the
//   text (if it was locked), frees the result, then the copy (if they were had),
//   and closes. A refused result has the copy put back in its place; the copy
//   is freed only when that is refused too.
// - The entry takes the command line; a path there is held against the wide
//   line's, converted to the code page without look-alikes, and refused with
//   the file error when that cannot be done. Without a path it loads the
//   dialog's library and finds its two calls (the parameters are wrong when it
//   cannot), shows the Open dialog and converts the chosen path the same way,
//   or says the parameters are wrong when it cannot; a dialog that fails asks
//   why, and says so unless told no reason.
// - What a call ignores failing (a close, an unlock, a free, a
//   box) leaves what it leaves: a file open, a lock held, a block alive.
class Model {
  public:
    Model(const Fixture &fixture, const std::string &path, const Faults &faults)
        : fixture_(fixture), path_(path), faults_(faults) {
        // The test's text and picture are on the clipboard before the run.
        clipboard.push_back({CF_UNICODETEXT, Make(0, fixture.text.size(), putBlock, true)});
        clipboard.push_back({CF_BITMAP, Make(0, picture.size(), putBlock, true)});
        bytes_[clipboard[0].second] = fixture.text;
        bytes_[clipboard[1].second] = picture;
    }

    int LoadRules() {
        if (Call(CALL_LOPEN, path_)) return FileBox(), 0;
        files.push_back(path_);
        LONG size =
            Call(CALL_LLSEEK, "end") ? HFILE_ERROR : static_cast<LONG>(fixture_.file.size());
        if (size < 0 || Call(CALL_LLSEEK, "begin")) return FileBox(), CloseFile(), 0;
        int bytes = 0;
        if (size > 0 && !(bytes = Alloc(static_cast<SIZE_T>(size), GMEM_FIXED)))
            return Box(noMemory), CloseFile(), 0;
        bool read = size == 0 || !Call(CALL_LREAD);
        if (!read || Call(CALL_LREAD)) return FileBox(), CloseFile(), 0;
        CloseFile();
        textBlock = bytes;
        if (fixture_.encoding != UTF16) {
            if (fixture_.encoding == ANSI &&
                (Call(CALL_GETLOCALEINFO) || Call(CALL_MULTIBYTETOWIDECHAR)))
                return FileBox(), 0;
            if (!(textBlock = Alloc(fixture_.textBytes, GMEM_FIXED))) return Box(noMemory), 0;
            if (fixture_.encoding == ANSI && Call(CALL_MULTIBYTETOWIDECHAR)) return FileBox(), 0;
            Free(bytes);
        }
        if (fixture_.rules == 0) return 1;
        if (!(tableBlock = Alloc(20 * static_cast<SIZE_T>(fixture_.rules), GMEM_FIXED)))
            return Box(noMemory), 0;
        if (!(indexBlock = Alloc(fixture_.indexBytes, GMEM_FIXED))) return Box(noMemory), 0;
        return 1;
    }

    void RunConversion() {
        if (!LoadRules()) return;
        for (int attempt = 1; Call(CALL_OPENCLIPBOARD); ++attempt) {
            if (attempt == 10) return Box(clipboardError);
            log.push_back("Sleep 25");
        }
        clipboardOpen = true;
        int input = Call(CALL_GETCLIPBOARDDATA, "13") ? 0 : clipboard[0].second;
        if (!input || !Lock(input)) return Abandon(clipboardError, 0, 0, 0);
        if (Size(input) == 0) return Abandon(clipboardError, input, 0, 0);
        int result = Alloc(fixture_.result.size(), sharedBlock);
        if (!result) return Abandon(noMemory, input, 0, 0);
        bytes_[result] = fixture_.result;
        int copy = Alloc(fixture_.text.size(), sharedBlock);
        if (!copy || !Lock(copy)) return Abandon(noMemory, input, result, copy);
        bytes_[copy] = fixture_.text;
        if (!Unlock(copy)) return Abandon(noMemory, input, result, copy);
        if (!Lock(result)) return Abandon(noMemory, input, result, copy);
        if (!Unlock(result)) return Abandon(noMemory, input, result, copy);
        Unlock(input);
        if (Call(CALL_EMPTYCLIPBOARD)) return Abandon(clipboardError, 0, result, copy);
        for (auto &entry : clipboard) {
            if (blocks[entry.second].locks)
                misuse.push_back("EmptyClipboard discarded a locked block");
            blocks.erase(entry.second);
        }
        clipboard.clear();
        if (!Hand(CF_TEXT, result)) {
            bool restored = Hand(CF_UNICODETEXT, copy);
            return Abandon(clipboardError, 0, result, restored ? 0 : copy);
        }
        Free(copy);
        CloseClipboard();
    }

    void WinMain(bool dialog) {
        if (Call(CALL_GETCOMMANDLINE)) return Box(badParameters);
        if (dialog) {
            // The dialog's library and its two calls, or a failed dialog.
            if (Call(CALL_LOADLIBRARY, "comdlg32.dll") ||
                Call(CALL_GETPROCADDRESS, "GetOpenFileNameW") ||
                Call(CALL_GETPROCADDRESS, "CommDlgExtendedError"))
                return Box(badParameters);
            if (Call(CALL_GETOPENFILENAME)) {
                if (!Call(CALL_COMMDLGEXTENDEDERROR, std::to_string(CDERR_INITIALIZATION)))
                    Box(badParameters);
                return;
            }
            // The chosen path in the process's code page.
            log.push_back("GetACP");
            if (Call(CALL_WIDECHARTOMULTIBYTE)) return Box(badParameters);
        } else {
            // The argument against the wide line's, converted without look-alikes:
            // with neither line nor conversion the path is not taken.
            log.push_back("GetACP");
            bool wideLine = !Call(CALL_GETCOMMANDLINEW);
            log.push_back("GetACP");
            if (!wideLine || Call(CALL_WIDECHARTOMULTIBYTE)) return FileBox();
        }
        RunConversion();
    }

    std::vector<BlockState> Blocks() const {
        std::vector<BlockState> live;
        for (auto &entry : blocks) live.push_back(entry.second);
        return live;
    }

    std::vector<ClipboardState> Clipboard() const {
        std::vector<ClipboardState> held;
        for (auto &entry : clipboard)
            held.push_back(
                {entry.first, blocks.at(entry.second).allocation, bytes_.at(entry.second)});
        return held;
    }

    int Allocation(int block) const { return block ? blocks.at(block).allocation : 0; }

    std::vector<std::string> log;
    std::vector<BoxState> boxes;
    std::vector<std::string> misuse;
    std::map<int, BlockState> blocks;  // alive, by the order they were made in
    std::vector<std::pair<UINT, int>> clipboard;
    bool clipboardOpen = false;
    std::vector<std::string> files;
    int calls[CALL_KINDS] = {};
    int callsAtFailure[CALL_KINDS] = {};  // the calls made up to the first failure
    bool failed = false;
    // Why the run is not held to the rules here, "" when it is: what it does is
    // unsound, and is reported, not pinned.
    std::string unsound;
    int textBlock = 0, tableBlock = 0, indexBlock = 0;

  private:
    // Counts and logs a call as the stand-in does; true when it is to fail.
    bool Call(StandInCall kind, const std::string &detail = "") {
        int n = ++calls[kind];
        std::string entry = StandInCallName(kind);
        if (!detail.empty()) entry += " " + detail;
        bool fail = faults_.count({kind, n}) > 0;
        if (fail) {
            entry += " FAILED";
            if (!failed) std::copy(calls, calls + CALL_KINDS, callsAtFailure);
            failed = true;
        }
        log.push_back(entry);
        return fail;
    }

    int Make(int allocation, SIZE_T size, UINT flags, bool clipboards) {
        blocks[++made_] = BlockState{allocation, size, flags, 0, clipboards};
        return made_;
    }

    std::string SizeOf(int block) const {
        auto it = blocks.find(block);
        return it == blocks.end() ? "?" : std::to_string(it->second.size);
    }

    int Alloc(SIZE_T size, UINT flags) {
        if (Call(CALL_GLOBALALLOC, std::to_string(size))) return 0;
        return Make(calls[CALL_GLOBALALLOC], size, flags, false);
    }

    bool Lock(int block) {
        if (Call(CALL_GLOBALLOCK, SizeOf(block))) return false;
        if (blocks[block].flags & GMEM_MOVEABLE) ++blocks[block].locks;
        return true;
    }

    // True when the lock came off.
    bool Unlock(int block) {
        if (Call(CALL_GLOBALUNLOCK, SizeOf(block))) return false;
        --blocks[block].locks;
        return true;
    }

    SIZE_T Size(int block) { return Call(CALL_GLOBALSIZE, SizeOf(block)) ? 0 : blocks[block].size; }

    void Free(int block) {
        if (Call(CALL_GLOBALFREE, SizeOf(block))) return;
        // Windows frees a locked block as any other.
        if (blocks[block].locks) misuse.push_back("GlobalFree on a locked block");
        blocks.erase(block);
    }

    bool Hand(UINT format, int block) {
        if (Call(CALL_SETCLIPBOARDDATA, std::to_string(format) + " " + SizeOf(block))) return false;
        if (blocks[block].locks) {
            misuse.push_back("SetClipboardData with a locked block");
            unsound = "a block handed to the clipboard while still locked";
        }
        blocks[block].clipboards = true;
        clipboard.push_back({format, block});
        return true;
    }

    void CloseFile() {
        if (!Call(CALL_LCLOSE)) files.pop_back();
    }

    void CloseClipboard() {
        if (!Call(CALL_CLOSECLIPBOARD)) clipboardOpen = false;
    }

    void Box(const std::string &text) {
        if (Call(CALL_MESSAGEBOX, text)) return;
        int locked = 0;
        for (auto &entry : blocks) locked += entry.second.locks > 0;
        boxes.push_back({text, clipboardOpen, static_cast<int>(files.size()), locked});
    }

    void FileBox() {
        bool converted = !Call(CALL_MULTIBYTETOWIDECHAR);
        Box(fileRead + " \"" + Shown(path_, converted) + "\"");
    }

    void Abandon(const std::string &message, int input, int result, int copy) {
        Box(message);
        if (input) Unlock(input);
        if (result) Free(result);
        if (copy) Free(copy);
        CloseClipboard();
    }

    const Fixture &fixture_;
    std::string path_;
    Faults faults_;
    int made_ = 0;
    std::map<int, std::string> bytes_;
};

bool IsCleanUp(const std::string &entry) {
    for (const char *name : {"GlobalUnlock", "GlobalFree", "_lclose", "CloseClipboard"})
        if (entry.rfind(name, 0) == 0) return true;
    return false;
}

std::string Describe(const Faults &faults) {
    std::string text;
    for (auto &fault : faults)
        text += std::string(text.empty() ? "" : " and ") + StandInCallName(fault.first) + " call " +
                std::to_string(fault.second);
    return text.empty() ? "no fault" : text;
}

// Runs the entry point with these calls failing, holds the run against the
// model, and returns the model. Unsound runs are not held to it; their reasons
// are counted in *unsound.
Model Sweep(EntryPoint entry, const Fixture &fixture, const std::string &path, const Faults &faults,
            std::map<std::string, int> *unsound) {
    StandInReset();
    StandInSetCommandLine(entry == WINMAIN_DIALOG ? "prog" : ("prog \"" + path + "\"").c_str());
    StandInScriptDialog(1, Shown(path, true).c_str());
    StandInPutClipboard(CF_UNICODETEXT, fixture.text);
    StandInPutClipboard(CF_BITMAP, picture);
    for (auto &fault : faults) StandInFailAlso(fault.first, fault.second);

    Model model(fixture, path, faults);
    RuleTable table;
    int loaded = 0;
    switch (entry) {
        case LOAD_RULES:
            loaded = LoadRules(path.c_str(), &table);
            EXPECT_EQ(loaded, model.LoadRules());
            break;
        case RUN_CONVERSION:
            RunConversion(path.c_str());
            model.RunConversion();
            break;
        case WINMAIN_ARGUMENT:
        case WINMAIN_DIALOG:
            EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
            model.WinMain(entry == WINMAIN_DIALOG);
            break;
    }
    if (!model.unsound.empty()) {
        ++(*unsound)[model.unsound];
        return model;
    }

    const std::vector<std::string> &log = StandInLog();
    EXPECT_EQ(log, model.log);
    // The box comes before any clean-up: none between the failure that leads to
    // it and the box, and all after it, in order (the log above).
    auto box = std::find_if(log.begin(), log.end(),
                            [](const std::string &e) { return e.rfind("MessageBoxW", 0) == 0; });
    for (auto at = box; at != log.end() && at != log.begin();) {
        --at;
        if (at->find(" FAILED") != std::string::npos) break;
        EXPECT_FALSE(IsCleanUp(*at)) << *at << " before the box";
    }

    std::vector<BoxState> boxes;
    for (const StandInBox &shown : StandInBoxes())
        boxes.push_back({shown.text, shown.clipboardOpen, shown.openFiles, shown.lockedBlocks});
    EXPECT_EQ(boxes, model.boxes);

    std::vector<StandInBlockSeen> seen = StandInBlocksSeen();
    std::vector<BlockState> blocks;
    std::map<HANDLE, int> made;
    for (const StandInBlockSeen &b : seen) {
        blocks.push_back({b.allocation, b.size, b.flags, b.locks, b.clipboards});
        made[b.handle] = b.allocation;
    }
    EXPECT_EQ(blocks, model.Blocks());

    std::vector<ClipboardState> held;
    for (const StandInClipboardEntry &e : StandInClipboardEntries())
        held.push_back({e.format, made.count(e.handle) ? made[e.handle] : -1, e.bytes});
    EXPECT_EQ(held, model.Clipboard());
    EXPECT_EQ(StandInClipboardOpen(), model.clipboardOpen);

    std::vector<std::string> files;
    for (const StandInFileSeen &f : StandInFilesSeen()) files.push_back(f.path);
    EXPECT_EQ(files, model.files);
    EXPECT_EQ(StandInMisuse(), model.misuse);

    // A table loaded refers into the blocks the loader keeps, and to no other.
    if (entry == LOAD_RULES && loaded) {
        EXPECT_EQ(table.ruleCount, fixture.rules);
        std::map<int, HANDLE> handles;
        for (const StandInBlockSeen &b : seen) handles[b.allocation] = b.handle;
        auto handleOf = [&](int block) -> const void * {
            int allocation = model.Allocation(block);
            return allocation && handles.count(allocation) ? handles[allocation] : nullptr;
        };
        auto isBlock = [&](const void *p) { return made.count(const_cast<void *>(p)) > 0; };
        // Without a block of their own, the text and the table are the loader's
        // static empty block.
        if (model.textBlock) {
            EXPECT_EQ(static_cast<const void *>(table.ruleText), handleOf(model.textBlock));
        } else {
            EXPECT_FALSE(isBlock(table.ruleText));
        }
        if (model.tableBlock) {
            EXPECT_EQ(static_cast<const void *>(table.fromStart), handleOf(model.tableBlock));
            EXPECT_EQ(static_cast<const void *>(table.index.words), handleOf(model.indexBlock));
        } else {
            EXPECT_FALSE(isBlock(table.fromStart));
            EXPECT_EQ(table.index.words, nullptr);
        }
    }
    return model;
}

class FaultSweepTest : public ::testing::TestWithParam<EntryPoint> {
  protected:
    void SetUp() override { StandInReset(); }
    void TearDown() override { StandInReset(); }
};

std::string RulePath(const Fixture &fixture) {
    std::string path = WriteTempFile("sweep-\xCF\xF0.txt", fixture.file);
    for (char byte : path.substr(0, path.size() - 10))
        if (static_cast<unsigned char>(byte) >= 0x80) ADD_FAILURE() << "a folder not in ASCII";
    return path;
}

// Beside the faults of base, call j of kind fails, for j = from, from + 1, ...
// until a run makes no call j. Counts the runs in *runs; false when a run was
// not as the model says.
bool SweepCalls(EntryPoint entry, const Fixture &fixture, const std::string &path,
                const Faults &base, StandInCall kind, int from, int *runs,
                std::map<std::string, int> *unsound) {
    for (int j = from;; ++j) {
        Faults faults = base;
        faults.insert({kind, j});
        SCOPED_TRACE(std::string(fixture.name) + ", " + Describe(faults));
        Model model = Sweep(entry, fixture, path, faults, unsound);
        ++*runs;
        if (::testing::Test::HasFailure()) return false;
        if (model.calls[kind] < j) return true;
    }
}

// Whether the sweeps of entry run fixture: the loader does not look at the
// clipboard, so for it one text is enough.
bool Swept(EntryPoint entry, const Fixture &fixture) {
    return entry != LOAD_RULES || fixture.text == text;
}

// Call i of each kind fails, for i = 1, 2, ... until a run makes no call i.
TEST_P(FaultSweepTest, EachCallFailingAlone) {
    EntryPoint entry = GetParam();
    int runs = 0;
    std::map<std::string, int> unsound;
    for (const Fixture &fixture : Fixtures()) {
        if (!Swept(entry, fixture)) continue;
        std::string path = RulePath(fixture);
        for (int kind = 0; kind < CALL_KINDS; ++kind)
            if (!SweepCalls(entry, fixture, path, {}, static_cast<StandInCall>(kind), 1, &runs,
                            &unsound))
                return;
    }
    RecordProperty("runs", runs);
    // No run hands the clipboard a block still locked, or does anything else
    // the model calls unsound.
    EXPECT_TRUE(unsound.empty());
}

// With call i of one kind failing, call j of another (or a later one of the
// same kind) fails too, for each j among the calls made after the first failure.
TEST_P(FaultSweepTest, AFailureInWhatAFailureLeadsTo) {
    EntryPoint entry = GetParam();
    int runs = 0;
    std::map<std::string, int> unsound;
    for (const Fixture &fixture : Fixtures()) {
        if (!Swept(entry, fixture)) continue;
        std::string path = RulePath(fixture);
        for (int first = 0; first < CALL_KINDS; ++first) {
            StandInCall firstCall = static_cast<StandInCall>(first);
            for (int i = 1;; ++i) {
                std::map<std::string, int> ignored;
                Model alone = Sweep(entry, fixture, path, {{firstCall, i}}, &ignored);
                if (alone.calls[first] < i) break;
                for (int second = 0; second < CALL_KINDS; ++second)
                    if (!SweepCalls(entry, fixture, path, {{firstCall, i}},
                                    static_cast<StandInCall>(second),
                                    alone.callsAtFailure[second] + 1, &runs, &unsound))
                        return;
            }
        }
    }
    RecordProperty("runs", runs);
    EXPECT_TRUE(unsound.empty());
}

std::string EntryName(const ::testing::TestParamInfo<EntryPoint> &info) {
    static const char *const names[] = {"LoadRules", "RunConversion", "WinMainWithAnArgument",
                                        "WinMainWithTheOpenDialog"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, FaultSweepTest,
                         ::testing::Values(LOAD_RULES, RUN_CONVERSION, WINMAIN_ARGUMENT,
                                           WINMAIN_DIALOG),
                         EntryName);

}  // namespace
