// clipdriver's keeper of a Wine server's desktop process: a program that lives
// as long as the server it is started in, so that Wine's desktop process and its
// clipboard manager start once, before any case, and not between two cases.
//
// Wine ends the desktop process (explorer.exe /desktop) about a second after the
// last program of its server has ended, and the next program starts a new one.
// The new desktop's clipboard manager first imports the X selection: it opens the
// clipboard, empties it and takes it over. A case whose set-up lands just before
// that loses the text it put; with the keeper alive the import is done once,
// before the keeper says it is ready.
#include "clipdriver.h"

namespace {

// Whether Wine's clipboard manager has done its first import: it owns the
// clipboard, and has closed it again, so window can open it.
bool ManagerReady(HWND window) {
    HWND manager = ClipboardManager();
    return manager && GetClipboardOwner() == manager && CanOpen(window);
}

// Takes the messages that are waiting for this thread's windows.
void TakeMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

}  // namespace

HWND ClipboardManager() {
    return FindWindowExW(HWND_MESSAGE, nullptr, L"__wine_clipboard_manager", nullptr);
}

bool TakenOver() {
    HWND manager = ClipboardManager();
    return manager && GetClipboardOwner() == manager;
}

int Keep() {
    // A window of its own ties this process to the desktop, which starts the
    // desktop process if it is not running yet.
    HWND window = OwnWindow();
    if (!window) return Fail("cannot make a window");
    DWORD start = GetTickCount();
    while (!ManagerReady(window)) {
        if (GetTickCount() - start >= 30000) {
            DestroyWindow(window);
            return Fail("Wine's clipboard manager did not take the clipboard over within 30 s");
        }
        TakeMessages();
        Sleep(10);
    }
    Write("ready\n");
    // Until the Wine server ends this process: the messages for its window
    // are taken, so that nothing sent to it waits.
    MSG message;
    BOOL got;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0 && got != -1)
        DispatchMessageW(&message);
    DestroyWindow(window);
    return got == 0 ? EXIT_DONE : Fail("cannot take the messages");
}
