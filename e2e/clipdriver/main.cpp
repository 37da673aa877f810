// clipdriver: the Windows helper of the end-to-end tests, and the dispatch of its
// commands. It runs one case of the case file from set-up to verdict, makes the
// cases' rule files, and has the smaller tools that the scripts use: it sets up
// and reads back the clipboard, and runs a program with an exact command line
// while it answers the message boxes and the Open dialog that program shows.
//
//   clipdriver case CASES NAME LOCALE APP WORK EXAMPLES PICTURES
//       runs the case NAME of the case file CASES (cases.txt describes it) under
//       the system locale LOCALE (en or ru): sets up the clipboard, runs APP,
//       answers its windows, compares what it showed and what the clipboard holds
//       with what the case expects, and prints the run's report and then
//       "PASS NAME [LOCALE]" or "FAIL NAME [LOCALE]: problems". WORK is the folder
//       that prepare filled, EXAMPLES the example rule files, PICTURES the guides'
//       pictures. Exit code 0 when it passed, 1 when not, 4 (and "SETUP-FAIL NAME
//       [LOCALE]: problems" in place of the verdict) when the set-up did not hold:
//       the clipboard did not keep what was put on it, or Wine's clipboard manager
//       took it over while the case ran, so the program is not judged.
//   clipdriver wait                 keeps Wine's desktop process alive (keeper.cpp): waits
//                                   until its clipboard manager has taken the clipboard
//                                   over, prints "ready", then waits until it is ended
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
// is not on the clipboard, 3 timeout, 4 a case's set-up did not hold.
#include "clipdriver.h"
// shellapi.h needs windows.h, which clipdriver.h includes, before it.
#include <shellapi.h>

namespace {

// Tells the commands on stderr; returns EXIT_FAILED.
int Usage() {
    Fail(
        "usage: put-text FILE | put-bitmap | empty | formats | "
        "text | "
        "manifest APP | version APP NAME [LANG] | "
        "run [--type PATH | --cancel] [--timeout MS] [--wide] [--pause MS] APP CMDFILE | "
        "wait | prepare FIXTURES WORK | case CASES NAME LOCALE APP WORK EXAMPLES PICTURES");
    return EXIT_FAILED;
}

// The decimal number of milliseconds in text (0 when it holds none).
DWORD Milliseconds(const std::wstring &text) {
    return static_cast<DWORD>(wcstoul(text.c_str(), nullptr, 10));
}

// The run command: its options, then APP and CMDFILE.
int DispatchRun(const std::vector<std::wstring> &args) {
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
    return Usage();
}

// Runs the command args[0] with the arguments after it; its exit code.
int Dispatch(const std::vector<std::wstring> &args) {
    if (args.empty()) return Usage();
    const std::wstring &command = args[0];
    size_t count = args.size() - 1;
    if (command == L"put-text" && count == 1) return PutText(args[1]);
    if (command == L"put-bitmap" && count == 0) return PutBitmap();
    if (command == L"empty" && count == 0) return PutBlock(0, std::string());
    if (command == L"formats" && count == 0) return PrintFormats();
    if (command == L"text" && count == 0) return PrintText();
    if (command == L"manifest" && count == 1) return PrintManifest(args[1]);
    if (command == L"version" && (count == 2 || count == 3))
        return PrintVersion(args[1], args[2], count == 3 ? &args[3] : nullptr);
    if (command == L"wait" && count == 0) return Keep();
    if (command == L"prepare" && count == 2) return Prepare(args[1], args[2]);
    if (command == L"case" && count == 7)
        return RunCase(args[1], Utf8(args[2]), Utf8(args[3]),
                       Places{Utf8(args[4]), Utf8(args[5]), Utf8(args[6]), Utf8(args[7])});
    if (command == L"run") return DispatchRun(args);
    return Usage();
}

}  // namespace

// The command line's first argument is the command; its exit code is the
// process's.
int main() {
    // The arguments as UTF-16, so that paths keep every character Wine passed on.
    int count = 0;
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return Fail("cannot read the command line");
    std::vector<std::wstring> args(argv + (count > 0 ? 1 : 0), argv + count);
    LocalFree(argv);
    return Dispatch(args);
}
