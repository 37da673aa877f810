// Parsing a rule file's text into rules, and the rule table's layout.
#include "rules.h"

#include "processor.h"

static const std::uint16_t byteOrderMark = 0xFEFF;

static HOT_INLINE bool IsLineBreak(std::uint16_t unit) { return unit == 0x0D || unit == 0x0A; }
static HOT_INLINE bool IsBlank(std::uint16_t unit) { return unit <= 0x20 && !IsLineBreak(unit); }

std::int32_t FirstRuleLine(const std::uint16_t *ruleText, std::int32_t unitCount) {
    return (unitCount > 0 && ruleText[0] == byteOrderMark) ? 1 : 0;
}

// ReadRuleLine's body, written into ParseRules' loop too, so that the window
// program, which reads the lines only through ParseRules, carries one copy.
static HOT_INLINE std::int32_t ReadLine(const std::uint16_t *ruleText, std::int32_t unitCount,
                                        std::int32_t start, RuleLine *line) {
    std::int32_t p = start;
    line->start = start;
    line->isRule = 0;
    line->fromStart = line->fromLength = line->toStart = line->toLength = 0;
    if (ruleText[p] == '+') {
        ++p;
        while (p < unitCount && IsBlank(ruleText[p])) ++p;
        if (p < unitCount && !IsLineBreak(ruleText[p])) {
            line->isRule = 1;
            line->fromStart = p;
            while (p < unitCount && ruleText[p] > 0x20) ++p;
            line->fromLength = p - line->fromStart;
            while (p < unitCount && IsBlank(ruleText[p])) ++p;
            if (p < unitCount && !IsLineBreak(ruleText[p])) {
                line->toStart = p;
                while (p < unitCount && ruleText[p] > 0x20) ++p;
                line->toLength = p - line->toStart;
            }
        }
    }
    line->restStart = p;
    while (p < unitCount && !IsLineBreak(ruleText[p])) ++p;
    line->end = p;
    if (p < unitCount) ++p;
    if (p < unitCount && IsLineBreak(ruleText[p])) ++p;
    line->next = p;
    return p;
}

std::int32_t ReadRuleLine(const std::uint16_t *ruleText, std::int32_t unitCount, std::int32_t start,
                          RuleLine *line) {
    return ReadLine(ruleText, unitCount, start, line);
}

std::int32_t ParseRules(const std::uint16_t *ruleText, std::int32_t unitCount,
                        std::int32_t *fromStart, std::int32_t *fromLength, std::int32_t *toStart,
                        std::int32_t *toLength) {
    std::int32_t count = 0;
    std::int32_t p = FirstRuleLine(ruleText, unitCount);
    while (p < unitCount) {
        RuleLine line;
        p = ReadLine(ruleText, unitCount, p, &line);
        if (!line.isRule) continue;
        if (fromStart) {
            fromStart[count] = line.fromStart;
            fromLength[count] = line.fromLength;
            toStart[count] = line.toStart;
            toLength[count] = line.toLength;
        }
        ++count;
    }
    return count;
}

std::uint64_t RuleTableBytes(std::int32_t ruleCount) {
    return static_cast<std::uint64_t>(ruleCount) * RULE_TABLE_ARRAYS * sizeof(std::int32_t);
}

void LayOutRuleTable(std::int32_t *block, std::int32_t ruleCount, RuleTable *table) {
    table->ruleCount = ruleCount;
    table->fromStart = block;
    table->fromLength = block + ruleCount;
    table->toStart = block + 2 * ruleCount;
    table->toLength = block + 3 * ruleCount;
    table->candidates = block + 4 * ruleCount;
}
