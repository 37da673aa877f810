// The Windows names the program calls: on Windows they are the system's own.
#ifndef PLATFORM_H
#define PLATFORM_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// After windows.h, on which it builds.
#include <commdlg.h>

#endif
