// The program's entry: the rule file's path from the command line or from the
// Open dialog, then one conversion run. The exit code is always 0.
#include <cstring>
#include <type_traits>

#include "driver.h"
#include "messages.h"

const WCHAR ruleFileFilter[21] = {'*', '.', 't', 'x', 't', 0,   '*', '.', 't', 'x', 't',
                                  0,   '*', '.', '*', 0,   '*', '.', '*', 0,   0};

template <typename Unit>
static bool IsBlank(Unit unit) {
    auto value = static_cast<typename std::make_unsigned<Unit>::type>(unit);
    return value >= 0x01 && value <= 0x20;
}

// NextToken over a command line of any width of unit.
template <typename Unit>
static int TokenOf(const Unit **cursor, const Unit **tokenStart) {
    const Unit *p = *cursor;
    while (IsBlank(*p)) ++p;
    if (*p == 0) return 0;
    if (*p == '"') {
        const Unit *start = p + 1;
        const Unit *close = start;
        while (*close != 0 && *close != '"') ++close;
        if (*close == 0) return 0;
        *tokenStart = start;
        *cursor = close + 1;
        return static_cast<int>(close - start);
    }
    const Unit *start = p;
    while (*p != 0 && !IsBlank(*p)) ++p;
    *tokenStart = start;
    *cursor = p;
    return static_cast<int>(p - start);
}

int NextToken(const char **cursor, const char **tokenStart) { return TokenOf(cursor, tokenStart); }

// Converts units of wide to the process's code page into out (written,
// ARGUMENT_SLOT_BYTES, NUL-terminated), never as another path: where the code
// page cannot hold a character, a mark stands in its place and *exact (written)
// is false, and the text then only names the path in a message. In a legacy
// code page the mark is '?' for a character it lacks, never a look-alike; in the
// UTF-8 code page it is U+FFFD for an unpaired surrogate (which a file name may
// hold and UTF-8 cannot).
// Returns the number of bytes, or -1 when the conversion fails or the path does
// not fit.
static int ToCodePage(const WCHAR *wide, int units, char *out, bool *exact) {
    bool utf8 = GetACP() == CP_UTF8;
    if (units <= 0) return -1;
    int room = ARGUMENT_SLOT_BYTES - 1;
    int bytes = 0;
    if (utf8) {
        // The flag makes an unpaired surrogate fail the conversion; without it
        // U+FFFD's bytes would stand in its place unnoticed.
        bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, out, room, nullptr,
                                    nullptr);
        *exact = bytes > 0;
        if (bytes <= 0 && GetLastError() == ERROR_NO_UNICODE_TRANSLATION)
            bytes = WideCharToMultiByte(CP_UTF8, 0, wide, units, out, room, nullptr, nullptr);
    } else {
        BOOL usedDefault = FALSE;
        bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, units, out, room, nullptr,
                                    &usedDefault);
        *exact = !usedDefault;
    }
    if (bytes <= 0) return -1;
    out[bytes] = '\0';
    return bytes;
}

// Whether the first argument, as the ANSI command line gives it (length bytes
// of path), names the file the user named. The system makes the ANSI line from
// the wide one: where the process's code page cannot hold a character of it, a
// look-alike (a legacy code page) or U+FFFD (the UTF-8 code page, for an
// unpaired surrogate) stands in its place, which may name another file. The wide
// line's argument, converted exactly, must give the same bytes. *shown (written,
// ARGUMENT_SLOT_BYTES) gets the path to name in a message when it does not.
static bool ArgumentIsExact(const char *path, int length, char *shown) {
    const WCHAR *cursor = GetCommandLineW();
    const WCHAR *token = nullptr;
    int wideLength = TokenOf(&cursor, &token) ? TokenOf(&cursor, &token) : 0;
    bool exact = false;
    int bytes = ToCodePage(token, wideLength, shown, &exact);
    if (bytes < 0) {
        // Nothing to compare with: the path is shown as it came.
        std::memcpy(shown, path, static_cast<size_t>(length) + 1);
        return false;
    }
    return exact && bytes == length && std::memcmp(shown, path, static_cast<size_t>(length)) == 0;
}

// The Open dialog's two calls. The program imports nothing from COMDLG32: it is
// loaded only when the dialog is to be shown, so that a run given its rule file
// on the command line does not load it and what it brings with it (the common
// controls, the shell and theirs).
typedef BOOL(WINAPI *GetOpenFileNameCall)(OPENFILENAMEW *record);
typedef DWORD(WINAPI *CommDlgExtendedErrorCall)(void);

// The function that module exports as name, as a pointer of type Call; null when
// the module exports no such name.
template <typename Call>
static Call FindCall(HMODULE module, const char *name) {
    FARPROC found = GetProcAddress(module, name);
    // Through the one function type that converts to any other without a warning.
    return reinterpret_cast<Call>(reinterpret_cast<void (*)(void)>(found));
}

// COMDLG32 from the system's own folder only, never from the program's or the
// current folder; null when it cannot be loaded. A system that does not know
// the flag that asks for that folder (Vista and 7 without their 2011 update)
// refuses the call as an invalid parameter: there it is asked for by name
// alone, which still finds only the system's copy, for COMDLG32 is one of the
// system's known DLLs on every system the program runs on, and a known DLL is
// taken from the system's folder before any folder is searched.
static HMODULE LoadDialogLibrary() {
    HMODULE dialogs = LoadLibraryExA("comdlg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dialogs && GetLastError() == ERROR_INVALID_PARAMETER)
        dialogs = LoadLibraryExA("comdlg32.dll", nullptr, 0);
    return dialogs;
}

ChooseResult ChooseRuleFile(const WCHAR *filter, char *path) {
    // It stays loaded: the process ends after the one run.
    HMODULE dialogs = LoadDialogLibrary();
    if (!dialogs) return RULE_FILE_FAILED;
    GetOpenFileNameCall showDialog = FindCall<GetOpenFileNameCall>(dialogs, "GetOpenFileNameW");
    if (!showDialog) return RULE_FILE_FAILED;
    CommDlgExtendedErrorCall askWhy =
        FindCall<CommDlgExtendedErrorCall>(dialogs, "CommDlgExtendedError");
    if (!askWhy) return RULE_FILE_FAILED;
    WCHAR chosen[DIALOG_PATH_CHARS];
    chosen[0] = 0;
    OPENFILENAMEW record;
    std::memset(&record, 0, sizeof record);
    // The record's size before Windows 2000, without the three fields added then.
    record.lStructSize = 76;
    record.hwndOwner = nullptr;
    record.lpstrFilter = filter;
    record.nFilterIndex = 0;
    record.lpstrFile = chosen;
    record.nMaxFile = DIALOG_PATH_CHARS;
    record.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (!showDialog(&record)) return askWhy() != 0 ? RULE_FILE_FAILED : RULE_FILE_CANCELLED;
    int units = 0;
    while (units < DIALOG_PATH_CHARS && chosen[units]) ++units;
    bool exact = false;
    if (ToCodePage(chosen, units, path, &exact) < 0) return RULE_FILE_FAILED;
    return exact ? RULE_FILE_CHOSEN : RULE_FILE_INEXACT;
}

// Limits the search of every library loaded from here on, and of what each
// brings with it, to the system's own folder, so that a copy planted beside the
// program or in the current folder is not taken in the system's place (a themed
// message box's library, the Open dialog's and theirs). The call comes with the
// systems' 2011 update and is found at run time; kernel32 is always loaded, so
// asking for its handle loads nothing. Returns whether the search is limited:
// false where the system lacks the call or refuses it, and the search is then
// as before.
typedef BOOL(WINAPI *SetDefaultDllDirectoriesCall)(DWORD directoryFlags);
static bool LimitLibrarySearch() {
    static const WCHAR kernelName[13] = {'k', 'e', 'r', 'n', 'e', 'l', '3',
                                         '2', '.', 'd', 'l', 'l', 0};
    HMODULE kernel = GetModuleHandleW(kernelName);
    if (!kernel) return false;
    SetDefaultDllDirectoriesCall limit =
        FindCall<SetDefaultDllDirectoriesCall>(kernel, "SetDefaultDllDirectories");
    if (!limit) return false;
    return limit(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandTail, int showCommand) {
    (void)instance;
    (void)previous;
    (void)commandTail;
    (void)showCommand;
    // First, before anything loads a library. A search that cannot be limited
    // is the one every system had before the call: the run goes on.
    (void)LimitLibrarySearch();
    char slot[ARGUMENT_SLOT_BYTES];
    const char *cursor = GetCommandLineA();
    const char *token = nullptr;
    // The first token is the program's own path; its text is not used.
    if (NextToken(&cursor, &token) == 0) {
        ReportError(MessageBadParameters);
        return 0;
    }
    int length = NextToken(&cursor, &token);
    if (length >= ARGUMENT_SLOT_BYTES) {
        // A path that does not fit in the slot is refused rather than cut short.
        ReportError(MessageBadParameters);
        return 0;
    }
    if (length > 0) {
        std::memcpy(slot, token, static_cast<size_t>(length));
        slot[length] = '\0';
        char shown[ARGUMENT_SLOT_BYTES];
        if (!ArgumentIsExact(slot, length, shown)) {
            // Never opened as another file.
            ReportFileError(MessageFileRead, shown);
            return 0;
        }
    } else {
        slot[0] = '\0';
        switch (ChooseRuleFile(ruleFileFilter, slot)) {
            case RULE_FILE_CHOSEN:
                break;
            case RULE_FILE_CANCELLED:
                // A cancel ends the program without a word.
                return 0;
            case RULE_FILE_FAILED:
                ReportError(MessageBadParameters);
                return 0;
            case RULE_FILE_INEXACT:
                // Never opened as another file.
                ReportFileError(MessageFileRead, slot);
                return 0;
        }
    }
    RunConversion(slot);
    return 0;
}
