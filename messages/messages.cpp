// The message texts, which both faces of the messages module show.
#include "messages.h"

const char16_t MessageBadParameters[] = u"Неверные параметры";
const char16_t MessageFileRead[] = u"Ошибка чтения файла";
const char16_t MessageNoMemory[] = u"Недостаточно оперативной памяти";
const char16_t MessageClipboard[] = u"Ошибка доступа к буферу обмена";
