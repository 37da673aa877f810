// clipdriver's clipboard tools: putting a block, a text or an image on the
// clipboard, reading back its text and every format's bytes, and holding it
// open as another program would.
#include <cstring>

#include "clipdriver.h"

namespace {

// The name of a clipboard format: the CF_ name of a standard one, the
// registered name of another, or "unnamed".
std::string FormatName(UINT format) {
    static const char *const standard[] = {
        nullptr,   "CF_TEXT",        "CF_BITMAP",      "CF_METAFILEPICT", "CF_SYLK",    "CF_DIF",
        "CF_TIFF", "CF_OEMTEXT",     "CF_DIB",         "CF_PALETTE",      "CF_PENDATA", "CF_RIFF",
        "CF_WAVE", "CF_UNICODETEXT", "CF_ENHMETAFILE", "CF_HDROP",        "CF_LOCALE",  "CF_DIBV5"};
    if (format < sizeof standard / sizeof standard[0] && standard[format]) return standard[format];
    char name[256];
    int length = GetClipboardFormatNameA(format, name, sizeof name);
    return length > 0 ? std::string(name, static_cast<size_t>(length)) : "unnamed";
}

// The formats whose data is a GDI object rather than a memory block.
bool IsHandleFormat(UINT format) {
    return format == CF_BITMAP || format == CF_PALETTE || format == CF_METAFILEPICT ||
           format == CF_ENHMETAFILE || format == CF_DSPBITMAP || format == CF_DSPENHMETAFILE ||
           format == CF_DSPMETAFILEPICT;
}

// The thread of a Holder (context): opens the clipboard with a window of its
// own and keeps it open until release is set.
DWORD WINAPI HoldUntilReleased(void *context) {
    Holder *holder = static_cast<Holder *>(context);
    HWND window = OwnWindow();
    holder->ok = OpenWithRetry(window);
    SetEvent(holder->held);
    if (holder->ok) {
        // Messages are taken while waiting, so that nothing sent to this window
        // hangs.
        while (MsgWaitForMultipleObjects(1, &holder->release, FALSE, INFINITE, QS_ALLINPUT) !=
               WAIT_OBJECT_0) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        }
        CloseClipboard();
    }
    DestroyWindow(window);
    return 0;
}

}  // namespace

// Wine lets two openers without a window share the clipboard, so a helper that
// must hold it, or find out whether it is held, opens it with a window.
HWND OwnWindow() {
    return CreateWindowExW(0, L"STATIC", L"clipdriver", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Wine's own clipboard thread may have the clipboard for a moment.
bool OpenWithRetry(HWND window) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (OpenClipboard(window)) return true;
        Sleep(20);
    }
    return false;
}

bool CanOpen(HWND window) {
    if (!OpenClipboard(window)) return false;
    CloseClipboard();
    return true;
}

int PutBlock(UINT format, const std::string &bytes) {
    HWND window = OwnWindow();
    if (!OpenWithRetry(window)) return Fail("cannot open the clipboard");
    EmptyClipboard();
    if (format) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        void *data = block ? GlobalLock(block) : nullptr;
        if (!data) {
            CloseClipboard();
            return Fail("out of memory");
        }
        if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
        GlobalUnlock(block);
        if (!SetClipboardData(format, block)) {
            GlobalFree(block);
            CloseClipboard();
            return Fail("SetClipboardData refused the block");
        }
    }
    CloseClipboard();
    DestroyWindow(window);
    return EXIT_DONE;
}

std::string UnicodeBlock(const std::string &utf8) {
    std::wstring text = FromCodePage(CP_UTF8, utf8);
    return std::string(reinterpret_cast<const char *>(text.c_str()),
                       (text.size() + 1) * sizeof(wchar_t));
}

int PutUnicodeText(const std::string &utf8) { return PutBlock(CF_UNICODETEXT, UnicodeBlock(utf8)); }

int PutText(const std::wstring &path) {
    std::string bytes;
    if (!ReadWholeFile(path, &bytes)) return Fail("cannot read " + Utf8(path));
    return PutUnicodeText(bytes);
}

std::string BitmapBlock() {
    // A 1x1 24-bit device-independent bitmap: the header, then one pixel padded
    // to a 4-byte row.
    BITMAPINFOHEADER header;
    std::memset(&header, 0, sizeof header);
    header.biSize = sizeof header;
    header.biWidth = 1;
    header.biHeight = 1;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = 4;
    std::string bytes(reinterpret_cast<const char *>(&header), sizeof header);
    bytes += std::string("\x20\x40\x80\x00", 4);
    return bytes;
}

int PutBitmap() { return PutBlock(CF_DIB, BitmapBlock()); }

int PrintText() {
    HWND window = OwnWindow();
    if (!OpenWithRetry(window)) return Fail("cannot open the clipboard");
    HANDLE data = GetClipboardData(CF_TEXT);
    const char *bytes = data ? static_cast<const char *>(GlobalLock(data)) : nullptr;
    if (!bytes) {
        CloseClipboard();
        Write("absent\n");
        return EXIT_ABSENT;
    }
    size_t size = static_cast<size_t>(GlobalSize(data));
    const void *end = std::memchr(bytes, 0, size);
    Write(std::string(bytes,
                      end ? static_cast<size_t>(static_cast<const char *>(end) - bytes) : size));
    GlobalUnlock(data);
    CloseClipboard();
    return EXIT_DONE;
}

bool Snapshot(std::vector<std::string> *lines) {
    HWND window = OwnWindow();
    bool opened = OpenWithRetry(window);
    lines->clear();
    if (opened) {
        for (UINT format = EnumClipboardFormats(0); format; format = EnumClipboardFormats(format)) {
            std::string line = std::to_string(format) + " " + FormatName(format);
            HANDLE data = GetClipboardData(format);
            if (IsHandleFormat(format)) {
                line += data ? " handle" : " none";
            } else {
                const unsigned char *bytes =
                    data ? static_cast<const unsigned char *>(GlobalLock(data)) : nullptr;
                if (bytes) {
                    SIZE_T size = GlobalSize(data);
                    line += " " + std::to_string(size) + " " + Hex(bytes, size);
                    GlobalUnlock(data);
                } else {
                    line += " none";
                }
            }
            lines->push_back(line);
        }
        CloseClipboard();
    }
    DestroyWindow(window);
    return opened;
}

int PrintFormats() {
    std::vector<std::string> lines;
    if (!Snapshot(&lines)) return Fail("cannot open the clipboard");
    for (const std::string &line : lines) Write(line + "\n");
    return EXIT_DONE;
}

bool StartHolding(Holder *holder) {
    holder->held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    holder->release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    holder->ok = false;
    holder->thread = CreateThread(nullptr, 0, HoldUntilReleased, holder, 0, nullptr);
    WaitForSingleObject(holder->held, 10000);
    return holder->thread && holder->ok;
}

void StopHolding(Holder *holder) {
    if (holder->thread) {
        SetEvent(holder->release);
        WaitForSingleObject(holder->thread, INFINITE);
        CloseHandle(holder->thread);
    }
    CloseHandle(holder->held);
    CloseHandle(holder->release);
    *holder = Holder();
}
