// bench-files DIR: writes the benchmarks' data as files, so that the whole job
// can be timed as a process (substitute-file) next to other tools: prose-4k.txt,
// prose-64k.txt, prose-1m.txt and prose-16m.txt (UTF-16LE with a byte-order
// mark) and the rule files rules-translit.txt, rules-1000.txt, rules-10000.txt,
// dense-1000.txt, dense-10000.txt, glossary-1000.txt and glossary-10000.txt.
#include <cstdio>
#include <string>
#include <vector>

#include "bench_data.h"

static bool WriteUnits(const std::string &path, const std::uint16_t *units, std::size_t count) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    static const unsigned char mark[2] = {0xFF, 0xFE};
    bool ok = std::fwrite(mark, 1, 2, file) == 2;
    for (std::size_t i = 0; ok && i < count; ++i) {
        unsigned char bytes[2] = {static_cast<unsigned char>(units[i] & 0xFF),
                                  static_cast<unsigned char>(units[i] >> 8)};
        ok = std::fwrite(bytes, 1, 2, file) == 2;
    }
    return std::fclose(file) == 0 && ok;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench-files DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    struct Text {
        const char *name;
        std::size_t bytes;
    } texts[] = {{"prose-4k.txt", 4096},
                 {"prose-64k.txt", 65536},
                 {"prose-1m.txt", 1 << 20},
                 {"prose-16m.txt", 16 << 20}};
    for (const Text &text : texts) {
        std::vector<std::uint16_t> units = MakeProse(text.bytes);
        if (!WriteUnits(dir + "/" + text.name, units.data(), units.size())) {
            std::fprintf(stderr, "bench-files: cannot write %s/%s\n", dir.c_str(), text.name);
            return 1;
        }
    }
    struct Rules {
        const char *name, *kind;
        int count;
    } tables[] = {{"rules-translit.txt", "translit", 66},   {"rules-1000.txt", "terms", 1000},
                  {"rules-10000.txt", "terms", 10000},      {"dense-1000.txt", "dense", 1000},
                  {"dense-10000.txt", "dense", 10000},      {"glossary-1000.txt", "glossary", 1000},
                  {"glossary-10000.txt", "glossary", 10000}};
    for (const Rules &rules : tables) {
        std::u16string file = MakeRuleFile(rules.kind, rules.count);
        const std::uint16_t *units = reinterpret_cast<const std::uint16_t *>(file.data());
        // The rule file's own text may begin with its mark already.
        std::size_t skip = !file.empty() && units[0] == 0xFEFF ? 1 : 0;
        if (!WriteUnits(dir + "/" + rules.name, units + skip, file.size() - skip)) {
            std::fprintf(stderr, "bench-files: cannot write %s/%s\n", dir.c_str(), rules.name);
            return 1;
        }
    }
    return 0;
}
