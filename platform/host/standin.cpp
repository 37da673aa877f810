// The host stand-in for the Windows calls the program makes: files over POSIX,
// the global allocator over the C heap, an in-memory clipboard, a scripted Open
// dialog and a recorder for message boxes. Every call is logged and can be made
// to fail on demand; misuse that Windows would punish is recorded.
#include "standin.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace {

// Calls first to last (counted from 1) of a kind fail; first 0: none.
struct Fault {
    int first;
    int last;
};

// The nth call (from 1) of a kind on a block that match accepts fails; nth 0: every one.
struct BlockFault {
    StandInCall call;
    StandInBlockMatch match;
    int nth;
    int matched;  // the calls it has accepted so far
};

struct Block {
    unsigned char *memory;
    SIZE_T size;
    UINT flags;
    int locks;
    bool clipboards;  // owned by the clipboard
    int allocation;   // the GlobalAlloc call that made it; 0 for the test's
    long serial;      // the order blocks were made in
};

// Bytes after every block that must stay untouched; checked when it is freed.
const SIZE_T guardBytes = 16;
const unsigned char guardValue = 0xA5;

// Laid out by size, the containers first and the flags last, so that it packs.
struct State {
    std::vector<std::string> log;
    std::vector<StandInBox> boxes;
    std::vector<std::string> misuse;
    std::set<int> files;
    std::map<int, std::string> filePaths;      // the path each open file was opened by
    std::map<void *, Block> blocks;            // by handle
    std::set<void *> freed;                    // handles freed or discarded
    std::set<std::pair<int, int>> moreFaults;  // (kind, call) failing besides faults
    std::vector<BlockFault> blockFaults;
    std::vector<std::pair<UINT, HANDLE>> clipboard;
    std::string commandLine;
    std::vector<WCHAR> wideLine;
    std::string dialogPath;
    StandInDialog dialog;
    unsigned long sleptMilliseconds;
    long blocksMade;
    int calls[CALL_KINDS];
    int callsAtFirstFault[CALL_KINDS];
    Fault faults[CALL_KINDS];
    UINT ansiCodePage = 1251;
    UINT systemCodePage = 1251;
    DWORD lastError;
    LONG fileSize;
    int dialogChoose;
    DWORD dialogError;
    int librariesLoaded;
    bool fired;
    bool fileSizeSet;
    bool wideLineSet;
    bool clipboardHeld;
    bool clipboardOpen;
    bool noSearchFlags;       // the system knows no LOAD_LIBRARY_SEARCH_ flag
    bool searchFlagsRefused;  // and has refused a load for one
    bool searchLimited;       // SetDefaultDllDirectories limited it to the system's folder
};

State state;

const char *const callNames[CALL_KINDS] = {"_lopen",
                                           "_llseek",
                                           "_lread",
                                           "_lclose",
                                           "GlobalAlloc",
                                           "GlobalLock",
                                           "MultiByteToWideChar",
                                           "GetCommandLineA",
                                           "OpenClipboard",
                                           "GetClipboardData",
                                           "EmptyClipboard",
                                           "SetClipboardData",
                                           "GetOpenFileNameW",
                                           "GetLocaleInfoW",
                                           "GetCommandLineW",
                                           "WideCharToMultiByte",
                                           "LoadLibraryExA",
                                           "GetProcAddress",
                                           "GetModuleHandleW",
                                           "SetDefaultDllDirectories",
                                           "GlobalSize",
                                           "GlobalUnlock",
                                           "GlobalFree",
                                           "CloseClipboard",
                                           "MessageBoxW",
                                           "CommDlgExtendedError"};

// Counts a call of that kind, logs it and says whether it is to fail: by its
// number, or by the block it is about when there is one.
bool Called(StandInCall call, const std::string &detail = std::string(),
            const StandInBlockSeen *block = nullptr) {
    int n = ++state.calls[call];
    std::string entry = callNames[call];
    if (!detail.empty()) entry += " " + detail;
    state.log.push_back(entry);
    const Fault &fault = state.faults[call];
    bool fail = (fault.first > 0 && n >= fault.first && n <= fault.last) ||
                state.moreFaults.count({call, n}) > 0;
    if (block)
        for (BlockFault &armed : state.blockFaults)
            if (armed.call == call && armed.match(*block) &&
                (++armed.matched == armed.nth || armed.nth == 0))
                fail = true;
    if (fail) {
        if (!state.fired) std::copy(state.calls, state.calls + CALL_KINDS, state.callsAtFirstFault);
        state.fired = true;
        state.log.back() += " FAILED";
    }
    return fail;
}

void Log(const std::string &entry) { state.log.push_back(entry); }
void Misuse(const std::string &what) { state.misuse.push_back(what); }

Block *Find(HGLOBAL handle, const char *caller) {
    auto it = state.blocks.find(handle);
    if (it != state.blocks.end()) return &it->second;
    Misuse(std::string(caller) + (state.freed.count(handle) ? " on a freed or discarded block"
                                                            : " on an unknown handle"));
    return nullptr;
}

void Release(HGLOBAL handle) {
    Block &block = state.blocks[handle];
    for (SIZE_T i = 0; i < guardBytes; ++i)
        if (block.memory[block.size + i] != guardValue) {
            Misuse("written past the end of a block");
            break;
        }
    std::free(block.memory);
    if (handle != block.memory) std::free(handle);
    state.blocks.erase(handle);
    state.freed.insert(handle);
}

HGLOBAL NewBlock(UINT flags, SIZE_T bytes) {
    unsigned char *memory = static_cast<unsigned char *>(std::malloc(bytes + guardBytes));
    if (!memory) return nullptr;
    // Not zero-filled, as on Windows: fill with a pattern that shows unwritten bytes.
    std::memset(memory, 0xCD, bytes);
    std::memset(memory + bytes, guardValue, guardBytes);
    void *handle = memory;
    if (flags & GMEM_MOVEABLE) handle = std::malloc(1);  // a handle distinct from the address
    state.blocks[handle] =
        Block{memory, bytes, flags, 0, false, state.calls[CALL_GLOBALALLOC], ++state.blocksMade};
    state.freed.erase(handle);
    return handle;
}

void AppendUtf8(std::string *out, unsigned long code) {
    if (code < 0x80) {
        *out += static_cast<char>(code);
    } else if (code < 0x800) {
        *out += static_cast<char>(0xC0 | (code >> 6));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out += static_cast<char>(0xE0 | (code >> 12));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (code >> 18));
        *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string Utf8FromWide(LPCWSTR text) {
    std::string out;
    if (!text) return out;
    for (const WCHAR *p = text; *p; ++p) {
        unsigned long code = *p;
        if (code >= 0xD800 && code <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        AppendUtf8(&out, code);
    }
    return out;
}

// Code page 1251, bytes 0x80 to 0xFF; 0x98 is not assigned.
const WCHAR cp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Code page 1252, bytes 0x80 to 0x9F; from 0xA0 on it is Latin-1. The bytes
// that it leaves unassigned stand for the control characters of their value.
const WCHAR cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                              0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes UTF-8 into UTF-16 units; false on a malformed sequence.
bool WideFromUtf8(const unsigned char *text, size_t bytes, std::vector<WCHAR> *out) {
    for (size_t i = 0; i < bytes;) {
        unsigned long code = text[i];
        size_t extra = code < 0x80         ? 0
                       : (code >> 5) == 6  ? 1
                       : (code >> 4) == 14 ? 2
                       : (code >> 3) == 30 ? 3
                                           : 4;
        if (extra == 4 || i + extra >= bytes) return false;
        if (extra > 0) code &= 0x3Fu >> extra;
        for (size_t k = 1; k <= extra; ++k) {
            if ((text[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (text[i + k] & 0x3F);
        }
        i += extra + 1;
        if (code >= 0x10000) {
            out->push_back(static_cast<WCHAR>(0xD800 + ((code - 0x10000) >> 10)));
            out->push_back(static_cast<WCHAR>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out->push_back(static_cast<WCHAR>(code));
        }
    }
    return true;
}

}  // namespace

// ---- Files --------------------------------------------------------------------

HFILE _lopen(LPCSTR path, int style) {
    if (Called(CALL_LOPEN, path ? path : "")) return HFILE_ERROR;
    if (!path) {
        Misuse("_lopen without a path");
        return HFILE_ERROR;
    }
    if (style != OF_READ) Misuse("_lopen not for reading");
    int fd = open(path, O_RDONLY);
    if (fd < 0) return HFILE_ERROR;
    state.files.insert(fd);
    state.filePaths[fd] = path;
    return fd;
}

LONG _llseek(HFILE file, LONG offset, int origin) {
    if (Called(CALL_LLSEEK, origin == FILE_END ? "end" : "begin")) return HFILE_ERROR;
    if (!state.files.count(file)) {
        Misuse("_llseek on a file not open");
        return HFILE_ERROR;
    }
    int whence = origin == FILE_END ? SEEK_END : origin == FILE_CURRENT ? SEEK_CUR : SEEK_SET;
    off_t at = lseek(file, offset, whence);
    if (at < 0) return HFILE_ERROR;
    if (origin == FILE_END && state.fileSizeSet) return state.fileSize;
    return static_cast<LONG>(at);
}

UINT _lread(HFILE file, LPVOID buffer, UINT bytes) {
    bool shortRead = Called(CALL_LREAD);
    if (!state.files.count(file)) {
        Misuse("_lread on a file not open");
        return static_cast<UINT>(HFILE_ERROR);
    }
    // A failed read of several bytes reads half of them; of one byte, it is an
    // error, which a short read of it could not tell from the end of the file.
    if (shortRead && bytes <= 1) return static_cast<UINT>(HFILE_ERROR);
    UINT want = shortRead ? bytes / 2 : bytes;
    UINT got = 0;
    while (got < want) {
        ssize_t n = read(file, static_cast<char *>(buffer) + got, want - got);
        if (n <= 0) break;
        got += static_cast<UINT>(n);
    }
    return got;
}

HFILE _lclose(HFILE file) {
    if (Called(CALL_LCLOSE)) return HFILE_ERROR;
    if (!state.files.erase(file)) {
        Misuse("_lclose on a file not open");
        return HFILE_ERROR;
    }
    state.filePaths.erase(file);
    close(file);
    return 0;
}

// ---- Global memory ------------------------------------------------------------

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    StandInBlockSeen asked = {nullptr, state.calls[CALL_GLOBALALLOC] + 1, bytes, flags, 0, false};
    if (Called(CALL_GLOBALALLOC, std::to_string(bytes), &asked)) return nullptr;
    // Systems differ in what a request for no bytes gives; the program must not ask.
    if (bytes == 0) {
        Misuse("GlobalAlloc of no bytes");
        return nullptr;
    }
    return NewBlock(flags, bytes);
}

// The log names a block by its size, which tells the program's blocks apart.
static std::string SizeOf(HGLOBAL handle) {
    auto it = state.blocks.find(handle);
    return it == state.blocks.end() ? std::string("?") : std::to_string(it->second.size);
}

// Counts, logs and perhaps fails a call on the block of handle, as Called does,
// showing the block faults what it is given.
static bool CalledOn(StandInCall call, HGLOBAL handle) {
    auto it = state.blocks.find(handle);
    if (it == state.blocks.end()) return Called(call, "?");
    const Block &block = it->second;
    StandInBlockSeen seen = {handle,      block.allocation, block.size,
                             block.flags, block.locks,      block.clipboards};
    return Called(call, std::to_string(block.size), &seen);
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    if (CalledOn(CALL_GLOBALFREE, handle)) return handle;
    Block *block = Find(handle, "GlobalFree");
    if (!block) return handle;
    if (block->clipboards) {
        Misuse("GlobalFree on a block the clipboard owns");
        return handle;
    }
    if (block->locks) Misuse("GlobalFree on a locked block");
    Release(handle);
    return nullptr;
}

LPVOID GlobalLock(HGLOBAL handle) {
    if (CalledOn(CALL_GLOBALLOCK, handle)) return nullptr;
    Block *block = Find(handle, "GlobalLock");
    if (!block) return nullptr;
    if (block->flags & GMEM_MOVEABLE) ++block->locks;
    return block->memory;
}

BOOL GlobalUnlock(HGLOBAL handle) {
    // FALSE both when the last lock goes (the last error then NO_ERROR) and when
    // the call fails (an error code).
    if (CalledOn(CALL_GLOBALUNLOCK, handle)) {
        state.lastError = ERROR_NOT_LOCKED;
        return FALSE;
    }
    Block *block = Find(handle, "GlobalUnlock");
    if (!block || !(block->flags & GMEM_MOVEABLE)) {
        state.lastError = ERROR_NOT_LOCKED;
        return FALSE;
    }
    if (block->locks == 0) {
        Misuse("GlobalUnlock on a block not locked");
        state.lastError = ERROR_NOT_LOCKED;
        return FALSE;
    }
    if (--block->locks > 0) return TRUE;
    state.lastError = NO_ERROR;
    return FALSE;
}

DWORD GetLastError(void) { return state.lastError; }
void SetLastError(DWORD code) { state.lastError = code; }

SIZE_T GlobalSize(HGLOBAL handle) {
    if (CalledOn(CALL_GLOBALSIZE, handle)) return 0;
    Block *block = Find(handle, "GlobalSize");
    return block ? block->size : 0;
}

// ---- Text and message boxes ---------------------------------------------------

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int textBytes, LPWSTR wide,
                        int wideUnits) {
    (void)flags;
    // The log names the code page asked for, which tells the program's
    // conversions apart: CP_ACP (0) for a path, the system's for a rule file.
    if (Called(CALL_MULTIBYTETOWIDECHAR, std::to_string(codePage))) return 0;
    if (codePage == CP_ACP) codePage = state.ansiCodePage;
    size_t bytes = textBytes < 0 ? std::strlen(text) + 1 : static_cast<size_t>(textBytes);
    const unsigned char *in = reinterpret_cast<const unsigned char *>(text);
    std::vector<WCHAR> units;
    if (codePage == 1251) {
        for (size_t i = 0; i < bytes; ++i)
            units.push_back(in[i] < 0x80 ? in[i] : cp1251High[in[i] - 0x80]);
    } else if (codePage == 1252) {
        for (size_t i = 0; i < bytes; ++i)
            units.push_back(in[i] >= 0x80 && in[i] < 0xA0 ? cp1252High[in[i] - 0x80] : in[i]);
    } else if (codePage == CP_UTF8) {
        if (!WideFromUtf8(in, bytes, &units)) return 0;
    } else {
        Misuse("MultiByteToWideChar with a code page the stand-in lacks");
        return 0;
    }
    if (wideUnits == 0) return static_cast<int>(units.size());
    if (units.size() > static_cast<size_t>(wideUnits)) return 0;
    std::copy(units.begin(), units.end(), wide);
    return static_cast<int>(units.size());
}

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int units) {
    if (Called(CALL_GETLOCALEINFO)) return 0;
    if (locale != LOCALE_SYSTEM_DEFAULT ||
        type != (LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER) || units < 2) {
        Misuse("GetLocaleInfoW asked for what the stand-in lacks");
        return 0;
    }
    DWORD codePage = state.systemCodePage;
    std::memcpy(data, &codePage, sizeof codePage);
    return 2;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    std::string utf8 = Utf8FromWide(text);
    if (Called(CALL_MESSAGEBOX, utf8)) return 0;
    state.boxes.push_back(StandInBox{utf8, Utf8FromWide(caption), owner != nullptr, type,
                                     state.clipboardOpen, StandInOpenFiles(), StandInLockedBlocks(),
                                     static_cast<int>(StandInLiveBlocks().size())});
    return IDOK;
}

// ---- Waiting ------------------------------------------------------------------

void Sleep(DWORD milliseconds) {
    Log("Sleep " + std::to_string(milliseconds));
    state.sleptMilliseconds += milliseconds;
}

// ---- Command line and Open dialog ---------------------------------------------

LPSTR GetCommandLineA(void) {
    static char empty[1];
    if (Called(CALL_GETCOMMANDLINE)) return empty;
    return &state.commandLine[0];
}

// ---- The wide command line and conversions to the ANSI code page -------------

LPWSTR GetCommandLineW(void) {
    static WCHAR empty[1];
    if (Called(CALL_GETCOMMANDLINEW)) return empty;
    if (!state.wideLineSet) {
        const char *line = state.commandLine.c_str();
        const unsigned char *in = reinterpret_cast<const unsigned char *>(line);
        state.wideLine.clear();
        if (state.ansiCodePage == CP_UTF8) {
            WideFromUtf8(in, std::strlen(line), &state.wideLine);
        } else {
            for (; *in; ++in) state.wideLine.push_back(*in < 0x80 ? *in : cp1251High[*in - 0x80]);
        }
        state.wideLine.push_back(0);
    }
    return state.wideLine.data();
}

UINT GetACP(void) {
    Log("GetACP");
    return state.ansiCodePage;
}

// The units converted to the code page as Windows converts them (no
// terminator added). For UTF-8 an unpaired surrogate becomes U+FFFD's three
// bytes, and *invalid (written) tells that one was met. For 1251 a look-alike
// stands in for what the code page lacks unless flags forbid it, and otherwise
// defaultChar, or '?' without one; *usedDefault (written) tells that it did.
// False for a code page the stand-in lacks.
static bool AnsiFromUnits(UINT codePage, DWORD flags, const WCHAR *wide, size_t units,
                          const char *defaultChar, std::string *out, bool *usedDefault,
                          bool *invalid) {
    *usedDefault = false;
    *invalid = false;
    if (codePage == CP_UTF8) {
        for (size_t i = 0; i < units; ++i) {
            unsigned long code = wide[i];
            bool high = code >= 0xD800 && code <= 0xDBFF;
            if (high && i + 1 < units && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (wide[++i] - 0xDC00);
            } else if (code >= 0xD800 && code <= 0xDFFF) {
                code = 0xFFFD;
                *invalid = true;
            }
            AppendUtf8(out, code);
        }
        return true;
    }
    if (codePage != 1251) return false;
    for (size_t i = 0; i < units; ++i) {
        WCHAR unit = wide[i];
        if (unit < 0x80) {
            *out += static_cast<char>(unit);
            continue;
        }
        int found = -1;
        for (int b = 0; b < 128 && found < 0; ++b)
            if (cp1251High[b] == unit && unit != 0xFFFD) found = b;
        // A look-alike stands in for what the code page lacks, unless the
        // caller forbids it; then the default character does.
        if (found < 0 && !(flags & WC_NO_BEST_FIT_CHARS) && unit == 0x03B1) {
            *out += 'a';
            continue;
        }
        if (found < 0) {
            *out += defaultChar ? *defaultChar : '?';
            *usedDefault = true;
            continue;
        }
        *out += static_cast<char>(0x80 + found);
    }
    return true;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideUnits, LPSTR text,
                        int textBytes, LPCSTR defaultChar, BOOL *usedDefaultChar) {
    if (Called(CALL_WIDECHARTOMULTIBYTE)) {
        state.lastError = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    if (codePage == CP_ACP) codePage = state.ansiCodePage;
    size_t units = 0;
    if (wideUnits < 0)
        while (wide[units]) ++units;
    else
        units = static_cast<size_t>(wideUnits);
    // The system refuses these for UTF-8, and the flag for invalid characters
    // for any other code page.
    if (codePage == CP_UTF8 ? (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0 ||
                                  defaultChar || usedDefaultChar
                            : (flags & WC_ERR_INVALID_CHARS) != 0) {
        Misuse("WideCharToMultiByte with flags or a default character the code page refuses");
        return 0;
    }
    std::string out;
    bool usedDefault = false, invalid = false;
    if (!AnsiFromUnits(codePage, flags, wide, units, defaultChar, &out, &usedDefault, &invalid)) {
        Misuse("WideCharToMultiByte with a code page the stand-in lacks");
        return 0;
    }
    // With the flag, an unpaired surrogate fails the whole conversion; without
    // it, U+FFFD stands in its place.
    if (invalid && (flags & WC_ERR_INVALID_CHARS)) {
        state.lastError = ERROR_NO_UNICODE_TRANSLATION;
        return 0;
    }
    if (wideUnits < 0) out.push_back('\0');
    if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
    if (textBytes == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(textBytes)) {
        state.lastError = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    std::copy(out.begin(), out.end(), text);
    return static_cast<int>(out.size());
}

// The dialog's calls, which the program finds by GetProcAddress.
static BOOL GetOpenFileNameW(OPENFILENAMEW *record) {
    bool fail = Called(CALL_GETOPENFILENAME);
    StandInDialog &seen = state.dialog;
    seen.shown++;
    seen.record = *record;
    seen.filter.clear();
    if (record->lpstrFilter) {
        const WCHAR *p = record->lpstrFilter;
        while (p[0] || p[1]) {
            WCHAR one[2] = {*p++, 0};
            seen.filter += one[0] ? Utf8FromWide(one) : std::string(1, '\0');
        }
        seen.filter += std::string(2, '\0');
    }
    seen.fileOnEntry = Utf8FromWide(record->lpstrFile);
    state.dialogError = 0;
    if (fail) {
        state.dialogError = CDERR_INITIALIZATION;
        return FALSE;
    }
    if (!state.dialogChoose) return FALSE;
    std::vector<WCHAR> path;
    WideFromUtf8(reinterpret_cast<const unsigned char *>(state.dialogPath.data()),
                 state.dialogPath.size(), &path);
    // The dialog refuses a path that does not fit in the buffer it was told of.
    if (path.size() + 1 > record->nMaxFile) {
        state.dialogError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    path.push_back(0);
    std::copy(path.begin(), path.end(), record->lpstrFile);
    return TRUE;
}

static DWORD CommDlgExtendedError(void) {
    if (Called(CALL_COMMDLGEXTENDEDERROR, std::to_string(state.dialogError))) return 0;
    return state.dialogError;
}

// ---- Libraries loaded at run time ----------------------------------------------

// The one library the stand-in has, comdlg32.dll; its handle is this byte's address.
static char dialogLibrary;

HMODULE LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) {
    std::string lower = name ? name : "";
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (Called(CALL_LOADLIBRARY, lower)) {
        state.lastError = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    if (file) Misuse("LoadLibraryExA with a file handle");
    // A system without the search flags refuses them as it refuses any flag it
    // does not know.
    if (state.noSearchFlags && (flags & LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        state.searchFlagsRefused = true;
        state.lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    // Any other search may find a planted copy in the program's or the current
    // folder; only a known DLL asked for by name alone, on a system that has
    // shown it lacks the flags, is still taken from the system's folder.
    bool knownByName = flags == 0 && state.searchFlagsRefused && lower == "comdlg32.dll";
    if (flags != LOAD_LIBRARY_SEARCH_SYSTEM32 && !knownByName && !state.searchLimited)
        Misuse("LoadLibraryExA searching beyond the system's folder");
    if (lower != "comdlg32.dll") {
        Misuse("LoadLibraryExA of a library the stand-in lacks");
        return nullptr;
    }
    ++state.librariesLoaded;
    return reinterpret_cast<HMODULE>(&dialogLibrary);
}

// Through the one function type that converts to any other without a warning.
template <typename Function>
static FARPROC Exported(Function *function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(function));
}

// kernel32.dll, always loaded; its handle is this byte's address.
static char kernelModule;

HMODULE GetModuleHandleW(LPCWSTR name) {
    std::string lower = Utf8FromWide(name);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (Called(CALL_GETMODULEHANDLE, lower) || lower != "kernel32.dll") {
        state.lastError = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(&kernelModule);
}

// Only the search of the system's folder is asked for; other flags are refused
// as the system refuses a combination it does not take.
static BOOL WINAPI SetDefaultDllDirectories(DWORD directoryFlags) {
    if (Called(CALL_SETDEFAULTDLLDIRECTORIES, std::to_string(directoryFlags))) {
        state.lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    if (directoryFlags != LOAD_LIBRARY_SEARCH_SYSTEM32) {
        Misuse("SetDefaultDllDirectories with a search beyond the system's folder");
        state.lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    state.searchLimited = true;
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    std::string wanted = name ? name : "";
    if (Called(CALL_GETPROCADDRESS, wanted)) return nullptr;
    if (module == reinterpret_cast<HMODULE>(&kernelModule)) {
        // The only name of kernel32's that the program looks up; a system
        // before the 2011 update lacks it.
        if (wanted == "SetDefaultDllDirectories" && !state.noSearchFlags)
            return Exported(&SetDefaultDllDirectories);
        state.lastError = ERROR_PROC_NOT_FOUND;
        return nullptr;
    }
    if (module != reinterpret_cast<HMODULE>(&dialogLibrary) || state.librariesLoaded == 0) {
        Misuse("GetProcAddress on a library not loaded");
        return nullptr;
    }
    if (wanted == "GetOpenFileNameW") return Exported(&GetOpenFileNameW);
    if (wanted == "CommDlgExtendedError") return Exported(&CommDlgExtendedError);
    return nullptr;
}

// ---- Clipboard ----------------------------------------------------------------

BOOL OpenClipboard(HWND owner) {
    (void)owner;
    if (Called(CALL_OPENCLIPBOARD)) return FALSE;
    if (state.clipboardHeld) return FALSE;
    if (state.clipboardOpen) Misuse("OpenClipboard while it is open");
    state.clipboardOpen = true;
    return TRUE;
}

HANDLE GetClipboardData(UINT format) {
    if (Called(CALL_GETCLIPBOARDDATA, std::to_string(format))) return nullptr;
    if (!state.clipboardOpen) {
        Misuse("GetClipboardData while the clipboard is closed");
        return nullptr;
    }
    for (auto &entry : state.clipboard)
        if (entry.first == format) return entry.second;
    return nullptr;
}

BOOL EmptyClipboard(void) {
    if (Called(CALL_EMPTYCLIPBOARD)) return FALSE;
    if (!state.clipboardOpen) {
        Misuse("EmptyClipboard while the clipboard is closed");
        return FALSE;
    }
    for (auto &entry : state.clipboard) {
        Block *block = Find(entry.second, "EmptyClipboard");
        if (block && block->locks) Misuse("EmptyClipboard discarded a locked block");
        if (block) Release(entry.second);
    }
    state.clipboard.clear();
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    if (Called(CALL_SETCLIPBOARDDATA, std::to_string(format) + " " + SizeOf(data))) return nullptr;
    if (!state.clipboardOpen) {
        Misuse("SetClipboardData while the clipboard is closed");
        return nullptr;
    }
    Block *block = Find(data, "SetClipboardData");
    if (!block) return nullptr;
    if (!(block->flags & GMEM_MOVEABLE)) Misuse("SetClipboardData with a fixed block");
    if (block->locks) Misuse("SetClipboardData with a locked block");
    for (auto it = state.clipboard.begin(); it != state.clipboard.end(); ++it)
        if (it->first == format) {
            Release(it->second);
            state.clipboard.erase(it);
            break;
        }
    block->clipboards = true;
    state.clipboard.emplace_back(format, data);
    return data;
}

BOOL CloseClipboard(void) {
    // A clipboard that cannot be closed stays open for this process until it ends.
    if (Called(CALL_CLOSECLIPBOARD)) return FALSE;
    if (!state.clipboardOpen) {
        Misuse("CloseClipboard while the clipboard is closed");
        return FALSE;
    }
    state.clipboardOpen = false;
    return TRUE;
}

// ---- Control ------------------------------------------------------------------

const char *StandInCallName(StandInCall call) { return callNames[call]; }

void StandInReset() {
    for (auto &entry : state.blocks) {
        std::free(entry.second.memory);
        if (entry.first != entry.second.memory) std::free(entry.first);
    }
    for (int fd : state.files) close(fd);
    state = State();
    state.commandLine.assign(1, '\0');
}

void StandInFail(StandInCall call, int nth, bool onward) {
    state.faults[call] = Fault{nth, onward ? 0x7FFFFFFF : nth};
}

void StandInFailCalls(StandInCall call, int first, int last) {
    state.faults[call] = Fault{first, last};
}
bool StandInFaultFired() { return state.fired; }
int StandInCallCount(StandInCall call) { return state.calls[call]; }
int StandInCallCountAtFirstFault(StandInCall call) { return state.callsAtFirstFault[call]; }
const std::vector<std::string> &StandInLog() { return state.log; }

int StandInLogIndex(const std::string &prefix) {
    for (size_t i = 0; i < state.log.size(); ++i)
        if (state.log[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
    return -1;
}

const std::vector<StandInBox> &StandInBoxes() { return state.boxes; }
void StandInSetAnsiCodePage(UINT codePage) { state.ansiCodePage = codePage; }
void StandInSetSystemCodePage(UINT codePage) { state.systemCodePage = codePage; }

void StandInSetNoSearchFlags(bool lacking) { state.noSearchFlags = lacking; }
bool StandInLibrarySearchLimited() { return state.searchLimited; }

void StandInSetFileSize(LONG size) {
    state.fileSizeSet = true;
    state.fileSize = size;
}

void StandInSetCommandLine(const char *commandLine) {
    state.commandLine.assign(commandLine);
    state.commandLine.push_back('\0');
}

void StandInSetWideCommandLine(const char *utf8) {
    state.wideLineSet = true;
    state.wideLine.clear();
    WideFromUtf8(reinterpret_cast<const unsigned char *>(utf8), std::strlen(utf8), &state.wideLine);
    // The ANSI line is the wide one converted as the system converts it: with
    // look-alikes, and U+FFFD for an unpaired surrogate in UTF-8.
    bool usedDefault = false, invalid = false;
    state.commandLine.clear();
    if (!AnsiFromUnits(state.ansiCodePage, 0, state.wideLine.data(), state.wideLine.size(), nullptr,
                       &state.commandLine, &usedDefault, &invalid))
        Misuse("a wide command line in a code page the stand-in lacks");
    state.commandLine.push_back('\0');
    state.wideLine.push_back(0);
}

void StandInScriptDialog(int choose, const char *path) {
    state.dialogChoose = choose;
    state.dialogPath = path ? path : "";
}

const StandInDialog &StandInDialogSeen() { return state.dialog; }
void StandInHoldClipboard(bool held) { state.clipboardHeld = held; }

void StandInPutClipboard(UINT format, const std::string &bytes) {
    HGLOBAL handle = NewBlock(GMEM_MOVEABLE | GMEM_DDESHARE, bytes.size() ? bytes.size() : 1);
    Block &block = state.blocks[handle];
    block.size = bytes.size();
    std::memcpy(block.memory, bytes.data(), bytes.size());
    std::memset(block.memory + bytes.size(), guardValue, guardBytes);
    block.clipboards = true;
    block.allocation = 0;
    state.clipboard.emplace_back(format, handle);
}

std::vector<UINT> StandInClipboardFormats() {
    std::vector<UINT> formats;
    for (auto &entry : state.clipboard) formats.push_back(entry.first);
    return formats;
}

std::string StandInClipboardBytes(UINT format) {
    for (auto &entry : state.clipboard)
        if (entry.first == format) {
            Block &block = state.blocks[entry.second];
            return std::string(reinterpret_cast<char *>(block.memory), block.size);
        }
    return std::string();
}

bool StandInClipboardOpen() { return state.clipboardOpen; }

std::vector<StandInBlock> StandInLiveBlocks() {
    std::vector<StandInBlock> live;
    for (auto &entry : state.blocks)
        if (!entry.second.clipboards)
            live.push_back(StandInBlock{entry.second.flags, entry.second.size});
    return live;
}

int StandInOpenFiles() { return static_cast<int>(state.files.size()); }

int StandInLockedBlocks() {
    int locked = 0;
    for (auto &entry : state.blocks) locked += entry.second.locks > 0;
    return locked;
}

const std::vector<std::string> &StandInMisuse() { return state.misuse; }
unsigned long StandInSleptMilliseconds() { return state.sleptMilliseconds; }

std::string StandInCheckClean() {
    std::string problems;
    if (state.clipboardOpen) problems += "the clipboard is left open; ";
    if (!state.files.empty()) problems += "a file is left open; ";
    if (StandInLockedBlocks()) problems += "a lock is left held; ";
    for (auto &what : state.misuse) problems += what + "; ";
    return problems;
}

// ---- Identity accounting ------------------------------------------------------

std::vector<StandInBlockSeen> StandInBlocksSeen() {
    std::vector<std::pair<long, StandInBlockSeen>> made;
    for (auto &entry : state.blocks) {
        const Block &block = entry.second;
        made.push_back(
            {block.serial, StandInBlockSeen{entry.first, block.allocation, block.size, block.flags,
                                            block.locks, block.clipboards}});
    }
    std::sort(made.begin(), made.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<StandInBlockSeen> seen;
    seen.reserve(made.size());
    for (auto &entry : made) seen.push_back(entry.second);
    return seen;
}

std::vector<StandInFileSeen> StandInFilesSeen() {
    std::vector<StandInFileSeen> seen;
    for (auto &entry : state.filePaths) seen.push_back(StandInFileSeen{entry.first, entry.second});
    return seen;
}

std::vector<StandInClipboardEntry> StandInClipboardEntries() {
    std::vector<StandInClipboardEntry> seen;
    for (auto &entry : state.clipboard) {
        const Block &block = state.blocks[entry.second];
        seen.push_back(
            StandInClipboardEntry{entry.first, entry.second,
                                  std::string(reinterpret_cast<char *>(block.memory), block.size)});
    }
    return seen;
}

void StandInFailAlso(StandInCall call, int nth) { state.moreFaults.insert({call, nth}); }

// ---- Faults by block ------------------------------------------------------------

void StandInFailBlock(StandInCall call, StandInBlockMatch match, int nth) {
    state.blockFaults.push_back(BlockFault{call, std::move(match), nth, 0});
}

StandInBlockMatch StandInProgramBlock(UINT flags, SIZE_T size) {
    return [flags, size](const StandInBlockSeen &block) {
        return block.allocation != 0 && block.flags == flags && block.size == size;
    };
}

StandInBlockMatch StandInTestBlock() {
    return [](const StandInBlockSeen &block) { return block.allocation == 0; };
}
