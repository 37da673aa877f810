// Text written to a standard stream in pieces: gathered as UTF-16 and written
// through WriteText when the buffer fills and at the end.
#ifndef CONSOLE_WRITER_H
#define CONSOLE_WRITER_H

#include <cstdint>

#include "system.h"

enum { WRITER_UNITS = 2048 };

struct Writer {
    Stream stream;
    std::uint32_t used;
    int failed;  // a write has failed
    char16_t units[WRITER_UNITS];
};

void StartWriter(Writer *writer, Stream stream);

// Appends units of text, a NUL-terminated text, a number in decimal, a unit as
// U+XXXX.
void PutUnits(Writer *writer, const char16_t *text, std::uint32_t units);
void PutText(Writer *writer, const char16_t *text);
void PutNumber(Writer *writer, std::uint32_t number);
void PutCodePoint(Writer *writer, std::uint32_t unit);

// Writes what is gathered; returns 1 when every write succeeded.
int FinishWriter(Writer *writer);

// The text in the user's language: english or russian, as the messages are.
const char16_t *Said(const char16_t *english, const char16_t *russian);

#endif
