// check RULES: the rule file loaded as the window program loads it, then read
// again line by line through the parser's own line reader, to say where a line
// gives no rule or another rule than it reads as, and where the file's encoding
// costs rules without a word.
#include "check.h"

#include <algorithm>

#include "decode.h"
#include "load.h"
#include "messages.h"
#include "platform.h"
#include "writer.h"

static const std::uint16_t carriageReturn = 0x0D, lineFeed = 0x0A;

static bool IsBreak(std::uint16_t unit) { return unit == carriageReturn || unit == lineFeed; }

// Counts the line breaks from walk->counted up to position, a pair of CR LF or
// LF CR as one.
static void CountBreaksTo(LineWalk *walk, std::int32_t position) {
    std::int32_t p = walk->counted;
    while (p < position) {
        std::uint16_t unit = walk->text[p++];
        if (!IsBreak(unit)) continue;
        ++walk->number;
        if (p < walk->unitCount && IsBreak(walk->text[p]) && walk->text[p] != unit) ++p;
    }
    walk->counted = p;
}

void StartLineWalk(LineWalk *walk, const std::uint16_t *text, std::int32_t unitCount) {
    walk->text = text;
    walk->unitCount = unitCount;
    walk->next = FirstRuleLine(text, unitCount);
    walk->counted = 0;
    walk->number = 1;
}

int NextLine(LineWalk *walk, CheckedLine *line) {
    if (walk->next >= walk->unitCount) return 0;
    CountBreaksTo(walk, walk->next);
    line->number = walk->number;
    walk->next = ReadRuleLine(walk->text, walk->unitCount, walk->next, &line->line);
    return 1;
}

std::uint32_t CountLines(const std::uint16_t *text, std::int32_t unitCount) {
    LineWalk walk;
    StartLineWalk(&walk, text, unitCount);
    CountBreaksTo(&walk, unitCount);
    if (unitCount == 0 || (unitCount == 1 && text[0] == 0xFEFF)) return 0;
    return IsBreak(text[unitCount - 1]) ? walk.number - 1 : walk.number;
}

// The characters that look like the plus sign but are not it.
static bool LooksLikePlus(std::uint16_t unit) {
    static const std::uint16_t lookAlikes[] = {0x02D6, 0x207A, 0x208A, 0x2795,
                                               0xFB29, 0xFE62, 0xFF0B};
    for (std::uint16_t alike : lookAlikes)
        if (unit == alike) return true;
    return false;
}

// The first unpaired surrogate among units, or 0.
static std::uint16_t UnpairedSurrogate(const std::uint16_t *units, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint16_t unit = units[i];
        bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
        bool nextLow = i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
        if (high && nextLow) {
            ++i;
        } else if (high || low) {
            return unit;
        }
    }
    return 0;
}

// What the report is written with.
struct Report {
    Writer writer;
    const RuleTable *table;
    int warnings;
};

static void Quoted(Report *report, const std::uint16_t *units, std::int32_t count) {
    PutText(&report->writer, Said(u"\"", u"«"));
    PutUnits(&report->writer, reinterpret_cast<const char16_t *>(units),
             static_cast<std::uint32_t>(count));
    PutText(&report->writer, Said(u"\"", u"»"));
}

static void StartFinding(Report *report, std::uint32_t line) {
    ++report->warnings;
    PutText(&report->writer, Said(u"line ", u"строка "));
    PutNumber(&report->writer, line);
    PutText(&report->writer, u": ");
}

// The rule a line gives, as "the rule is "a" -> "b"" or "... deletes "a"".
static void PutRule(Report *report, const RuleLine &line) {
    const std::uint16_t *text = report->table->ruleText;
    if (line.toLength == 0) {
        PutText(&report->writer, Said(u"the rule deletes ", u"правило удаляет "));
        Quoted(report, text + line.fromStart, line.fromLength);
        return;
    }
    PutText(&report->writer, Said(u"the rule is ", u"правило "));
    Quoted(report, text + line.fromStart, line.fromLength);
    PutText(&report->writer, u" → ");
    Quoted(report, text + line.toStart, line.toLength);
}

// A line that gives no rule: a '+' with nothing after it, or one that only
// looks like a rule line (blanks before the '+', a look-alike of it).
static void CheckOtherLine(Report *report, const CheckedLine &checked) {
    const std::uint16_t *text = report->table->ruleText;
    const RuleLine &line = checked.line;
    std::int32_t p = line.start;
    while (p < line.end && text[p] <= 0x20) ++p;
    if (p == line.end) return;
    if (text[p] == '+' && p == line.start) {
        StartFinding(report, checked.number);
        PutText(&report->writer, Said(u"\"+\" with no source after it: the line gives no rule",
                                      u"после «+» нет исходного текста: строка не даёт правила"));
    } else if (text[p] == '+') {
        StartFinding(report, checked.number);
        PutText(&report->writer,
                Said(u"a blank or a tab before the \"+\": the line is not a rule and is ignored",
                     u"пробел или табуляция перед «+»: строка не правило и пропускается"));
    } else if (LooksLikePlus(text[p])) {
        StartFinding(report, checked.number);
        Quoted(report, text + p, 1);
        PutText(&report->writer, u" (");
        PutCodePoint(&report->writer, text[p]);
        PutText(&report->writer,
                Said(u") looks like the plus sign but is another character: the line is ignored",
                     u") похож на знак «+», но это другой знак: строка пропускается"));
    } else {
        return;
    }
    PutText(&report->writer, u"\n");
}

// Where the decoder met bytes that are not UTF-8: the sequences one after
// another, with the position of the U+FFFD each became.
struct LostBytes {
    const unsigned char *bytes;
    std::uint32_t size;
    std::uint32_t at;     // the next sequence's first byte
    std::int32_t unit;    // the unit it decodes to
    std::uint32_t found;  // the invalid sequence found: its first byte
    std::int32_t foundUnit;
};

// Finds the next invalid sequence; 0 when there is none.
static int NextLost(LostBytes *lost) {
    while (lost->at < lost->size) {
        std::uint32_t units;
        bool valid;
        std::uint32_t length = Utf8Sequence(lost->bytes, lost->size, lost->at, &units, &valid);
        std::uint32_t first = lost->at;
        std::int32_t unit = lost->unit;
        lost->at += length;
        lost->unit += static_cast<std::int32_t>(units);
        if (!valid) {
            lost->found = first;
            lost->foundUnit = unit;
            return 1;
        }
    }
    return 0;
}

static bool Within(std::int32_t unit, std::int32_t start, std::int32_t length) {
    return unit >= start && unit < start + length;
}

// A rule line: a rest that is ignored, a token that holds an unpaired
// surrogate or a character lost in decoding.
static void CheckRuleLine(Report *report, const CheckedLine &checked, LostBytes *lost,
                          int *lostPending) {
    const std::uint16_t *text = report->table->ruleText;
    const RuleLine &line = checked.line;
    std::int32_t rest = line.restStart;
    while (rest < line.end && text[rest] <= 0x20) ++rest;
    if (rest < line.end) {
        StartFinding(report, checked.number);
        PutRule(report, line);
        PutText(&report->writer,
                Said(u"; the rest of the line is ignored: ", u"; остаток строки пропускается: "));
        std::int32_t end = line.end;
        while (text[end - 1] <= 0x20) --end;
        Quoted(report, text + rest, end - rest);
        PutText(&report->writer, u"\n");
    }
    const struct {
        std::int32_t start, length;
        const char16_t *english, *russian;
    } tokens[2] = {{line.fromStart, line.fromLength, u"source", u"исходном тексте"},
                   {line.toStart, line.toLength, u"replacement", u"замене"}};
    for (const auto &token : tokens) {
        std::uint16_t unpaired = UnpairedSurrogate(text + token.start, token.length);
        if (!unpaired) continue;
        StartFinding(report, checked.number);
        PutText(&report->writer, Said(u"an unpaired surrogate ", u"непарный суррогат "));
        PutCodePoint(&report->writer, unpaired);
        PutText(&report->writer, Said(u" in the ", u" в "));
        PutText(&report->writer, Said(token.english, token.russian));
        PutText(&report->writer, Said(u", which no text saved by Notepad holds; ",
                                      u", какого нет в тексте, сохранённом Блокнотом; "));
        PutRule(report, line);
        PutText(&report->writer, u"\n");
    }
    // The lost bytes before this line lie in lines that give no rule.
    while (*lostPending && lost->foundUnit < line.end) {
        if (Within(lost->foundUnit, line.fromStart, line.fromLength) ||
            Within(lost->foundUnit, line.toStart, line.toLength)) {
            StartFinding(report, checked.number);
            PutText(&report->writer, Said(u"the byte at offset ", u"байт со смещением "));
            PutNumber(&report->writer, lost->found);
            PutText(&report->writer, Said(u" is not UTF-8 and reads as U+FFFD; ",
                                          u" — не UTF-8 и читается как U+FFFD; "));
            PutRule(report, line);
            PutText(&report->writer, u"\n");
        }
        *lostPending = NextLost(lost);
    }
}

// The encoding found, as the report names it.
static void PutEncoding(Report *report, RuleFileEncoding encoding, const unsigned char *bytes,
                        std::uint32_t size, UINT codePage) {
    Writer *writer = &report->writer;
    bool marked = size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) ||
                                (bytes[0] == 0xFE && bytes[1] == 0xFF));
    if (size == 0) {
        PutText(writer, Said(u"an empty file", u"пустой файл"));
    } else if (encoding == ENCODING_UTF16LE) {
        PutText(writer, marked ? Said(u"UTF-16 LE with a byte order mark",
                                      u"UTF-16 LE с меткой порядка байтов")
                               : Said(u"UTF-16 LE without a mark (the file holds a zero byte)",
                                      u"UTF-16 LE без метки (в файле есть нулевой байт)"));
    } else if (encoding == ENCODING_UTF16BE) {
        PutText(writer,
                Said(u"UTF-16 BE with a byte order mark", u"UTF-16 BE с меткой порядка байтов"));
    } else if (encoding == ENCODING_UTF8) {
        bool utf8Mark = size >= 3 && bytes[0] == 0xEF;
        PutText(writer,
                utf8Mark ? Said(u"UTF-8 with a byte order mark", u"UTF-8 с меткой порядка байтов")
                         : Said(u"UTF-8 without a mark", u"UTF-8 без метки"));
    } else {
        PutText(writer, Said(u"ANSI, code page ", u"ANSI, кодовая страница "));
        PutNumber(writer, codePage);
    }
}

static void StartFileFinding(Report *report) {
    ++report->warnings;
    PutText(&report->writer, Said(u"the file: ", u"файл: "));
}

// The encodings that cost the user every rule, or every rule outside ASCII,
// without a word: said when the file's bytes look like them.
static void CheckEncoding(Report *report, RuleFileEncoding encoding, const unsigned char *bytes,
                          std::uint32_t size, UINT codePage) {
    Writer *writer = &report->writer;
    if (encoding == ENCODING_ANSI) {
        // Read in the code page because some sequence is not UTF-8; a file with
        // at least as many valid sequences of several bytes was meant as UTF-8.
        std::uint32_t valid = 0, invalid = 0, first = 0;
        for (std::uint32_t at = 0; at < size;) {
            std::uint32_t units;
            bool ok;
            std::uint32_t length = Utf8Sequence(bytes, size, at, &units, &ok);
            if (!ok && invalid++ == 0) first = at;
            if (ok && length > 1) ++valid;
            at += length;
        }
        if (valid < invalid) return;
        StartFileFinding(report);
        PutText(writer, Said(u"the byte at offset ", u"байт со смещением "));
        PutNumber(writer, first);
        PutText(writer, Said(u" is not UTF-8, so the whole file is read in the ANSI code page ",
                             u" — не UTF-8, поэтому весь файл читается в кодовой странице ANSI "));
        PutNumber(writer, codePage);
        PutText(writer, Said(u": every character outside ASCII reads as another one, and the "
                             u"rules that hold one never match; save the file as UTF-8 again",
                             u": каждый знак вне ASCII читается как другой, и правила с ними "
                             u"никогда не срабатывают; сохраните файл в UTF-8 заново"));
        PutText(writer, u"\n");
        return;
    }
    if (encoding != ENCODING_UTF16LE || size < 2) return;
    bool utf32 =
        size >= 4 && ((bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0 && bytes[3] == 0) ||
                      (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE && bytes[3] == 0xFF));
    if (!utf32 && bytes[0] == 0xFF && bytes[1] == 0xFE) return;
    std::uint32_t evenZeros = 0, oddZeros = 0, firstZero = size;
    for (std::uint32_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) continue;
        if (firstZero == size) firstZero = i;
        ++(i % 2 ? oddZeros : evenZeros);
    }
    const char16_t *english, *russian;
    if (utf32) {
        english =
            u"it looks like UTF-32, which is read as UTF-16 LE and gives no rule; save "
            u"it as UTF-8 or UTF-16";
        russian =
            u"он похож на UTF-32, а читается как UTF-16 LE и не даёт правил; сохраните "
            u"его в UTF-8 или UTF-16";
    } else if (evenZeros > oddZeros && evenZeros * 4 >= size) {
        english =
            u"it looks like UTF-16 BE without a byte order mark, which is read as UTF-16 "
            u"LE and gives no rule; save it with the mark, or as UTF-8";
        russian =
            u"он похож на UTF-16 BE без метки порядка байтов, а читается как UTF-16 LE и "
            u"не даёт правил; сохраните его с меткой или в UTF-8";
    } else if ((evenZeros + oddZeros) * 4 < size) {
        StartFileFinding(report);
        PutText(writer, Said(u"it looks like 8-bit text, but the byte at offset ",
                             u"он похож на 8-битный текст, но байт со смещением "));
        PutNumber(writer, firstZero);
        PutText(writer, Said(u" is zero, so it is read as UTF-16 LE and gives no rule; remove "
                             u"the zero byte",
                             u" нулевой, поэтому файл читается как UTF-16 LE и не даёт правил; "
                             u"удалите нулевой байт"));
        PutText(writer, u"\n");
        return;
    } else {
        return;
    }
    StartFileFinding(report);
    PutText(writer, Said(english, russian));
    PutText(writer, u"\n");
}

// Whether rule a's source sorts before rule b's, ties by table order. In a
// namespace of this file's own, as every type of one file should be: the
// engine has a SourceOrder of its own.
namespace {
struct TableOrder {
    const RuleTable *table;
    bool operator()(std::int32_t a, std::int32_t b) const {
        const std::uint16_t *text = table->ruleText;
        const std::uint16_t *x = text + table->fromStart[a], *y = text + table->fromStart[b];
        std::int32_t xl = table->fromLength[a], yl = table->fromLength[b];
        if (std::lexicographical_compare(x, x + xl, y, y + yl)) return true;
        if (std::lexicographical_compare(y, y + yl, x, x + xl)) return false;
        return a < b;
    }
};
}  // namespace

static bool SameSource(const RuleTable *table, std::int32_t a, std::int32_t b) {
    std::int32_t length = table->fromLength[a];
    return length == table->fromLength[b] &&
           std::equal(table->ruleText + table->fromStart[a],
                      table->ruleText + table->fromStart[a] + length,
                      table->ruleText + table->fromStart[b]);
}

// The sources that several rules share, with their lines: they take turns.
// Told, not warned of: alternatives are a feature. lines holds each rule's line.
static void ListTies(Report *report, const std::uint32_t *lines) {
    const RuleTable *table = report->table;
    std::int32_t *order = table->candidates;
    for (std::int32_t r = 0; r < table->ruleCount; ++r) order[r] = r;
    std::sort(order, order + table->ruleCount, TableOrder{table});
    for (std::int32_t first = 0; first < table->ruleCount;) {
        std::int32_t last = first + 1;
        while (last < table->ruleCount && SameSource(table, order[first], order[last])) ++last;
        if (last - first > 1) {
            PutText(&report->writer, Said(u"tied: ", u"совпадают: "));
            Quoted(report, table->ruleText + table->fromStart[order[first]],
                   table->fromLength[order[first]]);
            PutText(&report->writer, Said(u" on lines ", u" в строках "));
            for (std::int32_t i = first; i < last; ++i) {
                if (i > first) PutText(&report->writer, u", ");
                PutNumber(&report->writer, lines[order[i]]);
            }
            PutText(&report->writer, Said(u": these rules take turns by position\n",
                                          u": эти правила чередуются по позиции\n"));
        }
        first = last;
    }
}

// The file's bytes whole, in a block of their own: *bytes and *size (written).
// Returns 1 on success; on failure it has shown the message the loader shows.
static int ReadBytes(const char *path, unsigned char **bytes, std::uint32_t *size) {
    File file = OpenForReading(path);
    std::int64_t length = file == FILE_NONE ? -1 : FileSize(file);
    if (length < 0 || length > 0x7FFFFFFF) {
        if (file != FILE_NONE) (void)CloseFile(file);
        ReportFileError(MessageFileRead, path);
        return 0;
    }
    *size = static_cast<std::uint32_t>(length);
    *bytes = static_cast<unsigned char *>(GlobalAlloc(GMEM_FIXED, *size ? *size : 1));
    if (!*bytes) {
        (void)CloseFile(file);
        ReportError(MessageNoMemory);
        return 0;
    }
    std::uint32_t got = 0;
    while (got < *size) {
        std::int64_t read = ReadFrom(file, *bytes + got, *size - got);
        if (read <= 0) break;
        got += static_cast<std::uint32_t>(read);
    }
    (void)CloseFile(file);
    if (got != *size) {
        ReportFileError(MessageFileRead, path);
        return 0;
    }
    return 1;
}

int CheckRuleFile(const char *path) {
    RuleSet rules;
    if (!LoadRules(path, &rules)) return 2;
    unsigned char *bytes;
    std::uint32_t size;
    if (!ReadBytes(path, &bytes, &size)) return 2;
    const RuleTable *table = &rules.table;
    std::uint32_t *lines = static_cast<std::uint32_t *>(
        GlobalAlloc(GMEM_FIXED, sizeof(std::uint32_t) * static_cast<SIZE_T>(table->ruleCount + 1)));
    if (!lines) {
        ReportError(MessageNoMemory);
        return 2;
    }
    std::uint32_t skip;
    RuleFileEncoding encoding = TellEncoding(bytes, size, &skip);
    UINT codePage = encoding == ENCODING_ANSI ? SystemCodePage() : 0;

    Report report;
    StartWriter(&report.writer, STREAM_OUTPUT);
    report.table = table;
    report.warnings = 0;
    Writer *writer = &report.writer;
    PutText(writer, Said(u"encoding: ", u"кодировка: "));
    PutEncoding(&report, encoding, bytes, size, codePage);
    PutText(writer, Said(u"; lines: ", u"; строк: "));
    PutNumber(writer, CountLines(table->ruleText, table->unitCount));
    PutText(writer, Said(u"; rules: ", u"; правил: "));
    PutNumber(writer, static_cast<std::uint32_t>(table->ruleCount));
    PutText(writer, u"\n");
    CheckEncoding(&report, encoding, bytes, size, codePage);

    // Offsets counted from the file's start, the units from the text's: past
    // the mark, which is not part of it.
    LostBytes lost = {bytes, size, skip, 0, 0, 0};
    int lostPending = encoding == ENCODING_UTF8 && NextLost(&lost);
    LineWalk walk;
    StartLineWalk(&walk, table->ruleText, table->unitCount);
    CheckedLine checked;
    std::int32_t rule = 0;
    while (NextLine(&walk, &checked)) {
        if (!checked.line.isRule) {
            CheckOtherLine(&report, checked);
            continue;
        }
        lines[rule++] = checked.number;
        CheckRuleLine(&report, checked, &lost, &lostPending);
    }
    ListTies(&report, lines);
    if (table->ruleCount == 0)
        PutText(writer,
                Said(u"no rule: the file gives none\n", u"правил нет: файл не даёт ни одного\n"));
    if (!FinishWriter(writer)) return 2;
    if (table->ruleCount == 0) return 2;
    return report.warnings ? 1 : 0;
}
