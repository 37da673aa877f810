// The console program's calls on Windows. Paths are UTF-8 (the program's
// manifest makes it the process's code page, and the command line is read as
// such); files are opened by their UTF-16 names, so that any name works.
#include "platform.h"
#include "system.h"

static HANDLE StreamHandle(Stream stream) {
    static const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    return GetStdHandle(ids[stream]);
}

int IsConsole(Stream stream) {
    DWORD mode;
    HANDLE handle = StreamHandle(stream);
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

static int WriteBytes(HANDLE handle, const void *bytes, DWORD count) {
    const char *at = static_cast<const char *>(bytes);
    while (count > 0) {
        DWORD done = 0;
        if (!WriteFile(handle, at, count, &done, nullptr) || done == 0) return 0;
        at += done;
        count -= done;
    }
    return 1;
}

int WriteText(Stream stream, const char16_t *text, std::uint32_t units) {
    HANDLE handle = StreamHandle(stream);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return 0;
    const WCHAR *wide = reinterpret_cast<const WCHAR *>(text);
    DWORD mode;
    bool console = GetConsoleMode(handle, &mode) != 0;
    // In pieces, never cutting a surrogate pair, each converted on the stack.
    enum { PIECE = 1024 };
    while (units > 0) {
        std::uint32_t piece = units < std::uint32_t{PIECE} ? units : std::uint32_t{PIECE};
        if (piece < units && wide[piece - 1] >= 0xD800 && wide[piece - 1] <= 0xDBFF) --piece;
        if (console) {
            DWORD done = 0;
            if (!WriteConsoleW(handle, wide, piece, &done, nullptr) || done != piece) return 0;
        } else {
            char bytes[3 * PIECE];
            int count = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(piece), bytes,
                                            sizeof bytes, nullptr, nullptr);
            if (count <= 0 || !WriteBytes(handle, bytes, static_cast<DWORD>(count))) return 0;
        }
        wide += piece;
        units -= piece;
    }
    return 1;
}

int UserSpeaksRussian() { return (GetUserDefaultUILanguage() & 0x3FF) == LANG_RUSSIAN; }

// The files the program has open by path, a file being its number among them
// past the standard streams' (which are the stream numbers themselves). The
// program opens few at a time.
enum { OWN_FILES = 8 };
static const File OWN_FILE = 3;
static HANDLE ownFiles[OWN_FILES];

static HANDLE HandleOf(File file) {
    if (file < OWN_FILE) return StreamHandle(static_cast<Stream>(file));
    return ownFiles[file - OWN_FILE];
}

File StandardFile(Stream stream) {
    HANDLE handle = StreamHandle(stream);
    return handle == INVALID_HANDLE_VALUE || handle == nullptr ? FILE_NONE : stream;
}

// The path as UTF-16 in a block of its own exact size, measured first, for the
// caller to free; null when it is not UTF-8 or memory is short.
static WCHAR *WidePath(const char *path) {
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units <= 0) return nullptr;
    WCHAR *wide =
        static_cast<WCHAR *>(GlobalAlloc(GMEM_FIXED, sizeof(WCHAR) * static_cast<SIZE_T>(units)));
    if (wide &&
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, units) != units) {
        (void)GlobalFree(wide);
        return nullptr;
    }
    return wide;
}

static File Open(const char *path, DWORD access, DWORD share, DWORD disposition) {
    File slot = 0;
    while (slot < OWN_FILES && ownFiles[slot]) ++slot;
    WCHAR *wide = slot < OWN_FILES ? WidePath(path) : nullptr;
    if (!wide) return FILE_NONE;
    HANDLE handle = CreateFileW(wide, access, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    (void)GlobalFree(wide);
    if (handle == INVALID_HANDLE_VALUE) return FILE_NONE;
    ownFiles[slot] = handle;
    return OWN_FILE + slot;
}

File OpenForReading(const char *path) {
    return Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
}

File CreateNew(const char *path) { return Open(path, GENERIC_WRITE, 0, CREATE_NEW); }

File OpenForWriting(const char *path) {
    return Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
}

std::int64_t ReadFrom(File file, void *buffer, std::uint32_t bytes) {
    DWORD got = 0;
    if (!ReadFile(HandleOf(file), buffer, bytes, &got, nullptr)) {
        // A pipe whose writer has closed it ends so.
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return got;
}

int WriteTo(File file, const void *buffer, std::uint32_t bytes) {
    return WriteBytes(HandleOf(file), buffer, bytes);
}

int CloseFile(File file) {
    if (file < OWN_FILE) return 1;
    HANDLE handle = HandleOf(file);
    ownFiles[file - OWN_FILE] = nullptr;
    bool flushed = FlushFileBuffers(handle) != 0;
    return CloseHandle(handle) && flushed;
}

std::int64_t FileSize(File file) {
    if (GetFileType(HandleOf(file)) != FILE_TYPE_DISK) return -1;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(HandleOf(file), &size)) return -1;
    return size.QuadPart;
}

int SameFile(File first, File second) {
    BY_HANDLE_FILE_INFORMATION one, other;
    if (!GetFileInformationByHandle(HandleOf(first), &one) ||
        !GetFileInformationByHandle(HandleOf(second), &other))
        return 0;
    return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
           one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

int RenameOver(const char *from, const char *to) {
    WCHAR *wideFrom = WidePath(from), *wideTo = WidePath(to);
    bool moved = wideFrom && wideTo &&
                 MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (wideFrom) (void)GlobalFree(wideFrom);
    if (wideTo) (void)GlobalFree(wideTo);
    return moved;
}

int RemoveFile(const char *path) {
    WCHAR *wide = WidePath(path);
    bool removed = wide && DeleteFileW(wide);
    if (wide) (void)GlobalFree(wide);
    return removed;
}

static volatile LONG interrupted = 0;

// Runs on a thread of its own when the user presses Ctrl-C or Ctrl-Break: the
// conversion sees the mark between blocks and ends cleanly.
static BOOL WINAPI NoteInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    InterlockedExchange(&interrupted, 1);
    return TRUE;
}

void CatchInterrupt() {
    // Without the handler an interrupt ends the process at once, and the
    // temporary file would be left: nothing else can be done then.
    (void)SetConsoleCtrlHandler(NoteInterrupt, TRUE);
}

int Interrupted() { return interrupted != 0; }
