// The console program's face of the messages: each message as a line on the
// standard error stream, prefixed with the program's name. The program's exit
// code says that it failed; the line says why, as the window program's box does.
#include "stream.h"
#include "messages.h"
#include "platform.h"
#include "system.h"

static int english = 0;

void SetMessagesEnglish(int value) { english = value; }

int MessagesInEnglish() { return english; }

const char16_t *MessageText(const char16_t *message) {
    if (!english) return message;
    if (message == MessageBadParameters) return u"Invalid parameters";
    if (message == MessageFileRead) return u"Error reading the file";
    if (message == MessageNoMemory) return u"Not enough memory";
    if (message == MessageClipboard) return u"Error accessing the clipboard";
    return message;
}

static const char16_t programName[] = u"clipsubstc: ";

static std::uint32_t Length(const char16_t *text) {
    std::uint32_t units = 0;
    while (text[units]) ++units;
    return units;
}

static void WritePart(const char16_t *text) { (void)WriteText(STREAM_ERROR, text, Length(text)); }

void ReportError(const char16_t *text) {
    WritePart(programName);
    WritePart(MessageText(text));
    WritePart(u"\n");
}

// Room for a path of up to 4,095 bytes converted: no byte becomes more than one
// UTF-16 unit. A longer one is written byte for byte.
enum { PATH_UNITS = 4096 };

void ReportFileError(const char16_t *message, const char *path) {
    WritePart(programName);
    WritePart(MessageText(message));
    WritePart(u" \"");
    WCHAR wide[PATH_UNITS];
    int written = MultiByteToWideChar(CP_ACP, 0, path, -1, wide, PATH_UNITS);
    if (written > 0) {
        (void)WriteText(STREAM_ERROR, reinterpret_cast<const char16_t *>(wide),
                        static_cast<std::uint32_t>(written - 1));
    } else {
        for (const char *byte = path; *byte; ++byte) {
            unsigned char value = static_cast<unsigned char>(*byte);
            char16_t unit = value < 0x80 ? value : u'\uFFFD';
            (void)WriteText(STREAM_ERROR, &unit, 1);
        }
    }
    WritePart(u"\"\n");
}
