// check RULES: reads a rule file as the window program does and reports what it
// makes of it, line by line, where that may not be what its author meant.
#ifndef CONSOLE_CHECK_H
#define CONSOLE_CHECK_H

#include <cstdint>

#include "rules.h"

// Checks the rule file at path (UTF-8), writing the report on the standard
// output stream; a file that cannot be loaded is reported by the loader's
// message on the standard error stream. Returns the exit status: 0 when there
// is nothing to warn of, 1 when there are warnings, 2 when the file gives no
// rule or cannot be read.
int CheckRuleFile(const char *path);

// The rule text's lines as the check reads them: the parser's lines
// (ReadRuleLine), each with its number as Notepad counts lines (from 1: CR, LF,
// CR LF and LF CR each end one).
struct CheckedLine {
    RuleLine line;
    std::uint32_t number;
};
struct LineWalk {
    const std::uint16_t *text;
    std::int32_t unitCount;
    std::int32_t next;     // where the next line begins
    std::int32_t counted;  // the line breaks before it are counted
    std::uint32_t number;  // the number of the line at counted
};
void StartLineWalk(LineWalk *walk, const std::uint16_t *text, std::int32_t unitCount);

// The next line into *line (written); 0 when there is none.
int NextLine(LineWalk *walk, CheckedLine *line);

// The number of lines as Notepad counts them: 0 for an empty text, and no line
// after a final line break.
std::uint32_t CountLines(const std::uint16_t *text, std::int32_t unitCount);

#endif
