// The user-visible messages and the two functions that show them. The module
// has two faces, of which a program links one: box.cpp shows each message in a
// message box (the window program), stream.cpp writes it as a line on the
// standard error stream (the console program, whose exit code then says that it
// failed). Code that reports through these, such as the rule file's loader, is
// shared by both programs as it is.
#ifndef MESSAGES_H
#define MESSAGES_H

// The texts, as UTF-16, so that they are shown as they are, with no conversion
// that could fail and whatever the system's code pages.
extern const char16_t MessageBadParameters[];  // "Неверные параметры"
extern const char16_t MessageFileRead[];       // "Ошибка чтения файла"
extern const char16_t MessageNoMemory[];  // "Недостаточно оперативной памяти"
extern const char16_t MessageClipboard[];  // "Ошибка доступа к буферу обмена"

// Shows text: in a modal box with no owner, an empty caption and one OK button,
// returning when the user closes it; or as a line on the standard error stream.
void ReportError(const char16_t *text);

// Shows `message "path"` the same way. path is ANSI text of the process's code
// page, as the command line or the Open dialog gave it (for the box at most 1,023
// bytes); it is converted for the box or the stream, and what cannot be converted
// is shown byte for byte, ASCII as it is and every other byte as U+FFFD, never
// left out.
void ReportFileError(const char16_t *message, const char *path);

#endif
