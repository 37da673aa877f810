// clipdriver's rule-file preparer: the cases' rule files, written from the UTF-8
// fixtures in each encoding Notepad saves, and the rule file at the long
// Cyrillic path.
#include <cstring>

#include "clipdriver.h"

namespace {

// Whether bytes are valid UTF-8 (none are).
bool IsUtf8(const std::string &bytes) {
    return bytes.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                                static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

// The UTF-8 text as Notepad saves it, into *bytes (written): CR LF line ends,
// in encoding: utf-16le or utf-16be with its byte order mark, utf-8 without a
// mark, utf-8-bom, or an 8-bit code page such as cp1251 (no mark). False when
// the encoding cannot hold the text, or when the 8-bit file would also be valid
// UTF-8 (the program would read it as UTF-8).
bool NotepadFile(const std::string &utf8, const std::string &encoding, std::string *bytes) {
    std::wstring text = FromCodePage(CP_UTF8, ReplaceAll(utf8, "\n", "\r\n"));
    if (encoding == "utf-16le" || encoding == "utf-16be") {
        *bytes = encoding == "utf-16le" ? "\xFF\xFE" : "\xFE\xFF";
        for (wchar_t unit : text) {
            char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
            *bytes += encoding == "utf-16le" ? std::string{low, high} : std::string{high, low};
        }
        return true;
    }
    if (encoding == "utf-8" || encoding == "utf-8-bom") {
        *bytes = (encoding == "utf-8-bom" ? "\xEF\xBB\xBF" : "") + Utf8(text);
        return true;
    }
    if (encoding.compare(0, 2, "cp") != 0) return false;
    bool lost = false;
    *bytes = ToCodePage(static_cast<UINT>(std::stoul(encoding.substr(2))), text, &lost);
    return !lost && !IsUtf8(*bytes);
}

// Writes the rules as the rule file at the long Cyrillic path, its folders made
// first. EXIT_DONE, or EXIT_FAILED told on stderr.
int PutLongCyrillicPath(const std::string &rules) {
    std::vector<std::string> folders;
    std::string longPath = LongCyrillicPath(&folders);
    if (Characters(longPath) != 250 || longPath.size() <= 439)
        return Fail("the long Cyrillic path has " + std::to_string(Characters(longPath)) +
                    " characters and " + std::to_string(longPath.size()) +
                    " bytes; 250 and over 439 are needed");
    for (const std::string &folder : folders) {
        std::wstring wide = FromCodePage(CP_UTF8, folder);
        if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return Fail("cannot make " + folder);
    }
    if (!WriteWholeFile(FromCodePage(CP_UTF8, longPath), rules))
        return Fail("cannot write " + longPath);
    return EXIT_DONE;
}

}  // namespace

int Prepare(const std::wstring &fixtures, const std::wstring &work) {
    struct Made {
        const char *fixture;
        const char *encoding;
        const char *path;  // in work
    };
    static const Made made[] = {
        {"rules.txt", "utf-16le", "rules.txt"},
        {"rules.txt", "utf-16le", "rule folder\\my rules.txt"},
        {"rules.txt", "utf-16le", "папка\\правила.txt"},
        // The file that a path with an unpaired surrogate would be read as.
        {"rules.txt", "utf-16le", "sx\\\xEF\xBF\xBD.txt"},
        // The same rules in each encoding Notepad saves, each beside its
        // UTF-16 LE twin.
        {"rules-unicode.txt", "utf-16le", "encodings\\unicode-utf-16le.txt"},
        {"rules-unicode.txt", "utf-16be", "encodings\\unicode-utf-16be.txt"},
        {"rules-unicode.txt", "utf-8", "encodings\\unicode-utf-8.txt"},
        {"rules-unicode.txt", "utf-8-bom", "encodings\\unicode-utf-8-bom.txt"},
        {"rules-1251.txt", "utf-16le", "encodings\\1251-utf-16le.txt"},
        {"rules-1251.txt", "cp1251", "encodings\\1251-ansi.txt"},
        {"rules-1252.txt", "utf-16le", "encodings\\1252-utf-16le.txt"},
        {"rules-1252.txt", "cp1252", "encodings\\1252-ansi.txt"},
    };
    for (const wchar_t *folder : {L"rule folder", L"папка", L"encodings", L"sx"})
        if (!CreateDirectoryW((work + L"\\" + folder).c_str(), nullptr))
            return Fail("cannot make a folder in " + Utf8(work));
    std::string rules;
    for (const Made &file : made) {
        std::string fixture, bytes;
        std::wstring from = fixtures + L"\\" + FromCodePage(CP_UTF8, file.fixture);
        if (!ReadWholeFile(from, &fixture)) return Fail("cannot read " + Utf8(from));
        if (!NotepadFile(fixture, file.encoding, &bytes))
            return Fail(std::string(file.fixture) + " cannot be written in " + file.encoding +
                        " (or it would be valid UTF-8 too)");
        std::wstring to = work + L"\\" + FromCodePage(CP_UTF8, file.path);
        if (!WriteWholeFile(to, bytes)) return Fail("cannot write " + Utf8(to));
        if (std::strcmp(file.path, "rules.txt") == 0) rules = bytes;
    }
    if (!WriteWholeFile(work + L"\\no-rules.txt", "\xFF\xFE"))
        return Fail("cannot write no-rules.txt");
    return PutLongCyrillicPath(rules);
}
