// The substitution: the rule set a conversion reads, and the conversion.
//
// At each position of the input the longest matching source text wins. When k
// rules share that longest source text, the rule taken is the one at index
// p mod k among them in table order, p being the position in units from the
// start of the input. The conversion then goes on after the matched text, so no
// replacement is examined again. Units of 0x20 and below never start a match.
// The result is written in the built-in output form (encode.h).
//
// Two matchers find the matches: the walk through the index, which needs
// nothing but the index and costs nothing to start, and the reverse-scan
// automaton (reverse.h), which reads each unit once whatever the table but
// must be built for the rules first. ChooseMatcher is the one place that
// decides which a conversion takes; SubstituteText takes the automaton when
// one is built and the walk otherwise. Both write the same bytes.
#ifndef SUBSTITUTE_H
#define SUBSTITUTE_H

#include <cstdint>

#include "index.h"
#include "reverse.h"
#include "rules.h"

// The rules as a conversion reads them: the rule table, the index over them
// (its words null when there are no rules) and the automaton when one is built
// (its form AUTOMATON_NONE otherwise).
struct RuleSet {
    RuleTable table;
    RuleIndex index;
    Automaton automaton;
};

// Converts inputLength units of inputText by the rules and returns the size of
// the result in bytes, terminator included; 0 when that size would not fit in 32
// bits. With output null (the measuring pass) nothing is written. Otherwise (the
// filling pass) exactly the returned number of bytes is written from output on,
// and nothing after them; output must hold the measured size. Both passes must
// be given the same rule set. Reads no input unit at or past inputLength.
// Allocates nothing.
std::uint32_t SubstituteText(const std::uint16_t *inputText, std::uint32_t inputLength,
                             unsigned char *output, const RuleSet *rules);

// The same for a block of a longer text, whose first unit stands at
// firstPosition of the whole: the rule taken among k tied rules at position p of
// the block is the one at (firstPosition + p) mod k, so that a text converted
// block by block takes the rules the whole would. The block is otherwise
// converted as a text of its own: its caller cuts the whole where no match
// crosses (convert carries the longest source's lookahead over), and its last
// bytes are the block's own, a high surrogate last written as the text's end
// writes it. SubstituteText is this with firstPosition 0. Not in a build that
// converts whole texts only (WHOLE_TEXTS_ONLY, the window program's).
std::uint32_t SubstituteTextFrom(const std::uint16_t *inputText, std::uint32_t inputLength,
                                 unsigned char *output, const RuleSet *rules,
                                 std::uint64_t firstPosition);

// Which matcher to take: the chooser's pick, or one forced (for the tests and
// the benchmarks, which hold each against the other): the walk, the automaton
// in the form that fits, or in its wide form.
enum MatcherChoice { MATCHER_CHOSEN, MATCHER_WALK, MATCHER_AUTOMATON, MATCHER_AUTOMATON_WIDE };

// Decides how text, of textUnits units, is to be converted by rules, whose
// index is built; it reads a sample of the text. When the automaton is to be built, measures it
// (sorting the rule numbers into sorted, ruleCount entries of scratch: the table's candidates may
// be lent, which nothing reads once the index is built), puts its shape in *shape (written) and
// returns the size of its block in bytes, for the caller to allocate and BuildAutomaton to fill;
// returns 0 when the walk is to run (a short text, no rules, or no form within AUTOMATON_BUDGET).
// Forced to the walk it returns 0; forced to the automaton it builds one that
// fits, whatever the text. ChooseMatcherFor decides for a text of textUnits
// units of which text holds the first sampleUnits (a file converted in
// blocks, its first block at hand); ChooseMatcher for a text held whole.
std::uint32_t ChooseMatcherFor(const RuleSet *rules, const std::uint16_t *text,
                               std::uint32_t sampleUnits, std::uint32_t textUnits,
                               MatcherChoice choice, std::int32_t *sorted, AutomatonShape *shape);
inline std::uint32_t ChooseMatcher(const RuleSet *rules, const std::uint16_t *text,
                                   std::uint32_t textUnits, MatcherChoice choice,
                                   std::int32_t *sorted, AutomatonShape *shape) {
    return ChooseMatcherFor(rules, text, textUnits, textUnits, choice, sorted, shape);
}

#endif
