// Building the trie over the rules' source texts.
#include "index.h"

#include <algorithm>

enum { PAGE_UNITS = 256, PAGES = 256 };

// Where the layout of the block puts each array, for a number of rules, trie
// nodes and pages of first units in use.
struct Layout {
    std::uint64_t pages, sortedRules, childStart, ruleStart, ruleCount, nodeUnit, bytes;
};

static Layout LayOut(std::uint64_t rules, std::uint64_t nodes, std::uint64_t pagesUsed) {
    Layout at;
    at.pages = 4 * static_cast<std::uint64_t>(PAGES);
    // Page 0 is the empty page that every unused high byte leads to.
    at.sortedRules = at.pages + 4 * PAGE_UNITS * (pagesUsed + 1);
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

// The trie's size for rules in sorted order: each source adds the prefixes it
// does not share with the one before it; and how many pages of first units, by
// their high byte, are in use.
static void CountShape(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                       const std::int32_t *fromLength, std::int32_t ruleCount,
                       const std::int32_t *sorted, std::uint64_t *nodes, std::uint64_t *pagesUsed) {
    *nodes = 0;
    *pagesUsed = 0;
    for (std::int32_t i = 0; i < ruleCount; ++i) {
        std::int32_t shared =
            i ? CommonPrefix(ruleText, fromStart, fromLength, sorted[i - 1], sorted[i]) : 0;
        *nodes += static_cast<std::uint64_t>(fromLength[sorted[i]] - shared);
        std::uint32_t high = ruleText[fromStart[sorted[i]]] >> 8;
        if (i == 0 || high != static_cast<std::uint32_t>(ruleText[fromStart[sorted[i - 1]]] >> 8))
            ++*pagesUsed;
    }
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
    std::uint64_t nodes, pagesUsed;
    CountShape(ruleText, fromStart, fromLength, ruleCount, sorted, &nodes, &pagesUsed);
    Layout at = LayOut(static_cast<std::uint32_t>(ruleCount), nodes, pagesUsed);
    return at.bytes > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(at.bytes);
}

void BuildRuleIndex(const std::uint16_t *ruleText, const std::int32_t *fromStart,
                    const std::int32_t *fromLength, std::int32_t ruleCount,
                    const std::int32_t *sorted, void *block, RuleIndex *index) {
    std::uint64_t nodeCount, pagesUsed;
    CountShape(ruleText, fromStart, fromLength, ruleCount, sorted, &nodeCount, &pagesUsed);
    Layout at = LayOut(static_cast<std::uint32_t>(ruleCount), nodeCount, pagesUsed);
    std::int32_t nodes = static_cast<std::int32_t>(nodeCount);
    unsigned char *base = static_cast<unsigned char *>(block);
    std::int32_t *pageStart = reinterpret_cast<std::int32_t *>(base);
    std::int32_t *pages = reinterpret_cast<std::int32_t *>(base + at.pages);
    std::int32_t *sortedRules = reinterpret_cast<std::int32_t *>(base + at.sortedRules);
    std::copy(sorted, sorted + ruleCount, sortedRules);
    std::int32_t *childStart = reinterpret_cast<std::int32_t *>(base + at.childStart);
    std::int32_t *ruleStart = reinterpret_cast<std::int32_t *>(base + at.ruleStart);
    std::int32_t *ruleCounts = reinterpret_cast<std::int32_t *>(base + at.ruleCount);
    std::uint16_t *nodeUnit = reinterpret_cast<std::uint16_t *>(base + at.nodeUnit);

    // A node's rules are the run of sorted rules whose source is its prefix; its
    // descendants are the run right after them, up to the run's end, which is
    // kept in childStart until the node's children are made. The one-unit
    // prefixes come first, one for each first unit, in unit order.
    std::fill(pageStart, pageStart + PAGES, 0);
    std::fill(pages, pages + PAGE_UNITS * (pagesUsed + 1), -1);
    std::int32_t pagesMade = 0;
    std::int32_t made = 0;
    for (std::int32_t i = 0; i < ruleCount;) {
        std::uint16_t unit = ruleText[fromStart[sortedRules[i]]];
        std::int32_t end = i;
        while (end < ruleCount && ruleText[fromStart[sortedRules[end]]] == unit) ++end;
        if (pageStart[unit >> 8] == 0) pageStart[unit >> 8] = ++pagesMade * PAGE_UNITS;
        pages[pageStart[unit >> 8] + (unit & 0xFF)] = made;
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

    index->pageStart = pageStart;
    index->pages = pages;
    index->sortedRules = sortedRules;
    index->childStart = childStart;
    index->ruleStart = ruleStart;
    index->ruleCount = ruleCounts;
    index->nodeUnit = nodeUnit;
}
