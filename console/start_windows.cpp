// The console program's first code on Windows: the process starts here, not in
// the C runtime's start-up, which is not linked (-nostartfiles), as the window
// program's does. The command line is read wide and split as the C runtime
// splits it, each argument converted to UTF-8 (the process's code page by its
// manifest, and what the loader's ANSI calls then take), so that paths in any
// script reach the program intact.
#include "console.h"
#include "messages.h"
#include "platform.h"
#include "stream.h"
#include "system.h"

static bool IsSpace(WCHAR unit) { return unit == ' ' || unit == '\t'; }

// Splits the command line after the program's name into arguments as the C
// runtime does: blanks separate them outside quotes, 2n backslashes before a
// quote stand for n and the quote opens or closes, 2n+1 for n and a quote.
// Writes the units of each, NUL-terminated, at out unless it is null, and
// returns their number in all; *count (written) gets the number of arguments.
static int SplitArguments(const WCHAR *line, WCHAR *out, int *count) {
    int units = 0;
    *count = 0;
    // The program's name: up to the next quote when quoted, else a blank.
    if (*line == '"') {
        ++line;
        while (*line && *line != '"') ++line;
        if (*line) ++line;
    } else {
        while (*line && !IsSpace(*line)) ++line;
    }
    for (;;) {
        while (IsSpace(*line)) ++line;
        if (!*line) break;
        bool quoted = false;
        while (*line && (quoted || !IsSpace(*line))) {
            int slashes = 0;
            while (*line == '\\') {
                ++slashes;
                ++line;
            }
            if (*line == '"') {
                for (int i = 0; i < slashes / 2; ++i, ++units)
                    if (out) out[units] = '\\';
                if (slashes % 2) {
                    if (out) out[units] = '"';
                    ++units;
                } else {
                    quoted = !quoted;
                }
                ++line;
            } else {
                for (int i = 0; i < slashes; ++i, ++units)
                    if (out) out[units] = '\\';
                if (*line && (quoted || !IsSpace(*line))) {
                    if (out) out[units] = *line;
                    ++units;
                    ++line;
                }
            }
        }
        if (out) out[units] = 0;
        ++units;
        ++*count;
    }
    return units;
}

// Fails the start: no memory for the arguments, or one that UTF-8 cannot hold
// (an unpaired surrogate), which is not opened as another file's name. Said as
// the window program says it of its command line.
static void Fail(const char16_t *message) {
    SetMessagesEnglish(!UserSpeaksRussian());
    ReportError(message);
    ExitProcess(2);
}

extern "C" void mainCRTStartup(void) {
    const WCHAR *line = GetCommandLineW();
    int count;
    int units = SplitArguments(line, nullptr, &count);
    WCHAR *wide = static_cast<WCHAR *>(
        GlobalAlloc(GMEM_FIXED, sizeof(WCHAR) * (static_cast<SIZE_T>(units) + 1)));
    if (!wide) Fail(MessageNoMemory);
    SplitArguments(line, wide, &count);
    // Each argument as UTF-8, measured then converted; an unpaired surrogate,
    // which UTF-8 cannot hold, fails the conversion rather than name another
    // file.
    int bytes = 0;
    const WCHAR *argument = wide;
    for (int i = 0; i < count; ++i) {
        int length = 0;
        while (argument[length]) ++length;
        int measured = length ? WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argument, length,
                                                    nullptr, 0, nullptr, nullptr)
                              : 0;
        if (length && measured <= 0) Fail(MessageBadParameters);
        bytes += measured + 1;
        argument += length + 1;
    }
    char **argv = static_cast<char **>(
        GlobalAlloc(GMEM_FIXED, sizeof(char *) * (static_cast<SIZE_T>(count) + 2)));
    char *text = static_cast<char *>(GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(bytes) + 1));
    if (!argv || !text) Fail(MessageNoMemory);
    static char name[] = "clipsubstc";
    argv[0] = name;
    argument = wide;
    for (int i = 0; i < count; ++i) {
        int length = 0;
        while (argument[length]) ++length;
        int written = length ? WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argument, length,
                                                   text, bytes, nullptr, nullptr)
                             : 0;
        if (length && written <= 0) Fail(MessageBadParameters);
        argv[i + 1] = text;
        text[written] = 0;
        text += written + 1;
        bytes -= written + 1;
        argument += length + 1;
    }
    argv[count + 1] = nullptr;
    ExitProcess(static_cast<UINT>(ConsoleMain(count + 1, argv)));
}
