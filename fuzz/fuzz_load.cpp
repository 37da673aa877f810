// Fuzzes the loader from the file's bytes on: the encoding told from them, the
// text decoded, parsed and indexed as the program does it (through the host's
// stand-in for the file and memory calls), then a text converted by the walk
// and by the reference. The input's first byte picks the system's code page
// (1251 or 1252), the next two say how many of the following bytes are the rule
// file; the rest is the text, as UTF-16 units. Checked: a file that loads keeps
// the table's invariants in its decoded text, the measuring and filling passes
// agree with each other and with the reference, and the stand-in sees no misuse.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode.h"
#include "load.h"
#include "reference.h"
#include "standin.h"
#include "substitute.h"

#define CHECK(condition)           \
    do {                           \
        if (!(condition)) abort(); \
    } while (0)

static std::string RuleFilePath() {
    const char *folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/clipsubst-fuzz-load-" +
           std::to_string(static_cast<long>(getpid())) + ".txt";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 3 || size > 1 << 16) return 0;
    UINT systemCodePage = data[0] & 1 ? 1252 : 1251;
    std::size_t ruleBytes =
        (static_cast<std::size_t>(data[1]) | (static_cast<std::size_t>(data[2]) << 8));
    data += 3;
    size -= 3;
    if (ruleBytes > size) ruleBytes = size;

    // The decoder's two passes agree.
    bool valid;
    std::uint32_t measured =
        DecodeUtf8(data, static_cast<std::uint32_t>(ruleBytes), nullptr, &valid);
    std::vector<std::uint16_t> decoded(measured + 1);
    CHECK(DecodeUtf8(data, static_cast<std::uint32_t>(ruleBytes), decoded.data(), nullptr) ==
          measured);
    CHECK(measured <= ruleBytes);

    static const std::string path = RuleFilePath();
    FILE *file = std::fopen(path.c_str(), "wb");
    CHECK(file);
    CHECK(std::fwrite(data, 1, ruleBytes, file) == ruleBytes);
    CHECK(std::fclose(file) == 0);
    StandInReset();
    StandInSetSystemCodePage(systemCodePage);
    RuleSet rules;
    RuleTable &table = rules.table;
    CHECK(LoadRules(path.c_str(), &rules) == 1);
    // Removed once read, so that no run leaves it in the temporary folder.
    CHECK(std::remove(path.c_str()) == 0);
    CHECK(StandInBoxes().empty());
    for (std::int32_t r = 0; r < table.ruleCount; ++r) {
        CHECK(table.fromLength[r] >= 1 &&
              table.fromStart[r] + table.fromLength[r] <= table.unitCount);
        CHECK(table.toLength[r] >= 0 && table.toStart[r] + table.toLength[r] <= table.unitCount);
        for (std::int32_t i = 0; i < table.fromLength[r]; ++i)
            CHECK(table.ruleText[table.fromStart[r] + i] > 0x20);
    }

    std::uint32_t inputUnits = static_cast<std::uint32_t>((size - ruleBytes) / 2);
    std::vector<std::uint16_t> input(inputUnits);
    if (inputUnits) std::memcpy(input.data(), data + ruleBytes, inputUnits * 2u);
    std::vector<unsigned char> reference;
    // Each matcher forced in turn, readied as the driver readies it.
    for (MatcherChoice choice : {MATCHER_WALK, MATCHER_AUTOMATON, MATCHER_AUTOMATON_WIDE}) {
        PrepareMatcher(&rules, input.data(), inputUnits, choice);
        std::uint32_t converted = SubstituteText(input.data(), inputUnits, nullptr, &rules);
        std::vector<unsigned char> out(converted);
        CHECK(SubstituteText(input.data(), inputUnits, out.data(), &rules) == converted);
        if (reference.empty()) {
            reference.resize(converted);
            CHECK(ReferenceSubstitute(input.data(), inputUnits, reference.data(), table.ruleText,
                                      table.fromStart, table.fromLength, table.toStart,
                                      table.toLength, table.ruleCount) == converted);
        }
        CHECK(out == reference);
    }
    CHECK(StandInMisuse().empty());
    // The blocks the loader keeps go with the stand-in's state.
    StandInReset();
    return 0;
}
