// convert: the input read in pieces and decoded as a rule file is (its mark,
// else UTF-16 LE when a byte is zero, UTF-8 when all of it is, the system's ANSI
// code page otherwise), converted block by block and written as it goes.
//
// A block is cut right after a unit that no match can hold: a unit of 0x20 or
// below (no source holds one) or one that no source holds, surrogates aside.
// The walk then stands at the same position after the cut whether it converts
// the whole text or the block, so the blocks' outputs one after another are the
// whole's; the tie choice counts positions from the whole's start in 64 bits
// (SubstituteTextFrom). The console's engine writes wide text, the units of the
// result, which are then written in the form asked for: the window program's
// entity text is those units encoded, a waiting high surrogate carried from one
// block to the next.
#include "convert.h"

#include <cstring>

#include "check.h"
#include "decode.h"
#include "encode.h"
#include "load.h"
#include "messages.h"
#include "platform.h"
#include "system.h"
#include "writer.h"

const BlockSizes standardBlocks = {1u << 18, 1u << 20, 1u << 23, std::int64_t{64} << 20};

// The window program's form, which the default output takes: entity text, or
// wide text when the program is built so. (This engine's own is wide.)
#ifndef PROGRAM_ENTITY_OUTPUT
#define PROGRAM_ENTITY_OUTPUT 1
#endif
static const bool programEntity = PROGRAM_ENTITY_OUTPUT != 0;

// The console's own messages, beside the loader's.
static void SayFailure(const char16_t *english, const char16_t *russian, const char *path) {
    Writer writer;
    StartWriter(&writer, STREAM_ERROR);
    PutText(&writer, u"clipsubstc: ");
    PutText(&writer, Said(english, russian));
    if (path) {
        // The path is UTF-8, as the console's arguments are: decoded a
        // sequence at a time.
        PutText(&writer, u" \"");
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(path);
        std::uint32_t size = static_cast<std::uint32_t>(std::strlen(path));
        for (std::uint32_t at = 0; at < size;) {
            std::uint32_t units;
            bool valid;
            std::uint32_t length = Utf8Sequence(bytes, size, at, &units, &valid);
            std::uint16_t decoded[2];
            DecodeUtf8(bytes + at, length, decoded, nullptr);
            PutUnits(&writer, reinterpret_cast<const char16_t *>(decoded), units);
            at += length;
        }
        PutText(&writer, u"\"");
    }
    PutText(&writer, u"\n");
    (void)FinishWriter(&writer);
}

static void SayReadError(const char *path) {
    if (path) {
        ReportFileError(MessageFileRead, path);
    } else {
        SayFailure(u"Error reading the standard input", u"Ошибка чтения стандартного ввода",
                   nullptr);
    }
}

static void SayWriteError(const char *path) {
    if (path)
        SayFailure(u"Error writing the file", u"Ошибка записи файла", path);
    else
        SayFailure(u"Error writing the standard output", u"Ошибка записи стандартного вывода",
                   nullptr);
}

// Where the conversion's memory is: allocated once, before the first block.
struct Buffers {
    unsigned char *raw;     // sizes.rawBytes and the bytes carried over
    std::uint16_t *units;   // sizes.capacityUnits
    unsigned char *result;  // the block's wide result, resultBytes of room
    std::uint32_t resultBytes;
    unsigned char *encoded;  // ENCODED_BYTES
};

// The units encoded at a time, and the room that takes in the widest form (a
// reference of 10 bytes for a surrogate pair, 8 for any other unit).
enum { ENCODE_UNITS = 1 << 14, ENCODED_BYTES = 10 * ENCODE_UNITS + 16 };

// The input as it is read: its encoding, the bytes carried from one read to
// the next (half a unit, part of a UTF-8 sequence, of an ANSI piece).
struct Input {
    File file;
    const char *path;
    RuleFileEncoding encoding;
    UINT codePage;
    std::uint32_t carried;  // bytes at the start of raw, from the last read
    bool ended;             // the file's end was read
    bool first;             // nothing decoded yet: a mark may come
    bool pieceHeld;         // the first piece waits in raw, read to tell the encoding
    std::int64_t size;      // bytes, or -1 when unknown
    std::uint64_t read;     // bytes read so far
};

// Tells the encoding as the loader would from the whole input, and reads its
// first piece into raw (carried, to be decoded first). A file without a mark is
// read once through for it, from a second handle (a zero byte or bytes that are
// not UTF-8 may come late); the standard input, which cannot be read twice, is
// told by its first piece.
static int TellInputEncoding(Input *input, Buffers *buffers, const BlockSizes *sizes) {
    unsigned char *raw = buffers->raw;
    std::uint32_t got = 0;
    while (got < sizes->rawBytes) {
        std::int64_t count = ReadFrom(input->file, raw + got, sizes->rawBytes - got);
        if (count < 0) return 0;
        if (count == 0) break;
        got += static_cast<std::uint32_t>(count);
    }
    input->carried = got;
    input->read = got;
    input->pieceHeld = true;
    std::uint32_t skip;
    input->encoding = TellEncoding(raw, got, &skip);
    bool marked =
        skip ||
        (got >= 2 && ((raw[0] == 0xFF && raw[1] == 0xFE) || (raw[0] == 0xFE && raw[1] == 0xFF)));
    if (marked || !input->path || got < sizes->rawBytes) return 1;
    // The units' block is free until the first block: the pass reads into it.
    unsigned char *scratch = reinterpret_cast<unsigned char *>(buffers->units);
    File again = OpenForReading(input->path);
    if (again == FILE_NONE) return 0;
    bool zero = false, invalid = false;
    std::uint32_t held = 0;
    for (;;) {
        std::int64_t count = ReadFrom(again, scratch + held, sizes->rawBytes);
        if (count < 0) {
            (void)CloseFile(again);
            return 0;
        }
        std::uint32_t size = held + static_cast<std::uint32_t>(count), at = 0;
        while (at < size) {
            std::uint32_t units;
            bool valid;
            std::uint32_t length = Utf8Sequence(scratch, size, at, &units, &valid);
            // A sequence cut by the piece's end is read again with the next.
            if (!valid && at + length == size && count > 0) break;
            for (std::uint32_t i = at; i < at + length; ++i) zero = zero || scratch[i] == 0;
            invalid = invalid || !valid;
            at += length;
        }
        if (zero || count == 0) break;
        held = size - at;
        std::memmove(scratch, scratch + at, held);
    }
    (void)CloseFile(again);
    input->encoding = zero ? ENCODING_UTF16LE : invalid ? ENCODING_ANSI : ENCODING_UTF8;
    return 1;
}

// Decodes what raw holds (the carried bytes and a new piece) into units at
// out, keeping back what a later piece completes; returns the units decoded.
// At the input's end everything is decoded.
static std::uint32_t DecodePiece(Input *input, Buffers *buffers, std::uint32_t size,
                                 std::uint16_t *out, bool *failed) {
    unsigned char *raw = buffers->raw;
    std::uint32_t from = 0, cut = size, units = 0;
    switch (input->encoding) {
        case ENCODING_UTF16LE:
        case ENCODING_UTF16BE: {
            cut = size & ~1u;
            bool big = input->encoding == ENCODING_UTF16BE;
            for (std::uint32_t i = 0; i < cut; i += 2)
                out[units++] = static_cast<std::uint16_t>(big ? raw[i] << 8 | raw[i + 1]
                                                              : raw[i + 1] << 8 | raw[i]);
            // An odd last byte of the file is no unit, as in a rule file.
            if (input->ended) cut = size;
            break;
        }
        case ENCODING_UTF8: {
            if (input->first && size >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF)
                from = 3;
            if (!input->ended) {
                // Kept back: a last sequence that the piece's end may have cut.
                for (std::uint32_t at = from; at < size;) {
                    std::uint32_t count;
                    bool valid;
                    std::uint32_t length = Utf8Sequence(raw, size, at, &count, &valid);
                    if (!valid && at + length == size) {
                        cut = at;
                        break;
                    }
                    at += length;
                }
            }
            units = DecodeUtf8(raw + from, cut - from, out, nullptr);
            break;
        }
        case ENCODING_ANSI: {
            // Cut after a byte below 0x40, which is a character of its own in any
            // code page, double-byte ones included.
            if (!input->ended) {
                while (cut > 0 && raw[cut - 1] >= 0x40) --cut;
                if (cut == 0) cut = size;
            }
            if (cut == 0) break;
            int count = input->codePage ? MultiByteToWideChar(
                                              input->codePage, 0, reinterpret_cast<LPCSTR>(raw),
                                              static_cast<int>(cut), reinterpret_cast<LPWSTR>(out),
                                              static_cast<int>(cut))
                                        : 0;
            if (count <= 0) {
                *failed = true;
                return 0;
            }
            units = static_cast<std::uint32_t>(count);
            break;
        }
    }
    // A mark is not part of the text.
    if (input->first && units > 0) {
        input->first = false;
        if (out[0] == 0xFEFF && input->encoding != ENCODING_ANSI &&
            input->encoding != ENCODING_UTF8) {
            std::memmove(out, out + 1, 2 * static_cast<std::size_t>(units - 1));
            --units;
        }
    } else if (units > 0) {
        input->first = false;
    }
    input->carried = size - cut;
    std::memmove(raw, raw + cut, input->carried);
    return units;
}

// Where the output goes and in which form, with the state its encoder carries.
struct Output {
    File file;
    const char *path;  // the temporary file's, or null for the standard output
    OutputForm form;
    std::uint16_t pendingHigh;
    bool failed;
};

static void Emit(Output *output, const void *bytes, std::uint32_t count) {
    if (!output->failed && count && !WriteTo(output->file, bytes, count)) output->failed = true;
}

// The units of the result in the output's form.
static void EmitUnits(Output *output, const std::uint16_t *units, std::uint32_t count,
                      unsigned char *encoded) {
    while (count > 0 && !output->failed) {
        std::uint32_t piece = count < ENCODE_UNITS ? count : std::uint32_t{ENCODE_UNITS};
        // A pair is never cut between two pieces.
        if (piece < count && IsHighSurrogate(units[piece - 1])) --piece;
        std::uint32_t bytes = 0;
        for (std::uint32_t i = 0; i < piece; ++i) {
            std::uint16_t unit = units[i];
            if (output->form == FORM_UTF16 || (output->form == FORM_PROGRAM && !programEntity)) {
                encoded[bytes++] = static_cast<unsigned char>(unit);
                encoded[bytes++] = static_cast<unsigned char>(unit >> 8);
            } else if (output->form == FORM_PROGRAM) {
                bytes += EncodeEntityUnit(unit, &output->pendingHigh, encoded + bytes);
            } else {
                std::uint32_t value = unit;
                if (IsHighSurrogate(unit) && i + 1 < piece && IsLowSurrogate(units[i + 1])) {
                    value = 0x10000 + ((value - 0xD800) << 10) + (units[++i] - 0xDC00u);
                } else if (IsSurrogate(unit)) {
                    value = 0xFFFD;
                }
                if (value < 0x80) {
                    encoded[bytes++] = static_cast<unsigned char>(value);
                } else if (value < 0x800) {
                    encoded[bytes++] = static_cast<unsigned char>(0xC0 | value >> 6);
                    encoded[bytes++] = static_cast<unsigned char>(0x80 | (value & 0x3F));
                } else if (value < 0x10000) {
                    encoded[bytes++] = static_cast<unsigned char>(0xE0 | value >> 12);
                    encoded[bytes++] = static_cast<unsigned char>(0x80 | (value >> 6 & 0x3F));
                    encoded[bytes++] = static_cast<unsigned char>(0x80 | (value & 0x3F));
                } else {
                    encoded[bytes++] = static_cast<unsigned char>(0xF0 | value >> 18);
                    encoded[bytes++] = static_cast<unsigned char>(0x80 | (value >> 12 & 0x3F));
                    encoded[bytes++] = static_cast<unsigned char>(0x80 | (value >> 6 & 0x3F));
                    encoded[bytes++] = static_cast<unsigned char>(0x80 | (value & 0x3F));
                }
            }
        }
        Emit(output, encoded, bytes);
        units += piece;
        count -= piece;
    }
}

// Whether a block may be cut right after unit: no source holds it.
static bool EndsNoMatch(std::uint16_t unit, const unsigned char *inSources) {
    return unit <= 0x20 || (!IsSurrogate(unit) && !(inSources[unit >> 3] >> (unit & 7) & 1));
}

// The progress line, on a console only, for an input of known size.
static void ShowProgress(std::uint64_t done, std::int64_t size, std::uint32_t *shown) {
    // In MiB, so that 32 bits hold the product for inputs below 40 TiB and no
    // 64-bit division is called in.
    std::uint32_t whole = static_cast<std::uint32_t>(static_cast<std::uint64_t>(size) >> 20);
    if (whole == 0) whole = 1;
    std::uint32_t percent = static_cast<std::uint32_t>(done >> 20) * 100 / whole;
    if (percent == *shown) return;
    *shown = percent;
    Writer writer;
    StartWriter(&writer, STREAM_ERROR);
    PutText(&writer, u"\rclipsubstc: ");
    PutNumber(&writer, percent);
    PutText(&writer, u" % ");
    (void)FinishWriter(&writer);
}

// The conversion proper, once the files are open and the memory had: returns
// 1 when all of the input was converted and written.
static int ConvertBlocks(RuleSet *rules, Input *input, Output *output, Buffers *buffers,
                         const BlockSizes *sizes, const unsigned char *inSources) {
    std::uint32_t count = 0;     // units in the block
    std::uint64_t position = 0;  // the block's first unit in the whole text
    bool prepared = false;
    bool progress = input->size >= sizes->progressBytes && IsConsole(STREAM_ERROR);
    std::uint32_t shown = ~0u;
    for (;;) {
        // Filled to a block's size, or more while it has no place to cut.
        std::uint32_t cut = 0;
        for (;;) {
            if (Interrupted()) {
                SayFailure(u"Interrupted", u"Прервано", nullptr);
                return 0;
            }
            if (input->ended || count >= sizes->blockUnits) {
                cut = count;
                if (!input->ended)
                    while (cut > 0 && !EndsNoMatch(buffers->units[cut - 1], inSources)) --cut;
                if (cut > 0 || input->ended) break;
            }
            // What is carried and a piece more become at most as many units.
            if (count + input->carried + sizes->rawBytes > sizes->capacityUnits) {
                SayFailure(
                    u"A stretch of the text too long to cut into blocks: no blank, line "
                    u"break or character outside the rules in it",
                    u"Слишком длинный участок текста без пробела, перевода строки или "
                    u"знака вне правил: его не разбить на блоки",
                    input->path);
                return 0;
            }
            std::int64_t got = 0;
            // The first piece is in raw already, read when the encoding was told.
            if (input->pieceHeld) {
                input->pieceHeld = false;
            } else {
                got = ReadFrom(input->file, buffers->raw + input->carried, sizes->rawBytes);
                if (got < 0) {
                    SayReadError(input->path);
                    return 0;
                }
                input->read += static_cast<std::uint64_t>(got);
                if (got == 0) input->ended = true;
            }
            bool failed = false;
            count += DecodePiece(input, buffers, input->carried + static_cast<std::uint32_t>(got),
                                 buffers->units + count, &failed);
            if (failed) {
                SayReadError(input->path);
                return 0;
            }
        }
        if (!prepared) {
            // The matcher chosen on the first block, as the window program
            // chooses it on its text, for as long a text as the input's size
            // tells (two bytes a unit at most; a pipe's is not known).
            std::uint64_t whole = input->size > 0 ? static_cast<std::uint64_t>(input->size) / 2 : 0;
            if (whole > 0xFFFFFFFFu) whole = 0xFFFFFFFFu;
            PrepareMatcherFor(rules, buffers->units, cut,
                              whole > cut ? static_cast<std::uint32_t>(whole) : cut,
                              MATCHER_CHOSEN);
            prepared = true;
        }
        if (cut > 0) {
            std::uint32_t bytes = SubstituteTextFrom(buffers->units, cut, nullptr, rules, position);
            if (bytes == 0) {
                ReportError(MessageNoMemory);
                return 0;
            }
            if (bytes > buffers->resultBytes) {
                if (buffers->result) (void)GlobalFree(buffers->result);
                buffers->result = static_cast<unsigned char *>(GlobalAlloc(GMEM_FIXED, bytes));
                buffers->resultBytes = buffers->result ? bytes : 0;
                if (!buffers->result) {
                    ReportError(MessageNoMemory);
                    return 0;
                }
            }
            SubstituteTextFrom(buffers->units, cut, buffers->result, rules, position);
            // The wide result's units, the terminator left out.
            EmitUnits(output, reinterpret_cast<const std::uint16_t *>(buffers->result),
                      (bytes - 2) / 2, buffers->encoded);
            if (output->failed) {
                SayWriteError(output->path);
                return 0;
            }
            position += cut;
            count -= cut;
            std::memmove(buffers->units, buffers->units + cut, 2 * static_cast<std::size_t>(count));
        }
        if (progress) ShowProgress(input->read, input->size, &shown);
        if (input->ended && count == 0) break;
    }
    if (output->form == FORM_PROGRAM && programEntity) {
        // A high surrogate last: written as the program writes it, the
        // terminator left out.
        unsigned char end[16];
        std::uint32_t bytes = FinishEntityText(&output->pendingHigh, end);
        Emit(output, end, bytes - 1);
    }
    if (progress) (void)WriteText(STREAM_ERROR, u"\r                \r", 18);
    if (output->failed) SayWriteError(output->path);
    return !output->failed;
}

// The units that some source holds, one bit each.
static void MarkSourceUnits(const RuleTable *table, unsigned char *inSources) {
    std::memset(inSources, 0, 8192);
    for (std::int32_t r = 0; r < table->ruleCount; ++r)
        for (std::int32_t i = 0; i < table->fromLength[r]; ++i) {
            std::uint16_t unit = table->ruleText[table->fromStart[r] + i];
            inSources[unit >> 3] =
                static_cast<unsigned char>(inSources[unit >> 3] | 1 << (unit & 7));
        }
}

// The temporary file beside the target: its name with a suffix, created anew;
// *temporary (written) gets its name, in a block of its own.
static File CreateBeside(const char *target, char **temporary) {
    static const char suffix[] = ".clipsubstc-0.tmp";
    std::size_t length = std::strlen(target);
    char *name = static_cast<char *>(GlobalAlloc(GMEM_FIXED, length + sizeof suffix));
    if (!name) return FILE_NONE;
    std::memcpy(name, target, length);
    std::memcpy(name + length, suffix, sizeof suffix);
    for (char digit = '0'; digit <= '9'; ++digit) {
        name[length + sizeof suffix - 6] = digit;
        File file = CreateNew(name);
        if (file != FILE_NONE) {
            *temporary = name;
            return file;
        }
    }
    (void)GlobalFree(name);
    return FILE_NONE;
}

int ConvertFile(const char *rulesPath, const char *inputPath, const char *outputPath,
                OutputForm form, const BlockSizes *sizes) {
    RuleSet rules;
    if (!LoadRules(rulesPath, &rules)) return 2;
    Input input = {FILE_NONE, inputPath, ENCODING_UTF8, 0, 0, false, true, false, -1, 0};
    input.file = inputPath ? OpenForReading(inputPath) : StandardFile(STREAM_INPUT);
    if (input.file == FILE_NONE) {
        SayReadError(inputPath);
        return 2;
    }
    // An input named as its own output is refused before anything is written.
    // An output that is not a file on a disk (a device such as NUL, a pipe) is
    // written as it is: it has no place beside it to be replaced from.
    bool device = false;
    if (outputPath) {
        File existing = OpenForReading(outputPath);
        if (existing != FILE_NONE) {
            bool same = SameFile(existing, input.file);
            device = FileSize(existing) < 0;
            (void)CloseFile(existing);
            if (same) {
                SayFailure(u"The output is the input: name another file",
                           u"Выход совпадает со входом: укажите другой файл", outputPath);
                (void)CloseFile(input.file);
                return 2;
            }
        }
    }
    input.size = FileSize(input.file);
    Buffers buffers;
    buffers.raw = static_cast<unsigned char *>(GlobalAlloc(GMEM_FIXED, sizes->rawBytes + 8));
    buffers.units = static_cast<std::uint16_t *>(
        GlobalAlloc(GMEM_FIXED, 2 * static_cast<SIZE_T>(sizes->capacityUnits)));
    buffers.encoded = static_cast<unsigned char *>(GlobalAlloc(GMEM_FIXED, ENCODED_BYTES));
    buffers.result = nullptr;
    buffers.resultBytes = 0;
    unsigned char *inSources = static_cast<unsigned char *>(GlobalAlloc(GMEM_FIXED, 8192));
    if (!buffers.raw || !buffers.units || !buffers.encoded || !inSources) {
        ReportError(MessageNoMemory);
        (void)CloseFile(input.file);
        return 2;
    }
    MarkSourceUnits(&rules.table, inSources);
    if (!TellInputEncoding(&input, &buffers, sizes)) {
        SayReadError(inputPath);
        (void)CloseFile(input.file);
        return 2;
    }
    if (input.encoding == ENCODING_ANSI) input.codePage = SystemCodePage();

    Output output = {FILE_NONE, nullptr, form, 0, false};
    char *temporary = nullptr;
    if (outputPath) {
        output.file = device ? OpenForWriting(outputPath) : CreateBeside(outputPath, &temporary);
        output.path = outputPath;
    } else {
        output.file = StandardFile(STREAM_OUTPUT);
    }
    if (output.file == FILE_NONE) {
        SayWriteError(outputPath);
        (void)CloseFile(input.file);
        return 2;
    }
    CatchInterrupt();
    if (form == FORM_UTF16) {
        static const unsigned char mark[2] = {0xFF, 0xFE};
        Emit(&output, mark, 2);
    }
    int done = ConvertBlocks(&rules, &input, &output, &buffers, sizes, inSources);
    (void)CloseFile(input.file);
    if (!temporary) {
        bool closed = !outputPath || CloseFile(output.file) != 0;
        if (done && !closed) SayWriteError(outputPath);
        return done && closed ? 0 : 2;
    }
    // The target is replaced only by a complete result; a failed one is removed.
    bool closed = CloseFile(output.file) != 0;
    if (done && !closed) SayWriteError(outputPath);
    if (done && closed && RenameOver(temporary, outputPath)) return 0;
    if (done && closed) SayWriteError(outputPath);
    (void)RemoveFile(temporary);
    return 2;
}
