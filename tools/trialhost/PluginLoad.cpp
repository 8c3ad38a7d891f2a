/*
 * Loads the plug-in's DLL, resolves its three exports into the caller's Plugin and tells a failure
 * on standard error in words that its user can act on. The Plugin may be used only after
 * LoadPlugin returns true; the module then stays loaded, as nothing here frees it. FileVersion
 * needs no loaded module: it reads the version resource from the file by its path.
 */
#include "PluginLoad.h"

#include <cstdio>
#include <vector>

#include "ConsoleOutput.h"
#include "Files.h"

namespace trialhost {

namespace {

// What a failed LoadLibrary means, for the one who named the DLL.
std::string LoadFailure(DWORD error)
{
    std::string meaning;
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: meaning = "there is no such file"; break;
    case ERROR_MOD_NOT_FOUND: meaning = "the file, or a DLL that it needs, is missing"; break;
    case ERROR_BAD_EXE_FORMAT: meaning = "not a 64-bit Windows DLL"; break;
    case ERROR_DLL_INIT_FAILED: meaning = "the DLL refused to load (its DllMain failed)"; break;
    case ERROR_ACCESS_DENIED: meaning = "the file cannot be read"; break;
    case ERROR_PROC_NOT_FOUND: meaning = "a DLL that it needs lacks a function it imports"; break;
    default: break;
    }
    std::string words = SystemWords(error);
    // The system's words come first and the meaning follows a colon; a code without either gets
    // the fallback below, so the number never stands alone.
    if (!meaning.empty()) words = words.empty() ? meaning : words + ": " + meaning;
    if (words.empty()) words = "the system gives no reason";
    return words + " (error " + std::to_string(error) + ")";
}

}  // namespace

bool LoadPlugin(const std::wstring& path, Plugin& plugin)
{
    if (IsFolder(path)) {
        Print(stderr, "trialhost: cannot load " + Narrow(path) + ": it is a folder, not a DLL\n");
        return false;
    }
    // LoadLibraryW can give ERROR_MOD_NOT_FOUND for a missing file and for a missing dependency
    // alike; asking for the file first keeps the two apart.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        Print(stderr, "trialhost: cannot load " + Narrow(path) + ": there is no such file\n");
        return false;
    }
    // Windows' loader adds ".dll" to a file name without an extension; a
    // closing dot keeps the name as it was given.
    std::wstring loadName = path;
    const size_t name = path.find_last_of(L"\\/");
    // The search starts at the last separator, so a dot in a folder's name does not count:
    // `C:\v1.2\plugin` becomes `C:\v1.2\plugin.`, while `C:\v1.2\plugin.dll` stays as it is.
    if (path.find(L'.', name == std::wstring::npos ? 0 : name) == std::wstring::npos) loadName += L'.';
    // No dialog box of the system's for a DLL that cannot be loaded.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    plugin.module = LoadLibraryW(loadName.c_str());
    if (plugin.module == nullptr) {
        // Taken before any other call, which could replace the thread's last error.
        const DWORD error = GetLastError();
        Print(stderr, "trialhost: cannot load " + Narrow(path) + ": " + LoadFailure(error) + "\n");
        return false;
    }
    const auto find = [&](const char* export_) {
        return reinterpret_cast<void*>(GetProcAddress(plugin.module, export_));
    };
    plugin.create = reinterpret_cast<PFN_BdaExt_CreateInstanceParams>(find("BdaExt_CreateInstanceParams"));
    plugin.destroy = reinterpret_cast<PFN_BdaExt_DestroyInstance>(find("BdaExt_DestroyInstance"));
    plugin.getOfflineInfo = reinterpret_cast<PFN_BdaExt_GetOfflineInfo>(find("BdaExt_GetOfflineInfo"));
    // Gathered rather than refused at the first, so that one message names every export that is
    // missing.
    std::vector<std::string> missing;
    if (plugin.create == nullptr) missing.push_back("BdaExt_CreateInstanceParams");
    if (plugin.destroy == nullptr) missing.push_back("BdaExt_DestroyInstance");
    if (plugin.getOfflineInfo == nullptr) missing.push_back("BdaExt_GetOfflineInfo");
    if (!missing.empty()) {
        std::string names;
        for (const std::string& missingName : missing) names += (names.empty() ? "" : ", ") + missingName;
        Print(stderr, "trialhost: " + Narrow(path) + " is no tuner extension plug-in: it lacks the export" +
                          (missing.size() > 1 ? "s " : " ") + names + "\n");
        FreeLibrary(plugin.module);
        plugin.module = nullptr;
        return false;
    }
    return true;
}

std::string FileVersion(const std::wstring& path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<unsigned char> info(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The order matters: a size of 0 ends the test before the empty buffer is used. On success
    // `fixed` points into `info`, which has to outlive it.
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, info.data()) ||
        !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO))
        return "no version resource";
    char text[64];
    std::snprintf(text, sizeof(text), "%lu.%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned long>(LOWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned long>(HIWORD(fixed->dwFileVersionLS)),
                  static_cast<unsigned long>(LOWORD(fixed->dwFileVersionLS)));
    return text;
}

}  // namespace trialhost
