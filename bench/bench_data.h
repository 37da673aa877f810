// Deterministic data for the benchmarks: prose texts of a given size and rule
// tables of a given kind, all made here from fixed seeds.
#ifndef BENCH_DATA_H
#define BENCH_DATA_H

#include <cstdint>
#include <string>
#include <vector>

#include "index.h"

// Mixed Russian and Latin prose with digits, punctuation, line breaks and some
// emoji, as UTF-16 units: bytes / 2 units.
std::vector<std::uint16_t> MakeProse(std::size_t bytes);

// The text of a rule file: "none" (no rules); "translit" (66 rules: the Russian
// alphabet in both cases to Latin letters); "terms", a dictionary of ruleCount
// terms, stems with endings that share prefixes, a tenth of them words of the
// prose; or "dense", ruleCount rules whose sources are prefixes of the prose's
// words, so that a match starts at almost every position: the hardest case.
std::u16string MakeRuleFile(const std::string &kind, int ruleCount);

// A rule table parsed from a rule file's text, with its index, as the loader
// builds it but in ordinary memory.
struct BenchTable {
    std::u16string text;
    std::vector<std::int32_t> arrays;  // the five arrays, one after another
    std::vector<std::uint32_t> indexBlock;
    std::int32_t ruleCount;
    std::int32_t *fromStart, *fromLength, *toStart, *toLength, *candidates;
    RuleIndex index;
};
void MakeTable(const std::u16string &ruleFile, BenchTable *table);

#endif
