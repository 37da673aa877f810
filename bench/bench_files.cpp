// bench-files DIR: writes the benchmarks' data as files, so that the whole job
// can be timed as a process (substitute-file) next to other tools: prose-4k.txt,
// prose-64k.txt, prose-1m.txt and prose-16m.txt (UTF-16LE with a byte-order mark),
// the same sizes of the prose of a natural text's vocabulary (wide-4k.txt to
// wide-16m.txt) and the rule
// files rules-translit.txt, rules-1000.txt, rules-10000.txt, dense-1000.txt,
// dense-10000.txt, glossary-1000.txt and glossary-10000.txt, and KIND-1000.txt
// and KIND-10000.txt for each of the tables of other shapes (prefixes, units,
// symbols, emoji, absent, ties, mix).
//
// bench-files --load DIR: writes the rule files that time the load instead:
// rules-N.txt for N of 100,000 and 1,000,000 (the terms table), random-400000.txt
// (400,000 distinct random two-unit sources), crafted-400000.txt (400,000
// two-unit sources whose keys in the 64-bit build's word table lie in the fewest
// adjacent home slots, so that inserting them probes further and further) and
// short-5000000.txt (5,000,000 rules of a two-unit source and a one-unit
// replacement, 80 MB), and tiny.txt, a text of one line to convert with them.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_data.h"

static bool WriteUnits(const std::string &path, const std::uint16_t *units, std::size_t count) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    static const unsigned char mark[2] = {0xFF, 0xFE};
    bool ok = std::fwrite(mark, 1, 2, file) == 2;
    std::vector<unsigned char> bytes(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[2 * i] = static_cast<unsigned char>(units[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(units[i] >> 8);
    }
    ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// A rule file's text written as a file, without a second byte-order mark.
static bool WriteRuleFile(const std::string &path, const std::u16string &file) {
    const std::uint16_t *units = reinterpret_cast<const std::uint16_t *>(file.data());
    std::size_t skip = !file.empty() && units[0] == 0xFEFF ? 1 : 0;
    return WriteUnits(path, units + skip, file.size() - skip);
}

// Whether a unit can stand in a rule file's source: above the blanks, not a
// surrogate half, not a byte-order mark or a noncharacter.
static bool UsableUnit(std::uint32_t unit) {
    return unit > 0x20 && (unit < 0xD800 || unit > 0xDFFF) && unit < 0xFFFE && unit != 0xFEFF;
}

// A rule file of two-unit sources given as keys (first unit in the low half),
// each with a one-letter replacement.
static std::u16string PairRules(const std::vector<std::uint32_t> &keys) {
    std::u16string file;
    file.reserve(keys.size() * 8);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        file += u"+ ";
        file += static_cast<char16_t>(keys[i] & 0xFFFF);
        file += static_cast<char16_t>(keys[i] >> 16);
        file += u' ';
        file += static_cast<char16_t>(u'a' + i % 26);
        file += u"\r\n";
    }
    return file;
}

// count two-unit sources whose home slots in a word table of count sources, as
// the 64-bit build hashes them, are the fewest adjacent slots from slot 0 on:
// every two-unit key is tried, those with a home slot below a bound are kept,
// and the lowest taken.
static std::vector<std::uint32_t> CraftedKeys(std::uint32_t count) {
    std::uint32_t slots = 2;
    while (slots < 4 * count) slots *= 2;
    std::uint32_t shift = 32;
    for (std::uint32_t s = slots; s > 1; s /= 2) --shift;
    // About (2^32 / slots) keys share a slot: keep twice the slots needed.
    std::uint32_t bound =
        static_cast<std::uint32_t>(2 * (static_cast<std::uint64_t>(count) * slots >> 32) + 64);
    std::vector<std::uint64_t> found;  // slot << 32 | key
    for (std::uint32_t first = 0x21; first < 0x10000; ++first) {
        if (!UsableUnit(first)) continue;
        for (std::uint32_t second = 0x21; second < 0x10000; ++second) {
            std::uint64_t key[2] = {first | static_cast<std::uint64_t>(second) << 16, 0};
            std::uint64_t slot = WordSlot(key, shift);
            if (slot < bound && UsableUnit(second)) found.push_back(slot << 32 | key[0]);
        }
    }
    std::sort(found.begin(), found.end());
    if (found.size() > count) found.resize(count);
    std::vector<std::uint32_t> keys;
    keys.reserve(found.size());
    for (std::uint64_t entry : found) keys.push_back(static_cast<std::uint32_t>(entry));
    return keys;
}

// count distinct random two-unit sources of usable units.
static std::vector<std::uint32_t> RandomKeys(std::uint32_t count) {
    std::vector<std::uint32_t> keys;
    std::uint32_t state = 12345;
    while (keys.size() < 2 * static_cast<std::size_t>(count)) {
        state = state * 1664525u + 1013904223u;
        std::uint32_t first = state >> 16;
        state = state * 1664525u + 1013904223u;
        std::uint32_t second = state >> 16;
        if (UsableUnit(first) && UsableUnit(second)) keys.push_back(first | second << 16);
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // Back to a random order, the first count of them.
    for (std::size_t i = keys.size(); i > 1; --i) {
        state = state * 1664525u + 1013904223u;
        std::swap(keys[i - 1], keys[(state >> 8) % i]);
    }
    keys.resize(count);
    return keys;
}

static int Fail(const std::string &dir, const char *name) {
    (void)std::fprintf(stderr, "bench-files: cannot write %s/%s\n", dir.c_str(), name);
    return 1;
}

static int WriteLoadFiles(const std::string &dir) {
    const int counts[] = {100000, 1000000};
    for (int count : counts) {
        std::string name = "rules-" + std::to_string(count) + ".txt";
        std::string path = dir;
        path += "/" + name;
        if (!WriteRuleFile(path, MakeRuleFile("terms", count))) return Fail(dir, name.c_str());
    }
    if (!WriteRuleFile(dir + "/random-400000.txt", PairRules(RandomKeys(400000))))
        return Fail(dir, "random-400000.txt");
    if (!WriteRuleFile(dir + "/crafted-400000.txt", PairRules(CraftedKeys(400000))))
        return Fail(dir, "crafted-400000.txt");
    // 5,000,000 distinct sources of two CJK units, 2,500 units after each first.
    std::vector<std::uint32_t> keys(5000000);
    for (std::uint32_t i = 0; i < keys.size(); ++i)
        keys[i] = (0x4E00 + i / 2500) | (0x4E00 + i % 2500) << 16;
    if (!WriteRuleFile(dir + "/short-5000000.txt", PairRules(keys)))
        return Fail(dir, "short-5000000.txt");
    std::vector<std::uint16_t> tiny = MakeProse(64);
    if (!WriteUnits(dir + "/tiny.txt", tiny.data(), tiny.size())) return Fail(dir, "tiny.txt");
    return 0;
}

int main(int argc, char **argv) {
    if (argc == 3 && std::string(argv[1]) == "--load") return WriteLoadFiles(argv[2]);
    if (argc != 2) {
        (void)std::fprintf(stderr, "usage: bench-files [--load] DIR\n");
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
    // Each size of both proses: prose-SIZE.txt and wide-SIZE.txt.
    for (const Text &text : texts) {
        std::string name = text.name;
        std::vector<std::uint16_t> units = MakeProse(text.bytes);
        std::string path = dir + "/";
        if (!WriteUnits(path + name, units.data(), units.size())) return Fail(dir, text.name);
        std::string wideName = "wide" + name.substr(name.find('-'));
        std::vector<std::uint16_t> wide = MakeWideProse(text.bytes);
        if (!WriteUnits(path + wideName, wide.data(), wide.size()))
            return Fail(dir, wideName.c_str());
    }
    struct Rules {
        std::string name, kind;
        int count;
    };
    std::vector<Rules> tables = {
        {"rules-translit.txt", "translit", 66},   {"rules-1000.txt", "terms", 1000},
        {"rules-10000.txt", "terms", 10000},      {"dense-1000.txt", "dense", 1000},
        {"dense-10000.txt", "dense", 10000},      {"glossary-1000.txt", "glossary", 1000},
        {"glossary-10000.txt", "glossary", 10000}};
    for (const char *kind : {"prefixes", "units", "symbols", "emoji", "absent", "ties", "mix"})
        for (int count : {1000, 10000})
            tables.push_back(
                {std::string(kind) + "-" + std::to_string(count) + ".txt", kind, count});
    for (const Rules &rules : tables)
        if (!WriteRuleFile(dir + "/" + rules.name, MakeRuleFile(rules.kind, rules.count)))
            return Fail(dir, rules.name.c_str());
    return 0;
}
