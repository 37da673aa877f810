// The program's entry: the rule file's path from the command line or from the
// Open dialog, then one conversion run. The exit code is always 0.
#include <cstring>

#include "driver.h"
#include "messages.h"

const char ruleFileFilter[21] = "*.txt\0*.txt\0*.*\0*.*\0";

static bool IsBlank(char byte) {
    unsigned char value = static_cast<unsigned char>(byte);
    return value >= 0x01 && value <= 0x20;
}

int NextToken(const char **cursor, const char **tokenStart) {
    const char *p = *cursor;
    while (IsBlank(*p)) ++p;
    if (*p == '\0') return 0;
    if (*p == '"') {
        const char *start = p + 1;
        const char *close = start;
        while (*close != '\0' && *close != '"') ++close;
        if (*close == '\0') return 0;
        *tokenStart = start;
        *cursor = close + 1;
        return static_cast<int>(close - start);
    }
    const char *start = p;
    while (*p != '\0' && !IsBlank(*p)) ++p;
    *tokenStart = start;
    *cursor = p;
    return static_cast<int>(p - start);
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
