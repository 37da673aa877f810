// Deterministic benchmark data.
#include "bench_data.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "reference.h"
#include "rules.h"
#include "substitute.h"

namespace {

std::uint32_t seed = 1;
std::uint32_t Next() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

const char16_t *const russianWords[] = {
    u"и",       u"в",       u"не",      u"на",        u"что",     u"он",         u"как",
    u"это",     u"по",      u"но",      u"из",        u"у",       u"за",         u"от",
    u"о",       u"так",     u"же",      u"для",       u"все",     u"его",        u"она",
    u"время",   u"человек", u"год",     u"дело",      u"жизнь",   u"день",       u"рука",
    u"работа",  u"слово",   u"место",   u"вопрос",    u"лицо",    u"глаз",       u"страна",
    u"город",   u"дом",     u"сторона", u"голова",    u"друг",    u"Москва",     u"Россия",
    u"большой", u"новый",   u"первый",  u"последний", u"хороший", u"правило",    u"текст",
    u"буфер",   u"обмена",  u"Ёлка",    u"щука",      u"съезд",   u"объявление", u"Юрий",
    u"Ярослав", u"Эхо",     u"Щёлково", u"подъезд",   u"шоссе",   u"цифра",      u"чай",
    u"хлеб",    u"фонарь",  u"жёлтый"};
const char16_t *const latinWords[] = {u"the",   u"clipboard", u"rules", u"file",   u"Windows",
                                      u"text",  u"and",       u"of",    u"to",     u"HTML",
                                      u"XML",   u"version",   u"page",  u"line",   u"unit",
                                      u"value", u"table",     u"match", u"longest"};
const char16_t *const punctuation[] = {u",", u".", u";", u":", u" —", u"!", u"?", u" (", u")"};
const char16_t *const emoji[] = {u"\U0001F600", u"\U0001F44D", u"\U0001F680", u"\u2764\uFE0F"};

template <size_t N>
const char16_t *Pick(const char16_t *const (&words)[N]) {
    return words[Next() % N];
}

void Append(std::vector<std::uint16_t> *out, const char16_t *text) {
    for (const char16_t *p = text; *p; ++p) out->push_back(*p);
}

// The glossary's pieces. Syllables make invented stems that read as words;
// endings turn a stem into the forms a glossary lists; the replacements are made
// of words of both scripts, short ones (at most 7 bytes written) and long ones.
const char16_t *const russianSyllables[] = {
    u"ба",  u"ва",  u"ве",  u"да",  u"до",  u"зо",  u"ка",  u"ко",  u"ла",  u"ли",  u"ло",
    u"ма",  u"ми",  u"на",  u"не",  u"но",  u"па",  u"пе",  u"ра",  u"ре",  u"ро",  u"са",
    u"се",  u"та",  u"то",  u"ту",  u"ча",  u"ше",  u"бор", u"вед", u"гол", u"дом", u"жит",
    u"зем", u"кар", u"лес", u"мер", u"нов", u"пол", u"рад", u"сил", u"тор", u"хол", u"чес"};
const char16_t *const latinSyllables[] = {
    u"ba", u"ca",  u"co",  u"de",  u"di",  u"fa",   u"ga",   u"la",   u"le",   u"li",
    u"lo", u"ma",  u"me",  u"mi",  u"na",  u"ne",   u"no",   u"pa",   u"pe",   u"ra",
    u"re", u"ri",  u"sa",  u"se",  u"si",  u"ta",   u"te",   u"ti",   u"to",   u"va",
    u"ve", u"pro", u"con", u"ter", u"ver", u"tion", u"ment", u"port", u"form", u"graph"};
const char16_t *const russianEndings[] = {u"",    u"а",   u"у",    u"ом",  u"е",    u"ы",   u"ов",
                                          u"ам",  u"ами", u"ах",   u"ый",  u"ая",   u"ое",  u"ые",
                                          u"ого", u"ой",  u"ость", u"ник", u"ение", u"ский"};
const char16_t *const latinEndings[] = {u"",    u"e",   u"s",    u"es",   u"ed",
                                        u"ing", u"er",  u"ers",  u"ion",  u"al",
                                        u"ly",  u"ive", u"ment", u"able", u"ness"};
const char16_t *const shortLatin[] = {
    u"data",  u"file",  u"word",  u"term",  u"name",  u"text",  u"line",   u"page",   u"item",
    u"node",  u"rule",  u"key",   u"value", u"table", u"entry", u"record", u"field",  u"tag",
    u"link",  u"list",  u"set",   u"map",   u"note",  u"form",  u"case",   u"mode",   u"type",
    u"stem",  u"root",  u"part",  u"sign",  u"mark",  u"code",  u"unit",   u"flag",   u"path",
    u"state", u"scope", u"range", u"index", u"token", u"cell",  u"row",    u"column", u"town"};
const char16_t *const longLatin[] = {
    u"document",    u"clipboard",  u"glossary",   u"reference",    u"character",
    u"translation", u"dictionary", u"definition", u"substitution", u"replacement",
    u"terminology", u"expression", u"structure",  u"attribute",    u"parameter",
    u"component",   u"interface",  u"operation",  u"sequence",     u"boundary",
    u"location",    u"property",   u"register",   u"notation",     u"government"};
const char16_t *const russianTerms[] = {
    u"термин",  u"слово",  u"значение", u"перевод",  u"словарь",  u"строка", u"таблица",
    u"правило", u"замена", u"символ",   u"ссылка",   u"запись",   u"поле",   u"имя",
    u"форма",   u"ключ",   u"список",   u"узел",     u"корень",   u"основа", u"окончание",
    u"часть",   u"знак",   u"код",      u"путь",     u"вид",      u"тип",    u"род",
    u"число",   u"падеж",  u"набор",    u"документ", u"страница", u"версия", u"файл",
    u"буфер",   u"текст",  u"обмен",    u"раздел",   u"пример"};

// The bytes a replacement takes once written as entity text: one a unit below
// 0x80, a reference "&#N;" for every other unit (all of them here in the BMP).
std::size_t EntityBytes(const std::u16string &text) {
    std::size_t bytes = 0;
    for (char16_t unit : text)
        bytes += unit < 0x80 ? 1 : 3 + std::to_string(static_cast<unsigned>(unit)).size();
    return bytes;
}

// A phrase of count words joined by '_' or '-', since a replacement token cannot
// hold a blank.
template <size_t N>
std::u16string Phrase(const char16_t *const (&words)[N], std::uint32_t count) {
    std::u16string phrase = Pick(words);
    char16_t joint = Next() % 2 ? u'_' : u'-';
    for (std::uint32_t i = 1; i < count; ++i) phrase += joint + std::u16string(Pick(words));
    return phrase;
}

// A glossary replacement: 1 in 200 a phrase of more than 100 bytes written, 3 in
// 200 a deletion, and of the rest about half at most 7 bytes written (Latin words
// and abbreviations) and half longer (Russian words and phrases, long Latin words
// and phrases, a Latin word joined to a Russian one).
std::u16string GlossaryReplacement() {
    std::uint32_t roll = Next() % 1000;
    if (roll < 5) {
        bool russian = Next() % 4 != 0;
        std::u16string phrase = russian ? Pick(russianTerms) : Pick(longLatin);
        while (EntityBytes(phrase) <= 100)
            phrase += u"_" + std::u16string(russian ? Pick(russianTerms) : Pick(longLatin));
        return phrase;
    }
    if (roll < 20) return u"";
    std::u16string text;
    if (roll < 505) {
        do {
            if (Next() % 5) {
                text = Pick(shortLatin);
            } else {
                text.clear();
                std::uint32_t letters = 2 + Next() % 3;
                for (std::uint32_t i = 0; i < letters; ++i)
                    text += static_cast<char16_t>(u'A' + Next() % 26);
            }
        } while (EntityBytes(text) > 7);
        return text;
    }
    do {
        std::uint32_t kind = Next() % 20;
        if (kind < 9)
            text = Pick(russianTerms);
        else if (kind < 13)
            text = Phrase(russianTerms, 2 + Next() % 2);
        else if (kind < 16)
            text = Pick(longLatin);
        else if (kind < 19)
            text = Phrase(shortLatin, 2 + Next() % 2);
        else
            text = std::u16string(Pick(shortLatin)) + u"-" + Pick(russianTerms);
    } while (EntityBytes(text) <= 7 || EntityBytes(text) > 100);
    return text;
}

// The capital of a Russian or Latin small letter; any other unit as it is.
char16_t Capital(char16_t letter) {
    if ((letter >= u'a' && letter <= u'z') || (letter >= u'а' && letter <= u'я'))
        return static_cast<char16_t>(letter - 32);
    if (letter == u'ё') return u'Ё';
    return letter;
}

// A word without its ending: the vowels, 'й' and 'ь' (or for a Latin word the
// vowels, 'y' and 's') at its end, keeping at least two units.
std::u16string Stem(std::u16string word) {
    const std::u16string ending = word[0] < 0x80 ? u"aeiouysAEIOUYS" : u"аеёиоуыэюяйь";
    while (word.size() > 2 && ending.find(word.back()) != std::u16string::npos) word.pop_back();
    return word;
}

// A word of the prose of two units or more.
std::u16string ProseWord() {
    std::u16string word;
    do word = Next() % 4 ? Pick(russianWords) : Pick(latinWords);
    while (word.size() < 2);
    return word;
}

// One family of glossary terms that share a stem, in one script. Four in ten
// are a word of the prose with forms of its stem (the word itself, the stem, the
// stem with endings), so that the word and the stem occur in the prose; three in
// ten begin as a word of the prose does and go on with syllables, so that the
// prose's words walk a few steps into the trie and then leave it; the rest are
// made of syllables alone, a fifth of them capitalized.
std::vector<std::u16string> GlossaryFamily() {
    std::vector<std::u16string> terms;
    std::uint32_t roll = Next() % 10;
    std::u16string stem;
    bool latin;
    std::uint32_t forms;
    if (roll < 4) {
        std::u16string word = ProseWord();
        latin = word[0] < 0x80;
        terms.push_back(word);
        // The stem, at times a unit or two shorter: families of the same word
        // then list different stems, all of which occur in the prose.
        stem = Stem(word);
        std::uint32_t shorter = Next() % 3;
        for (std::uint32_t i = 0; i < shorter && stem.size() > 3; ++i) stem.pop_back();
        if (stem != word) terms.push_back(stem);
        forms = 1 + Next() % 4;
    } else if (roll < 7) {
        std::u16string word = ProseWord();
        latin = word[0] < 0x80;
        stem = word.substr(0, 1 + Next() % (word.size() < 3 ? word.size() : 3));
        std::uint32_t syllables = 1 + Next() % 2;
        for (std::uint32_t i = 0; i < syllables; ++i)
            stem += latin ? Pick(latinSyllables) : Pick(russianSyllables);
        forms = 2 + Next() % 4;
    } else {
        latin = Next() % 3 == 0;
        std::uint32_t syllables = 2 + Next() % 2;
        for (std::uint32_t i = 0; i < syllables; ++i)
            stem += latin ? Pick(latinSyllables) : Pick(russianSyllables);
        if (Next() % 5 == 0) stem[0] = Capital(stem[0]);
        forms = 2 + Next() % 4;
    }
    for (std::uint32_t i = 0; i < forms; ++i)
        terms.push_back(stem + (latin ? Pick(latinEndings) : Pick(russianEndings)));
    return terms;
}

// A glossary of ruleCount rules: families of terms from GlossaryFamily, each
// source once but for 1 in 15 that has a second rule a few lines further on, and
// a quarter of those a third, so that they take turns.
void AppendGlossary(std::u16string *file, int ruleCount) {
    seed = 31;
    std::set<std::u16string> used;
    struct Again {
        std::u16string source;
        int due;
    };
    std::vector<Again> again;
    int rules = 0;
    auto write = [&](const std::u16string &source) {
        std::u16string replacement = GlossaryReplacement();
        *file += u"+ " + source;
        if (!replacement.empty()) *file += u" " + replacement;
        *file += u"\r\n";
        ++rules;
    };
    while (rules < ruleCount) {
        for (const std::u16string &term : GlossaryFamily()) {
            for (std::size_t i = 0; i < again.size() && rules < ruleCount;) {
                // Due, or the rules left are no more than the alternatives waiting.
                if (again[i].due <= rules ||
                    static_cast<std::size_t>(ruleCount - rules) <= again.size()) {
                    write(again[i].source);
                    again.erase(again.begin() + static_cast<std::ptrdiff_t>(i));
                } else {
                    ++i;
                }
            }
            if (rules + static_cast<int>(again.size()) >= ruleCount) break;
            if (!used.insert(term).second) continue;
            write(term);
            if (Next() % 15 == 0) {
                std::uint32_t times = Next() % 4 ? 1 : 2;
                for (std::uint32_t i = 0; i < times; ++i)
                    again.push_back({term, rules + 1 + static_cast<int>(Next() % 30)});
            }
        }
    }
}

// The pieces of the tables of other shapes. Symbols: ASCII punctuation and
// signs, and typographic and mathematical ones, more than the 61 units that get
// a code of their own as later units of a source.
const char16_t symbolUnits[] =
    u"!\"#$%&'()*,-./:;<=>?@[\\]^_`{|}~"
    u"\u2014\u2013\u00AB\u00BB\u201E\u201C\u201D\u2026\u2116\u00A7"
    u"\u00A9\u00AE\u2122\u00B0\u00B1\u00D7\u00F7\u2190\u2192\u2191"
    u"\u2193\u2264\u2265\u2260\u221E\u2022\u00B7\u2030\u20AC\u00A3"
    u"\u00A5\u00A2\u00B6\u2020\u2021\u2032\u2033\u2248\u2211\u221A";
// The symbols the prose holds, after a word or a digit.
const char16_t proseSymbols[] = u",.;:!?()\u2014";

char16_t RandomSymbol() {
    return Next() % 3 ? symbolUnits[Next() % (sizeof symbolUnits / 2 - 1)]
                      : proseSymbols[Next() % (sizeof proseSymbols / 2 - 1)];
}

// A replacement of 1 to 6 Latin letters.
std::u16string ShortReplacement() {
    std::u16string text;
    std::uint32_t length = 1 + Next() % 6;
    for (std::uint32_t i = 0; i < length; ++i) text += static_cast<char16_t>(u'a' + Next() % 26);
    return text;
}

// Whether some word of the prose holds text.
bool IsProseSubstring(const std::u16string &text) {
    for (const char16_t *word : russianWords)
        if (std::u16string(word).find(text) != std::u16string::npos) return true;
    for (const char16_t *word : latinWords)
        if (std::u16string(word).find(text) != std::u16string::npos) return true;
    return false;
}

// A whole word: a word of the prose, one of its forms, or an invented term.
std::u16string WholeWordSource() {
    if (Next() % 3 == 0) return ProseWord();
    std::vector<std::u16string> family = GlossaryFamily();
    return family[Next() % family.size()];
}

// A prefix of a word, shorter than the word: of a prose word (which the text
// then holds inside its words) or of an invented term that begins as one does.
std::u16string PrefixSource() {
    std::u16string word;
    if (Next() % 2) {
        word = ProseWord();
    } else {
        std::vector<std::u16string> family = GlossaryFamily();
        word = family[Next() % family.size()];
    }
    if (word.size() < 2) return word;
    return word.substr(0, 1 + Next() % (word.size() - 1));
}

// A sequence of 1 to 4 symbols, at times after a digit, at times ending a word.
std::u16string SymbolSource() {
    std::u16string text;
    std::uint32_t roll = Next() % 10;
    if (roll == 0) text += static_cast<char16_t>(u'0' + Next() % 10);
    std::uint32_t length = 1 + Next() % 4;
    for (std::uint32_t i = 0; i < length; ++i) text += RandomSymbol();
    return text;
}

// An emoji as its surrogate pair, from U+1F300 to U+1F6FF: the prose's own
// four among them.
std::u16string Emoji() {
    if (Next() % 4 == 0) return Pick(emoji);
    std::uint32_t code = 0x1F300 + Next() % 0x400 - 0x10000;
    return std::u16string{static_cast<char16_t>(0xD800 + (code >> 10)),
                          static_cast<char16_t>(0xDC00 + (code & 0x3FF))};
}

// One to three emoji, or one after a word.
std::u16string EmojiSource() {
    std::u16string text;
    if (Next() % 5 == 0) text = ProseWord();
    std::uint32_t count = 1 + Next() % 3;
    for (std::uint32_t i = 0; i < count; ++i) text += Emoji();
    return text;
}

// A text of letters that no word of the prose holds, so that the text never
// holds it: most begin as a prose word does and then leave it, so that walks
// start there and fail.
std::u16string AbsentSource() {
    std::u16string text;
    do {
        std::u16string word = ProseWord();
        bool latin = word[0] < 0x80;
        text = Next() % 4 ? word.substr(0, 1 + Next() % word.size()) : u"";
        std::uint32_t syllables = 1 + Next() % 2;
        for (std::uint32_t i = 0; i < syllables; ++i)
            text += latin ? Pick(latinSyllables) : Pick(russianSyllables);
    } while (IsProseSubstring(text));
    return text;
}

// The single units a table can use as sources: letters of both scripts in both
// cases, digits and the prose's punctuation.
std::u16string SingleUnits() {
    std::u16string units;
    for (char16_t c = u'a'; c <= u'z'; ++c) units += c;
    for (char16_t c = u'A'; c <= u'Z'; ++c) units += c;
    for (char16_t c = u'а'; c <= u'я'; ++c) units += c;
    for (char16_t c = u'А'; c <= u'Я'; ++c) units += c;
    units += u"ёЁ0123456789";
    units += proseSymbols;
    return units;
}

// A table of ruleCount rules of the other shapes, each source once but where
// alternatives says otherwise: sources drawn from source by the shares given
// (whole words, prefixes, symbol sequences, emoji, absent texts; single units
// come first, unitShare in 1,000 of the rules, until the units run out), and
// 1 in alternatives (0: none) of them with 2 to 5 alternatives in a row.
struct Shares {
    std::uint32_t words, prefixes, symbols, emoji, absent, units;
};

void AppendShaped(std::u16string *file, int ruleCount, Shares shares, std::uint32_t alternatives,
                  std::uint32_t firstSeed) {
    seed = firstSeed;
    std::set<std::u16string> used;
    std::u16string units = SingleUnits();
    std::size_t nextUnit = 0;
    std::uint32_t total =
        shares.words + shares.prefixes + shares.symbols + shares.emoji + shares.absent;
    int unitRules = static_cast<int>(shares.units * static_cast<std::uint32_t>(ruleCount) / 1000);
    int rules = 0;
    while (rules < ruleCount) {
        std::u16string source;
        if (rules < unitRules && nextUnit < units.size()) {
            source = std::u16string(1, units[nextUnit++]);
        } else {
            std::uint32_t roll = Next() % total;
            if (roll < shares.words)
                source = WholeWordSource();
            else if ((roll -= shares.words) < shares.prefixes)
                source = PrefixSource();
            else if ((roll -= shares.prefixes) < shares.symbols)
                source = SymbolSource();
            else if (roll - shares.symbols < shares.emoji)
                source = EmojiSource();
            else
                source = AbsentSource();
        }
        if (!used.insert(source).second) continue;
        std::uint32_t times = alternatives && Next() % alternatives == 0 ? 2 + Next() % 4 : 1;
        for (std::uint32_t i = 0; i < times && rules < ruleCount; ++i, ++rules)
            *file += u"+ " + source + u" " + ShortReplacement() + u"\r\n";
    }
}

// What follows a word of the prose: 1 in 6 a punctuation mark, then a blank or,
// 1 in 12, a line break. Returns the mark, "" when there is none.
const char16_t *EndWord(std::vector<std::uint16_t> *text) {
    const char16_t *mark = Next() % 6 == 0 ? Pick(punctuation) : u"";
    Append(text, mark);
    Append(text, Next() % 12 == 0 ? u"\r\n" : u" ");
    return mark;
}

// The prose cut to units, never ending on the first half of a pair cut in two.
void CutProse(std::vector<std::uint16_t> *text, std::size_t units) {
    text->resize(units);
    if (!text->empty() && text->back() >= 0xD800 && text->back() <= 0xDBFF) text->back() = ' ';
}

}  // namespace

std::vector<std::uint16_t> MakeProse(std::size_t bytes, std::uint32_t variant) {
    seed = 20261222 + variant * 7919;
    std::size_t units = bytes / 2;
    std::vector<std::uint16_t> text;
    text.reserve(units + 64);
    while (text.size() < units) {
        std::uint32_t roll = Next() % 100;
        if (roll < 62)
            Append(&text, Pick(russianWords));
        else if (roll < 86)
            Append(&text, Pick(latinWords));
        else if (roll < 96)
            Append(&text, std::u16string(u"0123456789").substr(0, 1 + Next() % 6).c_str());
        else
            Append(&text, Pick(emoji));
        EndWord(&text);
    }
    CutProse(&text, units);
    return text;
}

namespace {

// The wide prose's vocabulary, most used first: the usual prose's words, then
// WIDE_WORDS invented ones of one to four syllables and an ending, three in
// four Russian, all distinct.
enum { WIDE_WORDS = 40000 };

std::vector<std::u16string> WideVocabulary() {
    std::vector<std::u16string> words;
    std::set<std::u16string> used;
    for (const char16_t *word : russianWords) words.push_back(word);
    for (const char16_t *word : latinWords) words.push_back(word);
    used.insert(words.begin(), words.end());
    std::size_t total = words.size() + WIDE_WORDS;
    seed = 20261225;
    while (words.size() < total) {
        bool latin = Next() % 4 == 0;
        std::u16string word;
        std::uint32_t syllables = 1 + Next() % 4;
        for (std::uint32_t i = 0; i < syllables; ++i)
            word += latin ? Pick(latinSyllables) : Pick(russianSyllables);
        word += latin ? Pick(latinEndings) : Pick(russianEndings);
        if (used.insert(word).second) words.push_back(word);
    }
    return words;
}

}  // namespace

std::vector<std::uint16_t> MakeWideProse(std::size_t bytes, std::uint32_t variant) {
    static const std::vector<std::u16string> vocabulary = WideVocabulary();
    // The word of rank r (from 1) is taken with a weight of 1 / r, as in
    // natural text: the cumulative weights, searched with a uniform draw.
    static const std::vector<double> weights = [] {
        std::vector<double> sums(vocabulary.size());
        double sum = 0;
        for (std::size_t r = 0; r < sums.size(); ++r)
            sums[r] = sum += 1.0 / static_cast<double>(r + 1);
        return sums;
    }();
    seed = 20261225 + variant * 7919;
    std::size_t units = bytes / 2;
    std::vector<std::uint16_t> text;
    text.reserve(units + 64);
    bool sentence = true;
    while (text.size() < units) {
        std::uint32_t roll = Next() % 100;
        if (roll < 93) {
            double draw = weights.back() * (Next() % 16777216) / 16777216.0;
            std::size_t rank = static_cast<std::size_t>(
                std::upper_bound(weights.begin(), weights.end(), draw) - weights.begin());
            if (rank == weights.size()) --rank;
            std::u16string word = vocabulary[rank];
            if (sentence) word[0] = Capital(word[0]);
            Append(&text, word.c_str());
        } else if (roll < 99) {
            Append(&text, std::u16string(u"0123456789").substr(Next() % 5, 1 + Next() % 5).c_str());
        } else {
            Append(&text, Pick(emoji));
        }
        const char16_t *mark = EndWord(&text);
        sentence = mark[0] == u'.' || mark[0] == u'!' || mark[0] == u'?';
    }
    CutProse(&text, units);
    return text;
}

std::u16string MakeRuleFile(const std::string &kind, int ruleCount) {
    std::u16string file = u"\uFEFF";
    if (kind == "translit") {
        const char16_t *lower[] = {u"a",  u"b",  u"v", u"g",  u"d",  u"e",  u"yo", u"zh", u"z",
                                   u"i",  u"j",  u"k", u"l",  u"m",  u"n",  u"o",  u"p",  u"r",
                                   u"s",  u"t",  u"u", u"f",  u"x",  u"cz", u"ch", u"sh", u"shh",
                                   u"``", u"y'", u"`", u"e`", u"yu", u"ya"};
        const char16_t letters[] = u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя";
        const char16_t capitals[] = u"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ";
        for (int i = 0; i < 33; ++i) {
            file += u"+ ";
            file += letters[i];
            file += u" ";
            file += lower[i];
            file += u"\r\n+ ";
            file += capitals[i];
            file += u" ";
            std::u16string upper = lower[i];
            if (upper[0] >= 'a' && upper[0] <= 'z') upper[0] = static_cast<char16_t>(upper[0] - 32);
            file += upper + u"\r\n";
        }
    } else if (kind == "terms") {
        // A dictionary of terms: stems with endings, so that many terms share a
        // prefix, and one term in ten is a word of the prose, so that some match.
        seed = 11;
        const char16_t *const endings[] = {u"",    u"а",   u"ы",  u"ов",  u"ами", u"ость",
                                           u"ный", u"ная", u"ть", u"ing", u"ed",  u"s"};
        std::u16string stem;
        for (int r = 0; r < ruleCount; ++r) {
            std::u16string term;
            if (r % 10 == 0) {
                term = Next() % 4 ? Pick(russianWords) : Pick(latinWords);
            } else {
                if (r % 4 == 1) {
                    stem.clear();
                    std::uint32_t length = 3 + Next() % 4;
                    bool latin = Next() % 4 == 0;
                    for (std::uint32_t i = 0; i < length; ++i)
                        stem += latin ? static_cast<char16_t>(u'a' + Next() % 26)
                                      : static_cast<char16_t>(u'а' + Next() % 32);
                }
                term = stem + Pick(endings) + (r % 3 ? u"" : Pick(endings));
            }
            file += u"+ " + term + u" ";
            std::uint32_t length = 2 + Next() % 6;
            for (std::uint32_t i = 0; i < length; ++i)
                file += static_cast<char16_t>(u'a' + Next() % 26);
            file += u"\r\n";
        }
    } else if (kind == "dense") {
        seed = 7;
        for (int r = 0; r < ruleCount; ++r) {
            // A word's prefix, sometimes with a unit or two more: shared prefixes
            // among the rules, and sources that the prose holds.
            std::u16string word = Next() % 4 ? Pick(russianWords) : Pick(latinWords);
            std::u16string source = word.substr(0, 1 + Next() % word.size());
            std::uint32_t extra = Next() % 3;
            for (std::uint32_t i = 0; i < extra; ++i)
                source += static_cast<char16_t>(u'а' + Next() % 32);
            file += u"+ " + source;
            if (Next() % 10) {
                file += u" ";
                std::uint32_t length = 1 + Next() % 4;
                for (std::uint32_t i = 0; i < length; ++i)
                    file += static_cast<char16_t>(u'a' + Next() % 26);
            }
            file += u"\r\n";
        }
    } else if (kind == "glossary") {
        AppendGlossary(&file, ruleCount);
    } else {
        // The other shapes: their shares, 1 in how many with alternatives, and
        // their seed.
        static const struct {
            const char *kind;
            Shares shares;
            std::uint32_t alternatives, seed;
        } shaped[] = {
            {"prefixes", {0, 1, 0, 0, 0, 0}, 0, 41},   {"units", {1, 0, 0, 0, 0, 150}, 0, 43},
            {"symbols", {0, 0, 1, 0, 0, 0}, 0, 47},    {"emoji", {0, 0, 0, 1, 0, 0}, 0, 53},
            {"absent", {0, 0, 0, 0, 1, 0}, 0, 59},     {"ties", {2, 1, 0, 0, 0, 0}, 1, 61},
            {"mix", {30, 20, 15, 10, 25, 15}, 15, 67},
        };
        for (const auto &one : shaped)
            if (kind == one.kind)
                AppendShaped(&file, ruleCount, one.shares, one.alternatives, one.seed);
    }
    return file;
}

void MakeTable(const std::u16string &ruleFile, BenchTable *table) {
    table->text = ruleFile;
    const std::uint16_t *text = reinterpret_cast<const std::uint16_t *>(table->text.data());
    std::int32_t units = static_cast<std::int32_t>(table->text.size());
    std::int32_t count = ParseRules(text, units, nullptr, nullptr, nullptr, nullptr);
    // One entry more, so that even a table of no rules has a block.
    table->arrays.assign(RuleTableBytes(count) / sizeof(std::int32_t) + 1, 0);
    RuleTable laidOut;
    LayOutRuleTable(table->arrays.data(), count, &laidOut);
    table->ruleCount = count;
    table->fromStart = laidOut.fromStart;
    table->fromLength = laidOut.fromLength;
    table->toStart = laidOut.toStart;
    table->toLength = laidOut.toLength;
    table->candidates = laidOut.candidates;
    ParseRules(text, units, table->fromStart, table->fromLength, table->toStart, table->toLength);
    PrepareTable(table, nullptr, 0, MATCHER_WALK);
}

void PrepareTable(BenchTable *table, const std::uint16_t *text, std::uint32_t textUnits,
                  MatcherChoice choice) {
    BuildRuleSetIn(reinterpret_cast<const std::uint16_t *>(table->text.data()), table->fromStart,
                   table->fromLength, table->toStart, table->toLength, table->ruleCount,
                   table->candidates, text, textUnits, choice, &table->set);
}

std::uint32_t ConvertPass(const BenchTable &table, const std::uint16_t *units, std::uint32_t count,
                          unsigned char *output) {
    return SubstituteText(units, count, output, &table.set.rules);
}

BenchTable &SharedTable(const std::string &kind, int ruleCount) {
    static std::map<std::string, std::unique_ptr<BenchTable>> tables;
    std::string key = kind + std::to_string(ruleCount);
    auto found = tables.find(key);
    if (found == tables.end()) {
        found = tables.emplace(key, std::make_unique<BenchTable>()).first;
        MakeTable(MakeRuleFile(kind, ruleCount), found->second.get());
    }
    return *found->second;
}
