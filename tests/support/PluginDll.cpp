/*
 * Loads the DLL from the test program's own folder, fetches its three exports and builds creation
 * records for them. A missing DLL or export throws, so a constructed PluginDll has all its
 * function pointers set.
 */
#include "support/PluginDll.h"

#include <cstring>
#include <stdexcept>

namespace testsupport {

std::wstring PluginDllPath()
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    path.resize(path.find_last_of(L'\\') + 1);
    return path + L"BDA_Kelvora.dll";
}

PluginDll::PluginDll()
{
    m_module = LoadLibraryW(PluginDllPath().c_str());
    if (m_module == nullptr) throw std::runtime_error("BDA_Kelvora.dll cannot be loaded");
    Create = reinterpret_cast<PFN_BdaExt_CreateInstanceParams>(Export("BdaExt_CreateInstanceParams"));
    Destroy = reinterpret_cast<PFN_BdaExt_DestroyInstance>(Export("BdaExt_DestroyInstance"));
    GetOfflineInfo = reinterpret_cast<PFN_BdaExt_GetOfflineInfo>(Export("BdaExt_GetOfflineInfo"));
}

void* PluginDll::Export(const char* name) const
{
    void* address = reinterpret_cast<void*>(GetProcAddress(m_module, name));
    if (address == nullptr) throw std::runtime_error(std::string("BDA_Kelvora.dll does not export ") + name);
    return address;
}

PluginDll::~PluginDll()
{
    // Never unloaded while a test may still hold one of its instances; the
    // process ends soon after anyway.
}

// The path follows the head directly. "C:\a" takes (4 + 1) * 2 = 10 bytes with its NUL; an empty
// path still takes 2.
CreateParams::CreateParams(IBdaExtHost* host, IFilterGraph* graph, IBaseFilter* tuner, const std::wstring& iniPath)
    : m_buffer(std::make_unique<GuardedBuffer>(sizeof(BdaExtCreateParams) + (iniPath.size() + 1) * sizeof(char16_t)))
{
    BdaExtCreateParams head{host, graph, tuner};
    std::memcpy(m_buffer->Data(), &head, sizeof(head));
    // Copying wchar_t by the size of char16_t works because both are 2 bytes on Windows.
    std::memcpy(m_buffer->Data() + sizeof(head), iniPath.c_str(), (iniPath.size() + 1) * sizeof(char16_t));
}

}  // namespace testsupport
