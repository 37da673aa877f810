// The user-visible messages and the two functions that show them in a message box.
#ifndef MESSAGES_H
#define MESSAGES_H

// The texts, as UTF-16, so that they are shown as they are, with no conversion
// that could fail and whatever the system's code pages.
extern const char16_t MessageBadParameters[];  // "Неверные параметры"
extern const char16_t MessageFileRead[];       // "Ошибка чтения файла"
extern const char16_t MessageNoMemory[];  // "Недостаточно оперативной памяти"
extern const char16_t MessageClipboard[];  // "Ошибка доступа к буферу обмена"

// Shows text in a modal box with no owner, an empty caption and one OK button;
// returns when the user closes it.
void ReportError(const char16_t *text);

// Shows `message "path"` the same way. path is ANSI text of the process's code
// page, at most 1,023 bytes, as the command line or the Open dialog gave it; it
// is converted for the box, and what cannot be converted is shown byte for byte,
// ASCII as it is and every other byte as U+FFFD, never left out.
void ReportFileError(const char16_t *message, const char *path);

#endif
