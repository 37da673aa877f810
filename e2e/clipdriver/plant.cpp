// clipdriver's planted libraries: a copy of the program in a folder of its own,
// beside copies of the planted library under the names of system libraries,
// which Wine is told to prefer to its own for that copy; afterwards, which of
// them were loaded.
#include "clipdriver.h"

namespace {

// The names of a case's planted or kept-out value, apart by blanks.
std::vector<std::string> Names(const std::string &value) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at < value.size()) {
        size_t end = value.find(' ', at);
        if (end == std::string::npos) end = value.size();
        if (end > at) names.push_back(value.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

// The folder of the case's copy of the program.
std::wstring PlantFolder(const Case &c, const std::string &locale, const Places &places) {
    return FromCodePage(CP_UTF8, places.work + "\\planted\\" + c.name + "." + locale);
}

bool Exists(const std::wstring &path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Makes folder unless it is there; false when it cannot be had.
bool MakeFolder(const std::wstring &folder) {
    return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// The file name of the program's copy beside the planted libraries.
const wchar_t plantedProgram[] = L"clipsubst-planted.exe";

// The path of the library planted as name in folder.
std::wstring PlantedPath(const std::wstring &folder, const std::string &name) {
    return folder + L"\\" + FromCodePage(CP_UTF8, name + ".dll");
}

// The planted library, built beside this helper.
std::wstring PlantedLibrary() {
    wchar_t own[MAX_PATH];
    DWORD units = GetModuleFileNameW(nullptr, own, MAX_PATH);
    if (units == 0 || units >= MAX_PATH) return std::wstring();
    std::wstring path(own, units);
    return path.substr(0, path.rfind(L'\\') + 1) + L"planted.dll";
}

}  // namespace

bool PlantLibraries(const Case &c, const std::string &locale, Places *places,
                    std::vector<std::string> *problems) {
    if (c.planted.empty()) return true;
    std::wstring folder = PlantFolder(c, locale, *places);
    std::wstring library = PlantedLibrary();
    if (!MakeFolder(FromCodePage(CP_UTF8, places->work + "\\planted")) || !MakeFolder(folder)) {
        problems->push_back("the folder of the planted libraries could not be made");
        return false;
    }
    // The marker works: a copy loaded by its own path leaves one.
    std::wstring check = folder + L"\\marker-check.dll";
    DeleteFileW((check + L".loaded").c_str());
    HMODULE loaded = CopyFileW(library.c_str(), check.c_str(), FALSE)
                         ? LoadLibraryExW(check.c_str(), nullptr, 0)
                         : nullptr;
    if (loaded) FreeLibrary(loaded);
    if (!loaded || !Exists(check + L".loaded")) {
        problems->push_back("the planted library leaves no marker when it is loaded");
        return false;
    }
    std::wstring app = folder + L"\\" + plantedProgram;
    if (!CopyFileW(FromCodePage(CP_UTF8, places->app).c_str(), app.c_str(), FALSE)) {
        problems->push_back("the program could not be copied beside the planted libraries");
        return false;
    }
    // Wine takes a program's load order from the registry, under the program's
    // file name, when the program starts: this name is the planted cases' alone,
    // and what an earlier case set for it goes first.
    std::wstring key = L"Software\\Wine\\AppDefaults\\";
    key += plantedProgram;
    key += L"\\DllOverrides";
    RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    HKEY overrides = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &overrides, nullptr) != ERROR_SUCCESS) {
        problems->push_back("the load order for the planted libraries could not be set");
        return false;
    }
    const wchar_t nativeFirst[] = L"native,builtin";
    std::string failed;
    for (const std::string &name : Names(c.planted)) {
        std::wstring wide = FromCodePage(CP_UTF8, name);
        std::wstring planted = PlantedPath(folder, name);
        DeleteFileW((planted + L".loaded").c_str());
        if (!CopyFileW(library.c_str(), planted.c_str(), FALSE)) {
            failed = "the library " + name + ".dll could not be planted";
            break;
        }
        if (RegSetValueExW(overrides, wide.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE *>(nativeFirst),
                           sizeof nativeFirst) != ERROR_SUCCESS) {
            failed = "the load order of " + name + ".dll could not be set";
            break;
        }
        Line("planted-order", name + ".dll native,builtin");
    }
    RegCloseKey(overrides);
    if (!failed.empty()) {
        problems->push_back(failed);
        return false;
    }
    places->app = Utf8(app);
    return true;
}

void JudgePlanted(const Case &c, const std::string &locale, const Places &places,
                  std::vector<std::string> *problems) {
    if (c.planted.empty() && c.keptOut.empty()) return;
    std::wstring folder = PlantFolder(c, locale, places);
    std::vector<std::string> planted = Names(c.planted);
    for (const std::string &name : planted) {
        bool loaded = Exists(PlantedPath(folder, name) + L".loaded");
        Line("planted " + name + ".dll", loaded ? "loaded" : "not loaded");
    }
    for (const std::string &name : Names(c.keptOut)) {
        bool known = false;
        for (const std::string &one : planted) known = known || one == name;
        if (!known)
            problems->push_back(name + " is to be kept out but is not planted");
        else if (Exists(PlantedPath(folder, name) + L".loaded"))
            problems->push_back("the planted " + name + ".dll was loaded");
    }
}
