// clipdriver: the console helper of the end-to-end tests. It sets up and reads
// back the clipboard, and runs a program with an exact command line while it
// answers the message boxes and the Open dialog that program shows.
//
//   clipdriver put-text FILE        the UTF-8 text of FILE as CF_UNICODETEXT, NUL unit added
//   clipdriver put-raw FORMAT FILE  one block of exactly the bytes of FILE, in FORMAT
//   clipdriver put-bitmap           a 1x1 CF_DIB image, no text
//   clipdriver empty                an empty clipboard
//   clipdriver formats              one line a format: "N NAME SIZE HEX" for a memory
//                                   block, "N NAME handle" for a GDI object
//   clipdriver text                 CF_TEXT up to its first zero byte, raw, no line end
//   clipdriver hold MS [FILE]       holds the clipboard open with a window of its own
//                                   for MS ms, or until FILE exists; prints "held" once
//                                   it has it
//   clipdriver manifest APP         the text of APP's application manifest (resource 1 of
//                                   type RT_MANIFEST), raw
//   clipdriver version APP NAME [LANG]  the string NAME (ProductName, FileVersion, ...)
//                                   of APP's version resource, in its first translation,
//                                   or in the one the Translation value lists for the
//                                   language LANG (hex, such as 0419)
//   clipdriver run [--type PATH | --cancel] [--timeout MS] [--wide] [--pause MS] APP CMDFILE
//       CreateProcessA(APP, <bytes of CMDFILE>): the command line is the file's bytes
//       exactly, so quotes, tabs and blanks reach the program as written. With --wide
//       CMDFILE is UTF-8 and goes to CreateProcessW instead: the way to hand the
//       program characters that this helper's own ANSI code page lacks. Then, until
//       the program ends, every dialog window ("#32770") it shows is answered:
//         message box: box-text TEXT / box-caption TEXT / box-while-up open|held (can
//                      this helper open the clipboard while the box is up) / OK is
//                      pressed / box-after-ok open|held (polled for up to 3 s)
//         Open dialog: dialog-title TEXT / dialog-filename TEXT / dialog-filter N
//                      (CB_GETCURSEL of the file-type box) / dialog-action typed|cancelled
//                      (--type puts PATH in the file-name box and opens; otherwise it
//                      is cancelled)
//       With --pause every such window is first reported as "window-rect LEFT TOP
//       RIGHT BOTTOM" (screen pixels) and left as it is for MS ms, long enough for a
//       screenshot. Last comes "exit N", or "timeout" when it has not ended within
//       the --timeout MS (default 20000; it is then ended).
//
// FORMAT is a number or one of text, bitmap, oemtext, dib, unicode, locale.
// Output is UTF-8, one "key value" line a fact, LF line ends. Exit code: 0 done,
// 1 a usage error or a failed call (told on stderr), 2 the format is not on the
// clipboard, 3 timeout.
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

enum { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_ABSENT = 2, EXIT_TIMEOUT = 3 };

// The Open dialog's file-name box and file-type box.
const int fileNameBox = 0x47C;
const int fileTypeBox = 0x470;

// Raw bytes to stdout: no C runtime text mode, so no CR is added.
void Write(const std::string &bytes) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (!bytes.empty())
        WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void Line(const std::string &key, const std::string &value) { Write(key + " " + value + "\n"); }

int Fail(const std::string &what) {
    std::string text = "clipdriver: " + what + " (error " + std::to_string(GetLastError()) + ")\n";
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return EXIT_FAILED;
}

std::wstring FromCodePage(UINT codePage, const std::string &text) {
    if (text.empty()) return std::wstring();
    int size =
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &result[0], size);
    return result;
}

std::string ToCodePage(UINT codePage, const std::wstring &text) {
    if (text.empty()) return std::string();
    int size = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &result[0], size,
                        nullptr, nullptr);
    return result;
}

std::string Utf8(const std::wstring &text) { return ToCodePage(CP_UTF8, text); }

std::string Hex(const unsigned char *bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string result;
    result.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        result += digits[bytes[i] >> 4];
        result += digits[bytes[i] & 0xF];
    }
    return result;
}

bool ReadWholeFile(const std::wstring &path, std::string *bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bytes->clear();
    char buffer[4096];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0)
        bytes->append(buffer, got);
    CloseHandle(file);
    return ok;
}

// A number, or the name of one of the standard formats the tests use; 0 when it
// is neither.
UINT ParseFormat(const std::wstring &name) {
    static const struct {
        const wchar_t *name;
        UINT format;
    } names[] = {{L"text", CF_TEXT}, {L"bitmap", CF_BITMAP},       {L"oemtext", CF_OEMTEXT},
                 {L"dib", CF_DIB},   {L"unicode", CF_UNICODETEXT}, {L"locale", CF_LOCALE}};
    for (const auto &entry : names)
        if (name == entry.name) return entry.format;
    wchar_t *end = nullptr;
    unsigned long value = wcstoul(name.c_str(), &end, 10);
    return (end && *end == L'\0' && value > 0 && value <= 0xFFFF) ? static_cast<UINT>(value) : 0;
}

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

// A message-only window: what Windows takes as a program's claim on the
// clipboard. Wine lets two openers without a window share it, so a helper that
// must hold it, or find out whether it is held, opens it with a window.
HWND OwnWindow() {
    return CreateWindowExW(0, L"STATIC", L"clipdriver", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Opens the clipboard, trying again for a while: Wine's own clipboard thread may
// have it for a moment.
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

// Empties the clipboard and puts one block of bytes in format; with no format
// (0) it only empties.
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

int PutText(const std::wstring &path) {
    std::string bytes;
    if (!ReadWholeFile(path, &bytes)) return Fail("cannot read " + Utf8(path));
    std::wstring text = FromCodePage(CP_UTF8, bytes);
    std::string block(reinterpret_cast<const char *>(text.c_str()),
                      (text.size() + 1) * sizeof(wchar_t));
    return PutBlock(CF_UNICODETEXT, block);
}

int PutRaw(const std::wstring &formatName, const std::wstring &path) {
    UINT format = ParseFormat(formatName);
    if (!format) return Fail("unknown format " + Utf8(formatName));
    std::string bytes;
    if (!ReadWholeFile(path, &bytes)) return Fail("cannot read " + Utf8(path));
    return PutBlock(format, bytes);
}

int PutBitmap() {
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
    return PutBlock(CF_DIB, bytes);
}

int Formats() {
    HWND window = OwnWindow();
    if (!OpenWithRetry(window)) return Fail("cannot open the clipboard");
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
        Write(line + "\n");
    }
    CloseClipboard();
    return EXIT_DONE;
}

// CF_TEXT up to its first zero byte.
int Text() {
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

int Hold(DWORD milliseconds, const std::wstring *until) {
    HWND window = OwnWindow();
    if (!OpenWithRetry(window)) return Fail("cannot open the clipboard");
    Write("held\n");
    // Messages are taken while waiting, so that nothing sent to this window hangs.
    DWORD end = GetTickCount() + milliseconds;
    for (DWORD now = GetTickCount(); static_cast<LONG>(end - now) > 0; now = GetTickCount()) {
        if (until && GetFileAttributesW(until->c_str()) != INVALID_FILE_ATTRIBUTES) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, until ? 20 : end - now, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    CloseClipboard();
    return EXIT_DONE;
}

// ---- run ----------------------------------------------------------------------

struct Target {
    DWORD process;
    std::vector<HWND> dialogs;
};

BOOL CALLBACK CollectDialog(HWND window, LPARAM context) {
    Target *target = reinterpret_cast<Target *>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[16];
    if (owner == target->process && IsWindowVisible(window) &&
        GetClassNameW(window, className, 16) && std::wcscmp(className, L"#32770") == 0)
        target->dialogs.push_back(window);
    return TRUE;
}

// The text of a window of another process, asked for by message: edit and combo
// boxes keep their text to themselves.
std::wstring WindowText(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length))
        return std::wstring();
    std::vector<wchar_t> buffer(length + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                        SMTO_ABORTIFHUNG, 2000, &got);
    return std::wstring(buffer.data(), got);
}

// The message box's text: the Static child with text (the other one holds the
// icon).
BOOL CALLBACK FindBoxText(HWND child, LPARAM context) {
    std::wstring *text = reinterpret_cast<std::wstring *>(context);
    wchar_t className[16];
    if (!GetClassNameW(child, className, 16) || _wcsicmp(className, L"Static") != 0) return TRUE;
    *text = WindowText(child);
    return text->empty() ? TRUE : FALSE;
}

void WaitUntilGone(HWND window) {
    for (int i = 0; i < 250 && IsWindow(window); ++i) Sleep(20);
}

void AnswerMessageBox(HWND box, HWND own) {
    std::wstring text;
    EnumChildWindows(box, FindBoxText, reinterpret_cast<LPARAM>(&text));
    Line("box-text", Utf8(text));
    Line("box-caption", Utf8(WindowText(box)));
    Line("box-while-up", CanOpen(own) ? "open" : "held");
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    WaitUntilGone(box);
    bool open = false;
    for (int i = 0; i < 150 && !(open = CanOpen(own)); ++i) Sleep(20);
    Line("box-after-ok", open ? "open" : "held");
}

void AnswerOpenDialog(HWND dialog, const std::wstring *typed) {
    HWND name = GetDlgItem(dialog, fileNameBox);
    HWND type = GetDlgItem(dialog, fileTypeBox);
    Line("dialog-title", Utf8(WindowText(dialog)));
    Line("dialog-filename", Utf8(WindowText(name)));
    DWORD_PTR selected = static_cast<DWORD_PTR>(CB_ERR);
    SendMessageTimeoutW(type, CB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 2000, &selected);
    Line("dialog-filter", std::to_string(static_cast<LRESULT>(selected)));
    if (typed) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed->c_str()),
                            SMTO_ABORTIFHUNG, 2000, &ignored);
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        Line("dialog-action", "typed");
    } else {
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        Line("dialog-action", "cancelled");
    }
    WaitUntilGone(dialog);
}

// Reports where a window is on the screen and leaves it alone for a while.
void Pause(HWND window, DWORD milliseconds) {
    RECT rect;
    if (!GetWindowRect(window, &rect)) return;
    Line("window-rect", std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
                            std::to_string(rect.right) + " " + std::to_string(rect.bottom));
    Sleep(milliseconds);
}

int Run(const std::wstring &application, const std::wstring &commandFile, const std::wstring *typed,
        DWORD timeout, bool wide, DWORD pause) {
    std::string commandLine;
    if (!ReadWholeFile(commandFile, &commandLine)) return Fail("cannot read " + Utf8(commandFile));
    HWND own = OwnWindow();
    PROCESS_INFORMATION child;
    BOOL started = FALSE;
    if (wide) {
        std::wstring text = FromCodePage(CP_UTF8, commandLine);
        std::vector<wchar_t> line(text.begin(), text.end());
        line.push_back(L'\0');
        STARTUPINFOW startup;
        std::memset(&startup, 0, sizeof startup);
        startup.cb = sizeof startup;
        started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                                 nullptr, nullptr, &startup, &child);
    } else {
        // The program's own path and its command line are ANSI text, as the
        // program reads them.
        std::string applicationName = ToCodePage(CP_ACP, application);
        std::vector<char> line(commandLine.begin(), commandLine.end());
        line.push_back('\0');
        STARTUPINFOA startup;
        std::memset(&startup, 0, sizeof startup);
        startup.cb = sizeof startup;
        started = CreateProcessA(applicationName.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                                 nullptr, nullptr, &startup, &child);
    }
    if (!started) return Fail("cannot start " + Utf8(application));
    CloseHandle(child.hThread);

    std::set<HWND> answered;
    DWORD start = GetTickCount();
    int result = EXIT_TIMEOUT;
    while (GetTickCount() - start < timeout) {
        if (WaitForSingleObject(child.hProcess, 20) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(child.hProcess, &code);
            Line("exit", std::to_string(code));
            result = EXIT_DONE;
            break;
        }
        Target target = {child.dwProcessId, std::vector<HWND>()};
        EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&target));
        for (HWND dialog : target.dialogs) {
            if (!answered.insert(dialog).second) continue;
            if (pause > 0) Pause(dialog, pause);
            if (GetDlgItem(dialog, fileNameBox))
                AnswerOpenDialog(dialog, typed);
            else
                AnswerMessageBox(dialog, own);
        }
    }
    if (result == EXIT_TIMEOUT) {
        Write("timeout\n");
        TerminateProcess(child.hProcess, 1);
    }
    CloseHandle(child.hProcess);
    return result;
}

// ---- resources ----------------------------------------------------------------

int Manifest(const std::wstring &application) {
    HMODULE module = LoadLibraryExW(application.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return Fail("cannot load " + Utf8(application));
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (!found) {
        FreeLibrary(module);
        return EXIT_ABSENT;
    }
    HGLOBAL loaded = LoadResource(module, found);
    const char *bytes = loaded ? static_cast<const char *>(LockResource(loaded)) : nullptr;
    if (bytes) Write(std::string(bytes, SizeofResource(module, found)));
    FreeLibrary(module);
    return bytes ? EXIT_DONE : Fail("cannot read the manifest");
}

int Version(const std::wstring &application, const std::wstring &name,
            const std::wstring *language) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(application.c_str(), &ignored);
    if (size == 0) return EXIT_ABSENT;
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(application.c_str(), 0, size, block.data()))
        return Fail("cannot read the version of " + Utf8(application));
    struct Translation {
        WORD language;
        WORD codePage;
    } *translations = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void **>(&translations), &length) ||
        length < sizeof *translations)
        return EXIT_ABSENT;
    const Translation *chosen = translations;
    if (language) {
        unsigned long wanted = wcstoul(language->c_str(), nullptr, 16);
        const Translation *end = translations + length / sizeof *translations;
        while (chosen != end && chosen->language != wanted) ++chosen;
        if (chosen == end) return EXIT_ABSENT;
    }
    wchar_t path[128];
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", chosen->language, chosen->codePage,
             name.c_str());
    wchar_t *value = nullptr;
    if (!VerQueryValueW(block.data(), path, reinterpret_cast<void **>(&value), &length) || !value)
        return EXIT_ABSENT;
    Write(Utf8(std::wstring(value, length > 0 ? length - 1 : 0)) + "\n");
    return EXIT_DONE;
}

int Usage() {
    Fail(
        "usage: put-text FILE | put-raw FORMAT FILE | put-bitmap | empty | formats | "
        "text | hold MS [FILE] | "
        "manifest APP | version APP NAME [LANG] | "
        "run [--type PATH | --cancel] [--timeout MS] [--wide] [--pause MS] APP CMDFILE");
    return EXIT_FAILED;
}

DWORD Milliseconds(const std::wstring &text) {
    return static_cast<DWORD>(wcstoul(text.c_str(), nullptr, 10));
}

int Dispatch(const std::vector<std::wstring> &args) {
    if (args.empty()) return Usage();
    const std::wstring &command = args[0];
    size_t count = args.size() - 1;
    if (command == L"put-text" && count == 1) return PutText(args[1]);
    if (command == L"put-raw" && count == 2) return PutRaw(args[1], args[2]);
    if (command == L"put-bitmap" && count == 0) return PutBitmap();
    if (command == L"empty" && count == 0) return PutBlock(0, std::string());
    if (command == L"formats" && count == 0) return Formats();
    if (command == L"text" && count == 0) return Text();
    if (command == L"hold" && (count == 1 || count == 2))
        return Hold(Milliseconds(args[1]), count == 2 ? &args[2] : nullptr);
    if (command == L"manifest" && count == 1) return Manifest(args[1]);
    if (command == L"version" && (count == 2 || count == 3))
        return Version(args[1], args[2], count == 3 ? &args[3] : nullptr);
    if (command == L"run") {
        const std::wstring *typed = nullptr;
        bool wide = false;
        DWORD pause = 0;
        DWORD timeout = 20000;
        size_t i = 1;
        for (; i < args.size() && args[i].compare(0, 2, L"--") == 0; ++i) {
            if (args[i] == L"--cancel") {
                typed = nullptr;
            } else if (args[i] == L"--type" && i + 1 < args.size()) {
                typed = &args[++i];
            } else if (args[i] == L"--pause" && i + 1 < args.size()) {
                pause = Milliseconds(args[++i]);
            } else if (args[i] == L"--wide") {
                wide = true;
            } else if (args[i] == L"--timeout" && i + 1 < args.size()) {
                timeout = Milliseconds(args[++i]);
            } else {
                return Usage();
            }
        }
        if (args.size() - i == 2) return Run(args[i], args[i + 1], typed, timeout, wide, pause);
    }
    return Usage();
}

}  // namespace

int main() {
    // The arguments as UTF-16, so that paths keep every character Wine passed on.
    int count = 0;
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return Fail("cannot read the command line");
    std::vector<std::wstring> args(argv + (count > 0 ? 1 : 0), argv + count);
    LocalFree(argv);
    return Dispatch(args);
}
