// substitute-file [--repeat N] [--matcher M] RULES INPUT OUTPUT: the whole job on files, for
// timing the engine as a process next to other tools. RULES is a rule file, INPUT
// UTF-16LE text (a leading byte-order mark is passed over); OUTPUT receives the
// result bytes, terminator included, in the built-in output form. The rules are
// loaded as the program loads them, the loader's messages written on stderr; on
// bad input it says what is wrong on stderr and exits with 1.
//
// With --repeat N it then converts the text N times more in memory, each time
// the measuring pass and the filling pass as the program does them, into the
// result block already allocated, and prints the fastest of those runs and the
// input it converts per second (MiB of UTF-16 text, two bytes a unit), and
// which matcher ran (with the automaton's shape and build time). --matcher walk
// or automaton forces a matcher, chosen (the default) lets the engine choose as
// the program does. It builds
// for the host and for Windows, so that the shipped build can be timed too.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "load.h"
#include "substitute.h"

static int Fail(const char *what, const char *path) {
    (void)std::fprintf(stderr, "substitute-file: %s: %s\n", path, what);
    return 1;
}

static int Usage() {
    (void)std::fprintf(stderr,
                       "usage: substitute-file [--repeat N] [--matcher walk|automaton|chosen] "
                       "RULES INPUT OUTPUT\n");
    return 2;
}

static bool ReadWhole(const char *path, std::vector<unsigned char> *bytes) {
    FILE *file = std::fopen(path, "rb");
    if (!file) return false;
    unsigned char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes->insert(bytes->end(), chunk, chunk + got);
    bool ok = !std::ferror(file);
    return std::fclose(file) == 0 && ok;
}

// One pass of the conversion: the measuring pass when output is null, else the
// filling pass.
static std::uint32_t Convert(const RuleSet &rules, const std::uint16_t *units, std::uint32_t length,
                             unsigned char *output) {
    return SubstituteText(units, length, output, &rules);
}

int main(int argc, char **argv) {
    long repeat = 0;
    MatcherChoice choice = MATCHER_CHOSEN;
    int first = 1;
    while (first + 1 < argc && argv[first][0] == '-' && argv[first][1] == '-') {
        if (std::strcmp(argv[first], "--repeat") == 0) {
            char *end;
            repeat = std::strtol(argv[first + 1], &end, 10);
            if (*end != '\0' || repeat < 1 || repeat > 1000000) return Usage();
        } else if (std::strcmp(argv[first], "--matcher") == 0) {
            const char *name = argv[first + 1];
            if (std::strcmp(name, "walk") == 0)
                choice = MATCHER_WALK;
            else if (std::strcmp(name, "automaton") == 0)
                choice = MATCHER_AUTOMATON;
            else if (std::strcmp(name, "chosen") != 0)
                return Usage();
        } else {
            return Usage();
        }
        first += 2;
    }
    if (argc - first != 3) return Usage();
    const char *rulesPath = argv[first];
    const char *inputPath = argv[first + 1];
    const char *outputPath = argv[first + 2];

    // The loader has written its message when it fails.
    RuleSet table;
    if (!LoadRules(rulesPath, &table)) return 1;
    std::vector<unsigned char> input;
    if (!ReadWhole(inputPath, &input)) return Fail("cannot read the file", inputPath);
    if (input.size() % 2) return Fail("odd number of bytes: not UTF-16 text", inputPath);
    if (input.size() / 2 > 0x7FFFFFFFu) return Fail("text too long", inputPath);
    std::vector<std::uint16_t> text(input.size() / 2);
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<std::uint16_t>(input[2 * i] | input[2 * i + 1] << 8);
    std::size_t skip = !text.empty() && text[0] == 0xFEFF ? 1 : 0;
    const std::uint16_t *units = text.data() + skip;
    std::uint32_t length = static_cast<std::uint32_t>(text.size() - skip);

    // The matcher as the program readies it, or as the option forces it.
    std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
    PrepareMatcher(&table, units, length, choice);
    std::chrono::duration<double> prepared = std::chrono::steady_clock::now() - began;
    std::uint32_t size = Convert(table, units, length, nullptr);
    if (size == 0) return Fail("the result would not fit in 32 bits", inputPath);
    std::vector<unsigned char> result(size);
    Convert(table, units, length, result.data());
    FILE *out = std::fopen(outputPath, "wb");
    if (!out) return Fail("cannot write the file", outputPath);
    bool written = std::fwrite(result.data(), 1, size, out) == size;
    if (std::fclose(out) != 0 || !written) return Fail("cannot write the file", outputPath);

    if (repeat > 0) {
        double fastest = 0;
        for (long run = 0; run < repeat; ++run) {
            std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
            std::uint32_t measured = Convert(table, units, length, nullptr);
            Convert(table, units, length, result.data());
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (measured != size) return Fail("a run measured another size", inputPath);
            if (run == 0 || took.count() < fastest) fastest = took.count();
        }
        double mebibytes = static_cast<double>(length) * 2 / (1024.0 * 1024.0);
        const Automaton &automaton = table.automaton;
        std::printf("matcher: %s", automaton.form == AUTOMATON_NONE ? "walk" : "automaton");
        if (automaton.form != AUTOMATON_NONE)
            std::printf(" (%s, %u states, %u classes, built in %.6f s)",
                        automaton.form == AUTOMATON_WIDE ? "wide" : "narrow", automaton.states,
                        automaton.classes, prepared.count());
        std::printf("\nin-memory conversion, fastest of %ld: %.6f s, %.1f MiB/s of input\n", repeat,
                    fastest, mebibytes / fastest);
    }
    return 0;
}
