// The Windows names the program calls, declared for the host build. Each one is
// implemented by the stand-in (standin.cpp), which behaves as the program expects
// of the real call and can be made to fail on demand. Only the names the program
// uses are here.
#ifndef PLATFORM_H
#define PLATFORM_H

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK

typedef int BOOL;
typedef int INT;
typedef unsigned int UINT;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef std::uint16_t WORD;
typedef std::uint16_t WCHAR;
typedef std::size_t SIZE_T;
typedef std::uintptr_t LPARAM;
typedef char CHAR;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
typedef void *LPVOID;
typedef void *HANDLE;
typedef HANDLE HGLOBAL;
typedef struct HWND__ *HWND;
typedef struct HINSTANCE__ *HINSTANCE;
typedef int HFILE;

#define TRUE 1
#define FALSE 0

// Files.
#define OF_READ 0
#define HFILE_ERROR (-1)
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
HFILE _lopen(LPCSTR path, int style);
LONG _llseek(HFILE file, LONG offset, int origin);
UINT _lread(HFILE file, LPVOID buffer, UINT bytes);
HFILE _lclose(HFILE file);

// Global memory.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GMEM_DDESHARE 0x2000
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The calling thread's last error code, which some calls set.
#define NO_ERROR 0
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_NOT_LOCKED 158
#define ERROR_NO_UNICODE_TRANSLATION 1113
DWORD GetLastError(void);
void SetLastError(DWORD code);
HGLOBAL GlobalFree(HGLOBAL handle);
LPVOID GlobalLock(HGLOBAL handle);
BOOL GlobalUnlock(HGLOBAL handle);
SIZE_T GlobalSize(HGLOBAL handle);

// Text conversion and message boxes.
#define CP_ACP 0
#define CP_UTF8 65001
#define MB_OK 0x00000000
#define IDOK 1
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int textBytes, LPWSTR wide,
                        int wideUnits);
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// The system's locale.
typedef DWORD LCID;
typedef DWORD LCTYPE;
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004
#define LOCALE_RETURN_NUMBER 0x20000000
int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int units);

// Waiting.
void Sleep(DWORD milliseconds);

// The program's entry, which the system's start-up calls (the tests call it).
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandTail, int showCommand);

// Command line.
LPSTR GetCommandLineA(void);
LPWSTR GetCommandLineW(void);

// The process's ANSI code page, and text converted to it.
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_NO_BEST_FIT_CHARS 0x00000400
UINT GetACP(void);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideUnits, LPSTR text,
                        int textBytes, LPCSTR defaultChar, BOOL *usedDefaultChar);

// Clipboard.
#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_UNICODETEXT 13
BOOL OpenClipboard(HWND owner);
HANDLE GetClipboardData(UINT format);
BOOL EmptyClipboard(void);
HANDLE SetClipboardData(UINT format, HANDLE data);
BOOL CloseClipboard(void);

// The Open dialog, in the record layout of the system's 32-bit wide call.
#define OFN_HIDEREADONLY 0x00000004
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_EXPLORER 0x00080000
typedef std::uintptr_t (*LPOFNHOOKPROC)(HWND, UINT, std::uintptr_t, LPARAM);
typedef struct tagOFNW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile;
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
    void *pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
} OPENFILENAMEW;
// The dialog's calls are not declared: the program finds them in comdlg32.dll
// when it shows the dialog (below), as GetOpenFileNameW and CommDlgExtendedError,
// which tells why the dialog last ended without a file: 0 when the user cancelled.
#define CDERR_INITIALIZATION 0x0002
#define FNERR_BUFFERTOOSMALL 0x3003

// Libraries loaded at run time, and the functions they export.
typedef struct HINSTANCE__ *HMODULE;
typedef std::intptr_t (*FARPROC)(void);
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
HMODULE LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// A module already loaded, by name; it loads nothing.
HMODULE GetModuleHandleW(LPCWSTR name);
// SetDefaultDllDirectories is not declared: the program finds it in kernel32.dll,
// which has it from the systems' 2011 update on.

#endif
