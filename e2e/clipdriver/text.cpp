// clipdriver's text and bytes: its output, the conversions between code pages,
// whole files and the lines of a text.
#include <sstream>

#include "clipdriver.h"

void Write(const std::string &bytes) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (!bytes.empty())
        WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void Line(const std::string &key, const std::string &value) { Write(key + " " + value + "\n"); }

int Fail(const std::string &what) {
    std::string text = "clipdriver: " + what + " (error " + std::to_string(GetLastError()) + ")\n";
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return EXIT_FAILED;
}

std::wstring FromCodePage(UINT codePage, const std::string &text) {
    if (text.empty()) return std::wstring();
    int size =
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &result[0], size);
    return result;
}

std::wstring WideWithLoneSurrogates(const std::string &utf8) {
    std::wstring wide;
    size_t done = 0;
    for (size_t i = 0; i + 2 < utf8.size(); ++i) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        unsigned char second = static_cast<unsigned char>(utf8[i + 1]);
        unsigned char third = static_cast<unsigned char>(utf8[i + 2]);
        if (lead != 0xED || second < 0xA0 || second > 0xBF || (third & 0xC0) != 0x80) continue;
        wide += FromCodePage(CP_UTF8, utf8.substr(done, i - done));
        wide += static_cast<wchar_t>(0xD000 | (second & 0x3F) << 6 | (third & 0x3F));
        done = i + 3;
        i += 2;
    }
    return wide + FromCodePage(CP_UTF8, utf8.substr(done));
}

std::string ToCodePage(UINT codePage, const std::wstring &text, bool *lost) {
    if (lost) *lost = false;
    if (text.empty()) return std::string();
    DWORD flags = lost ? WC_NO_BEST_FIT_CHARS : 0;
    BOOL usedDefault = FALSE;
    BOOL *used = lost ? &usedDefault : nullptr;
    int size = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0, nullptr, used);
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), &result[0],
                        size, nullptr, used);
    if (lost) *lost = usedDefault != FALSE;
    return result;
}

std::string Utf8(const std::wstring &text) { return ToCodePage(CP_UTF8, text); }

std::string Hex(const unsigned char *bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string result;
    result.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        result += digits[bytes[i] >> 4];
        result += digits[bytes[i] & 0xF];
    }
    return result;
}

bool ReadWholeFile(const std::wstring &path, std::string *bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bytes->clear();
    char buffer[4096];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0)
        bytes->append(buffer, got);
    CloseHandle(file);
    return ok;
}

bool WriteWholeFile(const std::wstring &path, const std::string &bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = bytes.empty() ||
              (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size());
    return CloseHandle(file) && ok;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string ReplaceAll(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}
