// Loading a rule file from disk into the rule table and its index: the file
// calls, the decoding by code page, the allocations and the messages.
#include "load.h"

#include <cstring>

#include "decode.h"
#include "messages.h"
#include "platform.h"

// A fixed block of the given size, or null when memory is short. A request for
// no bytes is granted without asking the allocator, whose answer to it differs
// between systems: an empty rule file, or one without rules, loads everywhere.
static void *AllocateFixed(SIZE_T bytes) {
    static std::int32_t emptyBlock[1];
    if (bytes == 0) return emptyBlock;
    return GlobalAlloc(GMEM_FIXED, bytes);
}

UINT SystemCodePage() {
    DWORD codePage = 0;
    int units =
        GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPWSTR>(&codePage), sizeof codePage / sizeof(WCHAR));
    return units == sizeof codePage / sizeof(WCHAR) ? static_cast<UINT>(codePage) : 0;
}

// Decodes the size bytes of the rule file at path, in the block bytes, into the
// rule text: *ruleText and *unitCount (written). UTF-16 stays in its block (a
// big-endian file is swapped in place); UTF-8 and 8-bit text are decoded into a
// block of their own, measured first, and the file's block is freed. Returns 1
// on success; on failure it has shown one message and returns 0.
static int DecodeRuleText(const char *path, void *bytes, LONG size, const std::uint16_t **ruleText,
                          std::int32_t *unitCount) {
    unsigned char *in = static_cast<unsigned char *>(bytes);
    std::uint32_t length = static_cast<std::uint32_t>(size);
    std::uint32_t skip;
    RuleFileEncoding encoding = TellEncoding(in, length, &skip);
    if (encoding == ENCODING_UTF16LE || encoding == ENCODING_UTF16BE) {
        if (encoding == ENCODING_UTF16BE) SwapBytePairs(in, length);
        *ruleText = static_cast<const std::uint16_t *>(bytes);
        *unitCount = size / 2;
        return 1;
    }
    // No unit is made of less than one byte, so the count fits as the size does.
    UINT codePage = 0;
    std::uint32_t units;
    if (encoding == ENCODING_UTF8) {
        units = DecodeUtf8(in + skip, length - skip, nullptr, nullptr);
    } else {
        codePage = SystemCodePage();
        int measured = codePage ? MultiByteToWideChar(codePage, 0, static_cast<LPCSTR>(bytes),
                                                      static_cast<int>(size), nullptr, 0)
                                : 0;
        if (measured <= 0 || measured > size) {
            ReportFileError(MessageFileRead, path);
            return 0;
        }
        units = static_cast<std::uint32_t>(measured);
    }
    std::uint16_t *text =
        static_cast<std::uint16_t *>(AllocateFixed(2 * static_cast<SIZE_T>(units)));
    if (!text) {
        ReportError(MessageNoMemory);
        return 0;
    }
    if (encoding == ENCODING_UTF8) {
        DecodeUtf8(in + skip, length - skip, text, nullptr);
    } else if (MultiByteToWideChar(codePage, 0, static_cast<LPCSTR>(bytes), static_cast<int>(size),
                                   reinterpret_cast<LPWSTR>(text),
                                   static_cast<int>(units)) != static_cast<int>(units)) {
        ReportFileError(MessageFileRead, path);
        return 0;
    }
    // A block that cannot be freed lasts until the process ends, as the
    // loader's others do; nothing is lost by it.
    (void)GlobalFree(bytes);
    *ruleText = text;
    *unitCount = static_cast<std::int32_t>(units);
    return 1;
}

// Reads the rule file at path whole into a block of its exact size: *bytes
// and *size (written). Returns 1 on success; on failure it has shown one
// message, closed the file and returns 0.
static int ReadRuleFile(const char *path, void **bytes, LONG *size) {
    HFILE file = _lopen(path, OF_READ);
    if (file == HFILE_ERROR) {
        ReportFileError(MessageFileRead, path);
        return 0;
    }
    // The seek reports HFILE_ERROR when the size cannot be taken, and a file of
    // 2 GiB or more does not fit in its signed 32-bit result.
    *size = _llseek(file, 0, FILE_END);
    if (*size < 0 || _llseek(file, 0, FILE_BEGIN) != 0) {
        ReportFileError(MessageFileRead, path);
        _lclose(file);
        return 0;
    }
    *bytes = AllocateFixed(static_cast<SIZE_T>(*size));
    if (!*bytes) {
        ReportError(MessageNoMemory);
        _lclose(file);
        return 0;
    }
    // One byte more must find the end: a file of 4 GiB or more can report the
    // size it has beyond a multiple of 4 GiB, and must not load cut short.
    unsigned char beyond;
    if ((*size > 0 && _lread(file, *bytes, static_cast<UINT>(*size)) != static_cast<UINT>(*size)) ||
        _lread(file, &beyond, 1) != 0) {
        ReportFileError(MessageFileRead, path);
        _lclose(file);
        return 0;
    }
    _lclose(file);
    return 1;
}

// Parses the rule text into a table block of its own, laid out in *table
// (written). Returns 1 on success; on failure it has shown one message and
// returns 0.
static int ParseRuleTable(const std::uint16_t *ruleText, std::int32_t unitCount, RuleTable *table) {
    std::int32_t ruleCount = ParseRules(ruleText, unitCount, nullptr, nullptr, nullptr, nullptr);
    // A table whose size does not fit in 32 bits cannot be had.
    std::uint64_t tableBytes = RuleTableBytes(ruleCount);
    if (tableBytes > 0xFFFFFFFFu) {
        ReportError(MessageNoMemory);
        return 0;
    }
    std::int32_t *block =
        static_cast<std::int32_t *>(AllocateFixed(static_cast<SIZE_T>(tableBytes)));
    if (!block) {
        ReportError(MessageNoMemory);
        return 0;
    }
    table->ruleText = ruleText;
    table->unitCount = unitCount;
    LayOutRuleTable(block, ruleCount, table);
    ParseRules(ruleText, unitCount, table->fromStart, table->fromLength, table->toStart,
               table->toLength);
    return 1;
}

// Builds the index over the rules of *table into *index (written) in a
// block of its own; when that block cannot be had, in a smaller one without
// the word table, which only speeds the walk. Returns 1 on success; on failure
// it has shown one message and returns 0. An index whose filling pass built
// another size than its counting pass measured comes of a fault in the
// program, not in the rule file: the index is not used and the load fails.
// No message tells of such a fault; the one for memory is shown, as the index
// did not fit the block measured for it.
static int IndexRules(const RuleTable *table, RuleIndex *index) {
    if (table->ruleCount == 0) {
        std::memset(index, 0, sizeof *index);
        return 1;
    }
    // Its counting pass sorts the rules in the candidates scratch, from which
    // the filling pass builds it.
    IndexShape shape;
    std::uint32_t indexBytes =
        MeasureRuleIndex(table->ruleText, table->fromStart, table->fromLength, table->toStart,
                         table->toLength, table->ruleCount, table->candidates, &shape);
    void *indexBlock = indexBytes ? GlobalAlloc(GMEM_FIXED, indexBytes) : nullptr;
    if (!indexBlock && indexBytes && shape.wordSlots) {
        shape.wordSlots = 0;
        indexBytes = IndexBytes(&shape);
        indexBlock = GlobalAlloc(GMEM_FIXED, indexBytes);
    }
    if (!indexBlock) {
        ReportError(MessageNoMemory);
        return 0;
    }
    if (BuildRuleIndex(table->ruleText, table->fromStart, table->fromLength, table->toStart,
                       table->toLength, table->ruleCount, table->candidates, &shape, indexBlock,
                       index) != indexBytes) {
        std::memset(index, 0, sizeof *index);
        ReportError(MessageNoMemory);
        return 0;
    }
    return 1;
}

int LoadRules(const char *path, RuleSet *rules) {
    rules->automaton.form = AUTOMATON_NONE;
    void *bytes;
    LONG size;
    if (!ReadRuleFile(path, &bytes, &size)) return 0;
    const std::uint16_t *ruleText;
    std::int32_t unitCount;
    if (!DecodeRuleText(path, bytes, size, &ruleText, &unitCount)) return 0;
    return ParseRuleTable(ruleText, unitCount, &rules->table) &&
           IndexRules(&rules->table, &rules->index);
}

void PrepareMatcherFor(RuleSet *rules, const std::uint16_t *text, std::uint32_t sampleUnits,
                       std::uint32_t textUnits, MatcherChoice choice) {
    rules->automaton.form = AUTOMATON_NONE;
    RuleTable *table = &rules->table;
    AutomatonShape shape;
    std::uint32_t bytes =
        ChooseMatcherFor(rules, text, sampleUnits, textUnits, choice, table->candidates, &shape);
    void *block = bytes ? GlobalAlloc(GMEM_FIXED, bytes) : nullptr;
    if (!block) return;
    // The filling pass lays out what the counting pass measured; should they
    // ever differ, the automaton is not used.
    if (BuildAutomaton(table->ruleText, table->fromStart, table->fromLength, table->ruleCount,
                       table->candidates, &shape, &rules->index, block, &rules->automaton) != bytes)
        rules->automaton.form = AUTOMATON_NONE;
}
