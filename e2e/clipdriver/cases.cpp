// clipdriver's case file reader: finds a case by name, and turns its values into
// text: the escapes made bytes, the placeholders made paths.
#include <utility>

#include "clipdriver.h"

namespace {

// text count times over.
std::string Repeat(const std::string &text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) result += text;
    return result;
}

// The longest argument the program takes is 1,023 bytes, counted in its code
// page, UTF-8, where a Cyrillic letter takes two.
std::string Long1023() { return "C:\\" + Repeat("a", 1020); }
std::string Cyrillic1023() { return "C:\\" + Repeat("ж", 510); }

}  // namespace

std::string Unescape(const std::string &text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            bytes += c;
            continue;
        }
        char next = text[++i];
        if (next == 'r') {
            bytes += '\r';
        } else if (next == 'n') {
            bytes += '\n';
        } else if (next == 't') {
            bytes += '\t';
        } else if (next == 'x' && i + 2 < text.size()) {
            bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            bytes += next;
        }
    }
    return bytes;
}

bool FindCase(const std::wstring &path, const std::string &name, Case *found) {
    std::string bytes;
    if (!ReadWholeFile(path, &bytes)) return false;
    Case current;
    bool inCase = false;
    for (const std::string &line : Lines(bytes)) {
        if (line.empty() || line[0] == '#') continue;
        size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        std::string value = line.substr(colon + 2);
        if (key == "name") {
            if (inCase && current.name == name) break;
            current = Case();
            current.name = value;
            inCase = true;
        }
        static const struct {
            const char *key;
            std::string Case::*field;
        } fields[] = {{"locales", &Case::locales},  {"clipboard", &Case::clipboard},
                      {"hold", &Case::hold},        {"command", &Case::command},
                      {"dialog", &Case::dialog},    {"result", &Case::result},
                      {"box", &Case::box},          {"while-up", &Case::whileUp},
                      {"after-ok", &Case::afterOk}, {"picture", &Case::picture},
                      {"planted", &Case::planted},  {"kept-out", &Case::keptOut}};
        for (const auto &field : fields)
            if (key == field.key) current.*field.field = value;
    }
    if (!inCase || current.name != name) return false;
    *found = current;
    return true;
}

size_t Characters(const std::string &text) { return FromCodePage(CP_UTF8, text).size(); }

// Under the 260 characters that Windows without long-path support and Wine
// take, and over 439 bytes in UTF-8. It lies on the prefix's drive C:, so that
// its length does not depend on where the tests run. The last folder's name and
// the file name are filled up with letters, half each (a name of Linux takes
// 255 bytes at most).
std::string LongCyrillicPath(std::vector<std::string> *folders) {
    const size_t total = 250;
    const std::string top = "C:\\длинный путь";
    size_t fixed = Characters(top + "\\папка \\правила .txt");
    int fill = static_cast<int>(total - fixed);
    std::string folder = top + "\\папка " + Repeat("я", fill / 2);
    if (folders) *folders = {top, folder};
    return folder + "\\правила " + Repeat("ю", fill - fill / 2) + ".txt";
}

std::string Fill(std::string text, const Places &places) {
    const std::string &work = places.work;
    const std::string &examples = places.examples;
    const std::pair<const char *, std::string> names[] = {
        {"{APP}", places.app},
        {"{RULES}", work + "\\rules.txt"},
        {"{SPACED}", work + "\\rule folder\\my rules.txt"},
        {"{CYRILLIC}", work + "\\папка\\правила.txt"},
        {"{CYRILLIC_MISSING}", work + "\\папка\\нет.txt"},
        // U+D800 alone (in the three-byte form that WideWithLoneSurrogates
        // reads), and U+FFFD in its place: the decoy.
        {"{SURROGATE}", work + "\\sx\\\xED\xA0\x80.txt"},
        {"{DECOY}", work + "\\sx\\\xEF\xBF\xBD.txt"},
        {"{NO_RULES}", work + "\\no-rules.txt"},
        {"{MISSING}", work + "\\missing.txt"},
        {"{FOLDER}", work + "\\rule folder"},
        {"{GOST}", examples + "\\translit-gost.txt"},
        {"{ROTATION}", examples + "\\rotation.txt"},
        {"{ENCODE_ONLY}", examples + "\\encode-only.txt"},
        {"{U16LE}", work + "\\encodings\\unicode-utf-16le.txt"},
        {"{U16BE}", work + "\\encodings\\unicode-utf-16be.txt"},
        {"{U8}", work + "\\encodings\\unicode-utf-8.txt"},
        {"{U8_MARK}", work + "\\encodings\\unicode-utf-8-bom.txt"},
        {"{1251_LE}", work + "\\encodings\\1251-utf-16le.txt"},
        {"{1251_ANSI}", work + "\\encodings\\1251-ansi.txt"},
        {"{1252_LE}", work + "\\encodings\\1252-utf-16le.txt"},
        {"{1252_ANSI}", work + "\\encodings\\1252-ansi.txt"},
        {"{LONG1023}", Long1023()},
        {"{LONG1024}", Long1023() + "a"},
        {"{CYRILLIC1023}", Cyrillic1023()},
        {"{CYRILLIC1024}", Cyrillic1023() + "a"},
        {"{LONG_CYRILLIC}", LongCyrillicPath(nullptr)},
    };
    for (const auto &name : names) text = ReplaceAll(text, name.first, name.second);
    return text;
}
