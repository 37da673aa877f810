// The user-visible messages and the two functions that show them in a message box.
#ifndef MESSAGES_H
#define MESSAGES_H

// The texts, as 8-bit text in code page 1251 (Windows Cyrillic).
extern const char MessageBadParameters[];  // "Неверные параметры"
extern const char MessageFileRead[];       // "Ошибка чтения файла"
extern const char MessageNoMemory[];  // "Недостаточно оперативной памяти"
extern const char MessageClipboard[];  // "Ошибка доступа к буферу обмена"

// Shows text (code page 1251) in a modal box with no owner, an empty caption and
// one OK button; returns when the user closes it. The text is converted to UTF-16
// first, so it reads as Russian whatever the system's ANSI code page is.
void ReportError(const char *text);

// Shows `message "path"` the same way. message is code page 1251 text; path is
// ANSI text of the process's code page, at most 439 bytes, as the command line or
// the Open dialog gave it.
void ReportFileError(const char *message, const char *path);

#endif
