// Fuzzes the parser and the substitution together. The input's first two bytes
// say how many of the following bytes are the rule file; the rest is the text.
// Checked: the count and fill passes of the parser agree and the table keeps its
// invariants; the measuring and filling passes of the walk through the index
// agree, the fill writes exactly the measured bytes, entity text is 7-bit, the
// reference gives the same bytes, and nothing is written outside the buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "encode.h"
#include "fuzz_table.h"
#include "reference.h"
#include "substitute.h"

#define CHECK(condition)           \
    do {                           \
        if (!(condition)) abort(); \
    } while (0)

static void CheckTable(const std::uint16_t *text, std::int32_t units, std::int32_t count,
                       const std::int32_t *fromStart, const std::int32_t *fromLength,
                       const std::int32_t *toStart, const std::int32_t *toLength) {
    std::int32_t previous = 0;
    for (std::int32_t r = 0; r < count; ++r) {
        CHECK(fromLength[r] >= 1 && fromStart[r] > previous);
        CHECK(fromStart[r] + fromLength[r] <= units);
        previous = fromStart[r];
        for (std::int32_t i = 0; i < fromLength[r]; ++i) CHECK(text[fromStart[r] + i] > 0x20);
        CHECK((toStart[r] == 0) == (toLength[r] == 0));
        if (toLength[r]) {
            CHECK(toStart[r] > fromStart[r] + fromLength[r] && toStart[r] + toLength[r] <= units);
            for (std::int32_t i = fromStart[r]; i < toStart[r]; ++i)
                CHECK(text[i] != 0x0D && text[i] != 0x0A);
            for (std::int32_t i = 0; i < toLength[r]; ++i) CHECK(text[toStart[r] + i] > 0x20);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2 || size > 1 << 16) return 0;
    std::size_t ruleBytes =
        (static_cast<std::size_t>(data[0]) | (static_cast<std::size_t>(data[1]) << 8));
    data += 2;
    size -= 2;
    if (ruleBytes > size) ruleBytes = size;
    // Each piece lies in a block of its own exact size, so a read past it is caught.
    std::int32_t units = static_cast<std::int32_t>(ruleBytes / 2);
    std::vector<std::uint16_t> ruleText(static_cast<std::size_t>(units));
    if (units) std::memcpy(ruleText.data(), data, static_cast<std::size_t>(units) * 2);
    std::uint32_t inputUnits = static_cast<std::uint32_t>((size - ruleBytes) / 2);
    std::vector<std::uint16_t> input(inputUnits);
    if (inputUnits) std::memcpy(input.data(), data + ruleBytes, inputUnits * 2u);

    std::int32_t count = ParseRules(ruleText.data(), units, nullptr, nullptr, nullptr, nullptr);
    std::vector<std::int32_t> arrays;
    RuleTable table = LayOutFuzzTable(count, &arrays);
    std::int32_t *fromStart = table.fromStart, *fromLength = table.fromLength;
    std::int32_t *toStart = table.toStart, *toLength = table.toLength;
    CHECK(ParseRules(ruleText.data(), units, fromStart, fromLength, toStart, toLength) == count);
    CheckTable(ruleText.data(), units, count, fromStart, fromLength, toStart, toLength);

    std::vector<std::int32_t> sorted(static_cast<std::size_t>(count) + 1);
    std::vector<unsigned char> reference;
    // Each matcher forced in turn, both held against the reference walk.
    for (MatcherChoice choice : {MATCHER_WALK, MATCHER_AUTOMATON, MATCHER_AUTOMATON_WIDE}) {
        BuiltRuleSet set;
        bool built;
        BuildRuleSetIn(ruleText.data(), fromStart, fromLength, toStart, toLength, count,
                       sorted.data(), input.data(), inputUnits, choice, &set, &built);
        CHECK(built);
        std::uint32_t measured = SubstituteText(input.data(), inputUnits, nullptr, &set.rules);
        CHECK(measured >= TerminatorBytes);
        std::vector<unsigned char> out(measured);
        std::uint32_t filled = SubstituteText(input.data(), inputUnits, out.data(), &set.rules);
        CHECK(filled == measured);
        CHECK(out[measured - 1] == 0);
        if (EntityOutput) {
            for (unsigned char byte : out) CHECK(byte < 0x80);
        } else {
            CHECK(measured % 2 == 0 && out[measured - 2] == 0);
        }
        if (reference.empty()) {
            reference.resize(measured);
            CHECK(ReferenceSubstitute(input.data(), inputUnits, reference.data(), ruleText.data(),
                                      fromStart, fromLength, toStart, toLength, count) == measured);
        }
        CHECK(reference == out);
    }
    return 0;
}
