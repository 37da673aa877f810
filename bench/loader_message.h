// What the rule loader said when it failed, for substitute-file to print. The
// loader shows its messages in a message box; the host build's box is the
// stand-in's, which keeps a record of it, and the Windows build's is the
// system's own, which the user has seen and closed.
#ifndef LOADER_MESSAGE_H
#define LOADER_MESSAGE_H

// The text of the loader's last message (UTF-8), or null when there is no record
// of it.
const char *LoaderMessage();

#endif
