// Deterministic data for the benchmarks: prose texts of a given size and rule
// tables of a given kind, all made here from fixed seeds.
#ifndef BENCH_DATA_H
#define BENCH_DATA_H

#include <cstdint>
#include <string>
#include <vector>

#include "reference.h"

// Mixed Russian and Latin prose with digits, punctuation, line breaks and some
// emoji, as UTF-16 units: bytes / 2 units. Each variant is another text of the
// same kind (variant 0 is the benchmarks' usual one).
std::vector<std::uint16_t> MakeProse(std::size_t bytes, std::uint32_t variant = 0);

// Prose of the same kinds of units and marks with a vocabulary as wide as a
// natural text's: the usual prose's words first, then 40,000 invented words
// of both scripts, the word of rank r taken with a weight of 1 / r, the first
// word of a sentence capitalized. The usual prose draws from about a hundred
// words, which a branch predictor and the caches learn; this one does not let
// them. Variants as for MakeProse.
std::vector<std::uint16_t> MakeWideProse(std::size_t bytes, std::uint32_t variant = 0);

// The text of a rule file: "none" (no rules); "translit" (66 rules: the Russian
// alphabet in both cases to Latin letters); "terms", a dictionary of ruleCount
// terms, stems with endings that share prefixes, a tenth of them words of the
// prose; or "dense", ruleCount rules whose sources are prefixes of the prose's
// words, so that a match starts at almost every position: the hardest case; or
// "glossary", a terminology table of ruleCount rules: Russian and Latin terms in
// families that share a stem, many of them words of the prose and their forms,
// others that begin as the prose's words do and then leave them, a few sources
// with two or three alternatives, and replacements of realistic lengths (words
// and joined phrases, half of them longer than 7 bytes written, 1 in 200 longer
// than 100, a few deletions).
// Tables of other shapes, of ruleCount rules with replacements of 1 to 6 Latin
// letters: "prefixes", sources that are prefixes of words, so that the text's
// words are seldom sources themselves; "units", single units (letters of both
// scripts, digits, punctuation) among whole words; "symbols", sequences of
// punctuation and signs, more distinct units than get codes of their own;
// "emoji", one to three emoji (surrogate pairs), at times after a word;
// "absent", letters that the text never holds, most beginning as its words do;
// "ties", whole words and prefixes with 2 to 5 alternatives each; "mix", all of
// these in one table: whole words, prefixes, single units, symbol sequences,
// emoji and absent texts, 1 in 15 with alternatives.
std::u16string MakeRuleFile(const std::string &kind, int ruleCount);

// A rule table parsed from a rule file's text, with its index, as the loader
// builds it but in ordinary memory.
struct BenchTable {
    std::u16string text;
    std::vector<std::int32_t> arrays;  // the five arrays, one after another
    std::int32_t ruleCount;
    std::int32_t *fromStart, *fromLength, *toStart, *toLength, *candidates;
    BuiltRuleSet set;  // the index, and the automaton when one is prepared
};
void MakeTable(const std::u16string &ruleFile, BenchTable *table);

// Readies table's matcher for texts of textUnits units as the driver does,
// the automaton built when choice (or the chooser) asks for it.
void PrepareTable(BenchTable *table, const std::uint16_t *text, std::uint32_t textUnits,
                  MatcherChoice choice);

// The table of MakeRuleFile(kind, ruleCount), made on first use and kept for
// the process, so that the benchmarks that share it build it once.
BenchTable &SharedTable(const std::string &kind, int ruleCount);

// One pass of the conversion of units (count of them) by table: the measuring
// pass when output is null, else the filling pass; returns the result's size.
std::uint32_t ConvertPass(const BenchTable &table, const std::uint16_t *units, std::uint32_t count,
                          unsigned char *output);

#endif
