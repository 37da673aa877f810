// clipdriver: the Windows helper of the end-to-end tests. It runs one case of the
// case file from set-up to verdict, makes the cases' rule files, and has the
// smaller tools that the scripts use: it sets up and reads back the clipboard, and
// runs a program with an exact command line while it answers the message boxes
// and the Open dialog that program shows.
//
//   clipdriver case CASES NAME LOCALE APP WORK EXAMPLES PICTURES
//       runs the case NAME of the case file CASES (cases.txt describes it) under
//       the system locale LOCALE (en or ru): sets up the clipboard, runs APP,
//       answers its windows, compares what it showed and what the clipboard holds
//       with what the case expects, and prints the run's report and then
//       "PASS NAME [LOCALE]" or "FAIL NAME [LOCALE]: problems". WORK is the folder
//       that prepare filled, EXAMPLES the example rule files, PICTURES the guides'
//       pictures. Exit code 0 when it passed, 1 when not.
//   clipdriver prepare FIXTURES WORK  the cases' rule files in the empty folder WORK,
//                                   made from the UTF-8 fixtures in FIXTURES
//   clipdriver put-text FILE        the UTF-8 text of FILE as CF_UNICODETEXT, NUL unit added
//   clipdriver put-bitmap           a 1x1 CF_DIB image, no text
//   clipdriver empty                an empty clipboard
//   clipdriver formats              one line a format: "N NAME SIZE HEX" for a memory
//                                   block, "N NAME handle" for a GDI object
//   clipdriver text                 CF_TEXT up to its first zero byte, raw, no line end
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
//       the program ends, every dialog window ("#32770") it shows is answered. First
//       its look is reported: "window size W H", "window title T", then "window
//       text T" for each visible static text and "window button T" for each button.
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
// Output is UTF-8, one "key value" line a fact, LF line ends. Exit code: 0 done,
// 1 a usage error, a failed call (told on stderr) or a failed case, 2 the format
// is not on the clipboard, 3 timeout.
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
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

// The UTF-8 text as UTF-16, where the three-byte form of a surrogate (ED A0 80
// to ED BF BF, which UTF-8 forbids) stands for that unit alone: how a case
// writes a path that holds an unpaired surrogate, as a Windows file name may.
std::wstring WideWithLoneSurrogates(const std::string &utf8) {
    std::wstring wide;
    size_t done = 0;
    for (size_t i = 0; i + 2 < utf8.size(); ++i) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        unsigned char second = static_cast<unsigned char>(utf8[i + 1]);
        unsigned char third = static_cast<unsigned char>(utf8[i + 2]);
        if (lead != 0xED || second < 0xA0 || second > 0xBF || (third & 0xC0) != 0x80) continue;
        wide += FromCodePage(CP_UTF8, utf8.substr(done, i - done));
        wide += static_cast<wchar_t>(0xD000 | (second & 0x3F) << 6 | (third & 0x3F));
        done = i + 3;
        i += 2;
    }
    return wide + FromCodePage(CP_UTF8, utf8.substr(done));
}

// The text in codePage. With lost, no character is replaced by a look-alike,
// and *lost tells whether any had to be replaced by the default character.
std::string ToCodePage(UINT codePage, const std::wstring &text, bool *lost = nullptr) {
    if (lost) *lost = false;
    if (text.empty()) return std::string();
    DWORD flags = lost ? WC_NO_BEST_FIT_CHARS : 0;
    BOOL usedDefault = FALSE;
    BOOL *used = lost ? &usedDefault : nullptr;
    int size = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0, nullptr, used);
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), &result[0],
                        size, nullptr, used);
    if (lost) *lost = usedDefault != FALSE;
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

// The UTF-8 text as CF_UNICODETEXT, its NUL unit added.
int PutUnicodeText(const std::string &utf8) {
    std::wstring text = FromCodePage(CP_UTF8, utf8);
    std::string block(reinterpret_cast<const char *>(text.c_str()),
                      (text.size() + 1) * sizeof(wchar_t));
    return PutBlock(CF_UNICODETEXT, block);
}

int PutText(const std::wstring &path) {
    std::string bytes;
    if (!ReadWholeFile(path, &bytes)) return Fail("cannot read " + Utf8(path));
    return PutUnicodeText(bytes);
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

// ---- run ----------------------------------------------------------------------

struct Target {
    DWORD process;
    std::vector<HWND> dialogs;
};

// What a window looked like when it was answered: its size on the screen, its
// title, and the texts of its visible static controls and buttons, in their
// order. This is what a picture of it shows, less the fonts' pixels.
struct Look {
    long width = 0;
    long height = 0;
    std::string title;
    std::vector<std::string> texts;
    std::vector<std::string> buttons;
};

// What one message box or Open dialog showed and how it was answered.
struct Shown {
    bool isDialog = false;
    Look look;
    std::string text;      // a message box's text
    std::string caption;   // a message box's caption, a dialog's title
    std::string whileUp;   // open or held: could the clipboard be opened while it was up
    std::string afterOk;   // the same after OK
    std::string fileName;  // the dialog's file-name box
    long filter = -1;      // the dialog's selected file type
};

// A run of a program: every window it showed, in order, and how it ended.
struct RunReport {
    std::vector<Shown> shown;
    bool ended = false;
    DWORD exitCode = 0;
};

// How a run is driven, besides its command line.
struct RunOptions {
    const std::wstring *typed = nullptr;  // typed into the Open dialog; null: cancelled
    DWORD timeout = 20000;
    bool wide = false;
    DWORD pause = 0;
    HANDLE releaseAfterDialog = nullptr;  // set a moment after the Open dialog is answered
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

bool IsClass(HWND window, const wchar_t *name) {
    wchar_t className[16];
    return GetClassNameW(window, className, 16) && _wcsicmp(className, name) == 0;
}

BOOL CALLBACK LookAtChild(HWND child, LPARAM context) {
    Look *look = reinterpret_cast<Look *>(context);
    if (!IsWindowVisible(child)) return TRUE;
    std::string text = Utf8(WindowText(child));
    if (text.empty()) return TRUE;
    if (IsClass(child, L"Static"))
        look->texts.push_back(text);
    else if (IsClass(child, L"Button"))
        look->buttons.push_back(text);
    return TRUE;
}

Look LookAt(HWND window) {
    Look look;
    RECT rect;
    if (GetWindowRect(window, &rect)) {
        look.width = rect.right - rect.left;
        look.height = rect.bottom - rect.top;
    }
    look.title = Utf8(WindowText(window));
    EnumChildWindows(window, LookAtChild, reinterpret_cast<LPARAM>(&look));
    return look;
}

// The look as lines of the report, and of a picture's description.
void PrintLook(const Look &look) {
    Line("window size", std::to_string(look.width) + " " + std::to_string(look.height));
    Line("window title", look.title);
    for (const std::string &text : look.texts) Line("window text", text);
    for (const std::string &button : look.buttons) Line("window button", button);
}

void WaitUntilGone(HWND window) {
    for (int i = 0; i < 250 && IsWindow(window); ++i) Sleep(20);
}

void AnswerMessageBox(HWND box, HWND own, Shown *shown) {
    // The box's text is the Static child with text (the other one holds the icon).
    shown->text = shown->look.texts.empty() ? std::string() : shown->look.texts.front();
    shown->caption = shown->look.title;
    Line("box-text", shown->text);
    Line("box-caption", shown->caption);
    shown->whileUp = CanOpen(own) ? "open" : "held";
    Line("box-while-up", shown->whileUp);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    WaitUntilGone(box);
    bool open = false;
    for (int i = 0; i < 150 && !(open = CanOpen(own)); ++i) Sleep(20);
    shown->afterOk = open ? "open" : "held";
    Line("box-after-ok", shown->afterOk);
}

void AnswerOpenDialog(HWND dialog, const std::wstring *typed, Shown *shown) {
    HWND name = GetDlgItem(dialog, fileNameBox);
    HWND type = GetDlgItem(dialog, fileTypeBox);
    shown->isDialog = true;
    shown->caption = shown->look.title;
    shown->fileName = Utf8(WindowText(name));
    DWORD_PTR selected = static_cast<DWORD_PTR>(CB_ERR);
    SendMessageTimeoutW(type, CB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 2000, &selected);
    shown->filter = static_cast<long>(static_cast<LRESULT>(selected));
    Line("dialog-title", shown->caption);
    Line("dialog-filename", shown->fileName);
    Line("dialog-filter", std::to_string(shown->filter));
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

// Starts application with commandLine exactly and answers its windows until it
// ends; the report lines go to stdout as they happen. False when it could not be
// started.
bool RunProgram(const std::wstring &application, const std::string &commandLine,
                const RunOptions &options, RunReport *report) {
    HWND own = OwnWindow();
    PROCESS_INFORMATION child;
    BOOL started = FALSE;
    if (options.wide) {
        std::wstring text = WideWithLoneSurrogates(commandLine);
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
    if (!started) {
        Fail("cannot start " + Utf8(application));
        DestroyWindow(own);
        return false;
    }
    CloseHandle(child.hThread);

    std::set<HWND> answered;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < options.timeout) {
        if (WaitForSingleObject(child.hProcess, 20) == WAIT_OBJECT_0) {
            GetExitCodeProcess(child.hProcess, &report->exitCode);
            Line("exit", std::to_string(report->exitCode));
            report->ended = true;
            break;
        }
        Target target = {child.dwProcessId, std::vector<HWND>()};
        EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&target));
        for (HWND dialog : target.dialogs) {
            if (!answered.insert(dialog).second) continue;
            if (options.pause > 0) Pause(dialog, options.pause);
            Shown shown;
            shown.look = LookAt(dialog);
            PrintLook(shown.look);
            if (GetDlgItem(dialog, fileNameBox)) {
                AnswerOpenDialog(dialog, options.typed, &shown);
                if (options.releaseAfterDialog) {
                    // The program reads the rule file and then opens the
                    // clipboard: a holder let go now is let go after its first
                    // attempts.
                    Sleep(100);
                    SetEvent(options.releaseAfterDialog);
                }
            } else {
                AnswerMessageBox(dialog, own, &shown);
            }
            report->shown.push_back(shown);
        }
    }
    if (!report->ended) {
        Write("timeout\n");
        TerminateProcess(child.hProcess, 1);
    }
    CloseHandle(child.hProcess);
    DestroyWindow(own);
    return true;
}

int Run(const std::wstring &application, const std::wstring &commandFile,
        const RunOptions &options) {
    std::string commandLine;
    if (!ReadWholeFile(commandFile, &commandLine)) return Fail("cannot read " + Utf8(commandFile));
    RunReport report;
    if (!RunProgram(application, commandLine, options, &report)) return EXIT_FAILED;
    return report.ended ? EXIT_DONE : EXIT_TIMEOUT;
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

// ---- cases ----------------------------------------------------------------------

// One end-to-end case of the case file (cases.txt describes the keys). Values
// are kept as written; Unescape and Fill make them text.
struct Case {
    std::string name;
    std::string locales;
    std::string clipboard;
    std::string hold;
    std::string command;
    std::string dialog;
    std::string result;
    std::string box;
    std::string whileUp;
    std::string afterOk;
    std::string picture;
};

// The lines of a text, without their line ends (LF or CR LF).
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The escapes of the case file: \r, \n, \t, \\ and \xHH (a byte).
std::string Unescape(const std::string &text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            bytes += c;
            continue;
        }
        char next = text[++i];
        if (next == 'r') {
            bytes += '\r';
        } else if (next == 'n') {
            bytes += '\n';
        } else if (next == 't') {
            bytes += '\t';
        } else if (next == 'x' && i + 2 < text.size()) {
            bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            bytes += next;
        }
    }
    return bytes;
}

// Reads the case named name from the case file; false when there is none.
bool FindCase(const std::wstring &path, const std::string &name, Case *found) {
    std::string bytes;
    if (!ReadWholeFile(path, &bytes)) return false;
    Case current;
    bool inCase = false;
    for (const std::string &line : Lines(bytes)) {
        if (line.empty() || line[0] == '#') continue;
        size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        std::string value = line.substr(colon + 2);
        if (key == "name") {
            if (inCase && current.name == name) break;
            current = Case();
            current.name = value;
            inCase = true;
        }
        static const struct {
            const char *key;
            std::string Case::*field;
        } fields[] = {{"locales", &Case::locales},  {"clipboard", &Case::clipboard},
                      {"hold", &Case::hold},        {"command", &Case::command},
                      {"dialog", &Case::dialog},    {"result", &Case::result},
                      {"box", &Case::box},          {"while-up", &Case::whileUp},
                      {"after-ok", &Case::afterOk}, {"picture", &Case::picture}};
        for (const auto &field : fields)
            if (key == field.key) current.*field.field = value;
    }
    if (!inCase || current.name != name) return false;
    *found = current;
    return true;
}

// The Windows paths that the cases name by placeholders.
struct Places {
    std::string app;       // the program
    std::string work;      // the folder that prepare filled
    std::string examples;  // the example rule files
    std::string pictures;  // the guides' pictures and their descriptions
};

std::string Repeat(const std::string &text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) result += text;
    return result;
}

// The number of characters of a UTF-8 text.
size_t Characters(const std::string &text) { return FromCodePage(CP_UTF8, text).size(); }

// A rule file at a Cyrillic path of 250 characters with blanks in its folders'
// names: under the 260 characters that Windows without long-path support and
// Wine take, and over 439 bytes in UTF-8. It lies on the prefix's drive C:, so
// that its length does not depend on where the tests run. The last folder's name
// and the file name are filled up with letters, half each (a name of Linux
// takes 255 bytes at most). Its folders are returned in *folders, outermost first.
std::string LongCyrillicPath(std::vector<std::string> *folders) {
    const size_t total = 250;
    const std::string top = "C:\\длинный путь";
    size_t fixed = Characters(top + "\\папка \\правила .txt");
    int fill = static_cast<int>(total - fixed);
    std::string folder = top + "\\папка " + Repeat("я", fill / 2);
    if (folders) *folders = {top, folder};
    return folder + "\\правила " + Repeat("ю", fill - fill / 2) + ".txt";
}

// The longest argument the program takes is 1,023 bytes, counted in its code
// page, UTF-8, where a Cyrillic letter takes two.
std::string Long1023() { return "C:\\" + Repeat("a", 1020); }
std::string Cyrillic1023() { return "C:\\" + Repeat("ж", 510); }

std::string ReplaceAll(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string Fill(std::string text, const Places &places) {
    const std::string &work = places.work;
    const std::string &examples = places.examples;
    const std::pair<const char *, std::string> names[] = {
        {"{APP}", places.app},
        {"{RULES}", work + "\\rules.txt"},
        {"{SPACED}", work + "\\rule folder\\my rules.txt"},
        {"{CYRILLIC}", work + "\\папка\\правила.txt"},
        {"{CYRILLIC_MISSING}", work + "\\папка\\нет.txt"},
        // U+D800 alone (in the three-byte form that WideWithLoneSurrogates
        // reads), and U+FFFD in its place: the decoy.
        {"{SURROGATE}", work + "\\sx\\\xED\xA0\x80.txt"},
        {"{DECOY}", work + "\\sx\\\xEF\xBF\xBD.txt"},
        {"{NO_RULES}", work + "\\no-rules.txt"},
        {"{MISSING}", work + "\\missing.txt"},
        {"{FOLDER}", work + "\\rule folder"},
        {"{GOST}", examples + "\\translit-gost.txt"},
        {"{ROTATION}", examples + "\\rotation.txt"},
        {"{ENCODE_ONLY}", examples + "\\encode-only.txt"},
        {"{U16LE}", work + "\\encodings\\unicode-utf-16le.txt"},
        {"{U16BE}", work + "\\encodings\\unicode-utf-16be.txt"},
        {"{U8}", work + "\\encodings\\unicode-utf-8.txt"},
        {"{U8_MARK}", work + "\\encodings\\unicode-utf-8-bom.txt"},
        {"{1251_LE}", work + "\\encodings\\1251-utf-16le.txt"},
        {"{1251_ANSI}", work + "\\encodings\\1251-ansi.txt"},
        {"{1252_LE}", work + "\\encodings\\1252-utf-16le.txt"},
        {"{1252_ANSI}", work + "\\encodings\\1252-ansi.txt"},
        {"{LONG1023}", Long1023()},
        {"{LONG1024}", Long1023() + "a"},
        {"{CYRILLIC1023}", Cyrillic1023()},
        {"{CYRILLIC1024}", Cyrillic1023() + "a"},
        {"{LONG_CYRILLIC}", LongCyrillicPath(nullptr)},
    };
    for (const auto &name : names) text = ReplaceAll(text, name.first, name.second);
    return text;
}

// ---- prepare: the rule files of the cases -----------------------------------------

bool WriteWholeFile(const std::wstring &path, const std::string &bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = bytes.empty() ||
              (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size());
    return CloseHandle(file) && ok;
}

bool IsUtf8(const std::string &bytes) {
    return bytes.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                                static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

// The UTF-8 text as Notepad saves it: CR LF line ends, in encoding: utf-16le or
// utf-16be with its byte order mark, utf-8 without a mark, utf-8-bom, or an 8-bit
// code page such as cp1251 (no mark). False when the encoding cannot hold the
// text, or when the 8-bit file would also be valid UTF-8 (the program would read
// it as UTF-8).
bool NotepadFile(const std::string &utf8, const std::string &encoding, std::string *bytes) {
    std::wstring text = FromCodePage(CP_UTF8, ReplaceAll(utf8, "\n", "\r\n"));
    if (encoding == "utf-16le" || encoding == "utf-16be") {
        *bytes = encoding == "utf-16le" ? "\xFF\xFE" : "\xFE\xFF";
        for (wchar_t unit : text) {
            char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
            *bytes += encoding == "utf-16le" ? std::string{low, high} : std::string{high, low};
        }
        return true;
    }
    if (encoding == "utf-8" || encoding == "utf-8-bom") {
        *bytes = (encoding == "utf-8-bom" ? "\xEF\xBB\xBF" : "") + Utf8(text);
        return true;
    }
    if (encoding.compare(0, 2, "cp") != 0) return false;
    bool lost = false;
    *bytes = ToCodePage(static_cast<UINT>(std::stoul(encoding.substr(2))), text, &lost);
    return !lost && !IsUtf8(*bytes);
}

// Fills the empty folder work with the cases' rule files, made from the UTF-8
// fixtures in the folder fixtures, and puts the long Cyrillic path in place.
int Prepare(const std::wstring &fixtures, const std::wstring &work) {
    struct Made {
        const char *fixture;
        const char *encoding;
        const char *path;  // in work
    };
    static const Made made[] = {
        {"rules.txt", "utf-16le", "rules.txt"},
        {"rules.txt", "utf-16le", "rule folder\\my rules.txt"},
        {"rules.txt", "utf-16le", "папка\\правила.txt"},
        // The file that a path with an unpaired surrogate would be read as.
        {"rules.txt", "utf-16le", "sx\\\xEF\xBF\xBD.txt"},
        // The same rules in each encoding Notepad saves, each beside its
        // UTF-16 LE twin.
        {"rules-unicode.txt", "utf-16le", "encodings\\unicode-utf-16le.txt"},
        {"rules-unicode.txt", "utf-16be", "encodings\\unicode-utf-16be.txt"},
        {"rules-unicode.txt", "utf-8", "encodings\\unicode-utf-8.txt"},
        {"rules-unicode.txt", "utf-8-bom", "encodings\\unicode-utf-8-bom.txt"},
        {"rules-1251.txt", "utf-16le", "encodings\\1251-utf-16le.txt"},
        {"rules-1251.txt", "cp1251", "encodings\\1251-ansi.txt"},
        {"rules-1252.txt", "utf-16le", "encodings\\1252-utf-16le.txt"},
        {"rules-1252.txt", "cp1252", "encodings\\1252-ansi.txt"},
    };
    for (const wchar_t *folder : {L"rule folder", L"папка", L"encodings", L"sx"})
        if (!CreateDirectoryW((work + L"\\" + folder).c_str(), nullptr))
            return Fail("cannot make a folder in " + Utf8(work));
    std::string rules;
    for (const Made &file : made) {
        std::string fixture, bytes;
        std::wstring from = fixtures + L"\\" + FromCodePage(CP_UTF8, file.fixture);
        if (!ReadWholeFile(from, &fixture)) return Fail("cannot read " + Utf8(from));
        if (!NotepadFile(fixture, file.encoding, &bytes))
            return Fail(std::string(file.fixture) + " cannot be written in " + file.encoding +
                        " (or it would be valid UTF-8 too)");
        std::wstring to = work + L"\\" + FromCodePage(CP_UTF8, file.path);
        if (!WriteWholeFile(to, bytes)) return Fail("cannot write " + Utf8(to));
        if (std::strcmp(file.path, "rules.txt") == 0) rules = bytes;
    }
    if (!WriteWholeFile(work + L"\\no-rules.txt", "\xFF\xFE"))
        return Fail("cannot write no-rules.txt");

    std::vector<std::string> folders;
    std::string longPath = LongCyrillicPath(&folders);
    if (Characters(longPath) != 250 || longPath.size() <= 439)
        return Fail("the long Cyrillic path has " + std::to_string(Characters(longPath)) +
                    " characters and " + std::to_string(longPath.size()) +
                    " bytes; 250 and over 439 are needed");
    for (const std::string &folder : folders) {
        std::wstring wide = FromCodePage(CP_UTF8, folder);
        if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return Fail("cannot make " + folder);
    }
    if (!WriteWholeFile(FromCodePage(CP_UTF8, longPath), rules))
        return Fail("cannot write " + longPath);
    return EXIT_DONE;
}

// ---- case: set up, run and compare ------------------------------------------------

// Every format on the clipboard with its bytes, one line each, as "formats"
// prints them; false when the clipboard cannot be opened.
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

// The clipboard of a case: text T (as CF_UNICODETEXT, NUL unit added), utf16 B
// (the bytes B as one CF_UNICODETEXT block), bitmap or empty.
bool SetClipboard(const std::string &kind) {
    size_t space = kind.find(' ');
    std::string what = kind.substr(0, space);
    std::string value = space == std::string::npos ? "" : Unescape(kind.substr(space + 1));
    int done = what == "text"     ? PutUnicodeText(value)
               : what == "utf16"  ? PutBlock(CF_UNICODETEXT, value)
               : what == "bitmap" ? PutBitmap()
               : what == "empty"  ? PutBlock(0, std::string())
                                  : EXIT_FAILED;
    return done == EXIT_DONE;
}

// Another program's hold on the clipboard, from a thread with a window of its
// own (the program under test is another process, so to it the clipboard is
// held), until release is set.
struct Holder {
    HANDLE held;
    HANDLE release;
    bool ok;
};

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

// A command line as the program gets it: in this helper's ANSI code page when
// that holds every character (*wide false), else as UTF-8 for CreateProcessW.
std::string CommandLine(const std::string &utf8, bool *wide) {
    std::string bytes = ToCodePage(CP_ACP, FromCodePage(CP_UTF8, utf8), wide);
    return *wide ? utf8 : bytes;
}

// A value for a problem's text: long ones are cut, CR and LF shown as \r and \n.
std::string Short(const std::string &text) {
    std::string shown = ReplaceAll(ReplaceAll(text, "\r", "\\r"), "\n", "\\n");
    return shown.size() <= 100 ? shown : shown.substr(0, 100) + "...";
}

std::string FormatLine(const std::vector<std::string> &lines, const std::string &prefix) {
    for (const std::string &line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
    return "(absent)";
}

// The formats of a clipboard for a problem's text: their names, and CF_TEXT's
// bytes as text.
std::string Formats(const std::vector<std::string> &lines) {
    std::string shown;
    for (const std::string &line : lines) {
        size_t name = line.find(' ') + 1;
        size_t size = line.find(' ', name);
        shown += (shown.empty() ? "" : ", ") + line.substr(name, size - name);
        if (line.compare(0, 10, "1 CF_TEXT ") == 0 &&
            line.find(' ', size + 1) != std::string::npos) {
            std::string hex = line.substr(line.find(' ', size + 1) + 1), bytes;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            shown += " '" + Short(bytes) + "'";
        }
    }
    return shown.empty() ? "nothing" : shown;
}

// Compares the look of a window with the description of the guides' picture of
// it (written by scripts/screenshots beside the picture), and the picture's own
// size with the description's. The size may differ a little, as fonts do; the
// title, texts and buttons must be the same.
void ComparePicture(const Look &look, const std::wstring &description, const std::wstring &png,
                    std::vector<std::string> *problems) {
    std::string text;
    if (!ReadWholeFile(description, &text)) {
        problems->push_back("cannot read " + Utf8(description));
        return;
    }
    Look pictured;
    for (const std::string &line : Lines(text)) {
        if (line.compare(0, 5, "size ") == 0) {
            std::sscanf(line.c_str() + 5, "%ld %ld", &pictured.width, &pictured.height);
        } else if (line.compare(0, 6, "title ") == 0) {
            pictured.title = line.substr(6);
        } else if (line.compare(0, 5, "text ") == 0) {
            pictured.texts.push_back(line.substr(5));
        } else if (line.compare(0, 7, "button ") == 0) {
            pictured.buttons.push_back(line.substr(7));
        }
    }
    std::string name = Utf8(description);
    auto roughly = [](long got, long want) {
        long slack = want * 15 / 100 > 8 ? want * 15 / 100 : 8;
        return got >= want - slack && got <= want + slack;
    };
    if (!roughly(look.width, pictured.width) || !roughly(look.height, pictured.height))
        problems->push_back("the window is " + std::to_string(look.width) + "x" +
                            std::to_string(look.height) + ", the picture " +
                            std::to_string(pictured.width) + "x" + std::to_string(pictured.height));
    if (look.title != pictured.title)
        problems->push_back("the window's title '" + look.title + "', the picture's '" +
                            pictured.title + "'");
    if (look.texts != pictured.texts) problems->push_back("the window's texts differ from " + name);
    if (look.buttons != pictured.buttons)
        problems->push_back("the window's buttons differ from " + name);
    std::string image;
    if (!ReadWholeFile(png, &image) || image.size() < 24 || image.compare(1, 3, "PNG") != 0) {
        problems->push_back("cannot read the picture " + Utf8(png));
        return;
    }
    auto big = [&image](size_t at) {
        return static_cast<long>(static_cast<unsigned char>(image[at]) << 24 |
                                 static_cast<unsigned char>(image[at + 1]) << 16 |
                                 static_cast<unsigned char>(image[at + 2]) << 8 |
                                 static_cast<unsigned char>(image[at + 3]));
    };
    if (big(16) != pictured.width || big(20) != pictured.height)
        problems->push_back("the picture is " + std::to_string(big(16)) + "x" +
                            std::to_string(big(20)) + ", its description says " +
                            std::to_string(pictured.width) + "x" + std::to_string(pictured.height));
}

// Runs the command line of a case against the clipboard as it is; a run that
// could not be made is a problem.
bool RunCommand(const std::string &command, const Places &places, const RunOptions &base,
                RunReport *report, std::vector<std::string> *problems) {
    RunOptions options = base;
    std::string line = CommandLine(Fill(Unescape(command), places), &options.wide);
    if (!RunProgram(FromCodePage(CP_UTF8, places.app), line, options, report)) {
        problems->push_back("the program could not be started");
        return false;
    }
    if (!report->ended)
        problems->push_back("the program did not end within 20 s");
    else if (report->exitCode != 0)
        problems->push_back("exit code " + std::to_string(report->exitCode) + ", expected 0");
    return true;
}

// Sets up the clipboard of the case, runs it, answers its windows and compares
// what it showed and what the clipboard holds afterwards with what the case
// expects. locale is en or ru: the system's locale that the case runs under.
int RunCase(const std::wstring &caseFile, const std::string &name, const std::string &locale,
            const Places &places) {
    Case c;
    if (!FindCase(caseFile, name, &c)) return Fail("no case " + name + " in " + Utf8(caseFile));
    std::vector<std::string> problems;
    if ((" " + c.locales + " ").find(" " + locale + " ") == std::string::npos)
        problems.push_back("the case does not run under the locale " + locale);

    if (!SetClipboard(c.clipboard)) problems.push_back("the clipboard could not be set up");
    std::vector<std::string> before, after;
    if (!Snapshot(&before)) problems.push_back("the clipboard could not be read before");

    Holder holder = {CreateEventW(nullptr, TRUE, FALSE, nullptr),
                     CreateEventW(nullptr, TRUE, FALSE, nullptr), false};
    HANDLE holding = nullptr;
    RunOptions options;
    if (!c.hold.empty()) {
        holding = CreateThread(nullptr, 0, HoldUntilReleased, &holder, 0, nullptr);
        WaitForSingleObject(holder.held, 10000);
        if (!holding || !holder.ok) problems.push_back("the clipboard could not be held");
        if (c.hold == "moment") options.releaseAfterDialog = holder.release;
    }
    std::wstring typed;
    if (c.dialog.compare(0, 5, "type ") == 0) {
        typed = WideWithLoneSurrogates(Fill(Unescape(c.dialog.substr(5)), places));
        options.typed = &typed;
    }
    RunReport report;
    RunCommand(c.command, places, options, &report, &problems);
    if (holding) {
        SetEvent(holder.release);
        WaitForSingleObject(holding, INFINITE);
        CloseHandle(holding);
    }
    CloseHandle(holder.held);
    CloseHandle(holder.release);
    if (!Snapshot(&after)) problems.push_back("the clipboard could not be read after");

    // What was shown: at most one message box, and the Open dialog only when the
    // case expects it.
    std::vector<const Shown *> boxes, dialogs;
    for (const Shown &shown : report.shown) (shown.isDialog ? dialogs : boxes).push_back(&shown);
    std::string box = Fill(Unescape(c.box), places);
    if (box.empty()) {
        if (!boxes.empty()) problems.push_back("unexpected box '" + Short(boxes[0]->text) + "'");
    } else if (boxes.size() != 1) {
        problems.push_back(std::to_string(boxes.size()) + " message boxes, expected 1");
    } else {
        if (boxes[0]->text != box)
            problems.push_back("box text '" + Short(boxes[0]->text) + "', expected '" + Short(box) +
                               "'");
        if (!boxes[0]->caption.empty())
            problems.push_back("box caption '" + boxes[0]->caption + "', expected none");
        if (!c.whileUp.empty() && boxes[0]->whileUp != c.whileUp)
            problems.push_back("clipboard " + boxes[0]->whileUp +
                               " while the box was up, expected " + c.whileUp);
        if (!c.afterOk.empty() && boxes[0]->afterOk != c.afterOk)
            problems.push_back("clipboard " + boxes[0]->afterOk + " after OK, expected " +
                               c.afterOk);
    }
    if (c.dialog.empty()) {
        if (!dialogs.empty()) problems.push_back("unexpected Open dialog");
    } else if (dialogs.size() != 1) {
        problems.push_back(std::to_string(dialogs.size()) + " Open dialogs, expected 1");
    } else {
        std::string title = locale == "ru" ? "Открыть" : "Open";
        if (dialogs[0]->caption != title)
            problems.push_back("dialog title '" + dialogs[0]->caption + "', expected '" + title +
                               "'");
        if (!dialogs[0]->fileName.empty())
            problems.push_back("file name box '" + dialogs[0]->fileName + "', expected empty");
        if (dialogs[0]->filter != 0)
            problems.push_back("filter " + std::to_string(dialogs[0]->filter) +
                               " selected, expected 0 (*.txt)");
    }

    // What the clipboard holds.
    if (c.result == "same") {
        if (after != before) problems.push_back("the clipboard changed: " + Formats(after));
    } else if (c.result.compare(0, 5, "twin ") == 0) {
        // The same clipboard converted by the twin rule file.
        std::vector<std::string> twin;
        if (!SetClipboard(c.clipboard))
            problems.push_back("the clipboard could not be set up for the twin");
        RunReport twinReport;
        RunCommand("\"{APP}\" " + c.result.substr(5), places, RunOptions(), &twinReport, &problems);
        if (!twinReport.shown.empty()) problems.push_back("the twin showed a window");
        if (!Snapshot(&twin)) problems.push_back("the clipboard could not be read after the twin");
        if (twin == before) {
            problems.push_back("the twin left the clipboard as it was");
        } else if (after != twin) {
            problems.push_back("the clipboard differs from the twin's: " + Formats(after) +
                               ", the twin's " + Formats(twin));
        }
    } else if (c.result.compare(0, 4, "text") == 0) {
        // CF_TEXT as the whole block, its zero byte included: that is reliable
        // under Wine, which gives a reader a block of exactly the size the
        // program allocated. CF_UNICODETEXT, which Wine derives from a 7-bit
        // CF_TEXT, is compared too, so an input text left beside the result is
        // found.
        std::string want = c.result.size() > 5 ? Unescape(c.result.substr(5)) : std::string();
        want += '\0';
        std::string wide;
        for (char byte : want) wide += std::string{byte, '\0'};
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(want.data());
        const unsigned char *units = reinterpret_cast<const unsigned char *>(wide.data());
        std::string text = std::to_string(want.size()) + " " + Hex(bytes, want.size());
        std::string unicode = std::to_string(wide.size()) + " " + Hex(units, wide.size());
        std::string got = FormatLine(after, "1 CF_TEXT ");
        if (got != text)
            problems.push_back("CF_TEXT '" + Short(got) + "', expected '" + Short(text) + "'");
        got = FormatLine(after, "13 CF_UNICODETEXT ");
        if (got != unicode)
            problems.push_back("CF_UNICODETEXT '" + Short(got) + "', expected '" + Short(unicode) +
                               "'");
    } else {
        problems.push_back("unknown result '" + c.result + "'");
    }

    // The guides' picture of the first window, if the case takes one under this
    // locale: the value is pairs of LOCALE NAME.
    std::string picture, pictureLocale, pictureName;
    std::istringstream pairs(c.picture);
    while (pairs >> pictureLocale >> pictureName)
        if (pictureLocale == locale) picture = pictureName;
    if (!picture.empty()) {
        std::wstring base = FromCodePage(CP_UTF8, places.pictures + "\\" + picture);
        if (report.shown.empty())
            problems.push_back("no window to compare with its picture");
        else
            ComparePicture(report.shown[0].look, base + L".txt", base + L".png", &problems);
    }

    if (problems.empty()) {
        Write("PASS " + name + " [" + locale + "]\n");
        return EXIT_DONE;
    }
    std::string joined;
    for (const std::string &problem : problems) joined += (joined.empty() ? "" : "; ") + problem;
    Write("FAIL " + name + " [" + locale + "]: " + joined + "\n");
    return EXIT_FAILED;
}

int Formats() {
    std::vector<std::string> lines;
    if (!Snapshot(&lines)) return Fail("cannot open the clipboard");
    for (const std::string &line : lines) Write(line + "\n");
    return EXIT_DONE;
}

int Usage() {
    Fail(
        "usage: put-text FILE | put-bitmap | empty | formats | "
        "text | "
        "manifest APP | version APP NAME [LANG] | "
        "run [--type PATH | --cancel] [--timeout MS] [--wide] [--pause MS] APP CMDFILE | "
        "prepare FIXTURES WORK | case CASES NAME LOCALE APP WORK EXAMPLES PICTURES");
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
    if (command == L"put-bitmap" && count == 0) return PutBitmap();
    if (command == L"empty" && count == 0) return PutBlock(0, std::string());
    if (command == L"formats" && count == 0) return Formats();
    if (command == L"text" && count == 0) return Text();
    if (command == L"manifest" && count == 1) return Manifest(args[1]);
    if (command == L"version" && (count == 2 || count == 3))
        return Version(args[1], args[2], count == 3 ? &args[3] : nullptr);
    if (command == L"prepare" && count == 2) return Prepare(args[1], args[2]);
    if (command == L"case" && count == 7)
        return RunCase(args[1], Utf8(args[2]), Utf8(args[3]),
                       Places{Utf8(args[4]), Utf8(args[5]), Utf8(args[6]), Utf8(args[7])});
    if (command == L"run") {
        RunOptions options;
        size_t i = 1;
        for (; i < args.size() && args[i].compare(0, 2, L"--") == 0; ++i) {
            if (args[i] == L"--cancel") {
                options.typed = nullptr;
            } else if (args[i] == L"--type" && i + 1 < args.size()) {
                options.typed = &args[++i];
            } else if (args[i] == L"--pause" && i + 1 < args.size()) {
                options.pause = Milliseconds(args[++i]);
            } else if (args[i] == L"--wide") {
                options.wide = true;
            } else if (args[i] == L"--timeout" && i + 1 < args.size()) {
                options.timeout = Milliseconds(args[++i]);
            } else {
                return Usage();
            }
        }
        if (args.size() - i == 2) return Run(args[i], args[i + 1], options);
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
