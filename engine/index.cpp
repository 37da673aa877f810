// Building the trie over the rules' source texts.
#include "index.h"

#include <algorithm>

enum { UNIT_VALUES = 65536 };

// Where the layout of the block puts each array, for a given number of nodes.
struct Layout {
    std::uint64_t sortedRules, childStart, ruleStart, ruleCount, nodeUnit, bytes;
};

static Layout LayOut(std::uint64_t rules, std::uint64_t nodes) {
    Layout at;
    at.sortedRules = 4 * static_cast<std::uint64_t>(UNIT_VALUES);
    at.childStart = at.sortedRules + 4 * rules;
    at.ruleStart = at.childStart + 4 * (nodes + 1);
    at.ruleCount = at.ruleStart + 4 * nodes;
    at.nodeUnit = at.ruleCount + 4 * nodes;
    at.bytes = at.nodeUnit + 2 * nodes;
    return at;
}

// How many units two sources share from their start.
static std::int32_t CommonPrefix(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                                 const std::int32_t *fromLength, std::int32_t a, std::int32_t b) {
    const std::uint16_t *left = ruleText + fromStart[a];
    const std::uint16_t *right = ruleText + fromStart[b];
    std::int32_t common = std::min(fromLength[a], fromLength[b]);
    std::int32_t i = 0;
    while (i < common && left[i] == right[i]) ++i;
    return i;
}

std::uint32_t MeasureRuleIndex(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                               const std::int32_t *fromLength, std::int32_t ruleCount,
                               std::int32_t *sorted) {
    for (std::int32_t r = 0; r < ruleCount; ++r) sorted[r] = r;
    std::sort(sorted, sorted + ruleCount, [=](std::int32_t a, std::int32_t b) {
        std::int32_t common = CommonPrefix(ruleText, fromStart, fromLength, a, b);
        if (common < fromLength[a] && common < fromLength[b])
            return ruleText[fromStart[a] + common] < ruleText[fromStart[b] + common];
        if (fromLength[a] != fromLength[b]) return fromLength[a] < fromLength[b];
        return a < b;
    });
    // Each source adds the prefixes it does not share with the one before it.
    std::uint64_t nodes = 0;
    for (std::int32_t i = 0; i < ruleCount; ++i) {
        std::int32_t shared =
            i ? CommonPrefix(ruleText, fromStart, fromLength, sorted[i - 1], sorted[i]) : 0;
        nodes += static_cast<std::uint64_t>(fromLength[sorted[i]] - shared);
    }
    Layout at = LayOut(static_cast<std::uint32_t>(ruleCount), nodes);
    return at.bytes > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(at.bytes);
}

void BuildRuleIndex(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                    const std::int32_t *fromLength, std::int32_t ruleCount,
                    const std::int32_t *sorted, void *block, RuleIndex *index) {
    unsigned char *base = static_cast<unsigned char *>(block);
    std::int32_t *firstNode = reinterpret_cast<std::int32_t *>(base);
    std::int32_t *sortedRules = firstNode + UNIT_VALUES;
    std::copy(sorted, sorted + ruleCount, sortedRules);
    std::int32_t nodes = 0;
    for (std::int32_t i = 0; i < ruleCount; ++i)
        nodes += fromLength[sortedRules[i]] -
                 (i ? CommonPrefix(ruleText, fromStart, fromLength, sortedRules[i - 1],
                                   sortedRules[i])
                    : 0);
    Layout at = LayOut(static_cast<std::uint32_t>(ruleCount), static_cast<std::uint32_t>(nodes));
    std::int32_t *childStart = reinterpret_cast<std::int32_t *>(base + at.childStart);
    std::int32_t *ruleStart = reinterpret_cast<std::int32_t *>(base + at.ruleStart);
    std::int32_t *ruleCounts = reinterpret_cast<std::int32_t *>(base + at.ruleCount);
    std::uint16_t *nodeUnit = reinterpret_cast<std::uint16_t *>(base + at.nodeUnit);

    // A node's rules are the run of sorted rules whose source is its prefix; its
    // descendants are the run right after them, up to the run's end, which is
    // kept in childStart until the node's children are made. The one-unit
    // prefixes come first, one for each first unit, in unit order.
    std::fill(firstNode, firstNode + UNIT_VALUES, -1);
    std::int32_t made = 0;
    for (std::int32_t i = 0; i < ruleCount;) {
        std::uint16_t unit = ruleText[fromStart[sortedRules[i]]];
        std::int32_t end = i;
        while (end < ruleCount && ruleText[fromStart[sortedRules[end]]] == unit) ++end;
        firstNode[unit] = made;
        nodeUnit[made] = unit;
        ruleStart[made] = i;
        childStart[made] = end;
        ++made;
        i = end;
    }
    // Breadth first: node n's depth is the length of its prefix; the nodes of one
    // depth are consecutive, so the depth grows when n passes the last of them.
    std::int32_t depth = 1;
    std::int32_t depthEnd = made;
    for (std::int32_t n = 0; n < nodes; ++n) {
        if (n == depthEnd) {
            ++depth;
            depthEnd = made;
        }
        std::int32_t lo = ruleStart[n];
        std::int32_t hi = childStart[n];
        std::int32_t rest = lo;
        while (rest < hi && fromLength[sortedRules[rest]] == depth) ++rest;
        ruleCounts[n] = rest - lo;
        childStart[n] = made;
        // The longer sources below this node, grouped by their unit at depth.
        for (std::int32_t i = rest; i < hi;) {
            std::uint16_t unit = ruleText[fromStart[sortedRules[i]] + depth];
            std::int32_t end = i;
            while (end < hi && ruleText[fromStart[sortedRules[end]] + depth] == unit) ++end;
            nodeUnit[made] = unit;
            ruleStart[made] = i;
            childStart[made] = end;
            ++made;
            i = end;
        }
    }
    childStart[nodes] = made;

    index->firstNode = firstNode;
    index->sortedRules = sortedRules;
    index->childStart = childStart;
    index->ruleStart = ruleStart;
    index->ruleCount = ruleCounts;
    index->nodeUnit = nodeUnit;
}
