// substitute-file RULES INPUT OUTPUT: the whole job on files, for timing the
// engine as a process next to other tools. RULES is a rule file, INPUT UTF-16LE
// text (a leading byte-order mark is passed over); OUTPUT receives the result
// bytes, terminator included, in the built-in output form. The rules are loaded
// as the program loads them; on bad input it says what is wrong on stderr and
// exits with 1.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "rules.h"
#include "standin.h"
#include "substitute.h"

static int Fail(const char *what, const char *path) {
    std::fprintf(stderr, "substitute-file: %s: %s\n", path, what);
    return 1;
}

static bool ReadWhole(const char *path, std::vector<unsigned char> *bytes) {
    FILE *file = std::fopen(path, "rb");
    if (!file) return false;
    unsigned char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes->insert(bytes->end(), chunk, chunk + got);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: substitute-file RULES INPUT OUTPUT\n");
        return 2;
    }
    RuleTable table;
    if (!LoadRules(argv[1], &table)) {
        // The loader has shown its message; here that is the stand-in's record.
        const std::vector<StandInBox> &boxes = StandInBoxes();
        return Fail(boxes.empty() ? "cannot load the rules" : boxes.back().text.c_str(), argv[1]);
    }
    std::vector<unsigned char> input;
    if (!ReadWhole(argv[2], &input)) return Fail("cannot read the file", argv[2]);
    if (input.size() % 2) return Fail("odd number of bytes: not UTF-16 text", argv[2]);
    if (input.size() / 2 > 0x7FFFFFFFu) return Fail("text too long", argv[2]);
    std::vector<std::uint16_t> text(input.size() / 2);
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<std::uint16_t>(input[2 * i] | input[2 * i + 1] << 8);
    std::size_t skip = !text.empty() && text[0] == 0xFEFF ? 1 : 0;
    const std::uint16_t *units = text.data() + skip;
    std::uint32_t length = static_cast<std::uint32_t>(text.size() - skip);

    std::uint32_t size = SubstituteText(units, length, nullptr, table.ruleText, table.fromStart,
                                        table.fromLength, table.toStart, table.toLength,
                                        table.ruleCount, table.candidates, &table.index);
    if (size == 0) return Fail("the result would not fit in 32 bits", argv[2]);
    std::vector<unsigned char> result(size);
    SubstituteText(units, length, result.data(), table.ruleText, table.fromStart, table.fromLength,
                   table.toStart, table.toLength, table.ruleCount, table.candidates, &table.index);
    FILE *out = std::fopen(argv[3], "wb");
    if (!out) return Fail("cannot write the file", argv[3]);
    bool written = std::fwrite(result.data(), 1, size, out) == size;
    if (std::fclose(out) != 0 || !written) return Fail("cannot write the file", argv[3]);
    return 0;
}
