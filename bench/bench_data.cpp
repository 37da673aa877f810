// Deterministic benchmark data.
#include "bench_data.h"

#include "reference.h"
#include "rules.h"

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

}  // namespace

std::vector<std::uint16_t> MakeProse(std::size_t bytes) {
    seed = 20261222;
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
        if (Next() % 6 == 0) Append(&text, Pick(punctuation));
        Append(&text, Next() % 12 == 0 ? u"\r\n" : u" ");
    }
    text.resize(units);
    // Never end on the first half of a pair cut in two.
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.back() = ' ';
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
    }
    return file;
}

void MakeTable(const std::u16string &ruleFile, BenchTable *table) {
    table->text = ruleFile;
    const std::uint16_t *text = reinterpret_cast<const std::uint16_t *>(table->text.data());
    std::int32_t units = static_cast<std::int32_t>(table->text.size());
    std::int32_t count = ParseRules(text, units, nullptr, nullptr, nullptr, nullptr);
    table->ruleCount = count;
    table->arrays.assign(static_cast<std::size_t>(count) * 5 + 1, 0);
    table->fromStart = table->arrays.data();
    table->fromLength = table->fromStart + count;
    table->toStart = table->fromLength + count;
    table->toLength = table->toStart + count;
    table->candidates = table->toLength + count;
    ParseRules(text, units, table->fromStart, table->fromLength, table->toStart, table->toLength);
    BuildIndexIn(text, table->fromStart, table->fromLength, table->toStart, table->toLength, count,
                 table->candidates, &table->indexBlock, &table->index);
}
