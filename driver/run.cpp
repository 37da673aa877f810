// The conversion run: the rules are loaded, the clipboard's Unicode text is
// converted by them in two passes, and the result takes the text's place.
#include <cstring>

#include "driver.h"
#include "encode.h"
#include "load.h"
#include "messages.h"
#include "substitute.h"

static const UINT resultFormat = EntityOutput ? CF_TEXT : CF_UNICODETEXT;
static const UINT sharedBlock = GMEM_DDESHARE | GMEM_MOVEABLE;

// Clipboard managers and remote-desktop tools open the clipboard for a moment
// right after every copy, which is just when a shortcut key starts this
// program: a clipboard that cannot be opened is tried again for a short while
// before it is reported.
enum { OPEN_TRIES = 10, OPEN_PAUSE_MS = 25 };

static BOOL OpenClipboardSoon(void) {
    for (int attempt = 1;; ++attempt) {
        if (OpenClipboard(nullptr)) return TRUE;
        if (attempt == OPEN_TRIES) return FALSE;
        Sleep(OPEN_PAUSE_MS);
    }
}

// The number of units before the first NUL unit among the first units of text,
// or -1 when there is no NUL among them.
static long long TextLength(const WCHAR *text, SIZE_T units) {
    for (SIZE_T i = 0; i < units; ++i)
        if (text[i] == 0) return static_cast<long long>(i);
    return -1;
}

// Takes off the one lock the run put on block: false when the system could not
// (GlobalUnlock's FALSE means either, and only the last error tells them apart).
static bool Unlocked(HGLOBAL block) {
    SetLastError(NO_ERROR);
    return !GlobalUnlock(block) && GetLastError() == NO_ERROR;
}

// Shows message while the run still holds the clipboard, then lets go of what it
// holds once the user has closed the box: the input's lock, the run's own
// blocks, the clipboard. Null handles are passed over.
static void Abandon(const char16_t *message, HANDLE lockedInput, HGLOBAL result, HGLOBAL copy) {
    ReportError(message);
    if (lockedInput) GlobalUnlock(lockedInput);
    if (result) GlobalFree(result);
    if (copy) GlobalFree(copy);
    CloseClipboard();
}

void RunConversion(const char *path) {
    RuleSet rules;
    if (!LoadRules(path, &rules)) return;

    if (!OpenClipboardSoon()) {
        ReportError(MessageClipboard);
        return;
    }
    HANDLE input = GetClipboardData(CF_UNICODETEXT);
    const WCHAR *text = input ? static_cast<const WCHAR *>(GlobalLock(input)) : nullptr;
    if (!text) {
        Abandon(MessageClipboard, nullptr, nullptr, nullptr);
        return;
    }
    // The text is read within its block: the units before the first NUL unit in
    // it. A block without one holds no readable text. Its length stays below 2^31.
    SIZE_T blockUnits = GlobalSize(input) / sizeof(WCHAR);
    if (blockUnits > 0x7FFFFFFF) blockUnits = 0x7FFFFFFF;
    long long found = TextLength(text, blockUnits);
    if (found < 0) {
        Abandon(MessageClipboard, input, nullptr, nullptr);
        return;
    }
    std::uint32_t length = static_cast<std::uint32_t>(found);
    const std::uint16_t *units = reinterpret_cast<const std::uint16_t *>(text);

    // The matcher for a text this long: the automaton is built for a long one.
    PrepareMatcher(&rules, units, length, MATCHER_CHOSEN);
    std::uint32_t size = SubstituteText(units, length, nullptr, &rules);
    // A size of 0 means the result would not fit in 32 bits.
    HGLOBAL result = size ? GlobalAlloc(sharedBlock, size) : nullptr;
    if (!result) {
        Abandon(MessageNoMemory, input, nullptr, nullptr);
        return;
    }
    // A copy of the text with its NUL, to put back should the clipboard refuse
    // the result once it has been emptied.
    SIZE_T copyBytes = (static_cast<SIZE_T>(length) + 1) * sizeof(WCHAR);
    HGLOBAL copy = GlobalAlloc(sharedBlock, copyBytes);
    WCHAR *copyText = copy ? static_cast<WCHAR *>(GlobalLock(copy)) : nullptr;
    if (!copyText) {
        Abandon(MessageNoMemory, input, result, copy);
        return;
    }
    std::memcpy(copyText, text, copyBytes);
    // A block still locked cannot go to the clipboard: an unlock that fails ends
    // the run as a lock that fails does.
    if (!Unlocked(copy)) {
        Abandon(MessageNoMemory, input, result, copy);
        return;
    }
    unsigned char *out = static_cast<unsigned char *>(GlobalLock(result));
    if (!out) {
        Abandon(MessageNoMemory, input, result, copy);
        return;
    }
    SubstituteText(units, length, out, &rules);
    if (!Unlocked(result)) {
        Abandon(MessageNoMemory, input, result, copy);
        return;
    }
    // The text's own lock: emptying the clipboard frees its block, locked or not.
    GlobalUnlock(input);
    if (!EmptyClipboard()) {
        // Nothing has been discarded: the user's text is still there as it was.
        Abandon(MessageClipboard, nullptr, result, copy);
        return;
    }
    if (!SetClipboardData(resultFormat, result)) {
        // The clipboard is empty by now: the text goes back rather than be lost.
        // Should that be refused too, the text is gone from the clipboard, and
        // the user has to copy it again.
        bool restored = SetClipboardData(CF_UNICODETEXT, copy) != nullptr;
        Abandon(MessageClipboard, nullptr, result, restored ? nullptr : copy);
        return;
    }
    GlobalFree(copy);
    CloseClipboard();
}
