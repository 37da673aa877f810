// Control of the host stand-in for the Windows calls: what tests set up, which
// call to fail, and what they read back afterwards. Test code only.
#ifndef STANDIN_H
#define STANDIN_H

#include <functional>
#include <string>
#include <vector>

#include "platform.h"

// Every kind of call that can be made to fail.
enum StandInCall {
    CALL_LOPEN,
    CALL_LLSEEK,  // fails with HFILE_ERROR
    CALL_LREAD,   // fails as a short read, or for one byte with HFILE_ERROR
    CALL_LCLOSE,
    CALL_GLOBALALLOC,
    CALL_GLOBALLOCK,
    CALL_MULTIBYTETOWIDECHAR,
    CALL_GETCOMMANDLINE,  // fails by returning an empty command line
    CALL_OPENCLIPBOARD,
    CALL_GETCLIPBOARDDATA,
    CALL_EMPTYCLIPBOARD,
    CALL_SETCLIPBOARDDATA,  // fails by refusing the block
    CALL_GETOPENFILENAME,
    CALL_GETLOCALEINFO,
    CALL_GETCOMMANDLINEW,  // fails by returning an empty command line
    CALL_WIDECHARTOMULTIBYTE,
    CALL_LOADLIBRARY,     // fails as for a library that is not there: ERROR_MOD_NOT_FOUND
    CALL_GETPROCADDRESS,  // fails as for a name the library does not export
    // The library search limited to the system's folder; the program goes on
    // when either fails.
    CALL_GETMODULEHANDLE,           // fails as for a module not loaded: ERROR_MOD_NOT_FOUND
    CALL_SETDEFAULTDLLDIRECTORIES,  // returns FALSE: ERROR_INVALID_PARAMETER
    // The calls whose failure the program does not look for, or only in part;
    // each fails as Windows documents it.
    CALL_GLOBALSIZE,            // returns 0
    CALL_GLOBALUNLOCK,          // returns FALSE and the lock is kept
    CALL_GLOBALFREE,            // returns the handle and frees nothing
    CALL_CLOSECLIPBOARD,        // returns FALSE and the clipboard stays open
    CALL_MESSAGEBOX,            // returns 0 and shows nothing: no box is recorded
    CALL_COMMDLGEXTENDEDERROR,  // tells no reason: returns 0, as after a cancel
    // Sleep returns nothing and cannot fail: it is no kind.
    CALL_KINDS
};

const char *StandInCallName(StandInCall call);

// Forgets everything: files, blocks, clipboard, boxes, log, faults, settings.
// Blocks still allocated are released.
void StandInReset();

// Makes the nth call (from 1) of that kind fail, and with onward every later one
// too. Several kinds may be armed at once.
void StandInFail(StandInCall call, int nth, bool onward);
// Makes calls first to last (from 1) of that kind fail.
void StandInFailCalls(StandInCall call, int first, int last);
// Whether an armed fault has made a call fail since the reset.
bool StandInFaultFired();
int StandInCallCount(StandInCall call);
// The calls of that kind made up to the first that an armed fault failed, that
// one included; 0 when no fault has fired since the reset.
int StandInCallCountAtFirstFault(StandInCall call);

// Every call in order, as "name" or "name detail".
const std::vector<std::string> &StandInLog();
// Position of the first log entry that begins with prefix, or -1.
int StandInLogIndex(const std::string &prefix);

// A message box as the stand-in saw it, with what was held while it was up.
struct StandInBox {
    std::string text;     // UTF-8
    std::string caption;  // UTF-8
    bool hasOwner;
    UINT type;
    bool clipboardOpen;
    int openFiles;
    int lockedBlocks;
    int programBlocks;  // blocks alive that the program owns (not the clipboard's)
};
const std::vector<StandInBox> &StandInBoxes();

// The ANSI code page that CP_ACP means (1251 or 65001); 1251 after a reset.
void StandInSetAnsiCodePage(UINT codePage);
// The system's default ANSI code page, as GetLocaleInfoW tells it (1251 or
// 1252); 1251 after a reset.
void StandInSetSystemCodePage(UINT codePage);
// A system without the library search flags (Vista and 7 before their 2011
// update), when lacking: LoadLibraryExA given LOAD_LIBRARY_SEARCH_SYSTEM32 fails
// with ERROR_INVALID_PARAMETER as its last error, and only after that may
// comdlg32.dll, a known DLL, be loaded by name alone (flags 0) without misuse;
// kernel32.dll exports no SetDefaultDllDirectories (ERROR_PROC_NOT_FOUND).
// Off after a reset: the flags are known, and a load without them is misuse
// unless SetDefaultDllDirectories has limited the search.
void StandInSetNoSearchFlags(bool lacking);
// Whether SetDefaultDllDirectories has limited the search of every later load
// to the system's folder. The log tells what came before it.
bool StandInLibrarySearchLimited();
// Makes the seek to the end report this size instead of the file's own.
void StandInSetFileSize(LONG size);

// What GetCommandLineA returns. GetCommandLineW returns the same line decoded
// by the ANSI code page, unless a wide line of its own has been set (UTF-8, in
// which an unpaired surrogate is written in its three-byte form, such as
// "\xED\xA0\x80" for U+D800). Setting the wide line also sets the ANSI line to
// it as the system converts it to the ANSI code page set before: look-alikes
// for what the code page lacks, and U+FFFD for an unpaired surrogate in UTF-8.
void StandInSetCommandLine(const char *commandLine);
void StandInSetWideCommandLine(const char *utf8);

// The Open dialog's scripted answer: choose is 1 to choose path (UTF-8, with an
// unpaired surrogate in its three-byte form as above), 0 to cancel.
void StandInScriptDialog(int choose, const char *path);
// The record the dialog was given, the filter list up to its final double NUL
// and the file buffer's text on entry, both as UTF-8.
struct StandInDialog {
    int shown;
    OPENFILENAMEW record;
    std::string filter;
    std::string fileOnEntry;
};
const StandInDialog &StandInDialogSeen();

// Another program holding the clipboard open: OpenClipboard then fails.
void StandInHoldClipboard(bool held);
// Puts a block of these bytes on the clipboard in that format, owned by the
// clipboard, as another program would have.
void StandInPutClipboard(UINT format, const std::string &bytes);
// The formats on the clipboard, in the order they were set.
std::vector<UINT> StandInClipboardFormats();
// The bytes of the block in that format, whole; empty when there is none.
std::string StandInClipboardBytes(UINT format);
bool StandInClipboardOpen();

// Blocks that the program allocated and still owns (not freed, not the
// clipboard's), and what they were allocated with.
struct StandInBlock {
    UINT flags;
    SIZE_T size;
};
std::vector<StandInBlock> StandInLiveBlocks();
int StandInOpenFiles();
int StandInLockedBlocks();

// What Windows would punish: a discarded block used, a handle freed twice, a
// clipboard call while it is not open, a block handed over while locked...
const std::vector<std::string> &StandInMisuse();

// How long the program has asked to sleep in all; the stand-in does not sleep.
unsigned long StandInSleptMilliseconds();

// "" when the clipboard is closed, every file closed, every lock released and
// nothing misused; otherwise what is wrong. Blocks kept are checked apart.
std::string StandInCheckClean();

// ---- Identity accounting ------------------------------------------------------

// Makes the nth call of that kind fail as well, besides what StandInFail and
// StandInFailCalls arm: several single calls of one kind can fail in one run.
void StandInFailAlso(StandInCall call, int nth);

// Every block alive, the program's and the clipboard's, in the order they were
// made: which GlobalAlloc call made it (counted from 1; 0 for a block the test
// put on the clipboard), its handle, size, flags and lock count, and who owns it.
struct StandInBlockSeen {
    HGLOBAL handle;
    int allocation;
    SIZE_T size;
    UINT flags;
    int locks;
    bool clipboards;
};
std::vector<StandInBlockSeen> StandInBlocksSeen();

// Every file open, by handle, with the path it was opened by, in handle order.
struct StandInFileSeen {
    HFILE handle;
    std::string path;
};
std::vector<StandInFileSeen> StandInFilesSeen();

// What the clipboard holds, in the order it was set: each format, the handle of
// its block and the block's bytes, whole.
struct StandInClipboardEntry {
    UINT format;
    HANDLE handle;
    std::string bytes;
};
std::vector<StandInClipboardEntry> StandInClipboardEntries();

// ---- Faults by block ------------------------------------------------------------

// A fault that names a block by what it is, not a call by its number, so that a
// block allocated before it moves nothing: the nth (from 1) of the calls of that
// kind whose block match accepts fails, or every one when nth is 0. The calls
// are GlobalAlloc, which shows match the block asked for (handle null, its own
// call number as allocation, no locks), and GlobalLock, GlobalUnlock, GlobalSize
// and GlobalFree, which show it the block they are given, as StandInBlocksSeen
// does. Besides the faults by number; several may be armed at once.
typedef std::function<bool(const StandInBlockSeen &)> StandInBlockMatch;
void StandInFailBlock(StandInCall call, StandInBlockMatch match, int nth);
// What a fault is most often given: the program's blocks of exactly these flags
// and size, and the blocks the test put on the clipboard.
StandInBlockMatch StandInProgramBlock(UINT flags, SIZE_T size);
StandInBlockMatch StandInTestBlock();

#endif
