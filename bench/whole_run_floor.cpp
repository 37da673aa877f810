// whole-run-floor: the floor of the whole-run benchmark, a Windows program that
// does the least any run of clipsubst.exe does: it opens the clipboard, reads its
// text to the end and closes it. It is built as the program is (a GUI-subsystem
// executable with the program's manifest, a start-up of its own, no C runtime)
// and imports only KERNEL32 and USER32, so that what clipsubst.exe costs beyond
// it is its own work. Exit code 0 when it read a text, 1 when there was none.
#include <windows.h>

// The number of units before the text's NUL, all of them read; 0 when the
// clipboard holds no readable text.
static unsigned ReadClipboardText(void) {
    if (!OpenClipboard(nullptr)) return 0;
    unsigned units = 0;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const WCHAR *text = data ? static_cast<const WCHAR *>(GlobalLock(data)) : nullptr;
    if (text) {
        // Every unit read, as a conversion reads them; the sum keeps the reads.
        volatile unsigned sum = 0;
        while (text[units]) sum = sum + text[units++];
        GlobalUnlock(data);
    }
    CloseClipboard();
    return units;
}

// The entry point Windows calls; it never returns.
extern "C" void WinMainCRTStartup(void) { ExitProcess(ReadClipboardText() > 0 ? 0 : 1); }
