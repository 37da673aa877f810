// The window program's face of the messages: each message in a message box.
#include "messages.h"
#include "platform.h"

// Room for a message, a blank, a path of up to 1,023 bytes in quotes and the
// terminator: no byte of a path becomes more than one UTF-16 unit.
enum { BOX_TEXT_UNITS = 1100 };

static const WCHAR emptyCaption[1] = {0};

static void ShowBox(const WCHAR *text) { MessageBoxW(nullptr, text, emptyCaption, MB_OK); }

void ReportError(const char16_t *text) { ShowBox(reinterpret_cast<const WCHAR *>(text)); }

// Appends a unit to box at *used, keeping the last unit free for the terminator.
static void AppendUnit(WCHAR unit, WCHAR *box, int *used) {
    if (*used < BOX_TEXT_UNITS - 1) box[(*used)++] = unit;
}

void ReportFileError(const char16_t *message, const char *path) {
    WCHAR box[BOX_TEXT_UNITS];
    int used = 0;
    for (const char16_t *unit = message; *unit; ++unit) AppendUnit(*unit, box, &used);
    AppendUnit(' ', box, &used);
    AppendUnit('"', box, &used);
    int room = BOX_TEXT_UNITS - 2 - used;
    // The count includes the terminator converted with the path.
    int written = MultiByteToWideChar(CP_ACP, 0, path, -1, box + used, room);
    if (written > 0) {
        used += written - 1;
    } else {
        for (const char *byte = path; *byte; ++byte) {
            unsigned char value = static_cast<unsigned char>(*byte);
            AppendUnit(value < 0x80 ? value : 0xFFFD, box, &used);
        }
    }
    AppendUnit('"', box, &used);
    box[used] = 0;
    ShowBox(box);
}
