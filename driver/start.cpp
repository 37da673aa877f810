// The Windows program's first code: the process starts here, not in the C
// runtime's start-up, which is not linked (-nostartfiles). The program needs
// nothing that start-up prepares: it has no static constructors or destructors,
// no main arguments, no atexit handlers and no thread-local data, and WinMain
// reads its command line itself. So this hands WinMain what Windows would, then
// ends the process with WinMain's result.
#include "driver.h"

// The command tail: what follows the program's own path (its first token, as
// WinMain reads it) and the blanks after it; an empty text when the line holds no
// first token. It points into the command line's own, writable buffer.
static char *CommandTail(void) {
    static char noTail[1] = {'\0'};
    char *line = GetCommandLineA();
    const char *cursor = line;
    const char *token = nullptr;
    if (NextToken(&cursor, &token) == 0) return noTail;
    char *tail = line + (cursor - line);
    while (*tail != '\0' && static_cast<unsigned char>(*tail) <= 0x20) ++tail;
    return tail;
}

// The entry point Windows calls: the name the linker takes as the entry of a
// GUI-subsystem program. It never returns.
extern "C" void WinMainCRTStartup(void) {
    int code = WinMain(GetModuleHandleA(nullptr), nullptr, CommandTail(), SW_SHOWDEFAULT);
    ExitProcess(static_cast<UINT>(code));
}
