// Fault sweeps: every call the program makes is failed in turn, call 1, 2, ...
// of each kind until a run makes no such call, and then with a second failure
// among the calls the first one leads into. Every run is held against what the
// rules below (Model) say it must come to: which calls failed; the one box, its
// text and what was held while it was up, the clean-up after it; every block
// alive by role, every file open, the clipboard afterwards, format by format
// and byte for byte; and nothing Windows would punish.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "driver.h"
#include "load.h"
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
    Encoding encoding;
    std::u16string ruleText;  // the text the rule file decodes to
    std::int32_t rules;
    std::string text;    // the clipboard's CF_UNICODETEXT, its NUL unit included
    std::string result;  // the CF_TEXT the run puts there, its NUL included
    std::string file;    // the rule file's bytes: ruleText in its encoding
};

// A fixture whose rule file holds ruleText in encoding: made from it in UTF-16LE
// and UTF-8, given as ansi (code page 1251) for ANSI.
Fixture Make(const char *name, Encoding encoding, const std::u16string &ruleText,
             std::int32_t rules, const std::string &text, const std::string &result,
             const std::string &ansi = "") {
    std::string file = encoding == UTF16  ? Utf16leBytes(ruleText)
                       : encoding == UTF8 ? Utf8(ruleText)
                                          : ansi;
    return {name, encoding, ruleText, rules, text, result, file};
}

const std::string sweptText = Utf16leBytes(u"aa\u0444\0"s);  // 8 bytes

const std::vector<Fixture> &Fixtures() {
    static const std::vector<Fixture> fixtures = {
        Make("a rule table", UTF16, u"+ a X\r\n+ a Y\r\n", 2, sweptText, "XY&#1092;\0"s),
        Make("a file without rules", UTF16, u"just text\r\n+\r\n", 0, sweptText, "aa&#1092;\0"s),
        Make("an empty file", UTF16, u"", 0, sweptText, "aa&#1092;\0"s),
        Make("a UTF-8 file", UTF8, u"+ a X\r\n+ \u0444 f\r\n", 2, sweptText, "XXf\0"s),
        // 0xF4 is 'ф' in code page 1251, and begins no UTF-8 sequence before a blank.
        Make("an ANSI file", ANSI, u"+ a X\r\n+ \u0444 f\r\n", 2, sweptText, "XXf\0"s,
             "+ a X\r\n+ \xF4 f\r\n"),
        Make("an empty clipboard text", UTF16, u"+ a X\r\n+ a Y\r\n", 2, Utf16leBytes(u"\0"s),
             "\0"s),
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

// The Open dialog's entry both on a system that knows the library search flags
// and on one that refuses them (WINMAIN_DIALOG_OLDER).
enum EntryPoint {
    LOAD_RULES,
    RUN_CONVERSION,
    WINMAIN_ARGUMENT,
    WINMAIN_DIALOG,
    WINMAIN_DIALOG_OLDER
};

typedef std::set<std::pair<StandInCall, int>> Faults;

// The blocks a run meets or makes, by what they are for. A block is known by
// its size and flags, which differ between the roles of each fixture.
enum Role {
    TEST_TEXT,     // the clipboard's text before the run, the test's
    TEST_PICTURE,  // a picture beside it, the test's
    FILE_BYTES,    // the rule file as read (the rule text itself when in UTF-16)
    RULE_TEXT,     // the rule text decoded from UTF-8 or ANSI
    RULE_TABLE,
    RULE_INDEX,
    RESULT,  // the converted text, for the clipboard
    COPY,    // the text's copy, to put back should the clipboard refuse the result
    ROLES,
    UNKNOWN = ROLES  // a block of no role: one the run has no business keeping
};

const char *const roleNames[ROLES + 1] = {
    "the test's text", "the test's picture", "the file's bytes", "the decoded rule text",
    "the rule table",  "the index",          "the result",       "the text's copy",
    "an unknown block"};

// A block alive at the end of a run.
struct BlockState {
    Role role;
    int locks;
    bool clipboards;
    bool operator==(const BlockState &o) const {
        return role == o.role && locks == o.locks && clipboards == o.clipboards;
    }
    bool operator<(const BlockState &o) const { return role < o.role; }
};

std::ostream &operator<<(std::ostream &out, const BlockState &b) {
    return out << "{" << roleNames[b.role] << ", " << b.locks << " locks, "
               << (b.clipboards ? "clipboard's" : "program's") << "}";
}

// A message box and what was held while it was up.
struct BoxState {
    std::string text;
    bool clipboardOpen;
    int openFiles;
    int lockedBlocks;
    int programBlocks;
    bool operator==(const BoxState &o) const {
        return text == o.text && clipboardOpen == o.clipboardOpen && openFiles == o.openFiles &&
               lockedBlocks == o.lockedBlocks && programBlocks == o.programBlocks;
    }
};

std::ostream &operator<<(std::ostream &out, const BoxState &b) {
    return out << "{" << b.text << (b.clipboardOpen ? ", clipboard open" : "") << ", "
               << b.openFiles << " files, " << b.lockedBlocks << " locked, " << b.programBlocks
               << " of the program's blocks}";
}

struct ClipboardState {
    UINT format;
    Role role;
    std::string bytes;
    bool operator==(const ClipboardState &o) const {
        return format == o.format && role == o.role && bytes == o.bytes;
    }
};

std::ostream &operator<<(std::ostream &out, const ClipboardState &c) {
    return out << "{format " << c.format << ", " << roleNames[c.role] << ", " << c.bytes.size()
               << " bytes}";
}

// The calls that let go of what a failure leaves held, in the order they must
// come after its box: the file closed, the text unlocked, the run's blocks
// freed, the clipboard closed. -1 for any other call.
int CleanUpRank(const std::string &entry) {
    static const char *const names[] = {"_lclose", "GlobalUnlock", "GlobalFree", "CloseClipboard"};
    for (int rank = 0; rank < 4; ++rank) {
        std::string name = names[rank];
        if (entry.compare(0, name.size(), name) == 0 &&
            (entry.size() == name.size() || entry[name.size()] == ' '))
            return rank;
    }
    return -1;
}

// What a run comes to, as the model says it must.
struct Outcome {
    std::vector<std::string> failures;  // the calls failed, as the stand-in logs them
    std::vector<BoxState> boxes;
    std::vector<std::string> misuse;
    bool clipboardOpen = false;
    int openFiles = 0;
    // Why the run is not held to the rules here, "" when it is: what it does is
    // unsound, and is reported, not pinned.
    std::string unsound;
    // What a loaded table refers to: the block of its text (ROLES: the loader's
    // empty block), and whether the table and the index have blocks of their own.
    Role textRole = ROLES;
    bool tableKept = false;
};

// What a run must come to, by these rules. The model takes the calls whose
// failure the program must look for (or may ignore) in the order of each kind,
// for that is how a fault names the call it fails; it takes no calls that
// cannot fail, and holds the run to outcomes: which calls failed, the boxes
// and what was held while each was up, the blocks alive by role, the files
// open, the clipboard, and what Windows would punish.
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
// - The run opens the clipboard (up to ten tries), takes the text, locks it and
//   takes its size; allocates the result and the copy, locks the copy, fills and
//   unlocks it, locks, fills and unlocks the result (an unlock that fails ends
//   the run as a lock that fails does), unlocks the text; empties the clipboard,
//   hands over the result, frees the copy, closes. A failure shows its message
//   while the clipboard is open, then unlocks the text (if it was locked), frees
//   the result, then the copy (if they were had), and closes. A refused result
//   has the copy put back in its place; the copy is freed only when that is
//   refused too.
// - The entry first limits the library search to the system's folder: it asks
//   for kernel32's handle, finds SetDefaultDllDirectories there (an older
//   system lacks it) and calls it; whichever fails, it goes on.
// - The entry takes the command line; a path there is held against the wide
//   line's, converted to the code page without look-alikes, and refused with
//   the file error when that cannot be done. Without a path it loads the
//   dialog's library (a system that refuses the search flag is asked again by
//   name alone) and finds its two calls (the parameters are wrong when it
//   cannot), shows the Open dialog and converts the chosen path the same way, or says the
//   parameters are wrong when it cannot; a dialog that fails asks why, and says so unless told no
//   reason.
// - What a call ignores failing (a close, an unlock, a free, a box) leaves what
//   it leaves: a file open, a lock held, a block alive.
// A call the stand-in learns to fail is swept at once, as every kind is: the
// model then names it where the program makes it, with what its failure does.
class Model {
  public:
    Model(const Fixture &fixture, const std::string &path, const Faults &faults)
        : fixture_(fixture), path_(path), faults_(faults) {
        Kind(TEST_TEXT, fixture.text.size(), putBlock, fixture.text);
        Kind(TEST_PICTURE, picture.size(), putBlock, picture);
        Kind(FILE_BYTES, fixture.file.size(), GMEM_FIXED, "");
        // The decoded rule text (UTF-8 and ANSI only), the table and the index,
        // each of the size its measuring function gives.
        LoaderBlocks measured = MeasureLoaderBlocks(fixture.ruleText);
        Kind(RULE_TEXT, fixture.encoding == UTF16 ? 0 : static_cast<SIZE_T>(measured.text),
             GMEM_FIXED, "");
        Kind(RULE_TABLE, static_cast<SIZE_T>(measured.table), GMEM_FIXED, "");
        Kind(RULE_INDEX, static_cast<SIZE_T>(measured.index), GMEM_FIXED, "");
        Kind(RESULT, fixture.result.size(), sharedBlock, fixture.result);
        Kind(COPY, fixture.text.size(), sharedBlock, fixture.text);
        // The test's text and picture are on the clipboard before the run.
        for (Role role : {TEST_TEXT, TEST_PICTURE}) {
            blocks_[role] = Alive{true, 0, true};
            clipboard_.push_back({role == TEST_TEXT ? CF_UNICODETEXT : CF_BITMAP, role});
        }
    }

    int LoadRules() {
        if (Call(CALL_LOPEN, path_)) return FileBox(), 0;
        ++out_.openFiles;
        LONG size =
            Call(CALL_LLSEEK, "end") ? HFILE_ERROR : static_cast<LONG>(fixture_.file.size());
        if (size < 0 || Call(CALL_LLSEEK, "begin")) return FileBox(), CloseFile(), 0;
        if (size > 0 && !Alloc(FILE_BYTES)) return Box(noMemory), CloseFile(), 0;
        bool read = size == 0 || !Call(CALL_LREAD);
        if (!read || Call(CALL_LREAD)) return FileBox(), CloseFile(), 0;
        CloseFile();
        out_.textRole = size > 0 ? FILE_BYTES : ROLES;
        if (fixture_.encoding != UTF16) {
            std::string systemCodePage = "1251";
            if (fixture_.encoding == ANSI &&
                (Call(CALL_GETLOCALEINFO) || Call(CALL_MULTIBYTETOWIDECHAR, systemCodePage)))
                return FileBox(), 0;
            if (!Alloc(RULE_TEXT)) return Box(noMemory), 0;
            out_.textRole = RULE_TEXT;
            if (fixture_.encoding == ANSI && Call(CALL_MULTIBYTETOWIDECHAR, systemCodePage))
                return FileBox(), 0;
            Free(FILE_BYTES);
        }
        if (fixture_.rules == 0) return 1;
        if (!Alloc(RULE_TABLE)) return Box(noMemory), 0;
        if (!Alloc(RULE_INDEX)) return Box(noMemory), 0;
        out_.tableKept = true;
        return 1;
    }

    void RunConversion() {
        if (!LoadRules()) return;
        for (int attempt = 1; Call(CALL_OPENCLIPBOARD); ++attempt)
            if (attempt == 10) return Box(clipboardError);
        out_.clipboardOpen = true;
        bool input = !Call(CALL_GETCLIPBOARDDATA, std::to_string(CF_UNICODETEXT));
        if (!input || !Lock(TEST_TEXT)) return Abandon(clipboardError, false, false, false);
        if (Size(TEST_TEXT) == 0) return Abandon(clipboardError, true, false, false);
        if (!Alloc(RESULT)) return Abandon(noMemory, true, false, false);
        bool copy = Alloc(COPY);
        if (!copy || !Lock(COPY)) return Abandon(noMemory, true, true, copy);
        if (!Unlock(COPY) || !Lock(RESULT) || !Unlock(RESULT))
            return Abandon(noMemory, true, true, true);
        Unlock(TEST_TEXT);
        if (Call(CALL_EMPTYCLIPBOARD)) return Abandon(clipboardError, false, true, true);
        for (auto &entry : clipboard_) {
            if (blocks_[entry.second].locks)
                out_.misuse.push_back("EmptyClipboard discarded a locked block");
            blocks_[entry.second] = Alive();
        }
        clipboard_.clear();
        if (!Hand(CF_TEXT, RESULT)) {
            bool restored = Hand(CF_UNICODETEXT, COPY);
            return Abandon(clipboardError, false, true, !restored);
        }
        Free(COPY);
        CloseClipboard();
    }

    void WinMain(bool dialog, bool olderSystem) {
        if (!Call(CALL_GETMODULEHANDLE, "kernel32.dll") &&
            !Call(CALL_GETPROCADDRESS, "SetDefaultDllDirectories") && !olderSystem)
            Call(CALL_SETDEFAULTDLLDIRECTORIES, std::to_string(LOAD_LIBRARY_SEARCH_SYSTEM32));
        if (Call(CALL_GETCOMMANDLINE)) return Box(badParameters);
        if (dialog) {
            // The dialog's library and its two calls, or a failed dialog. An
            // older system's refusal of the search flag fails no call of ours.
            if (Call(CALL_LOADLIBRARY, "comdlg32.dll") ||
                (olderSystem && Call(CALL_LOADLIBRARY, "comdlg32.dll")) ||
                Call(CALL_GETPROCADDRESS, "GetOpenFileNameW") ||
                Call(CALL_GETPROCADDRESS, "CommDlgExtendedError"))
                return Box(badParameters);
            if (Call(CALL_GETOPENFILENAME)) {
                if (!Call(CALL_COMMDLGEXTENDEDERROR, std::to_string(CDERR_INITIALIZATION)))
                    Box(badParameters);
                return;
            }
            // The chosen path in the process's code page.
            if (Call(CALL_WIDECHARTOMULTIBYTE)) return Box(badParameters);
        } else {
            // The argument against the wide line's, converted without look-alikes:
            // with neither line nor conversion the path is not taken.
            bool wideLine = !Call(CALL_GETCOMMANDLINEW);
            if (!wideLine || Call(CALL_WIDECHARTOMULTIBYTE)) return FileBox();
        }
        RunConversion();
    }

    std::vector<BlockState> Blocks() const {
        std::vector<BlockState> live;
        for (int role = 0; role < ROLES; ++role)
            if (blocks_[role].alive)
                live.push_back(
                    {static_cast<Role>(role), blocks_[role].locks, blocks_[role].clipboards});
        return live;
    }

    std::vector<ClipboardState> Clipboard() const {
        std::vector<ClipboardState> held;
        for (auto &entry : clipboard_)
            held.push_back({entry.first, entry.second, kinds_[entry.second].bytes});
        return held;
    }

    // The role of a block the stand-in made: the test's (allocation 0) or the
    // program's, told by size and flags.
    Role RoleOf(const StandInBlockSeen &block) const {
        Role found = UNKNOWN;
        for (int role = 0; role < ROLES; ++role) {
            const KindOf &kind = kinds_[role];
            bool tests = role == TEST_TEXT || role == TEST_PICTURE;
            if (kind.size == 0 || tests != (block.allocation == 0) || kind.size != block.size ||
                kind.flags != block.flags)
                continue;
            if (found != UNKNOWN) ADD_FAILURE() << "two roles with one size and flags";
            found = static_cast<Role>(role);
        }
        return found;
    }

    const Outcome &Result() const { return out_; }

  private:
    struct KindOf {
        SIZE_T size;
        UINT flags;
        std::string bytes;  // for the blocks that may end on the clipboard
    };
    struct Alive {
        bool alive;
        int locks;
        bool clipboards;
    };

    void Kind(Role role, SIZE_T size, UINT flags, const std::string &bytes) {
        kinds_[role] = KindOf{size, flags, bytes};
    }

    // Counts a call of that kind as the stand-in does; true when it is to fail.
    bool Call(StandInCall kind, const std::string &detail = "") {
        int n = ++calls_[kind];
        if (!faults_.count({kind, n})) return false;
        std::string entry = StandInCallName(kind);
        if (!detail.empty()) entry += " " + detail;
        out_.failures.push_back(entry + " FAILED");
        return true;
    }

    std::string SizeOf(Role role) const { return std::to_string(kinds_[role].size); }

    bool Alloc(Role role) {
        if (Call(CALL_GLOBALALLOC, SizeOf(role))) return false;
        blocks_[role] = Alive{true, 0, false};
        return true;
    }

    bool Lock(Role role) {
        if (Call(CALL_GLOBALLOCK, SizeOf(role))) return false;
        if (kinds_[role].flags & GMEM_MOVEABLE) ++blocks_[role].locks;
        return true;
    }

    // True when the lock came off.
    bool Unlock(Role role) {
        if (Call(CALL_GLOBALUNLOCK, SizeOf(role))) return false;
        --blocks_[role].locks;
        return true;
    }

    SIZE_T Size(Role role) { return Call(CALL_GLOBALSIZE, SizeOf(role)) ? 0 : kinds_[role].size; }

    void Free(Role role) {
        if (Call(CALL_GLOBALFREE, SizeOf(role))) return;
        // Windows frees a locked block as any other.
        if (blocks_[role].locks) out_.misuse.push_back("GlobalFree on a locked block");
        blocks_[role] = Alive();
    }

    bool Hand(UINT format, Role role) {
        if (Call(CALL_SETCLIPBOARDDATA, std::to_string(format) + " " + SizeOf(role))) return false;
        if (blocks_[role].locks) {
            out_.misuse.push_back("SetClipboardData with a locked block");
            out_.unsound = "a block handed to the clipboard while still locked";
        }
        blocks_[role].clipboards = true;
        clipboard_.push_back({format, role});
        return true;
    }

    void CloseFile() {
        if (!Call(CALL_LCLOSE)) --out_.openFiles;
    }

    void CloseClipboard() {
        if (!Call(CALL_CLOSECLIPBOARD)) out_.clipboardOpen = false;
    }

    void Box(const std::string &text) {
        if (Call(CALL_MESSAGEBOX, text)) return;
        int locked = 0, program = 0;
        for (const Alive &block : blocks_) {
            locked += block.alive && block.locks > 0;
            program += block.alive && !block.clipboards;
        }
        out_.boxes.push_back({text, out_.clipboardOpen, out_.openFiles, locked, program});
    }

    void FileBox() {
        bool converted = !Call(CALL_MULTIBYTETOWIDECHAR, std::to_string(CP_ACP));
        Box(fileRead + " \"" + Shown(path_, converted) + "\"");
    }

    void Abandon(const std::string &message, bool input, bool result, bool copy) {
        Box(message);
        if (input) Unlock(TEST_TEXT);
        if (result) Free(RESULT);
        if (copy) Free(COPY);
        CloseClipboard();
    }

    Outcome out_;
    const Fixture &fixture_;
    std::string path_;
    Faults faults_;
    int calls_[CALL_KINDS] = {};
    KindOf kinds_[ROLES];
    Alive blocks_[ROLES] = {};
    std::vector<std::pair<UINT, Role>> clipboard_;
};

std::string Describe(const Faults &faults) {
    std::string text;
    for (auto &fault : faults)
        text += std::string(text.empty() ? "" : " and ") + StandInCallName(fault.first) + " call " +
                std::to_string(fault.second);
    return text.empty() ? "no fault" : text;
}

// The box comes first and the clean-up after it: none between the failure
// that leads to the box and the box, and after it the clean-up in its order.
void CheckCleanUpAfterTheBox(const std::vector<std::string> &log) {
    auto box = std::find_if(log.begin(), log.end(),
                            [](const std::string &e) { return e.rfind("MessageBoxW", 0) == 0; });
    if (box == log.end()) return;
    for (auto at = box; at != log.begin();) {
        --at;
        if (at->find(" FAILED") != std::string::npos) break;
        EXPECT_LT(CleanUpRank(*at), 0) << *at << " before the box";
    }
    int rank = 0;
    for (auto at = box + 1; at != log.end(); ++at) {
        int next = CleanUpRank(*at);
        EXPECT_GE(next, rank) << *at << " out of the clean-up's order";
        if (next > rank) rank = next;
    }
}

// Runs the entry point with these calls failing, holds the run against the
// model. Unsound runs are not held to it; their reasons
// are counted in *unsound.
void Sweep(EntryPoint entry, const Fixture &fixture, const std::string &path, const Faults &faults,
           std::map<std::string, int> *unsound) {
    StandInReset();
    bool dialog = entry == WINMAIN_DIALOG || entry == WINMAIN_DIALOG_OLDER;
    StandInSetNoSearchFlags(entry == WINMAIN_DIALOG_OLDER);
    StandInSetCommandLine(dialog ? "prog" : ("prog \"" + path + "\"").c_str());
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
        case WINMAIN_DIALOG_OLDER:
            EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
            model.WinMain(dialog, entry == WINMAIN_DIALOG_OLDER);
            break;
    }
    const Outcome &expected = model.Result();
    if (!expected.unsound.empty()) {
        ++(*unsound)[expected.unsound];
        return;
    }

    // Which calls failed, named by what they were given.
    const std::vector<std::string> &log = StandInLog();
    std::vector<std::string> failures;
    for (const std::string &e : log)
        if (e.find(" FAILED") != std::string::npos) failures.push_back(e);
    EXPECT_EQ(failures, expected.failures);

    // One box at most, the right one, up while the failure's hold is still held.
    std::vector<BoxState> boxes;
    for (const StandInBox &shown : StandInBoxes())
        boxes.push_back({shown.text, shown.clipboardOpen, shown.openFiles, shown.lockedBlocks,
                         shown.programBlocks});
    EXPECT_EQ(boxes, expected.boxes);
    CheckCleanUpAfterTheBox(log);

    // Every block alive by role: the loader's kept ones, the clipboard's, and
    // those a failed free or unlock leaves; none else.
    std::vector<StandInBlockSeen> seen = StandInBlocksSeen();
    std::vector<BlockState> blocks;
    std::map<HANDLE, Role> roles;
    for (const StandInBlockSeen &b : seen) {
        Role role = model.RoleOf(b);
        if (role == UNKNOWN)
            ADD_FAILURE() << "a block of " << b.size << " bytes, flags " << b.flags << ", call "
                          << b.allocation << " of GlobalAlloc";
        blocks.push_back({role, b.locks, b.clipboards});
        roles[b.handle] = role;
    }
    std::sort(blocks.begin(), blocks.end());
    EXPECT_EQ(blocks, model.Blocks());

    std::vector<ClipboardState> held;
    for (const StandInClipboardEntry &e : StandInClipboardEntries())
        held.push_back({e.format, roles.count(e.handle) ? roles[e.handle] : UNKNOWN, e.bytes});
    EXPECT_EQ(held, model.Clipboard());
    EXPECT_EQ(StandInClipboardOpen(), expected.clipboardOpen);

    std::vector<std::string> files;
    for (const StandInFileSeen &f : StandInFilesSeen()) files.push_back(f.path);
    EXPECT_EQ(files, std::vector<std::string>(static_cast<size_t>(expected.openFiles), path));
    EXPECT_EQ(StandInMisuse(), expected.misuse);

    // A table loaded refers into the blocks the loader keeps, and to no other.
    if (entry == LOAD_RULES && loaded) {
        EXPECT_EQ(table.ruleCount, fixture.rules);
        std::map<Role, const void *> handles;
        for (auto &block : roles) handles[block.second] = block.first;
        auto handleOf = [&](Role role) { return handles.count(role) ? handles[role] : nullptr; };
        auto isBlock = [&](const void *p) { return roles.count(const_cast<void *>(p)) > 0; };
        // Without a block of their own, the text and the table are the loader's
        // static empty block.
        if (expected.textRole != ROLES) {
            EXPECT_EQ(static_cast<const void *>(table.ruleText), handleOf(expected.textRole));
        } else {
            EXPECT_FALSE(isBlock(table.ruleText));
        }
        if (expected.tableKept) {
            EXPECT_EQ(static_cast<const void *>(table.fromStart), handleOf(RULE_TABLE));
            EXPECT_EQ(static_cast<const void *>(table.index.words), handleOf(RULE_INDEX));
        } else {
            EXPECT_FALSE(isBlock(table.fromStart));
            EXPECT_EQ(table.index.words, nullptr);
        }
    }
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
        Sweep(entry, fixture, path, faults, unsound);
        ++*runs;
        if (::testing::Test::HasFailure()) return false;
        if (StandInCallCount(kind) < j) return true;
    }
}

// The fixtures the sweeps of entry run: the loader does not look at the
// clipboard, so for it one text is enough.
std::vector<const Fixture *> SweptFixtures(EntryPoint entry) {
    std::vector<const Fixture *> swept;
    for (const Fixture &fixture : Fixtures())
        if (entry != LOAD_RULES || fixture.text == sweptText) swept.push_back(&fixture);
    return swept;
}

// Call i of each kind fails, for i = 1, 2, ... until a run makes no call i.
TEST_P(FaultSweepTest, EachCallFailingAlone) {
    EntryPoint entry = GetParam();
    int runs = 0;
    std::map<std::string, int> unsound;
    for (const Fixture *fixture : SweptFixtures(entry)) {
        std::string path = RulePath(*fixture);
        for (int kind = 0; kind < CALL_KINDS; ++kind)
            if (!SweepCalls(entry, *fixture, path, {}, static_cast<StandInCall>(kind), 1, &runs,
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
    for (const Fixture *fixture : SweptFixtures(entry)) {
        std::string path = RulePath(*fixture);
        for (int first = 0; first < CALL_KINDS; ++first) {
            StandInCall firstCall = static_cast<StandInCall>(first);
            for (int i = 1;; ++i) {
                std::map<std::string, int> ignored;
                Sweep(entry, *fixture, path, {{firstCall, i}}, &ignored);
                if (StandInCallCount(firstCall) < i) break;
                // The calls the program made up to the first failure.
                int before[CALL_KINDS];
                for (int kind = 0; kind < CALL_KINDS; ++kind)
                    before[kind] = StandInCallCountAtFirstFault(static_cast<StandInCall>(kind));
                for (int second = 0; second < CALL_KINDS; ++second)
                    if (!SweepCalls(entry, *fixture, path, {{firstCall, i}},
                                    static_cast<StandInCall>(second), before[second] + 1, &runs,
                                    &unsound))
                        return;
            }
        }
    }
    RecordProperty("runs", runs);
    EXPECT_TRUE(unsound.empty());
}

std::string EntryName(const ::testing::TestParamInfo<EntryPoint> &info) {
    static const char *const names[] = {"LoadRules", "RunConversion", "WinMainWithAnArgument",
                                        "WinMainWithTheOpenDialog",
                                        "WinMainWithTheOpenDialogOnAnOlderSystem"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, FaultSweepTest,
                         ::testing::Values(LOAD_RULES, RUN_CONVERSION, WINMAIN_ARGUMENT,
                                           WINMAIN_DIALOG, WINMAIN_DIALOG_OLDER),
                         EntryName);

}  // namespace
