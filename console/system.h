// The console program's own calls to the system: its standard streams, files
// named by UTF-8 paths, and the user's language. Two implementations, of which a
// program links one: system_windows.cpp (the system's calls) and system_host.cpp
// (POSIX, for the host build and its tests, which can point the streams at
// files of their own).
#ifndef CONSOLE_SYSTEM_H
#define CONSOLE_SYSTEM_H

#include <cstdint>

enum Stream { STREAM_INPUT, STREAM_OUTPUT, STREAM_ERROR };

// Writes units of UTF-16 text to an output stream: to a console through its wide
// call, so that it reads right whatever the console's code page; anywhere else
// as UTF-8 (an unpaired surrogate as U+FFFD). Returns 1 when all of it was
// written.
int WriteText(Stream stream, const char16_t *text, std::uint32_t units);

// Whether the stream is a console (a terminal on the host).
int IsConsole(Stream stream);

// Whether the user's interface language is Russian.
int UserSpeaksRussian();

// An open file: one of the standard streams or a file opened by path. FILE_NONE
// when it could not be had.
typedef std::intptr_t File;
const File FILE_NONE = -1;

// The standard stream as a file, for reading or writing bytes.
File StandardFile(Stream stream);

// Opens the file at path for reading.
File OpenForReading(const char *path);

// Creates a new file at path for writing, which must not exist yet.
File CreateNew(const char *path);

// Opens the existing file at path for writing, from its start: for what is
// not a file on a disk (a device, a pipe), which cannot be replaced.
File OpenForWriting(const char *path);

// Reads up to bytes bytes into buffer; returns the number read, 0 at the end,
// -1 on failure. Fewer than asked does not mean the end.
std::int64_t ReadFrom(File file, void *buffer, std::uint32_t bytes);

// Writes all bytes; returns 1 on success.
int WriteTo(File file, const void *buffer, std::uint32_t bytes);

// Closes a file opened by path (a standard stream is left open); returns 1
// when the file's data reached the system, so that a full disk is told here at
// the latest.
int CloseFile(File file);

// The file's size in bytes, or -1 when it has none (a pipe, a console).
std::int64_t FileSize(File file);

// Whether the two files are one (the same file reached by two names).
int SameFile(File first, File second);

// Puts the file at from in place of the one at to (replacing it); returns 1 on
// success.
int RenameOver(const char *from, const char *to);

// Removes the file at path; returns 1 on success.
int RemoveFile(const char *path);

// Asks that an interrupt (Ctrl-C, Ctrl-Break) be noted rather than end the
// process, and whether one has been noted since.
void CatchInterrupt();
int Interrupted();

#endif
