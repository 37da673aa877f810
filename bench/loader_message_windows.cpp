// The Windows build: the loader's message was the system's message box, of which
// nothing is kept.
#include "loader_message.h"

const char *LoaderMessage() { return nullptr; }
