// The rule table's arrays for the fuzz targets, in ordinary memory.
#ifndef FUZZ_TABLE_H
#define FUZZ_TABLE_H

#include <cstdint>
#include <vector>

#include "rules.h"

// A table of ruleCount rules, its count and arrays set (the rest left unset),
// laid out in *arrays (written), a vector of exactly the table's size, so that
// the sanitizers catch a read or write past it.
inline RuleTable LayOutFuzzTable(std::int32_t ruleCount, std::vector<std::int32_t> *arrays) {
    arrays->assign(RuleTableBytes(ruleCount) / sizeof(std::int32_t), 0);
    RuleTable table = {};
    LayOutRuleTable(arrays->data(), ruleCount, &table);
    return table;
}

#endif
