// The program's entry: the rule file's path from the command line or from the
// Open dialog, then one conversion run. The exit code is always 0.
#include <cstring>
#include <type_traits>

#include "driver.h"
#include "messages.h"

const char ruleFileFilter[21] = "*.txt\0*.txt\0*.*\0*.*\0";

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

// Whether the first argument, as the ANSI command line gives it (length bytes
// of path), names the file the user named. Where the process's code page lacks a
// character of it, the ANSI line holds a look-alike in its place, which may name
// another file: the wide line's argument, converted without look-alikes, must
// give the same bytes. *shown (written, ARGUMENT_SLOT_BYTES) gets the path to
// name in a message when it does not: the wide argument with '?' where the code
// page has no character. In the UTF-8 code page every path is exact.
static bool ArgumentIsExact(const char *path, int length, char *shown) {
    if (GetACP() == CP_UTF8) return true;
    const WCHAR *cursor = GetCommandLineW();
    const WCHAR *token = nullptr;
    int wideLength = TokenOf(&cursor, &token) ? TokenOf(&cursor, &token) : 0;
    BOOL usedDefault = FALSE;
    int bytes = wideLength
                    ? WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, token, wideLength, shown,
                                          ARGUMENT_SLOT_BYTES - 1, nullptr, &usedDefault)
                    : 0;
    if (bytes <= 0) {
        // Nothing to compare with: the path is shown as it came.
        std::memcpy(shown, path, static_cast<size_t>(length) + 1);
        return false;
    }
    shown[bytes] = '\0';
    return !usedDefault && bytes == length &&
           std::memcmp(shown, path, static_cast<size_t>(length)) == 0;
}

int ChooseRuleFile(const char *filter, char *path) {
    OPENFILENAMEA record;
    std::memset(&record, 0, sizeof record);
    // The record's size before Windows 2000, without the three fields added then.
    record.lStructSize = 76;
    record.hwndOwner = nullptr;
    record.lpstrFilter = filter;
    record.nFilterIndex = 0;
    record.lpstrFile = path;
    record.nMaxFile = DIALOG_PATH_CHARS;
    record.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    return GetOpenFileNameA(&record);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandTail, int showCommand) {
    (void)instance;
    (void)previous;
    (void)commandTail;
    (void)showCommand;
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
        if (!ChooseRuleFile(ruleFileFilter, slot)) {
            // A cancel ends the program without a word; a dialog that failed
            // says so.
            if (CommDlgExtendedError() != 0) ReportError(MessageBadParameters);
            return 0;
        }
    }
    RunConversion(slot);
    return 0;
}
