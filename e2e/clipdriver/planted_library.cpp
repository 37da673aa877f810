// The planted library of the end-to-end tests: a DLL that exports nothing and
// only records that it was loaded, as an empty file beside it named as itself
// with ".loaded" added (version.dll.loaded). The planted cases copy it beside a
// copy of the program under the names of system libraries, so that a marker
// tells which of them a search took in the system's place.
#include <windows.h>

// The entry point, and all the library's code: it needs no C runtime.
extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    const wchar_t suffix[] = L".loaded";
    const DWORD suffixUnits = sizeof suffix / sizeof suffix[0];
    wchar_t path[MAX_PATH + suffixUnits];
    DWORD units = GetModuleFileNameW(self, path, MAX_PATH);
    // A path that does not fit leaves no marker; the planted cases first check
    // that a copy loaded by its own path leaves one.
    if (units == 0 || units >= MAX_PATH) return TRUE;
    for (DWORD i = 0; i < suffixUnits; ++i) path[units + i] = suffix[i];
    HANDLE marker =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    return TRUE;
}
