// Fault sweeps: every call the program makes is failed in turn, call 1, 2, ...
// of each kind until a run makes no such call, and then with a second failure
// among the calls the first one leads into. Every run is held against what the
// rules below (Model) say it must come to, given the calls that failed named by
// what they were about: that the model makes those calls; the one box, its text
// and what was held while it was up, the clean-up after it; every block alive
// by role, every file open, the clipboard afterwards, format by format and byte
// for byte; and nothing Windows would punish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

// The calls a sweep fails, by kind and number.
typedef std::set<std::pair<StandInCall, int>> Faults;

// The calls that failed in a run, each named by its log entry (its kind and
// what it was given: a block by its size, a path, a format...) and by how many
// calls of that entry came up to it, it included: a call made elsewhere moves
// no other call's name.
typedef std::set<std::pair<std::string, int>> NamedFaults;

NamedFaults NameFaults(const std::vector<std::string> &log) {
    const std::string failed = " FAILED";
    NamedFaults named;
    std::map<std::string, int> made;
    for (const std::string &entry : log) {
        bool fails = entry.size() > failed.size() &&
                     entry.compare(entry.size() - failed.size(), failed.size(), failed) == 0;
        std::string call = fails ? entry.substr(0, entry.size() - failed.size()) : entry;
        int n = ++made[call];
        if (fails) named.insert({call, n});
    }
    return named;
}

// The blocks a run meets or makes, by what they are for: these, and those the
// model borrows by name (Model::Borrow). A block is known by its size and
// flags, which differ between the roles of each fixture.
enum Role {
    TEST_TEXT,     // the clipboard's text before the run, the test's
    TEST_PICTURE,  // a picture beside it, the test's
    FILE_BYTES,    // the rule file as read (the rule text itself when in UTF-16)
    RULE_TEXT,     // the rule text decoded from UTF-8 or ANSI
    RULE_TABLE,
    RULE_INDEX,
    RESULT,  // the converted text, for the clipboard
    COPY,    // the text's copy, to put back should the clipboard refuse the result
    ROLES
};
// A block of no role: one the run has no business keeping.
const size_t UNKNOWN = SIZE_MAX;

// A block alive at the end of a run, by its role's name.
struct BlockState {
    std::string role;
    int locks;
    bool clipboards;
    bool operator==(const BlockState &o) const {
        return role == o.role && locks == o.locks && clipboards == o.clipboards;
    }
    bool operator<(const BlockState &o) const {
        return role != o.role     ? role < o.role
               : locks != o.locks ? locks < o.locks
                                  : clipboards < o.clipboards;
    }
};

std::ostream &operator<<(std::ostream &out, const BlockState &b) {
    return out << "{" << b.role << ", " << b.locks << " locks, "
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
    std::string role;
    std::string bytes;
    bool operator==(const ClipboardState &o) const {
        return format == o.format && role == o.role && bytes == o.bytes;
    }
};

std::ostream &operator<<(std::ostream &out, const ClipboardState &c) {
    return out << "{format " << c.format << ", " << c.role << ", " << c.bytes.size() << " bytes}";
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
    // What a loaded table refers to: the block of its text (UNKNOWN: the
    // loader's empty block), and whether the table and the index have blocks of
    // their own.
    size_t textRole = UNKNOWN;
    bool tableKept = false;
};

// What a run must come to, by these rules. The model makes the calls whose
// failure the program must look for (or may ignore), each named as the
// stand-in logs it, and fails those that failed in the run by their names
// (NamedFaults), not by their numbers: a call the program adds moves no other.
// It makes no calls that cannot fail, and holds the run to outcomes: which
// calls failed, the boxes and what was held while each was up, the blocks
// alive by role, the files open, the clipboard, and what Windows would punish.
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
//   the run's blocks that it has (in any order), and closes. A refused result
//   has the copy put back in its place; the copy is freed only when that is
//   refused too. A block the run borrows (one it can do without) is freed with
//   the others on every way out.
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
    Model(const Fixture &fixture, const std::string &path, const NamedFaults &faults)
        : fixture_(fixture), path_(path), faults_(faults) {
        Kind("the test's text", fixture.text.size(), putBlock, fixture.text);
        Kind("the test's picture", picture.size(), putBlock, picture);
        Kind("the file's bytes", fixture.file.size(), GMEM_FIXED, "");
        // The decoded rule text (UTF-8 and ANSI only), the table and the index,
        // each of the size its measuring function gives; the result of the size
        // the measuring pass gives, and the copy of the text with its NUL unit.
        LoaderBlocks measured = MeasureLoaderBlocks(fixture.ruleText);
        Kind("the decoded rule text",
             fixture.encoding == UTF16 ? 0 : static_cast<SIZE_T>(measured.text), GMEM_FIXED, "");
        Kind("the rule table", static_cast<SIZE_T>(measured.table), GMEM_FIXED, "");
        Kind("the index", static_cast<SIZE_T>(measured.index), GMEM_FIXED, "");
        Kind("the result", fixture.result.size(), sharedBlock, fixture.result);
        Kind("the text's copy", fixture.text.size(), sharedBlock, fixture.text);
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
        out_.textRole = size > 0 ? size_t{FILE_BYTES} : UNKNOWN;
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
        if (!input || !Lock(TEST_TEXT)) return Abandon(clipboardError, false);
        if (Size(TEST_TEXT) == 0) return Abandon(clipboardError, true);
        if (!Hold(RESULT)) return Abandon(noMemory, true);
        if (!Hold(COPY) || !Lock(COPY)) return Abandon(noMemory, true);
        if (!Unlock(COPY) || !Lock(RESULT) || !Unlock(RESULT)) return Abandon(noMemory, true);
        Unlock(TEST_TEXT);
        if (Call(CALL_EMPTYCLIPBOARD)) return Abandon(clipboardError, false);
        for (auto &entry : clipboard_) {
            if (blocks_[entry.second].locks)
                out_.misuse.push_back("EmptyClipboard discarded a locked block");
            blocks_[entry.second] = Alive();
        }
        clipboard_.clear();
        if (!Hand(CF_TEXT, RESULT)) {
            Hand(CF_UNICODETEXT, COPY);
            return Abandon(clipboardError, false);
        }
        FreeHeld();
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
        for (size_t role = 0; role < kinds_.size(); ++role)
            if (blocks_[role].alive)
                live.push_back({kinds_[role].name, blocks_[role].locks, blocks_[role].clipboards});
        std::sort(live.begin(), live.end());
        return live;
    }

    std::vector<ClipboardState> Clipboard() const {
        std::vector<ClipboardState> held;
        for (auto &entry : clipboard_)
            held.push_back({entry.first, NameOf(entry.second), kinds_[entry.second].bytes});
        return held;
    }

    // The role of a block the stand-in made: the test's (allocation 0) or the
    // program's, told by size and flags; UNKNOWN for none.
    size_t RoleOf(const StandInBlockSeen &block) const {
        size_t found = UNKNOWN;
        for (size_t role = 0; role < kinds_.size(); ++role) {
            const KindOf &kind = kinds_[role];
            bool tests = role == TEST_TEXT || role == TEST_PICTURE;
            if (kind.size == 0 || tests != (block.allocation == 0) || kind.size != block.size ||
                kind.flags != block.flags)
                continue;
            if (found != UNKNOWN) ADD_FAILURE() << "two roles with one size and flags";
            found = role;
        }
        return found;
    }

    std::string NameOf(size_t role) const {
        return role == UNKNOWN ? "an unknown block" : kinds_[role].name;
    }

    const Outcome &Result() const { return out_; }

  private:
    struct KindOf {
        std::string name;
        SIZE_T size;
        UINT flags;
        std::string bytes;  // for the blocks that may end on the clipboard
    };
    struct Alive {
        bool alive;
        int locks;
        bool clipboards;
    };

    // A role of its own for blocks of that name, size and flags: the next.
    size_t Kind(const std::string &name, SIZE_T size, UINT flags, const std::string &bytes) {
        kinds_.push_back(KindOf{name, size, flags, bytes});
        blocks_.push_back(Alive());
        return kinds_.size() - 1;
    }

    // Makes a call as the stand-in logs it; true when a call of that name and
    // count failed in the run.
    bool Call(StandInCall kind, const std::string &detail = "") {
        std::string entry = StandInCallName(kind);
        if (!detail.empty()) entry += " " + detail;
        if (!faults_.count({entry, ++made_[entry]})) return false;
        out_.failures.push_back(entry + " FAILED");
        return true;
    }

    std::string SizeOf(size_t role) const { return std::to_string(kinds_[role].size); }

    bool Alloc(size_t role) {
        if (Call(CALL_GLOBALALLOC, SizeOf(role))) return false;
        blocks_[role] = Alive{true, 0, false};
        return true;
    }

    // Allocates a block of the run's own, which it lets go of on its way out.
    bool Hold(size_t role) {
        if (!Alloc(role)) return false;
        held_.push_back(role);
        return true;
    }

    // A block the run can do without, of that name, flags and size: its
    // allocation failing changes nothing else. Freed with the run's others.
    void Borrow(const std::string &name, UINT flags, SIZE_T size) {
        Hold(Kind(name, size, flags, ""));
    }

    bool Lock(size_t role) {
        if (Call(CALL_GLOBALLOCK, SizeOf(role))) return false;
        if (kinds_[role].flags & GMEM_MOVEABLE) ++blocks_[role].locks;
        return true;
    }

    // True when the lock came off.
    bool Unlock(size_t role) {
        if (Call(CALL_GLOBALUNLOCK, SizeOf(role))) return false;
        --blocks_[role].locks;
        return true;
    }

    SIZE_T Size(size_t role) { return Call(CALL_GLOBALSIZE, SizeOf(role)) ? 0 : kinds_[role].size; }

    void Free(size_t role) {
        if (Call(CALL_GLOBALFREE, SizeOf(role))) return;
        // Windows frees a locked block as any other.
        if (blocks_[role].locks) out_.misuse.push_back("GlobalFree on a locked block");
        blocks_[role] = Alive();
    }

    // Frees the run's blocks that it still has.
    void FreeHeld() {
        for (size_t role : held_) Free(role);
        held_.clear();
    }

    // Hands the block over to the clipboard, which then owns it.
    bool Hand(UINT format, size_t role) {
        if (Call(CALL_SETCLIPBOARDDATA, std::to_string(format) + " " + SizeOf(role))) return false;
        Alive &block = blocks_[role];
        if (block.locks) {
            out_.misuse.push_back("SetClipboardData with a locked block");
            out_.unsound = "a block handed to the clipboard while still locked";
        }
        block.clipboards = true;
        clipboard_.push_back({format, role});
        held_.erase(std::remove(held_.begin(), held_.end(), role), held_.end());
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

    // Shows message, then unlocks the text (when input), frees the run's blocks
    // and closes the clipboard.
    void Abandon(const std::string &message, bool input) {
        Box(message);
        if (input) Unlock(TEST_TEXT);
        FreeHeld();
        CloseClipboard();
    }

    Outcome out_;
    const Fixture &fixture_;
    std::string path_;
    NamedFaults faults_;
    std::map<std::string, int> made_;  // the calls made, by name
    std::vector<KindOf> kinds_;        // by role
    std::vector<Alive> blocks_;        // by role
    std::vector<size_t> held_;         // the run's own blocks, to let go of on its way out
    std::vector<std::pair<UINT, size_t>> clipboard_;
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
    EXPECT_EQ(CleanUpAfterTheBox(log), "");
}

// Runs the entry point with these calls failing, holds the run against the
// model. Unsound runs are not held to it; their reasons are counted in
// *unsound.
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

    RuleSet rules;
    const RuleTable &table = rules.table;
    int loaded = 0;
    switch (entry) {
        case LOAD_RULES:
            loaded = LoadRules(path.c_str(), &rules);
            break;
        case RUN_CONVERSION:
            RunConversion(path.c_str());
            break;
        case WINMAIN_ARGUMENT:
        case WINMAIN_DIALOG:
        case WINMAIN_DIALOG_OLDER:
            EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
            break;
    }
    // The model, given the calls that failed by name, makes the same calls
    // fail and says what must come of it.
    const std::vector<std::string> &log = StandInLog();
    Model model(fixture, path, NameFaults(log));
    if (entry == LOAD_RULES)
        EXPECT_EQ(loaded, model.LoadRules());
    else if (entry == RUN_CONVERSION)
        model.RunConversion();
    else
        model.WinMain(dialog, entry == WINMAIN_DIALOG_OLDER);
    const Outcome &expected = model.Result();
    if (!expected.unsound.empty()) {
        ++(*unsound)[expected.unsound];
        return;
    }

    // Which calls failed, named by what they were given: the model made each,
    // in whatever order (the order of the frees does not matter).
    std::vector<std::string> failures, modelled = expected.failures;
    for (const std::string &e : log)
        if (e.find(" FAILED") != std::string::npos) failures.push_back(e);
    std::sort(failures.begin(), failures.end());
    std::sort(modelled.begin(), modelled.end());
    EXPECT_EQ(failures, modelled);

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
    std::map<HANDLE, size_t> roles;
    for (const StandInBlockSeen &b : seen) {
        size_t role = model.RoleOf(b);
        if (role == UNKNOWN)
            ADD_FAILURE() << "a block of " << b.size << " bytes, flags " << b.flags << ", call "
                          << b.allocation << " of GlobalAlloc";
        blocks.push_back({model.NameOf(role), b.locks, b.clipboards});
        roles[b.handle] = role;
    }
    std::sort(blocks.begin(), blocks.end());
    EXPECT_EQ(blocks, model.Blocks());

    std::vector<ClipboardState> held;
    for (const StandInClipboardEntry &e : StandInClipboardEntries())
        held.push_back(
            {e.format, model.NameOf(roles.count(e.handle) ? roles[e.handle] : UNKNOWN), e.bytes});
    EXPECT_EQ(held, model.Clipboard());
    EXPECT_EQ(StandInClipboardOpen(), expected.clipboardOpen);

    std::vector<std::string> files;
    for (const StandInFileSeen &f : StandInFilesSeen()) files.push_back(f.path);
    EXPECT_EQ(files, std::vector<std::string>(static_cast<size_t>(expected.openFiles), path));
    EXPECT_EQ(StandInMisuse(), expected.misuse);

    // A table loaded refers into the blocks the loader keeps, and to no other.
    if (entry == LOAD_RULES && loaded) {
        EXPECT_EQ(table.ruleCount, fixture.rules);
        std::map<size_t, const void *> handles;
        for (auto &block : roles) handles[block.second] = block.first;
        auto handleOf = [&](size_t role) { return handles.count(role) ? handles[role] : nullptr; };
        auto isBlock = [&](const void *p) { return roles.count(const_cast<void *>(p)) > 0; };
        // Without a block of their own, the text and the table are the loader's
        // static empty block.
        if (expected.textRole != UNKNOWN) {
            EXPECT_EQ(static_cast<const void *>(table.ruleText), handleOf(expected.textRole));
        } else {
            EXPECT_FALSE(isBlock(table.ruleText));
        }
        if (expected.tableKept) {
            EXPECT_EQ(static_cast<const void *>(table.fromStart), handleOf(RULE_TABLE));
            EXPECT_EQ(static_cast<const void *>(rules.index.words), handleOf(RULE_INDEX));
        } else {
            EXPECT_FALSE(isBlock(table.fromStart));
            EXPECT_EQ(rules.index.words, nullptr);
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
