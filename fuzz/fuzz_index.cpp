// Fuzzes the walk through the index against the walk that tries every rule. The
// input describes a rule table over a small alphabet, so that sources collide
// (duplicates, shared prefixes, one-unit sources, surrogate halves), or over many
// units, more than the index codes, and a text over the same units and the
// sources themselves; the walk and the reference must give the same bytes and
// sizes, and the index must keep within its measured block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_table.h"
#include "reference.h"
#include "substitute.h"

static const std::uint16_t alphabet[16] = {'a',    'b',    'c',    'd',    0x444, 0x445,
                                           0xD83D, 0xDE00, 0xD800, 0xDFFF, '+',   0xFFFF,
                                           0x80,   '&',    'a',    'b'};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    std::size_t at = 0;
    auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    std::uint8_t head = next();
    std::int32_t ruleCount = head % 48;
    // Some tables use many distinct units, more than the index codes.
    bool manyUnits = (head / 48) & 1;
    auto unitOf = [&](std::uint8_t byte) -> std::uint16_t {
        return manyUnits ? static_cast<std::uint16_t>(0x400 + byte) : alphabet[byte % 16];
    };
    // The rule text: sources and replacements one after another.
    std::vector<std::uint16_t> ruleText(1, '+');
    std::vector<std::int32_t> arrays;
    RuleTable table = LayOutFuzzTable(ruleCount, &arrays);
    std::int32_t *fromStart = table.fromStart, *fromLength = table.fromLength;
    std::int32_t *toStart = table.toStart, *toLength = table.toLength;
    for (std::int32_t r = 0; r < ruleCount; ++r) {
        std::uint8_t shape = next();
        // Half the time, the source of an earlier rule again.
        if (r > 0 && (shape & 0x80)) {
            std::int32_t earlier = (shape & 0x7F) % r;
            fromStart[r] = fromStart[earlier];
            fromLength[r] = fromLength[earlier];
        } else {
            fromStart[r] = static_cast<std::int32_t>(ruleText.size());
            // Now and then a long source, whose tail is long.
            fromLength[r] = 1 + (shape & 0x40 ? shape % 16 : shape % 5);
            for (std::int32_t i = 0; i < fromLength[r]; ++i) ruleText.push_back(unitOf(next()));
        }
        // Mostly short replacements, now and then one long enough to be copied
        // in many steps or straight to the output.
        std::uint8_t toShape = next();
        std::int32_t length = toShape & 0x80 ? toShape % 48 : toShape % 4;
        toStart[r] = length ? static_cast<std::int32_t>(ruleText.size()) : 0;
        toLength[r] = length;
        for (std::int32_t i = 0; i < length; ++i) ruleText.push_back(alphabet[next() % 16]);
    }
    std::vector<std::uint16_t> input;
    while (at < size) {
        std::uint8_t byte = next();
        if ((byte & 0x30) == 0x30 && ruleCount > 0) {
            // A source whole, so that long ones match too.
            std::int32_t r = byte % ruleCount;
            input.insert(input.end(), ruleText.begin() + fromStart[r],
                         ruleText.begin() + fromStart[r] + fromLength[r]);
        } else {
            input.push_back(byte & 0x10 ? ' ' : unitOf(next()));
        }
    }
    std::uint32_t inputLength = static_cast<std::uint32_t>(input.size());

    std::vector<std::int32_t> sorted(static_cast<std::size_t>(ruleCount) + 1);
    std::uint32_t plainSize =
        ReferenceSubstitute(input.data(), inputLength, nullptr, ruleText.data(), fromStart,
                            fromLength, toStart, toLength, ruleCount);
    std::vector<unsigned char> plain(plainSize);
    if (ReferenceSubstitute(input.data(), inputLength, plain.data(), ruleText.data(), fromStart,
                            fromLength, toStart, toLength, ruleCount) != plainSize)
        abort();
    // Each matcher forced in turn; every block exactly its measured size, so
    // that the sanitizers catch a read or write past it.
    for (MatcherChoice choice : {MATCHER_WALK, MATCHER_AUTOMATON, MATCHER_AUTOMATON_WIDE}) {
        BuiltRuleSet set;
        bool built;
        BuildRuleSetIn(ruleText.data(), fromStart, fromLength, toStart, toLength, ruleCount,
                       sorted.data(), input.data(), inputLength, choice, &set, &built);
        if (!built || (ruleCount > 0 && set.indexBlock.empty())) abort();
        if (choice != MATCHER_WALK && ruleCount > 0 && set.rules.automaton.form == AUTOMATON_NONE)
            abort();  // tables this small always fit
        std::uint32_t converted = SubstituteText(input.data(), inputLength, nullptr, &set.rules);
        if (converted != plainSize) abort();
        std::vector<unsigned char> out(converted);
        if (SubstituteText(input.data(), inputLength, out.data(), &set.rules) != converted) abort();
        if (plain != out) abort();
    }
    return 0;
}
