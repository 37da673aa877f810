// whole-run ROUNDS TEXT COMMAND...: the timing driver of the whole-run benchmark,
// a Windows console program. Each COMMAND is a whole command line, the program's
// path first, and is timed as a process from just before it is created to its
// exit, with the clipboard holding TEXT (a UTF-16LE file; a leading byte-order
// mark is passed over) as CF_UNICODETEXT when it starts: the text is put there
// anew before every run, outside the time, by a window of this program's own,
// which keeps the clipboard's owner alive as a user's editor would. The commands
// run in turn, one round after another (A B C, A B C, ...): a first round that is
// not counted, then ROUNDS rounds. Prints one line for each command, in the order
// given: the median, the least and the most milliseconds, tab-separated; every
// run's time goes to stderr. A run that ends with a code other than 0, or not
// within a minute (a message box waits for someone: the program failed), stops
// it with exit code 1.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static int Fail(const char *what, const char *detail) {
    (void)std::fprintf(stderr, "whole-run: %s: %s (error %lu)\n", what, detail,
                       static_cast<unsigned long>(GetLastError()));
    return 1;
}

// The units of the UTF-16LE file at path, without a leading byte-order mark and
// with a NUL unit after them, into *units (resized once). False when it cannot be read.
static bool ReadText(const char *path, std::vector<WCHAR> *units) {
    FILE *file = std::fopen(path, "rb");
    if (!file) return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    long bytes = ok ? std::ftell(file) : -1;
    ok = ok && bytes >= 0 && bytes % 2 == 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        units->resize(static_cast<size_t>(bytes) / 2 + 1);
        ok = std::fread(units->data(), 2, units->size() - 1, file) == units->size() - 1;
    }
    (void)std::fclose(file);
    if (!ok) return false;
    units->back() = 0;
    if (units->size() > 1 && (*units)[0] == 0xFEFF) units->erase(units->begin());
    return true;
}

// Handles every message waiting for this thread's window: the clipboard's
// notices to its owner, which a program that empties the clipboard waits for.
static void HandleMessages(void) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// Makes owner's the clipboard and puts units (count of them, the NUL included)
// on it as CF_UNICODETEXT. False when the clipboard cannot be had or refuses it.
static bool PutText(HWND owner, const WCHAR *units, size_t count) {
    bool open = false;
    for (int attempt = 0; attempt < 100 && !open; ++attempt) {
        open = OpenClipboard(owner) != 0;
        if (!open) Sleep(10);
    }
    if (!open) return false;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, count * sizeof(WCHAR));
    void *memory = block ? GlobalLock(block) : nullptr;
    bool put = false;
    if (memory) {
        std::memcpy(memory, units, count * sizeof(WCHAR));
        GlobalUnlock(block);
        put = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    }
    if (block && !put) GlobalFree(block);
    return CloseClipboard() && put;
}

// Runs command line as a process and waits for it to end, handling this
// thread's messages meanwhile. *seconds (written) is the time from just before
// its creation to its end. False when it cannot be started, fails or does not
// end within a minute (it is then ended).
static bool TimeRun(const char *commandLine, double *seconds) {
    std::vector<char> line(commandLine, commandLine + std::strlen(commandLine) + 1);
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    end = start;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        Fail("cannot start", commandLine);
        return false;
    }
    bool ended = false;
    for (;;) {
        DWORD woke = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 60000, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0) {
            QueryPerformanceCounter(&end);
            ended = true;
            break;
        }
        if (woke != WAIT_OBJECT_0 + 1) break;
        HandleMessages();
    }
    DWORD code = 1;
    if (!ended) {
        Fail("did not end within a minute", commandLine);
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 10000);
    } else if (!GetExitCodeProcess(process.hProcess, &code) || code != 0) {
        Fail("ended with a code other than 0", commandLine);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    *seconds = static_cast<double>(end.QuadPart - start.QuadPart) /
               static_cast<double>(frequency.QuadPart);
    return ended && code == 0;
}

int main(int argc, char **argv) {
    if (argc < 4) {
        (void)std::fprintf(stderr, "usage: whole-run ROUNDS TEXT COMMAND...\n");
        return 2;
    }
    char *end;
    long rounds = std::strtol(argv[1], &end, 10);
    if (*end != '\0' || rounds < 1 || rounds > 10000)
        return Fail("not a number of rounds", argv[1]);
    std::vector<WCHAR> text;
    if (!ReadText(argv[2], &text)) return Fail("cannot read the text", argv[2]);
    HWND owner = CreateWindowExW(0, L"STATIC", L"whole-run", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 nullptr, nullptr);
    if (!owner) return Fail("cannot make a window", "STATIC");
    int commands = argc - 3;
    std::vector<std::vector<double>> times(static_cast<size_t>(commands));
    for (long round = 0; round <= rounds; ++round)
        for (int c = 0; c < commands; ++c) {
            const char *command = argv[3 + c];
            if (!PutText(owner, text.data(), text.size()))
                return Fail("cannot put the text on the clipboard", argv[2]);
            HandleMessages();
            double seconds = 0;
            if (!TimeRun(command, &seconds)) return 1;
            // The first round warms the caches and is not counted.
            if (round > 0) times[static_cast<size_t>(c)].push_back(seconds * 1000);
            (void)std::fprintf(stderr, "%s%.3f",
                               c == 0 ? (round == 0 ? "warm-up:" : "\nround:") : " ",
                               seconds * 1000);
        }
    (void)std::fprintf(stderr, "\n");
    for (std::vector<double> &runs : times) {
        std::sort(runs.begin(), runs.end());
        size_t n = runs.size();
        double median = n % 2 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2;
        std::printf("%.3f\t%.3f\t%.3f\n", median, runs.front(), runs.back());
    }
    return 0;
}
