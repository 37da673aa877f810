// clipdriver's process runner: starts a program with an exact command line and,
// until it ends, answers every message box and Open dialog it shows, reporting
// what each looked like and how it was answered.
#include <cstring>
#include <set>

#include "clipdriver.h"

namespace {

// The Open dialog's file-type box.
const int fileTypeBox = 0x470;

// The process whose dialog windows are collected, and those found.
struct Target {
    DWORD process;
    std::vector<HWND> dialogs;
};

// EnumWindows callback: adds window to the Target (context) when it is a
// visible dialog window ("#32770") of its process.
BOOL CALLBACK CollectDialog(HWND window, LPARAM context) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the context comes back as an LPARAM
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

// Whether window's class is name, in any case.
bool IsClass(HWND window, const wchar_t *name) {
    wchar_t className[16];
    return GetClassNameW(window, className, 16) && _wcsicmp(className, name) == 0;
}

// EnumChildWindows callback: adds the text of a visible static control or
// button to the Look (context).
BOOL CALLBACK LookAtChild(HWND child, LPARAM context) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the context comes back as an LPARAM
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

// What window looks like now: its size, title, static texts and buttons.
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

// Waits up to 5 s for window to be destroyed.
void WaitUntilGone(HWND window) {
    for (int i = 0; i < 250 && IsWindow(window); ++i) Sleep(20);
}

// Reads the message box, tries the clipboard with the window own while it is
// up, presses OK and tries it again for up to 3 s; all into *shown.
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

// Reads the Open dialog into *shown, then types typed into its file-name box
// and opens it, or cancels it when typed is null.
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

// Starts application with commandLine: through CreateProcessW from UTF-8 when
// wide, else through CreateProcessA. False when it could not be started.
bool StartProgram(const std::wstring &application, const std::string &commandLine, bool wide,
                  PROCESS_INFORMATION *child) {
    if (wide) {
        std::wstring text = WideWithLoneSurrogates(commandLine);
        std::vector<wchar_t> line(text.begin(), text.end());
        line.push_back(L'\0');
        STARTUPINFOW startup;
        std::memset(&startup, 0, sizeof startup);
        startup.cb = sizeof startup;
        return CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, child) != FALSE;
    }
    // The program's own path and its command line are ANSI text, as the
    // program reads them.
    std::string applicationName = ToCodePage(CP_ACP, application);
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    return CreateProcessA(applicationName.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, child) != FALSE;
}

// Answers every dialog window of process that it has not answered yet (kept in
// *answered), into *report.
void AnswerNewWindows(DWORD process, HWND own, const RunOptions &options, std::set<HWND> *answered,
                      RunReport *report) {
    Target target = {process, std::vector<HWND>()};
    EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&target));
    for (HWND dialog : target.dialogs) {
        if (!answered->insert(dialog).second) continue;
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

}  // namespace

bool RunProgram(const std::wstring &application, const std::string &commandLine,
                const RunOptions &options, RunReport *report) {
    HWND own = OwnWindow();
    PROCESS_INFORMATION child;
    if (!StartProgram(application, commandLine, options.wide, &child)) {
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
        AnswerNewWindows(child.dwProcessId, own, options, &answered, report);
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
