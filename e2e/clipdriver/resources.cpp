// clipdriver's resource reader: a program's application manifest and the
// strings of its version resource, read as Windows reads them.
#include <cwchar>

#include "clipdriver.h"

int PrintManifest(const std::wstring &application) {
    HMODULE module = LoadLibraryExW(application.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return Fail("cannot load " + Utf8(application));
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (!found) {
        FreeLibrary(module);
        return EXIT_ABSENT;
    }
    HGLOBAL loaded = LoadResource(module, found);
    const char *bytes = loaded ? static_cast<const char *>(LockResource(loaded)) : nullptr;
    if (bytes) Write(std::string(bytes, SizeofResource(module, found)));
    FreeLibrary(module);
    return bytes ? EXIT_DONE : Fail("cannot read the manifest");
}

int PrintVersion(const std::wstring &application, const std::wstring &name,
                 const std::wstring *language) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(application.c_str(), &ignored);
    if (size == 0) return EXIT_ABSENT;
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(application.c_str(), 0, size, block.data()))
        return Fail("cannot read the version of " + Utf8(application));
    struct Translation {
        WORD language;
        WORD codePage;
    } *translations = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void **>(&translations), &length) ||
        length < sizeof *translations)
        return EXIT_ABSENT;
    const Translation *chosen = translations;
    if (language) {
        unsigned long wanted = wcstoul(language->c_str(), nullptr, 16);
        const Translation *end = translations + length / sizeof *translations;
        while (chosen != end && chosen->language != wanted) ++chosen;
        if (chosen == end) return EXIT_ABSENT;
    }
    wchar_t path[128];
    if (swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", chosen->language, chosen->codePage,
                 name.c_str()) < 0)
        return EXIT_ABSENT;  // a name too long for any string of the resource
    wchar_t *value = nullptr;
    if (!VerQueryValueW(block.data(), path, reinterpret_cast<void **>(&value), &length) || !value)
        return EXIT_ABSENT;
    Write(Utf8(std::wstring(value, length > 0 ? length - 1 : 0)) + "\n");
    return EXIT_DONE;
}
