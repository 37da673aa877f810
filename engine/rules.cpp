// Parsing a rule file's text into rules, and the rule table's layout.
#include "rules.h"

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
