// The host build's hooks into the console program's calls, for the tests.
#ifndef CONSOLE_SYSTEM_HOST_H
#define CONSOLE_SYSTEM_HOST_H

#include <cstdint>

// The descriptors the standard streams stand for (0, 1 and 2 until set).
void HostSetStreams(int input, int output, int error);

// Whether the error stream is to count as a console (it counts as one when it
// is a terminal until set).
void HostSetErrorConsole(int console);

// Makes writes to files opened by path fail once bytes bytes have been written
// to them in all, as on a full disk; a negative count lifts it.
void HostFailWritesAfter(std::int64_t bytes);

// Notes an interrupt, as Ctrl-C would, once reads more reads of files have been
// made (0: at the next); a negative count lifts it.
void HostInterruptAfterReads(int reads);

// Sets the user's interface language: 1 Russian, 0 another.
void HostSetRussian(int value);

#endif
