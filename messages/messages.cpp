// The message texts and the message box that shows them.
#include "messages.h"

#include "platform.h"

const char MessageBadParameters[] =
    "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE5\x20\xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xFB";
const char MessageFileRead[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0\x20\xF7\xF2\xE5\xED\xE8\xFF\x20\xF4\xE0\xE9\xEB\xE0";
const char MessageNoMemory[] =
    "\xCD\xE5\xE4\xEE\xF1\xF2\xE0\xF2\xEE\xF7\xED\xEE\x20\xEE\xEF\xE5\xF0\xE0\xF2\xE8"
    "\xE2\xED\xEE\xE9\x20\xEF\xE0\xEC\xFF\xF2\xE8";
const char MessageClipboard[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0\x20\xE4\xEE\xF1\xF2\xF3\xEF\xE0\x20\xEA\x20\xE1\xF3\xF4"
    "\xE5\xF0\xF3\x20\xEE\xE1\xEC\xE5\xED\xE0";

// Room for a message, a blank and a path in quotes: the longest message is 31
// bytes, a path at most 439, and no byte becomes more than one UTF-16 unit.
enum { BOX_TEXT_UNITS = 1000 };

static const WCHAR emptyCaption[1] = {0};

// Appends text, converted from codePage, to box at *used, keeping the last unit
// free for the terminator; advances *used past what was written. A text that
// cannot be converted adds nothing.
static void AppendConverted(UINT codePage, const char *text, WCHAR *box, int *used) {
    int room = BOX_TEXT_UNITS - 1 - *used;
    if (room <= 0) return;
    int written = MultiByteToWideChar(codePage, 0, text, -1, box + *used, room);
    // The count includes the terminator that was converted with the text.
    if (written > 0) *used += written - 1;
}

static void AppendUnit(WCHAR unit, WCHAR *box, int *used) {
    if (*used < BOX_TEXT_UNITS - 1) box[(*used)++] = unit;
}

static void ShowBox(const WCHAR *box) { MessageBoxW(nullptr, box, emptyCaption, MB_OK); }

void ReportError(const char *text) {
    WCHAR box[BOX_TEXT_UNITS];
    int used = 0;
    AppendConverted(1251, text, box, &used);
    box[used] = 0;
    ShowBox(box);
}

void ReportFileError(const char *message, const char *path) {
    WCHAR box[BOX_TEXT_UNITS];
    int used = 0;
    AppendConverted(1251, message, box, &used);
    AppendUnit(' ', box, &used);
    AppendUnit('"', box, &used);
    AppendConverted(CP_ACP, path, box, &used);
    AppendUnit('"', box, &used);
    box[used] = 0;
    ShowBox(box);
}
