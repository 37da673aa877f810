// Gathering text for a standard stream.
#include "writer.h"

#include "stream.h"

void StartWriter(Writer *writer, Stream stream) {
    writer->stream = stream;
    writer->used = 0;
    writer->failed = 0;
}

static void Drain(Writer *writer) {
    if (writer->used && !WriteText(writer->stream, writer->units, writer->used)) writer->failed = 1;
    writer->used = 0;
}

void PutUnits(Writer *writer, const char16_t *text, std::uint32_t units) {
    for (std::uint32_t i = 0; i < units; ++i) {
        if (writer->used == WRITER_UNITS) {
            // A surrogate pair is never cut between two writes: a high half
            // last waits for the next.
            char16_t last = writer->units[WRITER_UNITS - 1];
            bool high = last >= 0xD800 && last <= 0xDBFF;
            if (high) --writer->used;
            Drain(writer);
            if (high) writer->units[writer->used++] = last;
        }
        writer->units[writer->used++] = text[i];
    }
}

void PutText(Writer *writer, const char16_t *text) {
    std::uint32_t units = 0;
    while (text[units]) ++units;
    PutUnits(writer, text, units);
}

void PutNumber(Writer *writer, std::uint32_t number) {
    char16_t digits[10];
    std::uint32_t count = 0;
    do {
        digits[9 - count++] = static_cast<char16_t>(u'0' + number % 10);
        number /= 10;
    } while (number);
    PutUnits(writer, digits + 10 - count, count);
}

void PutCodePoint(Writer *writer, std::uint32_t unit) {
    static const char16_t hex[] = u"0123456789ABCDEF";
    char16_t text[6] = {u'U', u'+'};
    for (int i = 0; i < 4; ++i) text[2 + i] = hex[unit >> (12 - 4 * i) & 0xF];
    PutUnits(writer, text, 6);
}

int FinishWriter(Writer *writer) {
    Drain(writer);
    return !writer->failed;
}

const char16_t *Said(const char16_t *english, const char16_t *russian) {
    return MessagesInEnglish() ? english : russian;
}
