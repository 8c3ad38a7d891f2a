// Loads BDA_Kelvora.dll with LoadLibrary, lists the names in its export
// table, resolves the three entry points with GetProcAddress and prints the
// capability record in hex.
#include <windows.h>

#include <cstdio>

#include "BdaExt.h"

namespace {

// Walks the module's PE headers in memory. The loader has mapped the image, so each relative
// virtual address becomes a pointer by adding it to the module handle, with no translation to file
// offsets.
void PrintExports(HMODULE module)
{
    auto* base = reinterpret_cast<const BYTE*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::printf("exports of %s (%lu):\n", reinterpret_cast<const char*>(base + exports->Name),
                static_cast<unsigned long>(exports->NumberOfNames));
    // The count is that of the name table, so a function exported by ordinal alone is not listed.
    // The address comes from GetProcAddress and not from the function table, which also resolves a
    // forwarded export to its target.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const char* name = reinterpret_cast<const char*>(base + names[i]);
        const void* address = reinterpret_cast<const void*>(GetProcAddress(module, name));
        std::printf("  %-30s %p\n", name, address);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // A bare file name goes through the system's DLL search order; an argument with a path picks
    // one particular copy.
    const wchar_t* path = argc > 1 ? argv[1] : L"BDA_Kelvora.dll";
    HMODULE module = LoadLibraryW(path);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %ls (error %lu)\n", path, GetLastError());
        return 1;
    }
    PrintExports(module);

    auto getOfflineInfo = reinterpret_cast<PFN_BdaExt_GetOfflineInfo>(
        reinterpret_cast<void*>(GetProcAddress(module, "BdaExt_GetOfflineInfo")));
    if (getOfflineInfo == nullptr) {
        std::fprintf(stderr, "BdaExt_GetOfflineInfo is missing\n");
        return 1;
    }
    BdaExtOfflineInfo info;
    const bool ok = getOfflineInfo(nullptr, &info);
    std::printf("BdaExt_GetOfflineInfo -> %s, %zu bytes:\n ", ok ? "true" : "false", sizeof(info));
    // The dump shows the bytes in memory order: a 32-bit value of 1 reads 01 00 00 00, and any
    // padding of the struct is included.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
    for (size_t i = 0; i < sizeof(info); ++i) std::printf(" %02X", bytes[i]);
    std::printf("\n");
    return ok ? 0 : 1;
}
