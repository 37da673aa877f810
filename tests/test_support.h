// Helpers shared by the unit tests: UTF-16 text, rule tables built by hand,
// temporary files, both passes of the substitution checked against each other,
// the sizes of the blocks the program asks for, and the clean-up's order.
#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "substitute.h"

typedef std::vector<std::uint16_t> Units;
struct RuleTable;

// The four message texts as the stand-in records a box's text, UTF-8.
extern const std::string badParameters, fileRead, noMemory, clipboardError;

Units U(const std::u16string &text);
std::string Utf8(const std::u16string &text);

// Rules given as (source, replacement) pairs, laid out in one rule text; an
// empty replacement makes a deletion rule.
struct HandTable {
    Units ruleText;
    std::vector<std::int32_t> fromStart, fromLength, toStart, toLength;
};
HandTable MakeTable(const std::vector<std::pair<std::u16string, std::u16string>> &rules);

// Runs the measuring pass and the filling pass of the reference walk and of the
// walk through the index, in the built-in form, checks that each pair agrees,
// that each fill wrote every byte and nothing after them (guard bytes) and that
// the two walks give the same bytes, and returns the result bytes; *failure
// (written) says what went wrong, or stays empty. The same text is also
// converted after and before a long run of a unit no source holds, which must
// give the same bytes around those of the run.
std::string Convert(const HandTable &table, const Units &input, std::string *failure);

// One pass of the engine over units of text by the rule set, by the matcher
// it has: the measuring pass when output is null, else the filling pass. The
// tests' one call of the engine.
std::uint32_t WalkPass(const RuleSet &rules, const std::uint16_t *text, std::uint32_t units,
                       unsigned char *output);

// The sizes in bytes of the blocks the loader keeps for a rule file of
// these units as UTF-16LE (a byte-order mark, if any, among them): the text as
// read (as large as the block a UTF-8 or ANSI file is decoded into, when these
// are the units it decodes to), the rule table and the index, as their
// measuring functions give them (0 for the table and the index when there are
// no rules); and the smaller index that the loader asks for when the index's
// block cannot be had, without the word table (0 when there is none to leave out).
struct LoaderBlocks {
    std::uint64_t text, table, index, smallerIndex;
};
LoaderBlocks MeasureLoaderBlocks(const std::u16string &ruleFile);

// The size in bytes of text converted by the rules of a rule file of these
// units, as the engine's measuring pass gives it: the result's block.
std::uint32_t ResultBytes(const std::u16string &ruleFile, const std::u16string &text);

// The rank of a log entry among the calls that let go of what a failure leaves
// held, in the order they must come after its box: the file closed (0), the
// text unlocked (1), the run's blocks freed (2), the clipboard closed (3); -1
// for any other call.
int CleanUpRank(const std::string &entry);
// "" when the log has no box, or when every entry after its first box (failed
// or not) is a clean-up call, in the order of their ranks; otherwise the first
// entry that is not.
std::string CleanUpAfterTheBox(const std::vector<std::string> &log);

// A file in the test's temporary folder holding these bytes; returns its path.
// The file is removed when the test program ends.
std::string WriteTempFile(const std::string &name, const std::string &bytes);
// The bytes of UTF-16LE text.
std::string Utf16leBytes(const std::u16string &text);

#endif
