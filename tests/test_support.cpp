// Helpers shared by the unit tests.
#include "test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <set>

using namespace std::string_literals;

#include "encode.h"
#include "reference.h"
#include "rules.h"
#include "substitute.h"

const std::string badParameters = "Неверные параметры";
const std::string fileRead = "Ошибка чтения файла";
const std::string noMemory = "Недостаточно оперативной памяти";
const std::string clipboardError = "Ошибка доступа к буферу обмена";

Units U(const std::u16string &text) { return Units(text.begin(), text.end()); }

std::string Utf8(const std::u16string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned long code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

HandTable MakeTable(const std::vector<std::pair<std::u16string, std::u16string>> &rules) {
    HandTable table;
    // Unit 0 is left unused so that no rule starts at 0, as in a loaded file.
    table.ruleText.push_back('+');
    for (auto &rule : rules) {
        table.fromStart.push_back(static_cast<std::int32_t>(table.ruleText.size()));
        table.fromLength.push_back(static_cast<std::int32_t>(rule.first.size()));
        table.ruleText.insert(table.ruleText.end(), rule.first.begin(), rule.first.end());
        if (rule.second.empty()) {
            table.toStart.push_back(0);
            table.toLength.push_back(0);
        } else {
            table.toStart.push_back(static_cast<std::int32_t>(table.ruleText.size()));
            table.toLength.push_back(static_cast<std::int32_t>(rule.second.size()));
            table.ruleText.insert(table.ruleText.end(), rule.second.begin(), rule.second.end());
        }
    }
    return table;
}

std::uint32_t WalkPass(const RuleSet &rules, const std::uint16_t *text, std::uint32_t units,
                       unsigned char *output) {
    return SubstituteText(text, units, output, &rules);
}

// The rules of text parsed into a table laid out in *arrays (written), as the
// loader lays it out in its block; the index is left empty.
static RuleTable ParseInMemory(const Units &text, std::vector<std::int32_t> *arrays) {
    std::int32_t units = static_cast<std::int32_t>(text.size());
    std::int32_t count = ParseRules(text.data(), units, nullptr, nullptr, nullptr, nullptr);
    arrays->assign(RuleTableBytes(count) / sizeof(std::int32_t), 0);
    RuleTable table = {};
    table.ruleText = text.data();
    table.unitCount = units;
    LayOutRuleTable(arrays->data(), count, &table);
    ParseRules(text.data(), units, table.fromStart, table.fromLength, table.toStart,
               table.toLength);
    return table;
}

LoaderBlocks MeasureLoaderBlocks(const std::u16string &ruleFile) {
    Units text = U(ruleFile);
    std::vector<std::int32_t> arrays;
    RuleTable table = ParseInMemory(text, &arrays);
    LoaderBlocks blocks = {2 * text.size(), RuleTableBytes(table.ruleCount), 0, 0};
    if (table.ruleCount == 0) return blocks;
    IndexShape shape;
    blocks.index = MeasureRuleIndex(text.data(), table.fromStart, table.fromLength, table.toStart,
                                    table.toLength, table.ruleCount, table.candidates, &shape);
    if (shape.wordSlots) {
        shape.wordSlots = 0;
        blocks.smallerIndex = IndexBytes(&shape);
    }
    return blocks;
}

std::uint32_t ResultBytes(const std::u16string &ruleFile, const std::u16string &text) {
    Units rules = U(ruleFile), input = U(text);
    std::vector<std::int32_t> arrays;
    RuleTable table = ParseInMemory(rules, &arrays);
    BuiltRuleSet set;
    BuildRuleSetIn(rules.data(), table.fromStart, table.fromLength, table.toStart, table.toLength,
                   table.ruleCount, table.candidates, input.data(),
                   static_cast<std::uint32_t>(input.size()), MATCHER_WALK, &set);
    return WalkPass(set.rules, input.data(), static_cast<std::uint32_t>(input.size()), nullptr);
}

int CleanUpRank(const std::string &entry) {
    static const char *const names[] = {"_lclose", "GlobalUnlock", "GlobalFree", "CloseClipboard"};
    for (int rank = 0; rank < 4; ++rank) {
        std::string name = names[rank];
        if (entry.compare(0, name.size(), name) == 0 &&
            (entry.size() == name.size() || entry[name.size()] == ' '))
            return rank;
    }
    return -1;
}

std::string CleanUpAfterTheBox(const std::vector<std::string> &log) {
    auto box = std::find_if(log.begin(), log.end(),
                            [](const std::string &e) { return e.rfind("MessageBoxW", 0) == 0; });
    if (box == log.end()) return "";
    int rank = 0;
    for (auto at = box + 1; at != log.end(); ++at) {
        int next = CleanUpRank(*at);
        if (next < rank)
            return *at + (next < 0 ? " after the box" : " out of the clean-up's order");
        rank = next;
    }
    return "";
}

// One conversion's both passes: the reference (rules null), or the engine by
// the matcher the rule set has, named by walk.
static std::string ConvertOnce(const HandTable &table, const std::uint16_t *text,
                               std::uint32_t units, const RuleSet *rules, const std::string &walk,
                               std::string *failure) {
    HandTable scratch = table;
    std::int32_t count = static_cast<std::int32_t>(scratch.fromStart.size());
    auto pass = [&](unsigned char *output) {
        if (!rules)
            return ReferenceSubstitute(text, units, output, scratch.ruleText.data(),
                                       scratch.fromStart.data(), scratch.fromLength.data(),
                                       scratch.toStart.data(), scratch.toLength.data(), count);
        return WalkPass(*rules, text, units, output);
    };
    std::uint32_t measured = pass(nullptr);
    const size_t guard = 32;
    const unsigned char fillByte = 0xEE;
    std::vector<unsigned char> buffer(measured + guard, fillByte);
    std::uint32_t filled = pass(buffer.data());
    if (filled != measured)
        *failure += walk + "measured " + std::to_string(measured) + " but filled " +
                    std::to_string(filled) + "; ";
    for (size_t i = measured; i < buffer.size(); ++i)
        if (buffer[i] != fillByte) {
            *failure += walk + "byte " + std::to_string(i) + " written past the result; ";
            break;
        }
    if (scratch.ruleText != table.ruleText || scratch.fromStart != table.fromStart ||
        scratch.fromLength != table.fromLength || scratch.toStart != table.toStart ||
        scratch.toLength != table.toLength)
        *failure += walk + "the rule table was changed; ";
    return std::string(buffer.begin(), buffer.begin() + measured);
}

static std::string Convert(const HandTable &table, const Units &input, std::string *failure,
                           bool alsoLong);

std::string Convert(const HandTable &table, const Units &input, std::string *failure) {
    return Convert(table, input, failure, true);
}

static std::string Convert(const HandTable &table, const Units &input, std::string *failure,
                           bool alsoLong) {
    failure->clear();
    // The input lies at the very end of its own block, so a read past it is caught
    // by the sanitizers.
    std::uint16_t *text = new std::uint16_t[input.size() ? input.size() : 1];
    std::copy(input.begin(), input.end(), text);
    std::uint32_t units = static_cast<std::uint32_t>(input.size());
    std::string plain = ConvertOnce(table, text, units, nullptr, "reference walk: ", failure);

    // The engine by each matcher, forced: the walk through the index, and the
    // automaton wherever one fits the budget (the chooser's tests check that it
    // is built where it should be).
    std::int32_t count = static_cast<std::int32_t>(table.fromStart.size());
    std::vector<std::int32_t> sorted(table.fromStart.size());
    for (MatcherChoice choice : {MATCHER_WALK, MATCHER_AUTOMATON, MATCHER_AUTOMATON_WIDE}) {
        BuiltRuleSet set;
        bool built;
        BuildRuleSetIn(table.ruleText.data(), table.fromStart.data(), table.fromLength.data(),
                       table.toStart.data(), table.toLength.data(), count, sorted.data(), text,
                       units, choice, &set, &built);
        std::string name = choice == MATCHER_WALK        ? "walk: "
                           : choice == MATCHER_AUTOMATON ? "automaton: "
                                                         : "automaton's wide form: ";
        if (!built) *failure += name + "its filling pass laid out other than it measured; ";
        std::string result = ConvertOnce(table, text, units, &set.rules, name, failure);
        if (result != plain) *failure += name + "differs from the reference walk; ";
    }
    delete[] text;
    if (!alsoLong) return plain;

    // The same text after and before a run of a unit that no source holds, long
    // enough for the walk's unchecked stretch, where its common loop runs, and a
    // multiple of every number of tied rules, so that the choices stay.
    const std::uint16_t filler = 'z';
    for (std::uint16_t unit : table.ruleText)
        if (unit == filler) return plain;
    std::map<Units, std::size_t> tied;
    std::size_t run = 1;
    for (size_t r = 0; r < table.fromStart.size(); ++r) {
        auto from = table.ruleText.begin() + table.fromStart[r];
        std::size_t k = ++tied[Units(from, from + table.fromLength[r])];
        run = std::lcm(run, k);
    }
    if (run > 100000) return plain;
    while (run < 2048) run *= 2;
    std::string fillerBytes = EntityOutput ? std::string(run, 'z') : std::string();
    if (!EntityOutput)
        for (std::size_t i = 0; i < run; ++i) fillerBytes += "z\0"s;
    std::string body = plain.substr(0, plain.size() - TerminatorBytes);
    std::string end = plain.substr(plain.size() - TerminatorBytes);
    Units before(run, filler), after(input);
    before.insert(before.end(), input.begin(), input.end());
    after.insert(after.end(), run, filler);
    std::string ignored;
    if (Convert(table, before, &ignored, false) != fillerBytes + plain || !ignored.empty())
        *failure += "after a long run of other text the result differs: " + ignored + "; ";
    if (Convert(table, after, &ignored, false) != body + fillerBytes + end || !ignored.empty())
        *failure += "before a long run of other text the result differs: " + ignored + "; ";
    return plain;
}

static std::set<std::string> &WrittenFiles();

static void RemoveWrittenFiles() {
    for (const std::string &path : WrittenFiles()) (void)std::remove(path.c_str());
}

// The temporary files written so far, removed when the test program ends: the
// set is made before the removal is registered, so it outlives it.
static std::set<std::string> &WrittenFiles() {
    static std::set<std::string> files;
    static const bool registered = std::atexit(RemoveWrittenFiles) == 0;
    (void)registered;
    return files;
}

std::string WriteTempFile(const std::string &name, const std::string &bytes) {
    const char *folder = std::getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/clipsubst-test-" +
                       std::to_string(static_cast<long>(getpid())) + "-" + name;
    WrittenFiles().insert(path);
    FILE *file = std::fopen(path.c_str(), "wb");
    bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file && std::fclose(file) != 0) written = false;
    if (!written) (void)std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return path;
}

std::string Utf16leBytes(const std::u16string &text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}
