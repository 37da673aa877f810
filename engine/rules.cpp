// Parsing a rule file's text into rules, and loading a rule file from disk.
#include "rules.h"

#include <cstring>

#include "messages.h"
#include "platform.h"

static const std::uint16_t byteOrderMark = 0xFEFF;

static bool IsLineBreak(std::uint16_t unit) { return unit == 0x0D || unit == 0x0A; }
static bool IsBlank(std::uint16_t unit) { return unit <= 0x20 && !IsLineBreak(unit); }

std::int32_t ParseRules(const std::uint16_t *ruleText, std::int32_t unitCount,
                        std::int32_t *fromStart, std::int32_t *fromLength, std::int32_t *toStart,
                        std::int32_t *toLength) {
    std::int32_t count = 0;
    std::int32_t p = (unitCount > 0 && ruleText[0] == byteOrderMark) ? 1 : 0;
    while (p < unitCount) {
        if (ruleText[p] == '+') {
            ++p;
            while (p < unitCount && IsBlank(ruleText[p])) ++p;
            if (p == unitCount || IsLineBreak(ruleText[p])) continue;
            std::int32_t sourceStart = p;
            while (p < unitCount && ruleText[p] > 0x20) ++p;
            std::int32_t sourceLength = p - sourceStart;
            while (p < unitCount && IsBlank(ruleText[p])) ++p;
            std::int32_t replacementStart = 0;
            std::int32_t replacementLength = 0;
            if (p < unitCount && !IsLineBreak(ruleText[p])) {
                replacementStart = p;
                while (p < unitCount && ruleText[p] > 0x20) ++p;
                replacementLength = p - replacementStart;
            }
            if (fromStart) {
                fromStart[count] = sourceStart;
                fromLength[count] = sourceLength;
                toStart[count] = replacementStart;
                toLength[count] = replacementLength;
            }
            ++count;
            // The scan stopped on a blank, a line break or the end, never on a
            // '+', so the branch below passes over the rest of the line.
            continue;
        }
        while (p < unitCount && !IsLineBreak(ruleText[p])) ++p;
        if (p < unitCount) ++p;
        if (p < unitCount && IsLineBreak(ruleText[p])) ++p;
    }
    return count;
}

// A fixed block of the given size, or null when memory is short. A request for
// no bytes is granted without asking the allocator, whose answer to it differs
// between systems: an empty rule file, or one without rules, loads everywhere.
static void *AllocateFixed(SIZE_T bytes) {
    static std::int32_t emptyBlock[1];
    if (bytes == 0) return emptyBlock;
    return GlobalAlloc(GMEM_FIXED, bytes);
}

int LoadRules(const char *path, RuleTable *table) {
    HFILE file = _lopen(path, OF_READ);
    if (file == HFILE_ERROR) {
        ReportFileError(MessageFileRead, path);
        return 0;
    }
    // The seek reports HFILE_ERROR when the size cannot be taken, and a file of
    // 2 GiB or more does not fit in its signed 32-bit result.
    LONG size = _llseek(file, 0, FILE_END);
    _llseek(file, 0, FILE_BEGIN);
    if (size < 0) {
        ReportFileError(MessageFileRead, path);
        _lclose(file);
        return 0;
    }
    void *text = AllocateFixed(static_cast<SIZE_T>(size));
    if (!text) {
        ReportError(MessageNoMemory);
        _lclose(file);
        return 0;
    }
    if (size > 0 && _lread(file, text, static_cast<UINT>(size)) != static_cast<UINT>(size)) {
        ReportFileError(MessageFileRead, path);
        _lclose(file);
        return 0;
    }
    _lclose(file);

    const std::uint16_t *ruleText = static_cast<const std::uint16_t *>(text);
    std::int32_t unitCount = size / 2;
    std::int32_t ruleCount = ParseRules(ruleText, unitCount, nullptr, nullptr, nullptr, nullptr);
    // Five 4-byte entries a rule; a table whose size does not fit in 32 bits
    // cannot be had.
    if (static_cast<std::uint32_t>(ruleCount) > 0xFFFFFFFFu / 20) {
        ReportError(MessageNoMemory);
        return 0;
    }
    SIZE_T tableBytes = static_cast<SIZE_T>(ruleCount) * 20;
    std::int32_t *block = static_cast<std::int32_t *>(AllocateFixed(tableBytes));
    if (!block) {
        ReportError(MessageNoMemory);
        return 0;
    }
    table->ruleText = ruleText;
    table->unitCount = unitCount;
    table->ruleCount = ruleCount;
    table->fromStart = block;
    table->fromLength = block + ruleCount;
    table->toStart = block + 2 * ruleCount;
    table->toLength = block + 3 * ruleCount;
    table->candidates = block + 4 * ruleCount;
    ParseRules(ruleText, unitCount, table->fromStart, table->fromLength, table->toStart,
               table->toLength);
    if (ruleCount == 0) {
        std::memset(&table->index, 0, sizeof table->index);
        return 1;
    }
    // The index: its counting pass sorts the rules in the candidates scratch,
    // from which the filling pass builds it.
    std::uint32_t indexBytes =
        MeasureRuleIndex(ruleText, table->fromStart, table->fromLength, table->toStart,
                         table->toLength, ruleCount, table->candidates);
    void *indexBlock = indexBytes ? GlobalAlloc(GMEM_FIXED, indexBytes) : nullptr;
    if (!indexBlock) {
        ReportError(MessageNoMemory);
        return 0;
    }
    BuildRuleIndex(ruleText, table->fromStart, table->fromLength, table->toStart, table->toLength,
                   ruleCount, table->candidates, indexBlock, &table->index);
    return 1;
}
