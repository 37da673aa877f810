// convert RULES [INPUT [OUTPUT]]: a file of any size converted by the rules in
// blocks, in bounded memory.
#ifndef CONSOLE_CONVERT_H
#define CONSOLE_CONVERT_H

#include <cstdint>

enum OutputForm {
    FORM_PROGRAM,  // the window program's: the bytes it puts on the clipboard
    FORM_UTF8,     // UTF-8, the substitutions only
    FORM_UTF16     // UTF-16 LE with a byte order mark, the substitutions only
};

// The sizes of the conversion's blocks, in units: a block is cut once it holds
// blockUnits; one without a place to cut it may grow to capacityUnits. The
// tests make them small to put the cuts where they want them.
struct BlockSizes {
    std::uint32_t rawBytes;       // read from the input at a time
    std::uint32_t blockUnits;     // a block's units before it is cut
    std::uint32_t capacityUnits;  // the most a block may hold
    std::int64_t progressBytes;   // an input file of this size or more shows progress
};

extern const BlockSizes standardBlocks;

// Converts the input (a path, or null for the standard input) into the output
// (a path, or null for the standard output) by the rule file at rulesPath, all
// paths UTF-8. Returns the exit status: 0 done, 2 failed (said on the standard
// error stream; an output file is then as it was).
int ConvertFile(const char *rulesPath, const char *inputPath, const char *outputPath,
                OutputForm form, const BlockSizes *sizes);

#endif
